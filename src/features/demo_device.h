#pragma once
// A small device image to try the program on: a settings file, a few
// home-screen pictures, two fonts and a registry with Today items and font
// keys.

#include <filesystem>
#include <string>

// Creates the image in folder, which must not exist yet. The image is built
// beside it and moved into place at the end, so an interrupted run leaves no
// half image behind. Returns false and sets error on failure.
bool CreateDemoDevice(const std::filesystem::path& folder, std::string* error);
