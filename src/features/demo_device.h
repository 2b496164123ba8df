#pragma once
// A small device image to try the program on: a settings file, a few
// home-screen pictures, two fonts and a registry with Today items and font
// keys.

#include <filesystem>
#include <string>

#include "platform/result.h"

// Creates the image in folder, which must not exist yet. The image is built
// beside it and moved into place at the end, so an interrupted run leaves no
// half image behind. The failure says what could not be made.
Result CreateDemoDevice(const std::filesystem::path& folder);
