#pragma once
// Device paths as the phone's file system sees them. Every test of where a
// path leads (is it inside this folder, is it that file) works on the
// simplified path and ignores case, through these helpers and nowhere else.

#include <string>
#include <string_view>

// "\A\B": "\" and "/" both separate, empty and "." components drop out, ".."
// takes one step back and never above the root. A relative path counts from
// the root, as the phone has no current folder. The root itself is "\".
std::wstring SimplifyDevicePath(std::wstring_view path);

// The simplified path folded for lookups: two paths name the same file
// exactly when their keys are equal.
std::wstring DevicePathKey(std::wstring_view path);

bool SameDevicePath(std::wstring_view a, std::wstring_view b);

// True when path is folder itself or lies below it, decided at a folder
// boundary: \Themes2\x is not inside \Themes.
bool IsInsideDeviceFolder(std::wstring_view path, std::wstring_view folder);

// Parts of a device path ("\" separated).
std::wstring GetParentFolder(std::wstring_view path);
std::wstring GetFileNamePart(std::wstring_view path);
std::wstring GetFileExtension(std::wstring_view path);
// For a name without a point: the whole file-name part.
std::wstring GetFileBaseName(std::wstring_view path);
