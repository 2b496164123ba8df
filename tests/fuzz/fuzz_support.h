#pragma once
// Shared by the fuzz targets: a scratch device made once per process (removed
// at exit) for the parsers that read and write files, and a check that stops
// the run with a message, so a broken promise counts as a finding.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

class DeviceImage;

// The scratch device, current for the model code. Holds \Windows, the program
// folder, an empty registry, a link out of the device (\Windows\out) and one
// that points at itself (\Windows\loop).
const DeviceImage& FuzzDevice();
// The folder that holds the scratch device; nothing outside files/ and
// registry.reg may change.
const std::filesystem::path& FuzzDeviceFolder();
// Empties a folder of the device, keeping the folder.
void ClearDeviceFolder(std::wstring_view devicePath);

void WriteHostBytes(const std::filesystem::path& path, std::string_view bytes);
std::string ReadHostBytes(const std::filesystem::path& path);

// Aborts with the message when condition is false.
void FuzzCheck(bool condition, const char* what);

// True when path names folder or lies below it, after resolving every link of
// the part that exists.
bool HostPathInside(const std::filesystem::path& path, const std::filesystem::path& folder);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
