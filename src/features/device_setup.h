#pragma once
// Finding the device image a run works on, shared by the window and the
// command line.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"

// $XDG_DATA_HOME/tilewright/device, else ~/.local/share/tilewright/device;
// nothing when neither variable is usable.
std::optional<std::filesystem::path> DefaultDeviceFolder();

// The given folder, or the default one, created as a demo device when it does
// not exist yet (a note goes to standard error). Fails, saying why, when no
// folder can be had.
ResultOr<std::filesystem::path> ChooseDeviceFolder(const std::optional<std::filesystem::path>& given);
