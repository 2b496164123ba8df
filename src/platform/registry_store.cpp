#include "platform/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/file_services.h"
#include "platform/text.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Tree

RegNode* RegNode::FindSubkey(std::wstring_view key) {
  for (auto& sub : subkeys)
    if (EqualsIgnoreCase(sub.name, key)) return &sub;
  return nullptr;
}

const RegNode* RegNode::FindSubkey(std::wstring_view key) const {
  return const_cast<RegNode*>(this)->FindSubkey(key);
}

RegNode& RegNode::AddSubkey(std::wstring_view key) {
  if (RegNode* existing = FindSubkey(key)) return *existing;
  RegNode& added = subkeys.emplace_back();
  added.name = std::wstring(key);
  return added;
}

bool RegNode::RemoveSubkey(std::wstring_view key) {
  auto it = std::find_if(subkeys.begin(), subkeys.end(),
                         [&](const RegNode& sub) { return EqualsIgnoreCase(sub.name, key); });
  if (it == subkeys.end()) return false;
  subkeys.erase(it);
  return true;
}

RegValue* RegNode::FindValue(std::wstring_view value) {
  for (auto& v : values)
    if (EqualsIgnoreCase(v.name, value)) return &v;
  return nullptr;
}

const RegValue* RegNode::FindValue(std::wstring_view value) const {
  return const_cast<RegNode*>(this)->FindValue(value);
}

void RegNode::SetValue(std::wstring_view value, std::uint32_t type, std::vector<std::uint8_t> data) {
  RegValue* target = FindValue(value);
  if (target == nullptr) {
    target = &values.emplace_back();
    target->name = std::wstring(value);
  }
  target->type = type;
  target->data = std::move(data);
}

bool IsStorableRegistryName(std::wstring_view name) {
  return name.find_first_of(std::wstring_view(L"\r\n\0", 3)) == std::wstring_view::npos;
}

bool SplitRegistryPath(std::wstring_view path, std::vector<std::wstring>& components) {
  components.clear();
  if (!path.empty() && path.front() == L'\\') path.remove_prefix(1);
  if (path.empty()) return true;
  size_t start = 0;
  while (true) {
    const size_t end = path.find(L'\\', start);
    const std::wstring_view part = path.substr(start, end == std::wstring_view::npos ? end : end - start);
    if (part.empty() || !IsStorableRegistryName(part)) return false;
    components.emplace_back(part);
    if (end == std::wstring_view::npos) return true;
    start = end + 1;
  }
}

const RegNode* FindLocalMachineKey(const RegNode& tree, const std::vector<std::wstring>& path) {
  return FindLocalMachineKey(const_cast<RegNode&>(tree), path);
}

RegNode* FindLocalMachineKey(RegNode& tree, const std::vector<std::wstring>& path) {
  RegNode* node = tree.FindSubkey(kLocalMachineRootName);
  for (size_t i = 0; node != nullptr && i < path.size(); ++i) node = node->FindSubkey(path[i]);
  return node;
}

RegNode& CreateLocalMachineKey(RegNode& tree, const std::vector<std::wstring>& path) {
  RegNode* node = &tree.AddSubkey(kLocalMachineRootName);
  for (const auto& part : path) node = &node->AddSubkey(part);
  return *node;
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

using U16 = std::u16string;
using U16View = std::u16string_view;

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == 0xFEFF; }

U16View Trim(U16View s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

U16View TrimLeft(U16View s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

bool EqualsAscii(U16View s, std::string_view ascii) {
  if (s.size() != ascii.size()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] != static_cast<char16_t>(static_cast<unsigned char>(ascii[i]))) return false;
  return true;
}

char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool ConsumePrefixIgnoreCase(U16View& s, std::string_view ascii) {
  if (s.size() < ascii.size()) return false;
  for (size_t i = 0; i < ascii.size(); ++i)
    if (LowerAscii(s[i]) != static_cast<char16_t>(ascii[i])) return false;
  s.remove_prefix(ascii.size());
  return true;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Up to maxDigits hex digits, at least one; all of s must be consumed.
bool ParseHexNumber(U16View s, size_t maxDigits, std::uint32_t& out) {
  if (s.empty() || s.size() > maxDigits) return false;
  out = 0;
  for (char16_t c : s) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    out = (out << 4) | static_cast<std::uint32_t>(d);
  }
  return true;
}

void AppendUnitsLe(std::vector<std::uint8_t>& out, U16View units) {
  for (char16_t u : units) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
}

// Reads a quoted string starting at s[0] == '"'; `\\` and `\"` are escapes, any
// other backslash stands for itself. Leaves s after the closing quote.
bool ParseQuoted(U16View& s, U16& out) {
  out.clear();
  size_t i = 1;
  while (i < s.size()) {
    const char16_t c = s[i];
    if (c == u'"') {
      s.remove_prefix(i + 1);
      return true;
    }
    if (c == u'\\' && i + 1 < s.size() && (s[i + 1] == u'\\' || s[i + 1] == u'"')) {
      out += s[i + 1];
      i += 2;
      continue;
    }
    out += c;
    ++i;
  }
  return false;
}

bool IsRestEmpty(U16View s) {
  s = Trim(s);
  return s.empty() || s.front() == u';';
}

// REGEDIT4 keeps string data in the 8-bit code page (UTF-8 here); the tree
// holds UTF-16 like the platform registry.
std::vector<std::uint8_t> NarrowToUtf16Data(const std::vector<std::uint8_t>& narrow) {
  const std::string text(narrow.begin(), narrow.end());
  std::vector<std::uint8_t> out;
  AppendUnitsLe(out, ToUtf16(FromUtf8(text)));
  return out;
}

class Parser {
 public:
  Parser(std::vector<U16> lines, RegNode& tree, RegParseError& error)
      : lines_(std::move(lines)), tree_(tree), error_(error) {}

  bool Run() {
    size_t i = 0;
    // The header is the first line that is not blank.
    while (i < lines_.size() && Trim(lines_[i]).empty()) ++i;
    if (i == lines_.size()) return true;  // empty file
    const U16View header = Trim(lines_[i]);
    if (EqualsAscii(header, kHeader5)) {
      narrow_ = false;
    } else if (EqualsAscii(header, kHeader4)) {
      narrow_ = true;
    } else {
      return Fail(i, "expected \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"");
    }
    for (++i; i < lines_.size(); ++i) {
      const U16View line = Trim(lines_[i]);
      if (line.empty() || line.front() == u';') continue;
      if (line.front() == u'[') {
        if (!ParseKeyLine(i, line)) return false;
      } else if (line.front() == u'"' || line.front() == u'@') {
        if (!ParseValueLine(i, line)) return false;
      } else {
        return Fail(i, "expected a key or value line");
      }
    }
    return true;
  }

 private:
  bool Fail(size_t index, std::string message) {
    error_.line = index + 1;
    error_.message = std::move(message);
    return false;
  }

  bool ParseKeyLine(size_t index, U16View line) {
    if (line.back() != u']') return Fail(index, "expected \"]\" at the end of the key line");
    U16View inner = line.substr(1, line.size() - 2);
    bool remove = false;
    if (!inner.empty() && inner.front() == u'-') {
      remove = true;
      inner.remove_prefix(1);
    }
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (true) {
      const size_t end = inner.find(u'\\', start);
      const U16View part = inner.substr(start, end == U16View::npos ? end : end - start);
      if (part.empty()) return Fail(index, "empty key name");
      parts.push_back(FromUtf16(part));
      if (end == U16View::npos) break;
      start = end + 1;
    }
    if (remove) {
      RegNode* parent = &tree_;
      for (size_t p = 0; parent != nullptr && p + 1 < parts.size(); ++p)
        parent = parent->FindSubkey(parts[p]);
      if (parent != nullptr) parent->RemoveSubkey(parts.back());
      current_ = nullptr;
      return true;
    }
    RegNode* node = &tree_;
    for (const auto& part : parts) node = &node->AddSubkey(part);
    current_ = node;
    return true;
  }

  bool ParseValueLine(size_t& index, U16View line) {
    const size_t first = index;
    if (current_ == nullptr) return Fail(first, "value outside of a key");
    U16 nameUnits;
    if (line.front() == u'@') {
      line.remove_prefix(1);
    } else if (!ParseQuoted(line, nameUnits)) {
      return Fail(first, "unterminated value name");
    }
    line = TrimLeft(line);
    if (line.empty() || line.front() != u'=') return Fail(first, "expected \"=\" after the value name");
    line = TrimLeft(line.substr(1));
    const std::wstring name = FromUtf16(nameUnits);

    if (!line.empty() && line.front() == u'"') {
      U16 text;
      if (!ParseQuoted(line, text)) return Fail(first, "unterminated string");
      if (!IsRestEmpty(line)) return Fail(first, "unexpected text after the string");
      std::vector<std::uint8_t> data;
      AppendUnitsLe(data, text);
      data.push_back(0);
      data.push_back(0);
      current_->SetValue(name, 1, std::move(data));
      return true;
    }
    if (!line.empty() && line.front() == u'-' && IsRestEmpty(line.substr(1))) {
      auto& values = current_->values;
      values.erase(std::remove_if(values.begin(), values.end(),
                                  [&](const RegValue& v) { return EqualsIgnoreCase(v.name, name); }),
                   values.end());
      return true;
    }
    U16View rest = line;
    if (ConsumePrefixIgnoreCase(rest, "dword:")) {
      rest = Trim(rest);
      const size_t comment = rest.find(u';');
      if (comment != U16View::npos) rest = Trim(rest.substr(0, comment));
      std::uint32_t n = 0;
      if (!ParseHexNumber(rest, 8, n)) return Fail(first, "invalid dword value");
      current_->SetValue(name, 4,
                         {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                          static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)});
      return true;
    }
    if (ConsumePrefixIgnoreCase(rest, "hex")) {
      std::uint32_t type = 3;
      if (!rest.empty() && rest.front() == u'(') {
        const size_t close = rest.find(u')');
        if (close == U16View::npos || !ParseHexNumber(rest.substr(1, close - 1), 8, type))
          return Fail(first, "invalid value type in hex(...)");
        rest.remove_prefix(close + 1);
      }
      if (rest.empty() || rest.front() != u':') return Fail(first, "expected \":\" after hex");
      rest.remove_prefix(1);
      // Gather continuation lines: a line ending in "\" goes on in the next.
      U16 joined;
      U16View piece = Trim(rest);
      while (!piece.empty() && piece.back() == u'\\') {
        joined += piece.substr(0, piece.size() - 1);
        if (++index >= lines_.size()) return Fail(first, "continued value line at the end of the file");
        piece = Trim(lines_[index]);
      }
      joined += piece;
      std::vector<std::uint8_t> data;
      if (!ParseHexBytes(joined, data)) return Fail(first, "invalid hex bytes");
      if (narrow_ && (type == 1 || type == 2 || type == 7)) data = NarrowToUtf16Data(data);
      current_->SetValue(name, type, std::move(data));
      return true;
    }
    return Fail(first, "unrecognised value data");
  }

  static bool ParseHexBytes(U16View s, std::vector<std::uint8_t>& out) {
    const size_t comment = s.find(u';');
    if (comment != U16View::npos) s = s.substr(0, comment);
    s = Trim(s);
    if (s.empty()) return true;
    size_t start = 0;
    while (true) {
      const size_t end = s.find(u',', start);
      const U16View token = Trim(s.substr(start, end == U16View::npos ? end : end - start));
      if (token.empty() && end == U16View::npos && !out.empty()) return true;  // trailing comma
      std::uint32_t byte = 0;
      if (!ParseHexNumber(token, 2, byte)) return false;
      out.push_back(static_cast<std::uint8_t>(byte));
      if (end == U16View::npos) return true;
      start = end + 1;
    }
  }

  std::vector<U16> lines_;
  RegNode& tree_;
  RegParseError& error_;
  RegNode* current_ = nullptr;
  bool narrow_ = false;
};

std::vector<U16> SplitLines(U16View text) {
  std::vector<U16> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == U16View::npos) end = text.size();
    U16View line = text.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

bool DecodeFileText(std::string_view bytes, U16& text, RegParseError& error) {
  const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  bool utf16 = false;
  if (bytes.size() >= 2 && byteAt(0) == 0xFF && byteAt(1) == 0xFE) {
    bytes.remove_prefix(2);
    utf16 = true;
  } else if (bytes.size() >= 2 && byteAt(0) == 0xFE && byteAt(1) == 0xFF) {
    error.message = "UTF-16 big-endian text is not supported";
    return false;
  } else if (bytes.size() >= 3 && byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF) {
    bytes.remove_prefix(3);
  } else if (bytes.size() >= 2 && byteAt(0) != 0 && byteAt(1) == 0) {
    utf16 = true;  // UTF-16LE that lost its byte-order mark
  }
  if (utf16) {
    if (bytes.size() % 2 != 0) {
      error.message = "UTF-16 text with an odd number of bytes";
      return false;
    }
    text.resize(bytes.size() / 2);
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(byteAt(2 * i) | (byteAt(2 * i + 1) << 8));
    return true;
  }
  if (!IsValidUtf8(bytes)) {
    size_t line = 1;
    size_t start = 0;
    while (true) {
      const size_t end = bytes.find('\n', start);
      if (!IsValidUtf8(bytes.substr(start, end == std::string_view::npos ? end : end - start))) break;
      if (end == std::string_view::npos) break;
      ++line;
      start = end + 1;
    }
    error.line = line;
    error.message = "text is not valid UTF-8";
    return false;
  }
  text = ToUtf16(FromUtf8(bytes));
  return true;
}

// ---------------------------------------------------------------------------
// Writing

void AppendAscii(U16& out, std::string_view ascii) {
  for (char c : ascii) out += static_cast<char16_t>(static_cast<unsigned char>(c));
}

void AppendEscaped(U16& out, U16View text) {
  out += u'"';
  for (char16_t c : text) {
    if (c == u'\\' || c == u'"') out += u'\\';
    out += c;
  }
  out += u'"';
}

void AppendName(U16& out, const std::wstring& name) {
  if (name.empty()) {
    out += u'@';
  } else {
    AppendEscaped(out, ToUtf16(name));
  }
}

// A type-1 value whose data is exactly text plus one terminator, with nothing
// in it that a quoted string cannot carry, is written as "text"; every other
// value as hex so that it comes back byte for byte.
bool AsQuotedString(const RegValue& value, U16& text) {
  const auto& d = value.data;
  if (value.type != 1 || d.size() < 2 || d.size() % 2 != 0) return false;
  text.clear();
  for (size_t i = 0; i + 2 < d.size(); i += 2) {
    const auto u = static_cast<char16_t>(d[i] | (d[i + 1] << 8));
    if (u == 0 || u == u'\r' || u == u'\n') return false;
    text += u;
  }
  return d[d.size() - 2] == 0 && d[d.size() - 1] == 0;
}

void AppendHex(U16& out, const std::vector<std::uint8_t>& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Wrap like regedit: lines of about 80 columns, continued with "\".
  size_t column = out.size() - (out.rfind(u'\n') == U16::npos ? 0 : out.rfind(u'\n') + 1);
  for (size_t i = 0; i < data.size(); ++i) {
    out += static_cast<char16_t>(kDigits[data[i] >> 4]);
    out += static_cast<char16_t>(kDigits[data[i] & 0xF]);
    column += 2;
    if (i + 1 < data.size()) {
      out += u',';
      ++column;
      if (column >= 77) {
        AppendAscii(out, "\\\r\n  ");
        column = 2;
      }
    }
  }
}

void AppendValue(U16& out, const RegValue& value) {
  AppendName(out, value.name);
  out += u'=';
  U16 text;
  if (AsQuotedString(value, text)) {
    AppendEscaped(out, text);
  } else if (value.type == 4 && value.data.size() == 4) {
    const auto& d = value.data;
    const std::uint32_t n = d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "dword:%08x", n);
    AppendAscii(out, buffer);
  } else {
    if (value.type == 3) {
      AppendAscii(out, "hex:");
    } else {
      char buffer[24];
      std::snprintf(buffer, sizeof buffer, "hex(%x):", value.type);
      AppendAscii(out, buffer);
    }
    AppendHex(out, value.data);
  }
  AppendAscii(out, "\r\n");
}

void AppendKey(U16& out, const RegNode& node, const U16& path) {
  out += u'[';
  out += path;
  AppendAscii(out, "]\r\n");
  for (const auto& value : node.values) AppendValue(out, value);
  AppendAscii(out, "\r\n");
  for (const auto& sub : node.subkeys) {
    U16 subPath = path;
    subPath += u'\\';
    subPath += ToUtf16(sub.name);
    AppendKey(out, sub, subPath);
  }
}

}  // namespace

bool ParseRegistryText(std::string_view bytes, RegNode& tree, RegParseError& error) {
  tree = RegNode();
  if (!ApplyRegistryText(bytes, tree, error)) return false;
  tree.AddSubkey(kLocalMachineRootName);
  return true;
}

bool ApplyRegistryText(std::string_view bytes, RegNode& tree, RegParseError& error) {
  error = RegParseError();
  U16 text;
  if (!DecodeFileText(bytes, text, error)) return false;
  RegNode merged = tree;
  Parser parser(SplitLines(text), merged, error);
  if (!parser.Run()) return false;
  tree = std::move(merged);
  return true;
}

namespace {

std::string EncodeUtf16Le(const U16& text) {
  std::string bytes;
  bytes.reserve(2 + text.size() * 2);
  bytes += '\xFF';
  bytes += '\xFE';
  for (char16_t u : text) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

}  // namespace

std::string FormatRegistryText(const RegNode& tree) {
  U16 text;
  AppendAscii(text, kHeader5);
  AppendAscii(text, "\r\n\r\n");
  for (const auto& root : tree.subkeys) AppendKey(text, root, ToUtf16(root.name));
  return EncodeUtf16Le(text);
}

std::string FormatRegistryPatch(const std::vector<RegKeyPatch>& keys) {
  U16 text;
  AppendAscii(text, kHeader5);
  AppendAscii(text, "\r\n\r\n");
  for (const auto& key : keys) {
    AppendAscii(text, key.removeKey ? "[-" : "[");
    text += ToUtf16(key.path);
    AppendAscii(text, "]\r\n");
    if (!key.removeKey) {
      for (const auto& name : key.removeValues) {
        AppendName(text, name);
        AppendAscii(text, "=-\r\n");
      }
      for (const auto& value : key.setValues) AppendValue(text, value);
    }
    AppendAscii(text, "\r\n");
  }
  return EncodeUtf16Le(text);
}

// ---------------------------------------------------------------------------
// File access

namespace {

struct CachedParse {
  std::string bytes;
  std::shared_ptr<const RegNode> tree;
};

std::mutex gCacheMutex;
std::map<std::string, CachedParse> gCache;

std::string FileName(const fs::path& file) { return file.string(); }

std::shared_ptr<const RegNode> Load(const fs::path& file, std::string& message) {
  std::optional<std::string> bytes = ReadHostFile(file);
  if (!bytes) {
    std::error_code ec;
    const bool exists = fs::exists(file, ec);
    if (exists || ec) {
      message = FileName(file) + ": cannot be read";
      return nullptr;
    }
    bytes.emplace();  // a missing file is an empty registry
  }
  {
    std::lock_guard<std::mutex> lock(gCacheMutex);
    auto it = gCache.find(file.string());
    if (it != gCache.end() && it->second.bytes == *bytes) return it->second.tree;
  }
  auto tree = std::make_shared<RegNode>();
  RegParseError error;
  if (!ParseRegistryText(*bytes, *tree, error)) {
    message =
        FileName(file) + ":" + (error.line > 0 ? std::to_string(error.line) + ":" : "") + " " + error.message;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(gCacheMutex);
  gCache[file.string()] = CachedParse{std::move(*bytes), tree};
  return tree;
}

class FileLock {
 public:
  explicit FileLock(const fs::path& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

std::shared_ptr<const RegNode> LoadRegistryFile(const fs::path& file, std::string& message) {
  return Load(file, message);
}

bool UpdateRegistryFile(const fs::path& file, const std::function<void(RegNode&)>& change,
                        std::string& message) {
  fs::path lockPath = file;
  lockPath += ".lock";
  FileLock lock(lockPath);
  if (!lock.Held()) {
    message = FileName(lockPath) + ": cannot be locked";
    return false;
  }
  std::shared_ptr<const RegNode> current = Load(file, message);
  if (!current) return false;
  auto updated = std::make_shared<RegNode>(*current);
  change(*updated);
  std::string bytes = FormatRegistryText(*updated);
  if (!WriteFileAtomically(file, bytes)) {
    message = FileName(file) + ": cannot be written";
    return false;
  }
  std::lock_guard<std::mutex> guard(gCacheMutex);
  gCache[file.string()] = CachedParse{std::move(bytes), std::move(updated)};
  return true;
}
