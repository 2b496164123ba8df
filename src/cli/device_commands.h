#pragma once
// tilewright-cli device import|changes|baseline: the bridge between a real
// phone's exports and a device image.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// command starts with "device". deviceOption is the global --device.
// Returns the exit code: 0 done, 1 refused or failed, 2 usage error.
int RunDeviceCommand(const std::vector<std::string>& command,
                     const std::optional<std::filesystem::path>& deviceOption);
