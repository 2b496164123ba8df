#pragma once
// The .reg text format regedit exports and imports, read into a RegNode tree
// and written back from one. Comments and blank lines travel with the key or
// value line that follows them, so a rewrite keeps them.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_tree.h"

struct RegParseError {
  std::size_t line = 0;  // 1-based; 0 when the error concerns the whole file
  std::string message;
};

// Parses .reg text ("Windows Registry Editor Version 5.00" in UTF-16LE with
// BOM or UTF-8, or "REGEDIT4"). Empty input is an empty registry. The result
// always holds a local-machine root. Values under a deleted key ("[-...]") are
// ignored, as regedit ignores them; key paths beyond the depth and length
// bounds are errors.
bool ParseRegistryText(std::string_view bytes, RegNode& tree, RegParseError& error);
// The same, reading an open file in pieces rather than as one string.
bool ParseRegistryFile(int fd, RegNode& tree, RegParseError& error);

// Imports .reg text into an existing tree as a registry editor does: keys and
// values are added or replaced, "[-KEY]" and "name"=- delete. On a parse
// error the tree is left as it was.
bool ApplyRegistryText(std::string_view bytes, RegNode& tree, RegParseError& error);

// "Windows Registry Editor Version 5.00", UTF-16LE with BOM, CRLF line ends.
std::string FormatRegistryText(const RegNode& tree);

// Imports as regedit does a file it is handed: a line it would skip (an
// unterminated string, a bad dword, hex bytes past ff, a broken
// continuation) is skipped, and so is a key under no known hive with its
// values; each goes into skipped with its line. Fails, with the tree as it
// was, only when the text cannot be read as a registry file at all.
bool ImportRegistryText(std::string_view bytes, RegNode& tree, RegParseError& error,
                        std::vector<RegParseError>& skipped);

// One key's part of a .reg file that changes a registry. path is the whole
// key path from its root ("HKEY_LOCAL_MACHINE\\Software\\X").
struct RegKeyPatch {
  std::u16string path;
  bool removeKey = false;                    // "[-path]": the key and everything below it
  std::vector<RegValue> setValues;           // written as FormatRegistryText writes values
  std::vector<std::u16string> removeValues;  // "name"=- (empty name: @=-)
};
// The patches in the given order, in the same format as FormatRegistryText.
std::string FormatRegistryPatch(const std::vector<RegKeyPatch>& keys);
// The same text handed to sink in pieces of a few hundred kilobytes; false as
// soon as sink returns false.
bool WriteRegistryText(const RegNode& tree, const std::function<bool(std::string_view)>& sink);
