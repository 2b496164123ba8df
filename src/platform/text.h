#pragma once
// Conversions between the wide strings of the model code and the encodings
// used at its edges: UTF-8 (XML, host file names), UTF-16LE (registry).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Invalid or truncated sequences become U+FFFD; nothing here throws.
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);
bool IsValidUtf8(std::string_view text);

std::u16string ToUtf16(std::wstring_view text);
std::wstring FromUtf16(std::u16string_view text);

// Unicode simple case folding (each code point to one code point), the rule
// every comparison of device names ignoring case follows: file names,
// registry key and value names, theme names.
char32_t FoldCase(char32_t c);
wchar_t FoldCase(wchar_t c);
std::wstring FoldCase(std::wstring_view text);
// Surrogate pairs fold as the code point they encode; lone surrogates stay.
std::u16string FoldCase(std::u16string_view text);
bool EqualsIgnoreCase(std::wstring_view a, std::wstring_view b);
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);
// Negative, zero or positive, like wcsicmp; orders by folded code point.
int CompareIgnoreCase(std::wstring_view a, std::wstring_view b);
int CompareIgnoreCase(std::u16string_view a, std::u16string_view b);

// A decimal number that fits 32 bits: digits only, no sign, no blanks. The
// one parser of the numbers in the program's own files and arguments.
std::optional<std::uint32_t> ParseUnsigned(std::string_view text);
// The lenient reading the phone's own settings get: the leading decimal
// integer after optional blanks (space, tab, CR, LF, VT, FF) and one optional
// sign, up to the first other character; hex is not read. Saturates to the
// int range. Nothing when no digit follows.
std::optional<int> ParseLeadingInt(std::string_view text);
std::optional<int> ParseLeadingInt(std::wstring_view text);

bool Contains(std::wstring_view haystack, std::wstring_view needle);
bool StartsWith(std::wstring_view text, std::wstring_view prefix);

// The 8-bit text of the document is UTF-8. Invalid bytes become U+FFFD.
std::string WideToNarrow(std::wstring_view text);
std::wstring NarrowToWide(std::string_view text);
std::wstring NarrowToWide(const char* text);  // null gives ""
