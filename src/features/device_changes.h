#pragma once
// What changed on a device image since its baseline, and the folder that
// carries it back to the phone: changes.reg for a registry editor, the
// changed and added files under files/, and README.txt saying what to copy
// where and what to delete.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry_store.h"
#include "platform/result.h"

enum class ChangeKind { kAdded, kChanged, kDeleted };

struct ValueChange {
  ChangeKind kind = ChangeKind::kChanged;
  std::wstring name;       // empty for the default value
  std::uint32_t type = 0;  // the new type and data; none for a deleted value
  std::vector<std::uint8_t> data;
};

struct KeyChange {
  ChangeKind kind = ChangeKind::kChanged;
  std::wstring path;                // from the root: "HKEY_LOCAL_MACHINE\Software\X"
  std::vector<ValueChange> values;  // empty for a deleted key
};

struct FileChange {
  ChangeKind kind = ChangeKind::kChanged;
  std::wstring path;           // device path
  std::filesystem::path host;  // the file in the device image; empty for a deleted one
};

struct DeviceChanges {
  std::vector<KeyChange> keys;
  std::vector<FileChange> files;
  bool Empty() const { return keys.empty() && files.empty(); }
};

const wchar_t* ChangeKindName(ChangeKind kind);  // "added", "changed", "deleted"

// Compares the registries key by key and value by value, names ignoring case.
// Keys come in the current registry's order; a deleted key is reported once,
// not with everything below it.
DeviceChanges CompareRegistries(const RegNode& baseline, const RegNode& current);

// Compares the device folder with its baseline. Declined when it has none.
[[nodiscard]] Result ComputeDeviceChanges(const std::filesystem::path& device, DeviceChanges& changes);

// regedit 5.00 text (UTF-16LE) that turns the baseline registry into the current one.
std::string FormatChangesRegistry(const DeviceChanges& changes);
// README.txt: what to copy where and what to delete, CRLF line ends.
std::string FormatChangesReadme(const DeviceChanges& changes);

// Writes out (changes.reg, files/..., README.txt) as a whole. out must not
// exist, be empty, or hold an earlier changes folder and nothing else; it
// must not lie inside the device folder.
[[nodiscard]] Result WriteChangesFolder(const std::filesystem::path& device, const std::filesystem::path& out,
                                        DeviceChanges& changes);
