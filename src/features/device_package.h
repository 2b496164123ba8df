#pragma once
// The changes since the baseline as one cabinet the phone's installer takes:
// the changed and added files under the numbered 8.3 names it expects, and
// the instruction file (.000) naming their folders and the registry values to
// set. What that file cannot say (deletions, expandable strings, names
// outside ASCII, paths too long) is listed, never dropped.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "features/device_changes.h"
#include "platform/result.h"

// Something the cabinet leaves to the user: a device path or a registry
// value ("HKEY_LOCAL_MACHINE\Software\X\Name", "(default)" for the default).
struct PackageOmission {
  std::wstring what;
  std::wstring why;
};

struct CabinetPlan {
  std::string instructions;  // the .000 file
  struct Entry {
    std::string name;  // "hhtabbg0.001"
    std::filesystem::path host;
    std::wstring devicePath;
  };
  std::vector<Entry> files;  // in the order the cabinet stores them, after the .000
  std::vector<PackageOmission> omitted;
  std::size_t values = 0;  // registry values carried
};

// The installer's own limits: three-digit numbers (999 names its setup
// library) and the phone's MAX_PATH with its terminator.
inline constexpr std::size_t kMaxCabinetFiles = 998;
inline constexpr std::size_t kMaxPhonePathChars = 259;

// "Tilewright changes YYYY-MM-DD" for today's local date.
std::wstring PackageAppName();

// Lays out the cabinet for changes. Declined when nothing can go in it;
// failed when more files change than one cabinet numbers.
[[nodiscard]] Result PlanDevicePackage(const DeviceChanges& changes, const std::wstring& appName,
                                       CabinetPlan& plan);

// README.txt beside the cabinet: the steps on the phone and what was left out.
std::string FormatPackageReadme(const CabinetPlan& plan, const std::wstring& cabName,
                                const std::wstring& appName);

// Computes the changes of device and writes cab (MSZIP) with README.txt
// beside it. A README.txt there that this did not write is never replaced.
[[nodiscard]] Result WriteDevicePackage(const std::filesystem::path& device, const std::filesystem::path& cab,
                                        DeviceChanges& changes, CabinetPlan& plan);
