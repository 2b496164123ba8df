// Writing .reg text from a tree, whole or in pieces to a sink, so that it
// reads back byte for byte.

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/registry_text.h"
#include "platform/registry_text_format.h"

using registry_text_format::kChunkBytes;
using registry_text_format::kHeader5;

namespace {

using U16 = std::u16string;
using U16View = std::u16string_view;

// Builds the UTF-16LE text in a buffer that goes to the sink whenever it has
// grown past a piece; without a sink the buffer is the whole text.
class TextWriter {
 public:
  explicit TextWriter(const std::function<bool(std::string_view)>* sink) : sink_(sink) {}

  std::string& Buffer() { return out_; }

  // Room for bytes more, to be filled at once.
  char* Grow(std::size_t bytes) {
    const std::size_t at = out_.size();
    out_.resize(at + bytes);
    return out_.data() + at;
  }
  void Unit(char16_t u) {
    const char pair[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    out_.append(pair, 2);
  }
  void Units(U16View units) { PutUnits(Grow(units.size() * 2), units); }
  static char* PutUnits(char* p, U16View units) {
    if constexpr (std::endian::native == std::endian::little) {
      if (!units.empty()) std::memcpy(p, units.data(), units.size() * 2);
      return p + units.size() * 2;
    }
    for (char16_t u : units) {
      *p++ = static_cast<char>(u & 0xFF);
      *p++ = static_cast<char>(u >> 8);
    }
    return p;
  }
  // Units that are already little-endian bytes.
  void Bytes(const std::uint8_t* data, std::size_t size) {
    out_.append(reinterpret_cast<const char*>(data), size);
  }
  void Ascii(std::string_view ascii) {
    for (char c : ascii) Unit(static_cast<char16_t>(static_cast<unsigned char>(c)));
  }
  void NewLine() {
    Ascii("\r\n");
    lineStart_ = out_.size();
  }
  void EndLine() {
    NewLine();
    if (sink_ != nullptr && out_.size() >= kChunkBytes) Flush();
  }
  bool Flush() {
    if (sink_ != nullptr && ok_ && !out_.empty()) ok_ = (*sink_)(out_);
    if (sink_ != nullptr) out_.clear();
    lineStart_ = out_.size();
    return ok_;
  }
  bool ok() const { return ok_; }
  std::size_t Column() const { return (out_.size() - lineStart_) / 2; }

 private:
  const std::function<bool(std::string_view)>* sink_;
  std::string out_;
  std::size_t lineStart_ = 0;
  bool ok_ = true;
};

bool NeedsEscape(char16_t c) { return c == u'\\' || c == u'"'; }

void WriteEscaped(TextWriter& out, U16View text) {
  out.Unit(u'"');
  if (std::none_of(text.begin(), text.end(), NeedsEscape)) {
    out.Units(text);
  } else {
    for (char16_t c : text) {
      if (NeedsEscape(c)) out.Unit(u'\\');
      out.Unit(c);
    }
  }
  out.Unit(u'"');
}

// A string value whose data is exactly text plus one terminator, with nothing
// in it that a quoted string cannot carry, is written as "text"; every other
// value as hex so that it comes back byte for byte.
bool WriteAsQuotedString(TextWriter& out, std::uint32_t type, std::span<const std::uint8_t> d) {
  if (type != kRegSz || d.size() < 2 || d.size() % 2 != 0) return false;
  if (d[d.size() - 2] != 0 || d[d.size() - 1] != 0) return false;
  bool escapes = false;
  for (std::size_t i = 0; i + 2 < d.size(); i += 2) {
    const auto u = static_cast<char16_t>(d[i] | (d[i + 1] << 8));
    if (u == 0 || u == u'\r' || u == u'\n') return false;
    escapes = escapes || NeedsEscape(u);
  }
  out.Unit(u'"');
  if (!escapes) {
    out.Bytes(d.data(), d.size() - 2);
  } else {
    for (std::size_t i = 0; i + 2 < d.size(); i += 2) {
      const auto u = static_cast<char16_t>(d[i] | (d[i + 1] << 8));
      if (NeedsEscape(u)) out.Unit(u'\\');
      out.Unit(u);
    }
  }
  out.Unit(u'"');
  return true;
}

void WriteHex(TextWriter& out, std::span<const std::uint8_t> data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Wrap like regedit: lines of about 80 columns, continued with "\".
  for (std::size_t i = 0; i < data.size(); ++i) {
    out.Unit(static_cast<char16_t>(kDigits[data[i] >> 4]));
    out.Unit(static_cast<char16_t>(kDigits[data[i] & 0xF]));
    if (i + 1 < data.size()) {
      out.Unit(u',');
      if (out.Column() >= 77) {
        out.Unit(u'\\');
        out.NewLine();
        out.Ascii("  ");
      }
    }
  }
}

void WriteLeading(TextWriter& out, const RegTrivia* trivia) {
  if (trivia == nullptr) {
    out.EndLine();  // a blank line before a key the tool added, as regedit writes
    return;
  }
  for (const auto& line : trivia->leading) {
    out.Units(line);
    out.EndLine();
  }
}

void WriteComment(TextWriter& out, const RegTrivia* trivia) {
  if (trivia == nullptr || trivia->comment.empty()) return;
  out.Unit(u' ');
  out.Units(trivia->comment);
}

// The line most values have, "name"="text" with nothing to escape and no
// comments, in one step; false for every other value.
bool WritePlainStringLine(TextWriter& out, std::u16string_view name, std::uint32_t type,
                          std::span<const std::uint8_t> d, const RegTrivia* trivia) {
  if (trivia != nullptr || name.empty() || type != kRegSz || d.size() < 2 || d.size() % 2 != 0) return false;
  if (d[d.size() - 2] != 0 || d[d.size() - 1] != 0) return false;
  if (std::any_of(name.begin(), name.end(), NeedsEscape)) return false;
  for (std::size_t i = 0; i + 2 < d.size(); i += 2) {
    if (d[i + 1] != 0) continue;  // no unit below 256 that needs a look
    const std::uint8_t c = d[i];
    if (c == 0 || c == '\r' || c == '\n' || c == '\\' || c == '"') return false;
  }
  const std::size_t text = d.size() - 2;
  char* p = out.Grow(name.size() * 2 + text + 10);
  const auto put = [&p](char c) {
    *p++ = c;
    *p++ = 0;
  };
  put('"');
  p = TextWriter::PutUnits(p, name);
  put('"');
  put('=');
  put('"');
  std::memcpy(p, d.data(), text);
  p += text;
  put('"');
  out.EndLine();
  return true;
}

void WriteValue(TextWriter& out, std::u16string_view name, std::uint32_t type,
                std::span<const std::uint8_t> data, const RegTrivia* trivia) {
  if (WritePlainStringLine(out, name, type, data, trivia)) return;
  if (trivia != nullptr)
    for (const auto& line : trivia->leading) {
      out.Units(line);
      out.EndLine();
    }
  if (name.empty()) {
    out.Unit(u'@');
  } else {
    WriteEscaped(out, name);
  }
  out.Unit(u'=');
  if (WriteAsQuotedString(out, type, data)) {
    // done
  } else if (type == kRegDword && data.size() == 4) {
    const auto& d = data;
    const std::uint32_t n = d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "dword:%08x", n);
    out.Ascii(buffer);
  } else {
    if (type == kRegBinary) {
      out.Ascii("hex:");
    } else {
      char buffer[24];
      std::snprintf(buffer, sizeof buffer, "hex(%x):", type);
      out.Ascii(buffer);
    }
    WriteHex(out, data);
  }
  WriteComment(out, trivia);
  out.EndLine();
}

// A key needs a line of its own when the file named it, when it holds values,
// or when nothing below it would bring it back.
bool NeedsKeyLine(const RegNode& node) {
  return node.Listed() || !node.Values().empty() || node.SubkeyCount() == 0;
}

void WriteTree(const RegNode& tree, TextWriter& out) {
  out.Ascii(kHeader5);
  out.EndLine();
  // Depth first in stored order, with an explicit stack: no depth of tree
  // can exhaust the call stack.
  struct Frame {
    const RegNode* node;
    std::size_t next;
    std::size_t pathSize;  // the path's length before this node's name
  };
  std::vector<Frame> stack{{&tree, 0, 0}};
  U16 path;
  while (!stack.empty() && out.ok()) {
    Frame& top = stack.back();
    if (top.next == top.node->SubkeyCount()) {
      path.resize(top.pathSize);
      stack.pop_back();
      continue;
    }
    const RegNode& child = top.node->Subkey(top.next++);
    const std::size_t before = path.size();
    if (stack.size() > 1) path += u'\\';
    path += child.Name();
    if (NeedsKeyLine(child)) {
      WriteLeading(out, child.Trivia());
      out.Unit(u'[');
      out.Units(path);
      out.Unit(u']');
      WriteComment(out, child.Trivia());
      out.EndLine();
      for (const auto& value : child.Values())
        WriteValue(out, value.Name(), value.Type(), value.Data(), value.Trivia());
    }
    stack.push_back({&child, 0, before});
  }
  if (const RegTrivia* end = tree.Trivia()) {
    for (const auto& line : end->leading) {
      out.Units(line);
      out.EndLine();
    }
  } else {
    out.EndLine();
  }
}

}  // namespace

std::string FormatRegistryPatch(const std::vector<RegKeyPatch>& keys) {
  TextWriter out(nullptr);
  out.Buffer() = "\xFF\xFE";
  out.Ascii(kHeader5);
  out.EndLine();
  out.EndLine();
  for (const auto& key : keys) {
    out.Ascii(key.removeKey ? "[-" : "[");
    out.Units(key.path);
    out.Unit(u']');
    out.EndLine();
    if (!key.removeKey) {
      for (const auto& name : key.removeValues) {
        if (name.empty())
          out.Unit(u'@');
        else
          WriteEscaped(out, name);
        out.Ascii("=-");
        out.EndLine();
      }
      for (const auto& value : key.setValues) WriteValue(out, value.name, value.type, value.data, nullptr);
    }
    out.EndLine();
  }
  return std::move(out.Buffer());
}

std::string FormatRegistryText(const RegNode& tree) {
  TextWriter out(nullptr);
  out.Buffer() = "\xFF\xFE";
  WriteTree(tree, out);
  return std::move(out.Buffer());
}

bool WriteRegistryText(const RegNode& tree, const std::function<bool(std::string_view)>& sink) {
  TextWriter out(&sink);
  out.Buffer() = "\xFF\xFE";
  WriteTree(tree, out);
  return out.Flush();
}
