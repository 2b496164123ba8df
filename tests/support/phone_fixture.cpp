/*
 * Host-side helpers for phone tests: a temporary folder that removes itself, byte writing,
 * regedit-style UTF-16LE text, and a canonical dump of a parsed registry tree. Canonical fills a
 * sorted map with folded names, so trees that differ only in order or case dump to the same text.
 */
#include "phone_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <stdexcept>

#include "platform/text.h"

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "tw-phone-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // Owner permissions go back first so that read-only folders do not stop remove_all. Symlinks are
  // skipped to leave their targets alone, and errors are swallowed.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void WriteHostBytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string Utf16LeExport(std::string_view utf8) {
  std::string crlf;
  for (char c : utf8) {
    // Each LF gets a CR in front, so a\nb becomes a\r\nb.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::string out = "\xFF\xFE";
  for (char16_t u : ToUtf16(FromUtf8(crlf))) {
    // Low byte first, as little-endian requires.
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

namespace {

void Canonical(const RegNode& node, const std::wstring& path, std::map<std::wstring, std::string>& lines) {
  // Every key gets a line, so an empty key still shows. A value of type 4 with bytes 1,0 gives the
  // data "4:1,0,".
  lines[path + L"\\"] = "";
  for (const auto& value : node.Values()) {
    std::string data = std::to_string(value.Type()) + ":";
    for (auto byte : value.Data()) data += std::to_string(byte) + ",";
    lines[path + L"\\=" + FoldCase(RegistryNameToWide(value.Name()))] = data;
  }
  for (std::size_t i = 0; i < node.SubkeyCount(); ++i)
    Canonical(node.Subkey(i), path + L"\\" + FoldCase(RegistryNameToWide(node.Subkey(i).Name())), lines);
}

}  // namespace

std::string CanonicalRegistry(const RegNode& tree) {
  std::map<std::wstring, std::string> lines;
  for (std::size_t i = 0; i < tree.SubkeyCount(); ++i)
    Canonical(tree.Subkey(i), FoldCase(RegistryNameToWide(tree.Subkey(i).Name())), lines);
  std::string out;
  for (const auto& [key, data] : lines) out += ToUtf8(key) + " " + data + "\n";
  return out;
}

RegNode ParseOrFail(std::string_view bytes) {
  RegNode tree;
  RegParseError error;
  // EXPECT rather than ASSERT, so the test goes on and gets whatever the parser left in the tree.
  EXPECT_TRUE(ParseRegistryText(bytes, tree, error)) << error.line << ": " << error.message;
  return tree;
}
