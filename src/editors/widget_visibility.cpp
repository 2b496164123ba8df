/*
 * Decides which of the home tab's eight items are shown from the position and rectangle properties
 * of the HomeWidget element, and rewrites those properties to hide or restore items. FindHomeItem
 * ties a property name to an item by key substring, trying the keys in kHomeItemKeyOrder. A value
 * hides its item when HoldsMinusOne finds a standalone -1 in it. CollectPositionProperties copies
 * the matching properties out of a document, so WidgetVisibilityFromProperties can work without
 * it. WriteWidgetVisibility collects from the reference copy and from the target, then edits the
 * target document in place and saves it.
 */
#include "editors/widget_visibility.h"

#include <cstring>

#include "app/file_locations.h"
#include "platform/text.h"
#include "settings/settings_document.h"

const std::array<HomeItem, kHomeItemCount> kHomeItems = {{
    {L"ANALOGCLOCK", L"Enable Analog Clock", 1020},
    {L"CLOCKBTN", L"Enable Digital Clock", 1021},
    {L"CALENDARBTN", L"Enable Calendar", 1023},
    {L"MISSEDCALLBTN", L"Enable Missed Calls", 1022},
    {L"ALARMSTATUS", L"Enable Alarm Status", 1024},
    {L"LINE1", L"Enable Line 1", 1025},
    {L"LINE2", L"Enable Line 2", 1026},
    {L"LINE3", L"Enable Line 3", 1027},
}};

const std::array<int, kHomeItemCount> kHomeItemKeyOrder = {1, 0, 2, 3, 4, 5, 6, 7};

namespace {

constexpr const char* kHomeWidget = "HomeWidget";

// Checked on the stored bytes, before any conversion: most properties are not
// positions, and a batch walks them for every items line.
bool IsPositionName(const char* name) {
  // A null name, from a property without a name attribute, is never a position.
  return name && (std::strstr(name, "POS") || std::strstr(name, "RECT"));
}

// Digits and the decimal point belong to a number, so -10 and -1.5 do not hold -1, while 5,-1
// does.
bool IsNumberChar(wchar_t c) { return (c >= L'0' && c <= L'9') || c == L'.'; }

// A hidden item has a number that is exactly -1; "-12" or "10,-15" are real
// positions a theme may use.
bool HoldsMinusOne(std::wstring_view value) {
  // Every occurrence is tried: in "-12,-1" the one at index 0 fails its end test, and the one at
  // index 4 succeeds.
  for (size_t at = value.find(L"-1"); at != std::wstring_view::npos; at = value.find(L"-1", at + 1)) {
    // Testing at == 0 first keeps value[at - 1] from reading before the start; the size test
    // guards value[at + 2] the same way.
    const bool startsNumber = at == 0 || !IsNumberChar(value[at - 1]);
    const bool endsNumber = at + 2 == value.size() || !IsNumberChar(value[at + 2]);
    if (startsNumber && endsNumber) return true;
  }
  return false;
}

}  // namespace

// The first key in kHomeItemKeyOrder that the name contains wins; for example LINE1RECT gives
// index 5.
int FindHomeItem(std::wstring_view propertyName) {
  for (const int index : kHomeItemKeyOrder) {
    if (Contains(propertyName, kHomeItems[index].key)) return index;
  }
  return -1;
}

void CollectPositionProperties(const std::wstring& path, const std::wstring& widgetName,
                               std::vector<PositionProperty>* list) {
  // A missing file does not open either; the open is enough to know.
  if (!list) return;
  const auto document = SettingsDocument::Open(path);
  // A file that does not open appends nothing and reports nothing.
  if (document) CollectPositionProperties((*document)->Doc(), widgetName, list);
}

void CollectPositionProperties(tinyxml2::XMLDocument& doc, const std::wstring& widgetName,
                               std::vector<PositionProperty>* list) {
  if (!list) return;
  ForEachWidgetProperty(doc, WideToNarrow(widgetName), [&](tinyxml2::XMLElement& property) {
    const char* name = property.Attribute("name");
    if (!IsPositionName(name)) return;
    list->push_back({NarrowToWide(name), NarrowToWide(property.Attribute("value"))});
  });
}

void ReadWidgetVisibility(const std::wstring& path, unsigned char* flags) {
  // Without this check a missing file would yield no properties and set every flag to shown; with
  // it the caller's flags stay as they were.
  if (!flags || !PathExists(path)) return;
  std::vector<PositionProperty> properties;
  CollectPositionProperties(path, L"HomeWidget", &properties);
  WidgetVisibilityFromProperties(properties, flags);
}

void WidgetVisibilityFromProperties(const std::vector<PositionProperty>& properties, unsigned char* flags) {
  if (!flags) return;
  // Every flag starts at 1, so an item with no position property counts as shown.
  for (int i = 0; i < kHomeItemCount; ++i) flags[i] = 1;
  for (const auto& property : properties) {
    if (!HoldsMinusOne(property.value)) continue;
    const int item = FindHomeItem(property.name);
    // One -1 property is enough to hide an item; properties matching no key are ignored.
    if (item >= 0) flags[item] = 0;
  }
}

Result WriteWidgetVisibility(const std::wstring& path, const unsigned char* flags) {
  if (!flags) return Result::Ok();
  std::vector<PositionProperty> reference;
  // A reference copy that does not open leaves this list empty, and then no hidden item can be
  // brought back.
  CollectPositionProperties(GetPathToCorvaneHomeSettingsXmlFileActive(), L"HomeWidget", &reference);

  std::unique_ptr<SettingsDocument> document;
  if (Result loaded = SettingsDocument::Load(path, &document); !loaded) return loaded;
  // An item whose visibility stays keeps its values: the reference copy's
  // are only for bringing a hidden item back.
  std::vector<PositionProperty> present;
  CollectPositionProperties(document->Doc(), L"HomeWidget", &present);
  unsigned char shown[kHomeItemCount];
  // The target's current state, worked out as a read does, so only items whose requested flag
  // differs from it are touched.
  WidgetVisibilityFromProperties(present, shown);
  std::wstring unshown, heldHidden;
  ForEachWidgetProperty(document->Doc(), kHomeWidget, [&](tinyxml2::XMLElement& property) {
    if (!IsPositionName(property.Attribute("name"))) return;
    const std::wstring name = NarrowToWide(property.Attribute("name"));
    const int item = FindHomeItem(name);
    // Both sides are reduced to bool, so a flag of 2 against a shown item counts as no change.
    if (item < 0 || (flags[item] != 0) == (shown[item] != 0)) return;
    std::wstring value;
    if (flags[item] == 0) {
      // The hidden value takes the property's shape: four -1s for a name containing RECT, two
      // otherwise.
      value = Contains(name, L"RECT") ? L"-1,-1,-1,-1" : L"-1,-1";
    } else {
      // The first reference property with the same full name supplies the value.
      for (const auto& candidate : reference) {
        if (candidate.name == name) {
          value = candidate.value;
          break;
        }
      }
    }
    // An empty value means showing with no reference match. Such an item is reported only when
    // this property's old value begins with -1, so 10,-1 goes unreported. The Contains tests keep
    // each key listed once, though an item can have several properties.
    if (!value.empty()) {
      // A hidden item to show whose place in the reference copy is itself
      // hidden stays hidden.
      if (flags[item] != 0 && HoldsMinusOne(value) &&
          HoldsMinusOne(NarrowToWide(property.Attribute("value"))) &&
          !Contains(heldHidden, kHomeItems[item].key))
        heldHidden += (heldHidden.empty() ? L"" : L", ") + std::wstring(kHomeItems[item].key);
      // The value is written even when it keeps the item hidden, so the property takes the
      // reference copy's value.
      property.SetAttribute("value", WideToNarrow(value).c_str());
    } else if (const char* old = property.Attribute("value"); flags[item] != 0 && old &&
                                                              std::string_view(old).rfind("-1", 0) == 0 &&
                                                              !Contains(unshown, kHomeItems[item].key)) {
      // Asked to show, but it stays hidden.
      unshown += (unshown.empty() ? L"" : L", ") + std::wstring(kHomeItems[item].key);
    }
  });
  // Saving comes before the messages are built, so the changes stay on disk even when the call
  // then fails.
  if (Result saved = document->Save(); !saved) return saved;
  std::wstring why;
  if (!unshown.empty())
    why = L"cannot show " + unshown + L": the reference copy " + GetPathToCorvaneHomeSettingsXmlFileActive() +
          L" holds no position for it";
  // Both lists can appear in one failure, joined by a semicolon.
  if (!heldHidden.empty())
    why += (why.empty() ? L"" : L"; ") + std::wstring(L"cannot show ") + heldHidden +
           L": the reference copy " + GetPathToCorvaneHomeSettingsXmlFileActive() + L" holds it hidden";
  if (!why.empty()) return Result::Failed(why);
  return Result::Ok();
}
