#pragma once
// tilewright-cli device import|changes|baseline: the bridge between a real
// phone's exports and a device image.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// command starts with "device". deviceOption is the global --device.
// Returns the exit code: 0 done, 1 refused or failed, 2 usage error.
int RunDeviceCommand(const std::vector<std::string>& command,
                     const std::optional<std::filesystem::path>& deviceOption);

// --dry-run: runs the command on a copy of the device folder, prints what it
// changed there (registry values and files), and removes the copy. The device
// itself is not touched. Returns the command's exit code.
int RunOnCopyAndReport(const std::filesystem::path& device,
                       const std::function<int(const std::filesystem::path& copy)>& run);
