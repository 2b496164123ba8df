#pragma once
// The phone's file services over the current device image. All paths here are
// device paths; a path that does not map into the image fails like a missing
// file. Attribute semantics follow the phone: read-only files refuse to be
// overwritten or deleted until their attributes are set to normal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_attributes.h"
#include "platform/result.h"

struct FindEntry {
  std::wstring name;  // as stored on the device
  std::uint32_t attributes = kAttrNormal;
  bool IsFolder() const { return (attributes & kAttrDirectory) != 0; }
};

// The entry at path itself (find-first on an exact name), or nothing.
std::optional<FindEntry> FindFile(std::wstring_view path);
// Entries of a folder without "." and ".." and temporary files, sorted by name for a stable order.
// Entries whose host names are not valid UTF-8 are left out.
std::vector<FindEntry> FindFiles(std::wstring_view folder);
// The names FindFiles gives, in its order, without reading each entry's
// attributes: one folder read for the whole folder.
std::vector<std::wstring> FindFileNames(std::wstring_view folder);

std::uint32_t GetDeviceFileAttributes(std::wstring_view path);
bool SetDeviceFileAttributes(std::wstring_view path, std::uint32_t attributes);

// Copies source over target, replacing it atomically. Fails when the target is
// read-only. The copy takes the source's attributes, as on the phone. The
// failure names the device path and what the system said.
Result CopyDeviceFile(std::wstring_view source, std::wstring_view target);
// Fails on read-only files and on folders; a missing file is a failure too.
Result DeleteDeviceFile(std::wstring_view path);
// Ok when the file is gone afterwards, whether or not it was there.
Result RemoveDeviceFileIfPresent(std::wstring_view path);
// One level; fails when the parent is missing or the name exists.
Result CreateDeviceFolder(std::wstring_view path);
// Creates the missing folders of a device path's parent, one level at a time,
// each through the device mapping.
Result CreateDeviceParentFolders(std::wstring_view devicePath);

// Where the program runs from and where the phone keeps its Windows folder, as
// the platform reports them: empty when it reports nothing. The rest of the
// program asks file_locations (GetPathToProgramFile...), which has the fallbacks.
std::wstring PlatformProgramFilePath();
std::wstring PlatformWindowsFolderPath();
