#pragma once
// What the phone held when its exports were imported: the registry as
// imported and a hash of every file. Kept in DEVICE/baseline, beside
// DEVICE/files, so the phone's file system never shows it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_store.h"
#include "platform/result.h"

struct FileRecord {
  std::wstring path;  // device path, "\Windows\hh_bg.png"
  std::string sha256;
  std::uint64_t size = 0;
  std::filesystem::path host;  // where it is now; empty for records read from a baseline
};
// Sorted by path ignoring case; one record per path.
using FileManifest = std::vector<FileRecord>;

std::filesystem::path BaselineFolder(const std::filesystem::path& device);

// A host path in the words of a message.
std::wstring HostName(const std::filesystem::path& path);
// Whether candidate is root or lies below it, compared component by component.
bool IsInsideHostFolder(const std::filesystem::path& candidate, const std::filesystem::path& root);

// A name the phone's file system can hold: not empty, not "." or "..", no
// control characters and none of \ / : * ? " < > |.
bool IsPhoneFileName(std::wstring_view name);
// The tool's own files (its program folder: backups, the theme list,
// journals) and temporary files never go to the phone.
bool IsKeptFromPhone(std::wstring_view devicePath);

// Every regular file below filesRoot that can go to the phone, hashed.
// Symbolic links and special files are left out and named in skipped.
[[nodiscard]] Result ScanDeviceFiles(const std::filesystem::path& filesRoot, FileManifest& files,
                                     std::vector<std::wstring>& skipped);

// Writes DEVICE/baseline as a whole: an interruption leaves the old baseline
// or the new one.
[[nodiscard]] Result WriteBaseline(const std::filesystem::path& device, const RegNode& registry,
                                   const FileManifest& files);
// Declined (with a message) when the device has no baseline.
[[nodiscard]] Result ReadBaseline(const std::filesystem::path& device, RegNode& registry,
                                  FileManifest& files);
// The device as it is now: its parsed registry and its files, hashed.
[[nodiscard]] Result ReadCurrentDevice(const std::filesystem::path& device,
                                       std::shared_ptr<const RegNode>& registry, FileManifest& files);
// The device as it is now becomes the baseline.
[[nodiscard]] Result RecordBaseline(const std::filesystem::path& device);

// Folder helpers shared with the import and the changes folder.
// Replaces target (missing, or an empty folder, or one that replaceable
// accepts) by the finished folder staged, atomically where the file system
// allows. Removes staged on failure.
[[nodiscard]] Result ReplaceFolder(const std::filesystem::path& staged, const std::filesystem::path& target);
// A new empty folder beside target whose name cannot be taken for it.
[[nodiscard]] Result MakeStagingFolder(const std::filesystem::path& target, std::filesystem::path& staged);
// Copies a regular file (never through a link at its last step) to a new
// file, keeping its modification time and its read-only, hidden and system
// attributes.
[[nodiscard]] Result CopyNewFile(const std::filesystem::path& source, const std::filesystem::path& target);
