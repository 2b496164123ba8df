#pragma once
// Helpers for tests of the phone bridge: temporary host folders, exports in
// the encodings a phone or PC hands over, and registry comparison that
// ignores order and the case of names, as the registry does.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/registry_store.h"

// A fresh folder under the temporary directory, removed by the destructor.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

// Writes bytes, creating the folders on the way.
void WriteHostBytes(const std::filesystem::path& path, std::string_view bytes);
// UTF-8 text as UTF-16LE with a byte-order mark and CRLF line ends, as
// regedit exports "Windows Registry Editor Version 5.00".
std::string Utf16LeExport(std::string_view utf8);
// One line per key and value, names folded, keys and values sorted.
std::string CanonicalRegistry(const RegNode& tree);
RegNode ParseOrFail(std::string_view bytes);
