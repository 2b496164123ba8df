#pragma once
// Access to the home screen's XML settings file. Every operation opens the
// file, works on the parsed document and discards it within one call; nothing
// is cached between operations.

#include <tinyxml2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

// Files larger than this are treated as unreadable. A real settings file is a
// few kilobytes; the cap keeps a hostile file from exhausting memory, since
// the parsed form takes many times the size of the text.
constexpr std::uintmax_t kMaxSettingsFileBytes = 4u << 20;

// A parsed settings file bound to the device path it was loaded from.
class SettingsDocument {
 public:
  // Loads the file at a device path into *document. Fails, with "cannot read
  // the settings file PATH: why", when the file is missing, unreadable, over
  // the size cap, empty, not well-formed XML, or without a root element.
  static Result Load(std::wstring_view devicePath, std::unique_ptr<SettingsDocument>* document);
  // The same as a value: the document, or the failure with its reason (readers
  // that fall back to their defaults drop it where they read).
  static ResultOr<std::unique_ptr<SettingsDocument>> Open(std::wstring_view devicePath);

  tinyxml2::XMLDocument& Doc() { return held_ ? *held_ : doc_; }

  // Writes the document back to the file it was loaded from, atomically.
  // The held working copy (SettingsHold) only remembers that it changed.
  Result Save() const;

 private:
  friend class SettingsHold;
  SettingsDocument() = default;
  tinyxml2::XMLDocument doc_{true, tinyxml2::PRESERVE_WHITESPACE};
  tinyxml2::XMLDocument* held_ = nullptr;  // the held document this one stands for
  std::wstring devicePath_;
};

// While a batch runs its lines, each line would otherwise parse the settings
// files again and write the working copy (two flushes) for every edit. The
// hold keeps the working copy parsed in memory, where every line reads and
// changes it, and the other settings files that load as they were first read:
// nothing else writes the device while the batch holds its lock. Loads that
// fail are not kept, so they fail again as they would have. One hold at a
// time; it ends with the object.
class SettingsHold {
 public:
  // Holds the working copy at workingPath when it loads; otherwise holds
  // nothing of it and its edits go to the file as without a hold.
  explicit SettingsHold(std::wstring_view workingPath);
  ~SettingsHold();
  SettingsHold(const SettingsHold&) = delete;
  SettingsHold& operator=(const SettingsHold&) = delete;
  // Writes the working copy once when a line changed it, atomically, and
  // ends the hold.
  Result Write();
};

// Parses bytes into doc; fails when they are not a loadable document: one or
// more root elements with nothing but comments, the declaration and white
// space around them. The failure says what is wrong with the text ("it is not
// well-formed XML (line 3)"); the caller names the file.
Result ParseSettingsXml(tinyxml2::XMLDocument& doc, std::string_view bytes);
// Ok when the file at the device path loads as a settings document.
Result CheckSettingsFileLoads(std::wstring_view devicePath);
// The document in the library's layout (byte-order mark only when the parsed
// text had one), with TAB, CR and LF in attribute values as character
// references so that they survive the next load.
std::string PrintSettingsXml(const tinyxml2::XMLDocument& doc);

// ParseLeadingInt (platform/text) on an attribute's text, which may be null:
// on success stores the value in target and returns true; otherwise target is
// left as it was.
bool ReadDecimalInt(const char* text, int& target);
// The same for an attribute; a missing attribute leaves target unchanged.
bool ReadIntAttribute(const tinyxml2::XMLElement& element, const char* name, int& target);

using PropertyAction = std::function<void(tinyxml2::XMLElement& property)>;
// Calls action on every child element of every widget element named
// widgetName, below every WidgetProperty child of every top-level CorvaneHome
// element, in document order.
void ForEachWidgetProperty(tinyxml2::XMLDocument& doc, const std::string& widgetName,
                           const PropertyAction& action);
