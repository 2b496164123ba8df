#include "settings/settings_document.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atomic_files.h"
#include "platform/device_image.h"
#include "platform/host_attributes.h"
#include "platform/host_files.h"
#include "platform/text.h"

namespace {

// The library's entity set for attribute values, plus the three characters
// that it leaves raw.
const char* ReferenceFor(char c) {
  static constexpr struct {
    char c;
    const char* text;
  } kReferences[] = {{'"', "&quot;"}, {'&', "&amp;"}, {'\'', "&apos;"}, {'<', "&lt;"},
                     {'>', "&gt;"},   {'\t', "&#9;"}, {'\n', "&#10;"},  {'\r', "&#13;"}};
  for (const auto& reference : kReferences) {
    if (reference.c == c) return reference.text;
  }
  return nullptr;
}

// The library writes TAB, CR and LF raw inside attribute values, and any
// parser turns them into spaces when it reads them back. This printer writes
// them as character references; everything else is printed as the library
// prints it (its PushAttribute cannot be overridden, so attributes are
// written here with the library's own entity set).
class SettingsPrinter : public tinyxml2::XMLPrinter {
 public:
  SettingsPrinter(bool processEntities, bool asciiOnly)
      : processEntities_(processEntities), asciiOnly_(asciiOnly) {}

  bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) override {
    const tinyxml2::XMLNode* parent = element.Parent();
    const tinyxml2::XMLElement* parentElement = parent ? parent->ToElement() : nullptr;
    const bool compact = parentElement ? CompactMode(*parentElement) : false;
    OpenElement(element.Name(), compact);
    for (; attribute; attribute = attribute->Next()) {
      Putc(' ');
      Write(attribute->Name());
      Write("=\"");
      WriteAttributeValue(attribute->Value());
      Putc('"');
    }
    return true;
  }

 private:
  void WriteAttributeValue(const char* value) {
    if (!processEntities_) {
      Write(value);
      return;
    }
    const char* run = value;
    const char* p = value;
    while (*p) {
      const char* entity = ReferenceFor(*p);
      std::string numeric;
      size_t length = 1;
      if (!entity && asciiOnly_ && (static_cast<unsigned char>(*p) & 0x80)) {
        // A character set in this session, or read from a reference, is
        // UTF-8 here; bytes that are not are the file's own and stay raw.
        length = Utf8SequenceLength(p);
        if (length > 0) {
          numeric = "&#" +
                    std::to_string(static_cast<std::uint32_t>(FromUtf8(std::string_view(p, length))[0])) +
                    ";";
          entity = numeric.c_str();
        } else {
          length = 1;
        }
      }
      if (!entity) {
        ++p;
        continue;
      }
      if (p > run) Write(run, static_cast<size_t>(p - run));
      Write(entity);
      p += length;
      run = p;
    }
    if (p > run) Write(run, static_cast<size_t>(p - run));
  }

  // Length of the valid UTF-8 sequence of two or more bytes at p, else 0.
  static size_t Utf8SequenceLength(const char* p) {
    const auto b0 = static_cast<unsigned char>(*p);
    const size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (length == 0) return 0;
    for (size_t i = 1; i < length; ++i) {
      if (p[i] == '\0') return 0;
    }
    return IsValidUtf8(std::string_view(p, length)) ? length : 0;
  }

  bool processEntities_;
  bool asciiOnly_;
};

// Whether the declaration names an encoding other than UTF-8; without one a
// document is UTF-8.
bool DeclaresOtherEncoding(const tinyxml2::XMLDocument& doc) {
  const tinyxml2::XMLNode* first = doc.FirstChild();
  const tinyxml2::XMLDeclaration* declaration = first ? first->ToDeclaration() : nullptr;
  if (!declaration || !declaration->Value()) return false;
  const std::string text = declaration->Value();
  const size_t key = text.find("encoding");
  if (key == std::string::npos) return false;
  const size_t open = text.find_first_of("\"'", key);
  if (open == std::string::npos) return false;
  const size_t close = text.find(text[open], open + 1);
  if (close == std::string::npos) return false;
  std::wstring name = FoldCase(FromUtf8(text.substr(open + 1, close - open - 1)));
  return name != L"utf-8" && name != L"utf8";
}

}  // namespace

namespace {

// Blank as the library counts it when it drops text: its white space
// includes form feed and vertical tab, which XML's does not.
bool IsBlankToTheLibrary(const char* text) {
  for (const char* p = text; *p; ++p)
    if (!tinyxml2::XMLUtil::IsWhiteSpace(*p)) return false;
  return true;
}

// CR LF and a lone CR as LF, as an XML reader reads line ends.
std::string NormalizeLineEnds(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p != '\r') {
      out += *p;
    } else {
      out += '\n';
      if (p[1] == '\n') ++p;
    }
  }
  return out;
}

bool IsBlank(const char* text) {
  for (; text && *text; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  }
  return true;
}

// The library stops without an error at a stray end tag before the root; what
// it kept would be saved back as a truncated file. Several roots are walked
// (and merged by the tab writer), so they are allowed.
bool HasOneRoot(const tinyxml2::XMLDocument& doc, std::wstring* why) {
  int roots = 0;
  for (const tinyxml2::XMLNode* node = doc.FirstChild(); node; node = node->NextSibling()) {
    if (node->ToElement()) {
      ++roots;
    } else if (node->ToComment() || node->ToDeclaration() || node->ToUnknown()) {
      continue;  // <!DOCTYPE ...> is the library's "unknown" node
    } else if (const auto* text = node->ToText(); text && IsBlank(text->Value())) {
      continue;
    } else {
      if (why) *why = L"it holds text outside its root element";
      return false;
    }
  }
  if (roots > 0) return true;
  if (why) *why = L"it holds no root element";
  return false;
}

// The library reads every "<?...?>" as a declaration and refuses one after
// other nodes, yet a processing instruction may stand anywhere. Those after
// the leading declarations are parsed as marked comments and turned back
// into the library's declaration nodes, which print as they were read.
constexpr std::string_view kInstructionMark = "tilewright-pi:";

// The bytes with each processing instruction after the leading ones replaced
// by a marked comment holding its text in hex; nullopt when there is none.
std::optional<std::string> MarkLaterInstructions(std::string_view bytes) {
  if (bytes.find(kInstructionMark) != std::string_view::npos) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  size_t copied = 0;
  size_t at = 0;
  bool leading = true;
  bool marked = false;
  // The end is looked for after the opening, as the library does: "<!-->"
  // does not close the comment it opens.
  const auto skipPast = [&](std::string_view opening, std::string_view end) {
    const size_t found = bytes.find(end, at + opening.size());
    at = found == std::string_view::npos ? bytes.size() : found + end.size();
  };
  while (at < bytes.size()) {
    const std::string_view rest = bytes.substr(at);
    if (rest[0] != '<') {
      const auto c = static_cast<unsigned char>(rest[0]);
      const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
      const bool byteOrderMark = at < 3 && c >= 0x80;
      if (!blank && !byteOrderMark) leading = false;
      ++at;
    } else if (rest.substr(0, 4) == "<!--") {
      leading = false;
      skipPast("<!--", "-->");
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      leading = false;
      skipPast("<![CDATA[", "]]>");
    } else if (rest.substr(0, 2) == "<!") {
      // Any other "<!" node (a DOCTYPE among them) ends at its first '>', as
      // the library reads it: quotes inside do not count.
      leading = false;
      skipPast("<!", ">");
    } else if (rest.substr(0, 2) == "<?") {
      const size_t end = bytes.find("?>", at + 2);
      if (end == std::string_view::npos) break;  // the parse reports it
      if (!leading) {
        out.append(bytes.substr(copied, at - copied));
        out += "<!--";
        out += kInstructionMark;
        for (const char b : bytes.substr(at + 2, end - at - 2)) {
          out += kHex[static_cast<unsigned char>(b) >> 4];
          out += kHex[static_cast<unsigned char>(b) & 15];
        }
        out += "-->";
        copied = end + 2;
        marked = true;
      }
      at = end + 2;
    } else {
      // A tag: quoted attribute values may hold anything but their quote.
      leading = false;
      ++at;
      while (at < bytes.size() && bytes[at] != '>') {
        if (bytes[at] == '"' || bytes[at] == '\'') {
          const size_t close = bytes.find(bytes[at], at + 1);
          at = close == std::string_view::npos ? bytes.size() : close;
        }
        ++at;
      }
      ++at;
    }
  }
  if (!marked) return std::nullopt;
  out.append(bytes.substr(copied));
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Turns the marked comments back into instructions, wherever they stand.
void RestoreInstructions(tinyxml2::XMLNode& parent) {
  for (tinyxml2::XMLNode* node = parent.FirstChild(); node;) {
    tinyxml2::XMLNode* next = node->NextSibling();
    const tinyxml2::XMLComment* comment = node->ToComment();
    const std::string_view text = comment && comment->Value() ? comment->Value() : "";
    if (text.substr(0, kInstructionMark.size()) == kInstructionMark) {
      const std::string_view hex = text.substr(kInstructionMark.size());
      std::string body;
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
        body += static_cast<char>(HexValue(hex[i]) * 16 + HexValue(hex[i + 1]));
      tinyxml2::XMLDocument& doc = *parent.GetDocument();
      parent.InsertAfterChild(node, doc.NewDeclaration(body.c_str()));
      parent.DeleteChild(node);
    } else {
      RestoreInstructions(*node);
    }
    node = next;
  }
}

}  // namespace

Result ParseSettingsXml(tinyxml2::XMLDocument& doc, std::string_view bytes) {
  if (bytes.empty()) return Result::Failed(L"the file is empty");
  // The library limits element depth itself (deeply nested files fail to
  // load instead of exhausting the stack); memory is the only other limit.
  try {
    tinyxml2::XMLError parsed = doc.Parse(bytes.data(), bytes.size());
    if (parsed == tinyxml2::XML_ERROR_PARSING_DECLARATION) {
      if (const std::optional<std::string> marked = MarkLaterInstructions(bytes)) {
        parsed = doc.Parse(marked->data(), marked->size());
        if (parsed == tinyxml2::XML_SUCCESS) RestoreInstructions(doc);
      }
    }
    if (parsed != tinyxml2::XML_SUCCESS) {
      const int line = doc.ErrorLineNum();  // Clear forgets it
      doc.Clear();
      return Result::Failed(L"it is not well-formed XML (line " + std::to_wstring(line) + L")");
    }
  } catch (const std::bad_alloc&) {
    doc.Clear();
    return Result::Failed(L"it is too large to load");
  }
  if (std::wstring why; !HasOneRoot(doc, &why)) {
    doc.Clear();
    return Result::Failed(why);
  }
  // The library drops blank text and turns CR into LF when it reads, except
  // where a stray '&' after a CR, which it drops, leaves a CR (in text or a
  // later instruction) or a blank node behind. Printed, those read back otherwise, so a second save would
  // differ from the first; they are made what the next load would make of them.
  for (std::vector<tinyxml2::XMLNode*> pending{&doc}; !pending.empty();) {
    tinyxml2::XMLNode* parent = pending.back();
    pending.pop_back();
    for (tinyxml2::XMLNode* node = parent->FirstChild(); node;) {
      tinyxml2::XMLNode* next = node->NextSibling();
      const tinyxml2::XMLText* text = node->ToText();
      if (!node->ToElement() && !(text && text->CData()) && node->Value() && std::strchr(node->Value(), '\r'))
        node->SetValue(NormalizeLineEnds(node->Value()).c_str());
      if (text && !text->CData() && IsBlankToTheLibrary(text->Value()))
        parent->DeleteChild(node);
      else if (node->FirstChild())
        pending.push_back(node);
      node = next;
    }
  }
  // The library passes any bytes through; saved back they would be a file
  // no reader takes. A declared other encoding keeps its own bytes.
  if (!DeclaresOtherEncoding(doc)) {
    std::size_t line = 1;
    for (std::size_t start = 0; start < bytes.size(); ++line) {
      const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
      if (!IsValidUtf8(bytes.substr(start, end - start))) {
        doc.Clear();
        return Result::Failed(L"it is not valid UTF-8 (line " + std::to_wstring(line) + L")");
      }
      start = end + 1;
    }
  }
  return Result::Ok();
}

std::string PrintSettingsXml(const tinyxml2::XMLDocument& doc) {
  SettingsPrinter printer(doc.ProcessEntities(), DeclaresOtherEncoding(doc));
  doc.Print(&printer);
  const int size = printer.CStrSize();
  return std::string(printer.CStr(), size > 0 ? static_cast<size_t>(size - 1) : 0);
}

namespace {

struct HeldFile {
  std::wstring key;  // the device path, case folded
  std::unique_ptr<SettingsDocument> document;
};

struct Hold {
  bool active = false;
  std::wstring workingKey;
  bool workingChanged = false;
  std::vector<HeldFile> files;
};

Hold g_hold;

HeldFile* FindHeld(const std::wstring& key) {
  for (HeldFile& file : g_hold.files) {
    if (file.key == key) return &file;
  }
  return nullptr;
}

}  // namespace

Result SettingsDocument::Load(std::wstring_view devicePath, std::unique_ptr<SettingsDocument>* document) {
  if (g_hold.active) {
    std::wstring key = FoldCase(devicePath);
    HeldFile* held = FindHeld(key);
    if (!held) {
      g_hold.active = false;  // the load below reads the file
      Result loaded = Load(devicePath, document);
      g_hold.active = true;
      if (!loaded) return loaded;
      g_hold.files.push_back({std::move(key), std::move(*document)});
      held = &g_hold.files.back();
    }
    std::unique_ptr<SettingsDocument> standIn(new SettingsDocument);
    standIn->held_ = &held->document->doc_;
    standIn->devicePath_ = devicePath;
    *document = std::move(standIn);
    return Result::Ok();
  }
  const auto refuse = [&](const std::wstring& why) {
    return Result::Failed(L"cannot read the settings file " + std::wstring(devicePath) + L": " + why);
  };
  document->reset();
  const auto host = ToHostPath(devicePath);
  if (!host) return refuse(L"no such file");
  std::error_code ec;
  const auto size = std::filesystem::file_size(*host, ec);
  if (!ec && size > kMaxSettingsFileBytes) return refuse(L"it is larger than 4 MiB");
  errno = 0;
  const auto bytes = ReadHostFile(*host, kMaxSettingsFileBytes);
  if (!bytes) {
    // Named by its device path, which the user knows, not the host one.
    const int error = errno;
    if (error == EINVAL) return refuse(L"it is not a plain file");
    if (error == EFBIG) return refuse(L"it is larger than 4 MiB");
    return Result::FromErrno(L"read the settings file", devicePath, error ? error : EIO);
  }
  std::unique_ptr<SettingsDocument> loaded(new SettingsDocument);
  if (const Result parsed = ParseSettingsXml(loaded->doc_, *bytes); !parsed) return refuse(parsed.message());
  loaded->devicePath_ = devicePath;
  *document = std::move(loaded);
  return Result::Ok();
}

ResultOr<std::unique_ptr<SettingsDocument>> SettingsDocument::Open(std::wstring_view devicePath) {
  std::unique_ptr<SettingsDocument> document;
  if (Result loaded = Load(devicePath, &document); !loaded) return loaded;
  return document;
}

Result CheckSettingsFileLoads(std::wstring_view devicePath) {
  std::unique_ptr<SettingsDocument> document;
  return SettingsDocument::Load(devicePath, &document);
}

Result SettingsDocument::Save() const {
  // Only the held working copy waits for the hold's end; a held copy of any
  // other file is written now.
  if (held_ && FoldCase(devicePath_) == g_hold.workingKey) {
    g_hold.workingChanged = true;
    return Result::Ok();
  }
  // Mapped again so that a file replaced meanwhile by a differently cased
  // name is still the one written.
  const auto host = ToHostPath(devicePath_);
  if (!host) return Result::FromErrno(L"write", devicePath_, ENOENT);
  // A read-only file refuses to be overwritten, as on the phone.
  const std::uint32_t attributes = GetHostAttributes(*host);
  if (attributes != kInvalidAttributes && (attributes & kAttrReadOnly))
    return Result::Failed(L"cannot write " + devicePath_ + L": the file is read-only");
  return WriteFileAtomically(*host, PrintSettingsXml(held_ ? *held_ : doc_), devicePath_);
}

SettingsHold::SettingsHold(std::wstring_view workingPath) {
  g_hold = Hold{};
  g_hold.active = true;
  g_hold.workingKey = FoldCase(workingPath);
  std::unique_ptr<SettingsDocument> working;
  // A working copy that does not load is not held: its lines fail as before.
  if (!SettingsDocument::Load(workingPath, &working)) g_hold.workingKey.clear();
}

SettingsHold::~SettingsHold() { g_hold = Hold{}; }

Result SettingsHold::Write() {
  const bool changed = g_hold.workingChanged;
  HeldFile* working = g_hold.workingKey.empty() ? nullptr : FindHeld(g_hold.workingKey);
  std::unique_ptr<SettingsDocument> document = working ? std::move(working->document) : nullptr;
  g_hold = Hold{};
  if (!changed || !document) return Result::Ok();
  return document->Save();
}

bool ReadDecimalInt(const char* text, int& target) {
  if (!text) return false;
  const std::optional<int> value = ParseLeadingInt(std::string_view(text));
  if (!value) return false;
  target = *value;
  return true;
}

bool ReadIntAttribute(const tinyxml2::XMLElement& element, const char* name, int& target) {
  return ReadDecimalInt(element.Attribute(name), target);
}

void ForEachWidgetProperty(tinyxml2::XMLDocument& doc, const std::string& widgetName,
                           const PropertyAction& action) {
  for (auto* home = doc.FirstChildElement("CorvaneHome"); home;
       home = home->NextSiblingElement("CorvaneHome")) {
    for (auto* widgets = home->FirstChildElement("WidgetProperty"); widgets;
         widgets = widgets->NextSiblingElement("WidgetProperty")) {
      for (auto* widget = widgets->FirstChildElement(widgetName.c_str()); widget;
           widget = widget->NextSiblingElement(widgetName.c_str())) {
        for (auto* property = widget->FirstChildElement(); property;
             property = property->NextSiblingElement()) {
          action(*property);
        }
      }
    }
  }
}
