#pragma once
// tilewright-cli device import|changes|baseline: the bridge between a real
// phone's exports and a device image; and the dry run's copy of the device.

#include <filesystem>
#include <functional>

// --dry-run: runs the command on a copy of the device folder, prints what it
// changed there (registry values and files), and removes the copy. The device
// itself is not touched. Returns the command's exit code.
int RunOnCopyAndReport(const std::filesystem::path& device,
                       const std::function<int(const std::filesystem::path& copy)>& run);
