#pragma once
// Makes a device image from what a phone hands over without special
// software: registry exports in regedit format (whole or partial) and a copy
// of its folders, whose names may differ in case from the phone's.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

struct PhoneExports {
  std::vector<std::filesystem::path> registryFiles;  // imported in this order
  std::filesystem::path filesFolder;                 // the phone's root "\"; empty for none
};

// A line of a registry export that the import skipped, as regedit would.
struct SkippedRegistryLine {
  std::wstring file;  // as the user named it
  std::size_t line = 0;
  std::wstring why;
};

struct ImportReport {
  std::size_t files = 0;
  std::size_t keys = 0;
  std::size_t values = 0;
  // What the tool needs and the exports lack, one sentence each.
  std::vector<std::wstring> missing;
  // What was left out or merged, one sentence each.
  std::vector<std::wstring> notes;
  std::vector<SkippedRegistryLine> skippedLines;
};

// Builds DEVICE/registry.reg, DEVICE/files and the baseline in a staging
// folder and moves it to device at the end. device must not exist or be an
// empty folder. Registry exports are read as regedit imports them: a line it
// would skip, or a key under no known hive, is skipped and listed in the
// report; a file that cannot be read as a registry file fails the import.
[[nodiscard]] Result ImportPhoneExports(const PhoneExports& exports, const std::filesystem::path& device,
                                        ImportReport& report);
