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

struct ImportReport {
  std::size_t files = 0;
  std::size_t keys = 0;
  std::size_t values = 0;
  // What the tool needs and the exports lack, one sentence each.
  std::vector<std::wstring> missing;
  // What was left out or merged, one sentence each.
  std::vector<std::wstring> notes;
};

// Builds DEVICE/registry.reg, DEVICE/files and the baseline in a staging
// folder and moves it to device at the end. device must not exist or be an
// empty folder. A registry file that does not parse fails the import.
[[nodiscard]] Result ImportPhoneExports(const PhoneExports& exports, const std::filesystem::path& device,
                                        ImportReport& report);
