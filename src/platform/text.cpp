/*
 * Converts between wide strings and UTF-8 or UTF-16, turning anything undecodable into U+FFFD, and
 * adds simple case folding, case-insensitive comparison and two integer parsers. DecodeUtf8 and
 * NextUnit are the shared decoders; each advances a position the caller owns, so the loops above
 * them only step and collect. The UTF-16 folding and comparison decode surrogate pairs before
 * folding.
 */
#include "platform/text.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Leaves out the surrogate range and everything above the last code point, so neither is ever
// encoded.
bool IsValidScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

void AppendUtf8(std::string& out, char32_t c) {
  if (!IsValidScalar(c)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Two bytes cover U+0080..U+07FF. For U+00E9: 0xC0|(0xE9>>6) gives 0xC3, then 0x80|(0xE9&0x3F)
    // gives 0xA9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one scalar at pos; on an invalid sequence consumes one byte and
// reports failure.
bool DecodeUtf8(std::string_view s, size_t& pos, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    out = b0;
    ++pos;
    return true;
  }
  int len = 0;
  char32_t c = 0;
  char32_t min = 0;
  // The high bits of the lead byte give the length. min rejects overlong forms, such as 0xC0 0x80
  // decoding to 0, that fall below the smallest value of their length.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return false;
  }
  if (pos + len > s.size()) {
    ++pos;
    return false;
  }
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is consumed, so the next call starts again at the byte that broke the
      // sequence.
      ++pos;
      return false;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || !IsValidScalar(c)) {
    ++pos;
    return false;
  }
  pos += len;
  out = c;
  return true;
}

// The code point at pos (a lone surrogate as itself), advancing past it.
char32_t NextUnit(std::u16string_view s, size_t& pos) {
  const char16_t u = s[pos++];
  if (u >= 0xD800 && u <= 0xDBFF && pos < s.size() && s[pos] >= 0xDC00 && s[pos] <= 0xDFFF) {
    // For example, 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired high
    // surrogate falls through and is returned as itself.
    return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[pos++] - 0xDC00);
  }
  return u;
}

#include "platform/case_folding_table.inc"

}  // namespace

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t w : text) AppendUtf8(out, static_cast<char32_t>(w));
  return out;
}

std::wstring FromUtf8(std::string_view text) {
  // Every character takes at least one byte, so the text's size is enough.
  std::wstring out(text.size(), L'\0');
  size_t length = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      out[length++] = static_cast<wchar_t>(byte);
      ++pos;
      continue;
    }
    char32_t c = 0;
    out[length++] = DecodeUtf8(text, pos, c) ? static_cast<wchar_t>(c) : static_cast<wchar_t>(kReplacement);
  }
  // Shrinks the buffer to the characters written, since multi-byte sequences leave it longer than
  // needed.
  out.resize(length);
  return out;
}

bool IsValidUtf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    // Settings and names are mostly ASCII: eight bytes are checked at once.
    while (pos + 8 <= text.size()) {
      std::uint64_t eight = 0;
      std::memcpy(&eight, text.data() + pos, 8);
      // A set high bit in any of the eight bytes ends the fast loop, and the byte-by-byte path
      // below then reaches that byte.
      if ((eight & 0x8080808080808080u) != 0) break;
      pos += 8;
    }
    if (pos >= text.size()) break;
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t c = 0;
    // Any sequence DecodeUtf8 rejects makes the whole text invalid, whether it is overlong, a
    // surrogate or truncated.
    if (!DecodeUtf8(text, pos, c)) return false;
  }
  return true;
}

std::u16string ToUtf16(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t w : text) {
    auto c = static_cast<char32_t>(w);
    // Surrogate and out-of-range values become U+FFFD instead of being written as lone units.
    if (!IsValidScalar(c)) c = kReplacement;
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
  }
  return out;
}

std::wstring FromUtf16(std::u16string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // A surrogate without its partner becomes U+FFFD here, whereas NextUnit keeps it as itself.
      out += static_cast<wchar_t>(kReplacement);
    } else {
      out += static_cast<wchar_t>(u);
    }
  }
  return out;
}

char32_t FoldCase(char32_t c) {
  if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + 32 : c;
  if (c > 0x10FFFF) return c;
  // A two-level lookup. The high bits pick a block, kFoldBlock maps that block to a row of
  // kFoldDelta, and the low bits pick the delta that is added to c.
  return static_cast<char32_t>(static_cast<int>(c) +
                               kFoldDelta[kFoldBlock[c >> kFoldBlockBits]][c & ((1u << kFoldBlockBits) - 1)]);
}

wchar_t FoldCase(wchar_t c) {
  // A negative wchar_t, possible where wchar_t is signed, is returned as it is instead of being
  // turned into a huge char32_t.
  if (c < 0) return c;
  return static_cast<wchar_t>(FoldCase(static_cast<char32_t>(c)));
}

std::wstring FoldCase(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out) c = FoldCase(c);
  return out;
}

std::u16string FoldCase(std::u16string_view text) {
  // Simple folding never moves a character in or out of the basic plane, so
  // the folded text has the same units as its source.
  std::u16string out(text);
  // NextUnit has already moved i past the code point, so i-1 (and i-2 for a pair) are its units.
  // Decoding reads from text, so writes to out never disturb it.
  for (size_t i = 0; i < out.size();) {
    const char32_t c = NextUnit(text, i);
    const char32_t f = FoldCase(c);
    if (c < 0x10000) {
      out[i - 1] = static_cast<char16_t>(f);
    } else {
      out[i - 2] = static_cast<char16_t>(0xD800 + ((f - 0x10000) >> 10));
      out[i - 1] = static_cast<char16_t>(0xDC00 + ((f - 0x10000) & 0x3FF));
    }
  }
  return out;
}

bool EqualsIgnoreCase(std::wstring_view a, std::wstring_view b) { return CompareIgnoreCase(a, b) == 0; }

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) { return CompareIgnoreCase(a, b) == 0; }

int CompareIgnoreCase(std::wstring_view a, std::wstring_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Equal units skip the fold. Only units that differ are folded and compared, so the order
    // follows the folded unit values.
    if (a[i] == b[i]) continue;
    const wchar_t x = FoldCase(a[i]);
    const wchar_t y = FoldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int CompareIgnoreCase(std::u16string_view a, std::u16string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = FoldCase(NextUnit(a, i));
    const char32_t y = FoldCase(NextUnit(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i == a.size() && j == b.size()) return 0;
  // Whichever side ran out first is the shorter one, and it sorts first.
  return i == a.size() ? -1 : 1;
}

bool Contains(std::wstring_view haystack, std::wstring_view needle) {
  return haystack.find(needle) != std::wstring_view::npos;
}

bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string WideToNarrow(std::wstring_view text) { return ToUtf8(text); }
std::wstring NarrowToWide(std::string_view text) { return FromUtf8(text); }
std::wstring NarrowToWide(const char* text) { return text ? FromUtf8(text) : std::wstring(); }

std::optional<std::uint32_t> ParseUnsigned(std::string_view text) {
  // More than ten digits cannot fit 32 bits, and ten digits always fit the 64-bit accumulator. For
  // example, "4294967296" passes this length check and then fails the range check below.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

namespace {

template <typename Char>
std::optional<int> ParseLeadingIntOf(std::basic_string_view<Char> text) {
  const auto isBlank = [](Char c) { return c == Char(' ') || (c >= Char('\t') && c <= Char('\r')); };
  const auto isDigit = [](Char c) { return c >= Char('0') && c <= Char('9'); };
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  // At most one sign is read, so "+-5" has no digit after its sign and gives nothing.
  if (i < text.size() && (text[i] == Char('+') || text[i] == Char('-'))) negative = text[i++] == Char('-');
  if (i == text.size() || !isDigit(text[i])) return std::nullopt;
  // Saturate like strtol rather than overflow.
  constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
  long long magnitude = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    // The value stops growing once it reaches kLimit, so it never overflows however many digits
    // follow, and the loop still consumes them.
    if (magnitude < kLimit) magnitude = magnitude * 10 + (text[i] - Char('0'));
  }
  // Using one past INT_MAX lets "-2147483648" give INT_MIN exactly, while "2147483648" or anything
  // larger saturates to INT_MAX.
  if (magnitude > kLimit) magnitude = kLimit;
  if (negative) return static_cast<int>(-magnitude);
  return magnitude >= kLimit ? INT_MAX : static_cast<int>(magnitude);
}

}  // namespace

std::optional<int> ParseLeadingInt(std::string_view text) { return ParseLeadingIntOf(text); }

std::optional<int> ParseLeadingInt(std::wstring_view text) { return ParseLeadingIntOf(text); }
