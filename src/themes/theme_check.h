#pragma once
// Checking a theme archive without changing anything: whether it reads, every
// entry's CRC, its settings file, the pictures those settings name, what an
// apply would leave out and why, and the device files it would replace or
// create. The apply works from the same plan, so the check and the apply
// cannot disagree.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "themes/theme_plan.h"

struct ThemeEntryReport {
  std::wstring name;
  std::uint64_t size = 0;  // as declared
  std::uint32_t crc = 0;   // as declared
  Result read;             // decoded whole with that length and CRC
};

struct ThemeReferenceReport {
  std::wstring path;  // the full device path the settings name
  bool inArchive = false;
};

struct ThemeWriteReport {
  std::wstring devicePath;
  std::uint64_t size =
      0;  // the new file's size; the settings file's before the grid and tabs are carried over
  bool exists = false;
  std::uint64_t currentSize = 0;
  bool removes = false;  // the active-theme copy of a theme without settings
};

struct ThemeCheck {
  std::wstring archive;  // as shown to the user
  Result readable;
  std::vector<ThemeEntryReport> entries;
  bool settingsLike = false;   // an entry named like a settings or home-screen file
  std::wstring settingsEntry;  // the entry that becomes the settings; "" when none
  Result settings;             // that entry reads and parses
  std::vector<ThemeReferenceReport> references;
  std::vector<ThemeSkip> skipped;
  std::vector<ThemeWriteReport> writes;
  Result applies;  // what the apply would answer before changing anything
};

// The first reason the archive would not apply cleanly: the apply would fail,
// or something would be left out that a theme should not hold. Ok otherwise.
[[nodiscard]] Result ThemeCheckVerdict(const ThemeCheck& check);

// Both fill check and return its verdict; they read and never write.
[[nodiscard]] Result CheckThemeArchive(std::wstring_view devicePath, ThemeCheck* check);
// shown names the archive in the report and in messages (hostPath when
// empty): a copy being checked is named as the user's file.
[[nodiscard]] Result CheckHostThemeArchive(const std::filesystem::path& hostPath, ThemeCheck* check,
                                           std::wstring_view shown = {});
