#pragma once
// The font faces installed on the device: the family names of the font files
// in its Windows folder, as the window's face list offers them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A .ttf, .otf or .ttc file name, compared ignoring case.
bool IsFontFileName(std::wstring_view name);

// The family names read from the name table of a TrueType or OpenType file
// (each font of a collection): the family and, where the file gives one, the
// typographic family. Nothing for bytes that are no such font.
std::vector<std::wstring> FontFileFamilies(std::string_view bytes);

// The .ttf, .otf and .ttc files in the device's Windows folder, as host
// paths in listing order; the first 64 only, so a folder full of fonts
// cannot stall a start.
std::vector<std::filesystem::path> InstalledFontFiles();

// The faces of the .ttf, .otf and .ttc files in the device's Windows folder,
// each once (compared ignoring case), in file order.
std::vector<std::wstring> InstalledFontFaces();

// The installed face equal to name ignoring case, spelled as installed.
std::optional<std::wstring> FindInstalledFontFace(std::wstring_view name);
