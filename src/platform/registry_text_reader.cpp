// Reading .reg text: the lines decoded, and the keys and values parsed into
// a tree as a registry editor would import them.

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/registry_text.h"
#include "platform/registry_text_format.h"
#include "platform/text.h"

using registry_text_format::kChunkBytes;
using registry_text_format::kHeader5;

namespace {

using U16 = std::u16string;
using U16View = std::u16string_view;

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
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] != static_cast<char16_t>(static_cast<unsigned char>(ascii[i]))) return false;
  return true;
}

char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool ConsumePrefixIgnoreCase(U16View& s, std::string_view ascii) {
  if (s.size() < ascii.size()) return false;
  for (std::size_t i = 0; i < ascii.size(); ++i)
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
bool ParseHexNumber(U16View s, std::size_t maxDigits, std::uint32_t& out) {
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
// nulEscape, when given, tells whether the string holds `\0`, which regedit
// refuses.
bool ParseQuoted(U16View& s, U16& out, bool* nulEscape = nullptr) {
  out.clear();
  if (nulEscape != nullptr) *nulEscape = false;
  std::size_t i = 1;
  while (i < s.size()) {
    std::size_t run = i;
    while (run < s.size() && s[run] != u'"' && s[run] != u'\\') ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    if (s[i] == u'"') {
      s.remove_prefix(i + 1);
      return true;
    }
    if (i + 1 < s.size() && (s[i + 1] == u'\\' || s[i + 1] == u'"')) {
      out += s[i + 1];
      i += 2;
    } else {
      if (nulEscape != nullptr && i + 1 < s.size() && s[i + 1] == u'0') *nulEscape = true;
      out += s[i++];
    }
  }
  return false;
}

// What follows the data on a line: nothing, or a comment. The comment is kept
// from its ";" on.
bool RestIsComment(U16View rest, U16& comment) {
  rest = Trim(rest);
  comment.clear();
  if (rest.empty()) return true;
  if (rest.front() != u';') return false;
  comment = rest;
  return true;
}

// REGEDIT4 keeps string data in the 8-bit code page (UTF-8 here); the tree
// holds UTF-16 like the platform registry.
std::vector<std::uint8_t> NarrowToUtf16Data(std::span<const std::uint8_t> narrow) {
  const std::string text(narrow.begin(), narrow.end());
  std::vector<std::uint8_t> out;
  AppendUnitsLe(out, ToUtf16(FromUtf8(text)));
  return out;
}

// Lines of the text, decoded to UTF-16, from memory or from a file read in
// pieces so that a large file is never held twice.
class LineReader {
 public:
  explicit LineReader(std::string_view bytes) : data_(bytes), eof_(true) {}
  explicit LineReader(int fd) : fd_(fd) {}

  bool Start(RegParseError& error) {
    while (Available().size() < 3 && Fill()) {
    }
    if (readFailed_) return ReadFailure(error);
    const std::string_view head = Available();
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
    if (head.size() >= 2 && byteAt(0) == 0xFF && byteAt(1) == 0xFE) {
      pos_ += 2;
      utf16_ = true;
    } else if (head.size() >= 2 && byteAt(0) == 0xFE && byteAt(1) == 0xFF) {
      error.message = "UTF-16 big-endian text is not supported";
      return false;
    } else if (head.size() >= 3 && byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF) {
      pos_ += 3;
    } else if (head.size() >= 2 && byteAt(0) != 0 && byteAt(1) == 0) {
      utf16_ = true;  // UTF-16LE that lost its byte-order mark
    }
    return true;
  }

  // The next line without its line end (LF, CR LF or a lone CR, as old
  // editors save); false at the end or on an error.
  bool Next(U16& line, RegParseError& error) {
    std::size_t scanned = 0;
    const std::size_t unit = utf16_ ? 2 : 1;
    while (true) {
      const std::string_view rest = Available();
      const std::size_t end = FindLineEnd(rest, scanned);
      if (end != std::string_view::npos) {
        if (rest[end] == '\n') return Take(rest.substr(0, end), end + unit, line, error);
        // A CR at the end of what was read may have its LF in the next piece.
        if (end + 2 * unit <= rest.size() || eof_) {
          const bool lf = end + 2 * unit <= rest.size() && rest[end + unit] == '\n' &&
                          (!utf16_ || rest[end + unit + 1] == 0);
          return Take(rest.substr(0, end), end + unit + (lf ? unit : 0), line, error);
        }
        scanned = end;
        if (!Fill() && readFailed_) return ReadFailure(error);
        continue;
      }
      scanned = rest.size() - (utf16_ ? rest.size() % 2 : 0);
      if (!Fill()) break;
    }
    if (readFailed_) return ReadFailure(error);
    const std::string_view rest = Available();
    if (rest.empty()) return false;
    if (utf16_ && rest.size() % 2 != 0) {
      error.line = 0;
      error.message = "UTF-16 text with an odd number of bytes";
      return false;
    }
    return Take(rest, rest.size(), line, error);
  }

  std::size_t LineNumber() const { return lineNumber_; }

 private:
  std::string_view Available() const {
    return fd_ < 0 ? data_.substr(pos_) : std::string_view(buffer_).substr(pos_);
  }

  std::size_t FindLineEnd(std::string_view s, std::size_t from) const {
    if (!utf16_) return s.find_first_of("\r\n", from);
    for (std::size_t i = from; i + 1 < s.size(); i += 2)
      if ((s[i] == '\n' || s[i] == '\r') && s[i + 1] == 0) return i;
    return std::string_view::npos;
  }

  bool Take(std::string_view bytes, std::size_t consumed, U16& line, RegParseError& error) {
    pos_ += consumed;
    ++lineNumber_;
    line.clear();
    if (utf16_) {
      line.resize(bytes.size() / 2);
      for (std::size_t i = 0; i < line.size(); ++i)
        line[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    } else {
      if (!IsValidUtf8(bytes)) {
        error.line = lineNumber_;
        error.message = "text is not valid UTF-8";
        return false;
      }
      line = ToUtf16(FromUtf8(bytes));
    }
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    return true;
  }

  bool Fill() {
    if (eof_) return false;
    buffer_.erase(0, pos_);
    pos_ = 0;
    const std::size_t kept = buffer_.size();
    buffer_.resize(kept + kChunkBytes);
    ssize_t n = 0;
    do {
      n = ::read(fd_, buffer_.data() + kept, kChunkBytes);
    } while (n < 0 && errno == EINTR);
    buffer_.resize(kept + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n <= 0) {
      eof_ = true;
      readFailed_ = n < 0;
      return false;
    }
    return true;
  }

  bool ReadFailure(RegParseError& error) const {
    error.line = 0;
    error.message = "cannot be read";
    return false;
  }

  std::string_view data_;
  std::string buffer_;
  int fd_ = -1;
  std::size_t pos_ = 0;
  bool eof_ = false;
  bool readFailed_ = false;
  bool utf16_ = false;
  std::size_t lineNumber_ = 0;
};

bool IsCommentStart(char16_t c) { return c == u';' || c == u'#'; }

// The hives regedit imports into; "HKLM" is the short name some phone
// editors write, which the import merges.
bool IsKnownHive(U16View name) {
  for (std::string_view hive : {"hkey_local_machine", "hkey_current_user", "hkey_classes_root", "hkey_users",
                                "hkey_current_config", "hklm"}) {
    U16View rest = name;
    if (ConsumePrefixIgnoreCase(rest, hive) && rest.empty()) return true;
  }
  return false;
}

class Parser {
 public:
  // With skipped, a line regedit would skip is skipped and noted there, and
  // a key under no known hive is skipped with its values.
  Parser(LineReader& reader, RegNode& tree, RegParseError& error,
         std::vector<RegParseError>* skipped = nullptr)
      : reader_(reader), tree_(tree), error_(error), skipped_(skipped) {}

  bool Run() {
    if (!reader_.Start(error_)) return false;
    U16 line;
    bool found = false;
    // The header is the first line that is not blank.
    while (reader_.Next(line, error_)) {
      if (!Trim(line).empty()) {
        found = true;
        break;
      }
    }
    if (!found) return error_.message.empty();  // an empty file, or a read error
    const U16View header = Trim(line);
    if (EqualsAscii(header, kHeader5)) {
      narrow_ = false;
    } else if (EqualsAscii(header, kHeader4)) {
      narrow_ = true;
    } else {
      return Fail("expected \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"");
    }
    while (NextLine(line)) {
      const U16View trimmed = Trim(line);
      if (trimmed.empty() || IsCommentStart(trimmed.front())) {
        pending_.emplace_back(line);
        continue;
      }
      bool ok = false;
      const bool keyLine = trimmed.front() == u'[';
      if (keyLine) {
        ok = ParseKeyLine(trimmed);
      } else if (trimmed.front() == u'"' || trimmed.front() == u'@') {
        ok = ParseValueLine(trimmed);
      } else {
        ok = Fail("expected a key or value line");
      }
      if (ok) continue;
      if (skipped_ == nullptr || readerFailed_) return false;
      skipped_->push_back(std::move(error_));
      error_ = RegParseError();
      // The values of a key that was skipped go with it.
      if (keyLine) {
        current_ = nullptr;
        skipping_ = true;
      }
    }
    if (!error_.message.empty()) return false;
    if (!pending_.empty())
      tree_.MutableTrivia().leading = std::move(pending_);
    else
      tree_.MutableTrivia();  // the file ends with its last line, not a blank one
    return true;
  }

 private:
  // The next line, a line given back first; a reader error is remembered,
  // as no skipping gets past it.
  bool NextLine(U16& line) {
    if (givenBack_) {
      line = std::move(*givenBack_);
      givenBack_.reset();
      return true;
    }
    if (reader_.Next(line, error_)) return true;
    readerFailed_ = !error_.message.empty();
    return false;
  }

  bool importing() const { return skipped_ != nullptr; }

  bool Fail(std::string message) {
    error_.line = reader_.LineNumber();
    error_.message = std::move(message);
    return false;
  }

  void AttachPending(RegTrivia& trivia) {
    for (auto& line : pending_) trivia.leading.push_back(std::move(line));
    pending_.clear();
  }

  bool ParseKeyLine(U16View line) {
    U16View inner;
    U16 comment;
    if (line.back() == u']') {
      inner = line.substr(1, line.size() - 2);
    } else {
      // "[key] ; note": regedit reads the key and ignores the note.
      const std::size_t close = line.rfind(u']');
      if (close == U16View::npos || !RestIsComment(line.substr(close + 1), comment))
        return Fail("expected \"]\" at the end of the key line");
      inner = line.substr(1, close - 1);
    }
    bool remove = false;
    if (!inner.empty() && inner.front() == u'-') {
      remove = true;
      inner.remove_prefix(1);
    }
    if (skipped_ != nullptr && !IsKnownHive(inner.substr(0, inner.find(u'\\'))))
      return Fail("the key is under no known hive");
    if (inner.size() > kMaxRegistryKeyPathUnits)
      return Fail("key path longer than " + std::to_string(kMaxRegistryKeyPathUnits) + " characters");
    parts_.clear();
    std::size_t start = 0;
    while (true) {
      const std::size_t end = inner.find(u'\\', start);
      const U16View part = inner.substr(start, end == U16View::npos ? end : end - start);
      if (part.empty()) return Fail("empty key name");
      if (parts_.size() == kMaxRegistryKeyDepth)
        return Fail("key deeper than " + std::to_string(kMaxRegistryKeyDepth) + " levels");
      parts_.push_back(part);
      if (end == U16View::npos) break;
      start = end + 1;
    }
    if (remove) {
      RegNode* parent = &tree_;
      for (std::size_t p = 0; parent != nullptr && p + 1 < parts_.size(); ++p)
        parent = parent->FindSubkey(parts_[p]);
      if (parent != nullptr) parent->RemoveSubkey(parts_.back());
      // Lines under a deleted key have nothing to change; comments move on
      // to whatever comes next.
      current_ = nullptr;
      skipping_ = true;
      return true;
    }
    RegNode* node = &tree_;
    for (const auto& part : parts_) node = &node->AddSubkey(part);
    RegTrivia& trivia = node->MutableTrivia();
    AttachPending(trivia);
    if (!comment.empty()) trivia.comment = std::move(comment);
    node->MarkListed();
    current_ = node;
    skipping_ = false;
    return true;
  }

  bool ParseValueLine(U16View line) {
    if (current_ == nullptr && !skipping_) return Fail("value outside of a key");
    // Values under a deleted key are read (a damaged one is still an error)
    // and then dropped.
    RegNode& target = skipping_ ? discard_ : *current_;
    const std::size_t first = reader_.LineNumber();
    U16& name = name_;
    name.clear();
    if (line.front() == u'@') {
      line.remove_prefix(1);
    } else if (!ParseQuoted(line, name)) {
      return Fail("unterminated value name");
    }
    line = TrimLeft(line);
    if (line.empty() || line.front() != u'=') return Fail("expected \"=\" after the value name");
    line = TrimLeft(line.substr(1));

    U16& comment = comment_;
    comment.clear();
    std::uint32_t type = 0;
    std::vector<std::uint8_t>& data = data_;
    data.clear();
    if (!line.empty() && line.front() == u'"') {
      U16& text = text_;
      bool nulEscape = false;
      if (!ParseQuoted(line, text, &nulEscape)) return Fail("unterminated string");
      if (nulEscape && importing()) return Fail("the string holds the escape \\0, which regedit refuses");
      if (!RestIsComment(line, comment)) return Fail("unexpected text after the string");
      data.resize(text.size() * 2 + 2);
      for (std::size_t i = 0; i < text.size(); ++i) {
        data[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        data[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
      }
      data[data.size() - 2] = 0;
      data[data.size() - 1] = 0;
      type = kRegSz;
    } else if (!line.empty() && line.front() == u'-' && RestIsComment(line.substr(1), comment)) {
      target.RemoveValue(name);
      return true;
    } else {
      U16View rest = line;
      if (ConsumePrefixIgnoreCase(rest, "dword:")) {
        const std::size_t semicolon = rest.find(u';');
        if (semicolon != U16View::npos) {
          comment = rest.substr(semicolon);
          rest = rest.substr(0, semicolon);
        }
        std::uint32_t n = 0;
        if (!ParseHexNumber(Trim(rest), 8, n)) return Fail("invalid dword value");
        data.assign({static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                     static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)});
        type = kRegDword;
      } else if (ConsumePrefixIgnoreCase(rest, "hex")) {
        type = kRegBinary;
        if (!rest.empty() && rest.front() == u'(') {
          const std::size_t close = rest.find(u')');
          if (close == U16View::npos || !ParseHexNumber(rest.substr(1, close - 1), 8, type))
            return Fail("invalid value type in hex(...)");
          rest.remove_prefix(close + 1);
        }
        if (rest.empty() || rest.front() != u':') return Fail("expected \":\" after hex");
        rest.remove_prefix(1);
        // A line ending in "\" (before any comment) goes on in the next, past
        // blank lines; the end of the file ends the value, as in regedit.
        U16 joined;
        U16& next = next_;
        U16View piece = rest;
        bool broken = false;
        for (;;) {
          if (const std::size_t semicolon = piece.find(u';'); semicolon != U16View::npos) {
            if (!comment.empty()) comment += u' ';
            comment += Trim(piece.substr(semicolon));
            piece = piece.substr(0, semicolon);
          }
          piece = Trim(piece);
          if (piece.empty() || piece.back() != u'\\') break;
          const U16View before = Trim(piece.substr(0, piece.size() - 1));
          // regedit continues only after a whole byte and its comma.
          if (importing() && !before.empty() && before.back() != u',') {
            error_.line = first;
            error_.message = "a continued line must end in \",\\\", as regedit reads it";
            return false;
          }
          joined += before;
          piece = {};
          // regedit passes over blank lines, and over comments too when it
          // imports.
          bool more = false;
          while ((more = NextLine(next)) &&
                 (Trim(next).empty() || (importing() && IsCommentStart(Trim(next).front())))) {
          }
          if (!more) {
            if (readerFailed_) return false;
            break;
          }
          const U16View start = Trim(next);
          // A key line is never a continuation: it is read on its own.
          if (start.front() == u'[') {
            givenBack_ = std::move(next);
            broken = true;
            break;
          }
          // Strictly, a value line is read on its own too; regedit takes any
          // line that does not start with a hex digit as a broken
          // continuation and drops it with the value it continues.
          if (importing() && HexDigit(start.front()) < 0) {
            skipped_->push_back({first, "continued value line followed by no continuation"});
            error_.line = reader_.LineNumber();
            error_.message = "read by regedit as the continuation of line " + std::to_string(first) +
                             ", and dropped with it";
            return false;
          }
          if (start.front() == u'"' || start.front() == u'@') {
            givenBack_ = std::move(next);
            broken = true;
            break;
          }
          piece = next;
        }
        joined += piece;
        if (broken) {
          error_.line = first;
          error_.message = "continued value line followed by no continuation";
          return false;
        }
        if (!ParseHexBytes(joined, data)) {
          error_.line = first;
          error_.message = "invalid hex bytes";
          return false;
        }
        if (narrow_ && (type == kRegSz || type == kRegExpandSz || type == kRegMultiSz))
          data = NarrowToUtf16Data(data);
      } else {
        return Fail("unrecognised value data");
      }
    }
    StoredRegValue& value = target.SetValue(name, type, data, arena_);
    if (skipping_) return true;
    if (!pending_.empty() || !comment.empty()) {
      RegTrivia& trivia = value.MutableTrivia();
      AttachPending(trivia);
      trivia.comment = comment;
    }
    return true;
  }

  static bool ParseHexBytes(U16View s, std::vector<std::uint8_t>& out) {
    s = Trim(s);
    if (s.empty()) return true;
    std::size_t start = 0;
    while (true) {
      const std::size_t end = s.find(u',', start);
      const U16View token = Trim(s.substr(start, end == U16View::npos ? end : end - start));
      if (token.empty() && end == U16View::npos && !out.empty()) return true;  // trailing comma
      std::uint32_t byte = 0;
      if (!ParseHexNumber(token, 2, byte)) return false;
      out.push_back(static_cast<std::uint8_t>(byte));
      if (end == U16View::npos) return true;
      start = end + 1;
    }
  }

  LineReader& reader_;
  RegNode& tree_;
  RegParseError& error_;
  std::vector<RegParseError>* skipped_;
  std::optional<U16> givenBack_;
  bool readerFailed_ = false;
  RegNode* current_ = nullptr;
  bool skipping_ = false;
  bool narrow_ = false;
  std::vector<U16> pending_;  // comments and blank lines not yet placed
  std::vector<U16View> parts_;
  RegNode discard_;  // where values under a deleted key go
  std::shared_ptr<RegValueArena> arena_ = std::make_shared<RegValueArena>();
  U16 name_;  // buffers reused from line to line
  U16 text_;
  U16 comment_;
  U16 next_;
  std::vector<std::uint8_t> data_;
};

bool Parse(LineReader& reader, RegNode& tree, RegParseError& error) {
  tree = RegNode();
  error = RegParseError();
  Parser parser(reader, tree, error);
  if (!parser.Run()) {
    tree = RegNode();
    return false;
  }
  tree.AddSubkey(kLocalMachineRootName);
  return true;
}

}  // namespace

bool ParseRegistryText(std::string_view bytes, RegNode& tree, RegParseError& error) {
  LineReader reader(bytes);
  return Parse(reader, tree, error);
}

bool ApplyRegistryText(std::string_view bytes, RegNode& tree, RegParseError& error) {
  // Checked on a scratch tree first, so a broken file changes nothing.
  RegNode scratch;
  if (!ParseRegistryText(bytes, scratch, error)) return false;
  LineReader reader(bytes);
  Parser parser(reader, tree, error);
  return parser.Run();
}

bool ImportRegistryText(std::string_view bytes, RegNode& tree, RegParseError& error,
                        std::vector<RegParseError>& skipped) {
  {
    RegNode scratch;
    std::vector<RegParseError> ignored;
    LineReader reader(bytes);
    Parser parser(reader, scratch, error, &ignored);
    if (!parser.Run()) return false;
  }
  skipped.clear();
  LineReader reader(bytes);
  Parser parser(reader, tree, error, &skipped);
  return parser.Run();
}

bool ParseRegistryFile(int fd, RegNode& tree, RegParseError& error) {
  LineReader reader(fd);
  return Parse(reader, tree, error);
}
