#pragma once
// The device's registry as a .reg text file: parsing, writing, and the
// locked load-modify-save cycle that RegistryKey builds on. The tree's top
// level holds the roots as the file names them ("HKEY_LOCAL_MACHINE", and any
// other root the file carries, kept as it is).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct RegValue {
  std::wstring name;  // empty for the default value ("@")
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

struct RegNode {
  std::wstring name;
  std::vector<RegValue> values;  // stored order
  std::vector<RegNode> subkeys;  // stored order

  // Names compare ignoring case.
  RegNode* FindSubkey(std::wstring_view key);
  const RegNode* FindSubkey(std::wstring_view key) const;
  RegNode& AddSubkey(std::wstring_view key);  // the existing one when present
  bool RemoveSubkey(std::wstring_view key);
  RegValue* FindValue(std::wstring_view value);
  const RegValue* FindValue(std::wstring_view value) const;
  // Replaces type and data of an existing value (keeping its name's case and
  // its place) or appends a new one.
  void SetValue(std::wstring_view value, std::uint32_t type, std::vector<std::uint8_t> data);
};

inline constexpr std::wstring_view kLocalMachineRootName = L"HKEY_LOCAL_MACHINE";

// Key path below a root, split at "\". A leading backslash is ignored; an
// empty path names the root. Returns false for empty components ("A\\B",
// "A\") and for names that the file format cannot hold (CR, LF, NUL).
bool SplitRegistryPath(std::wstring_view path, std::vector<std::wstring>& components);
// True when a value or key name can be written to a .reg file.
bool IsStorableRegistryName(std::wstring_view name);

// Walks from the tree's top through the local-machine root; nullptr when any
// step is missing.
const RegNode* FindLocalMachineKey(const RegNode& tree, const std::vector<std::wstring>& path);
RegNode* FindLocalMachineKey(RegNode& tree, const std::vector<std::wstring>& path);
// Creates whatever is missing on the way.
RegNode& CreateLocalMachineKey(RegNode& tree, const std::vector<std::wstring>& path);

struct RegParseError {
  std::size_t line = 0;  // 1-based; 0 when the error concerns the whole file
  std::string message;
};

// Parses .reg text ("Windows Registry Editor Version 5.00" in UTF-16LE with
// BOM or UTF-8, or "REGEDIT4"). Empty input is an empty registry. The result
// always holds a local-machine root.
bool ParseRegistryText(std::string_view bytes, RegNode& tree, RegParseError& error);
// Imports .reg text into an existing tree as a registry editor does: keys and
// values are added or replaced, "[-KEY]" and "name"=- delete. On a parse
// error the tree is left as it was.
bool ApplyRegistryText(std::string_view bytes, RegNode& tree, RegParseError& error);
// "Windows Registry Editor Version 5.00", UTF-16LE with BOM, CRLF line ends.
std::string FormatRegistryText(const RegNode& tree);

// One key's part of a .reg file that changes a registry. path is the whole
// key path from its root ("HKEY_LOCAL_MACHINE\Software\X").
struct RegKeyPatch {
  std::wstring path;
  bool removeKey = false;                  // "[-path]": the key and everything below it
  std::vector<RegValue> setValues;         // written as FormatRegistryText writes values
  std::vector<std::wstring> removeValues;  // "name"=- (empty name: @=-)
};
// The patches in the given order, in the same format as FormatRegistryText.
std::string FormatRegistryPatch(const std::vector<RegKeyPatch>& keys);

// File access. Reads see the file as it is on disk (parses are cached on its
// contents); a missing file is an empty registry. On failure these return
// nullptr / false and set message to "FILE:LINE: what" or "FILE: what".
std::shared_ptr<const RegNode> LoadRegistryFile(const std::filesystem::path& file, std::string& message);
// Under an exclusive advisory lock on FILE.lock: reloads the file, lets change
// modify the tree, and replaces the file atomically. A file that does not
// parse is left untouched.
bool UpdateRegistryFile(const std::filesystem::path& file, const std::function<void(RegNode&)>& change,
                        std::string& message);
