#pragma once
// Sample themes for the demo device, drawn by the program: each an archive in
// the Themes folder with a settings file, its hh_ pictures and a preview.

#include <filesystem>
#include <string>
#include <vector>

// Writes the sample archives, and the no-preview picture when there is none,
// into the Themes folder of the device image in deviceFolder (created when
// missing). Existing archives of the same names are replaced. False when
// anything could not be written.
bool AddDemoThemes(const std::filesystem::path& deviceFolder);

// The archive file names that AddDemoThemes writes.
std::vector<std::string> DemoThemeArchiveNames();
