#pragma once
// The fonts of the home screen's texts: one registry key per purpose below
// "Software\Corvane\Velmora2D\FONT\WIDGET", holding seven values. A purpose without
// a complete key is in its default state; storing the default state deletes
// the key.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

constexpr std::uint32_t kFontAlignLeft = 0;
constexpr std::uint32_t kFontAlignCenter = 1;
constexpr std::uint32_t kFontAlignRight = 2;
constexpr std::uint32_t kFontAlignDefault = 3;

struct FontRecord {
  bool useDefault = true;
  std::wstring displayName;
  std::wstring keyPath;    // below the local-machine root
  std::wstring face;       // empty: the home screen's face
  std::uint32_t size = 0;  // 0: the default size
  std::uint32_t fmt = kFontAlignDefault;
  std::wstring clr = L"255,255,255";
  std::uint32_t bold = 0;
  std::uint32_t italic = 0;
  std::wstring rc = L"0,0,0,0";  // carried through, never shown
  // False only while the record holds what ReadFontRecord found; the page sets
  // it on every edit. An untouched record in its default state is not stored,
  // so an incomplete key the user never changed keeps its values.
  bool touched = true;
};

struct FontPurpose {
  const wchar_t* displayName;
  const wchar_t* keyPath;
};

constexpr std::size_t kFontPurposeCount = 17;
// In the order the Fonts page lists them.
extern const std::array<FontPurpose, kFontPurposeCount> kFontPurposes;

// One record per purpose, in table order, each read from the registry.
std::vector<FontRecord> BuildFontList();
// The record of one purpose, read from the registry.
FontRecord ReadFontPurpose(const FontPurpose& purpose);
// Fills every field but displayName and keyPath from the record's key.
void ReadFontRecord(FontRecord& record);
// The default state deletes the key; own settings store all seven values,
// creating the key when it is missing.
// The sizes a purpose can be given besides the default (stored as 0); both
// front ends offer exactly these.
constexpr std::array<std::uint32_t, 11> kFontSizes = {8, 9, 10, 11, 12, 14, 16, 20, 24, 28, 36};
bool IsOfferedFontSize(std::uint32_t size);

Result WriteFontRecord(const FontRecord& record);

std::wstring FormatFontColor(int r, int g, int b);  // "%d,%d,%d"
// "r,g,b" into three numbers, no range check; missing parts are 0 (see .cpp).
void ParseFontColor(std::wstring_view text, int& r, int& g, int& b);

// "Left", "Center", "Right"; any other code "<Default>".
std::wstring FontAlignmentText(std::uint32_t fmt);
// The reverse; any text but the three names gives kFontAlignDefault.
std::uint32_t FontAlignmentCode(std::wstring_view text);
