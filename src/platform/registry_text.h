#pragma once
// The .reg text format regedit exports and imports, read into a RegNode tree
// and written back from one. Comments and blank lines travel with the key or
// value line that follows them, so a rewrite keeps them.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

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

// "Windows Registry Editor Version 5.00", UTF-16LE with BOM, CRLF line ends.
std::string FormatRegistryText(const RegNode& tree);
// The same text handed to sink in pieces of a few hundred kilobytes; false as
// soon as sink returns false.
bool WriteRegistryText(const RegNode& tree, const std::function<bool(std::string_view)>& sink);
