#pragma once

#include "platform/result.h"
// Shows and hides the eight items of the home tab. An item stands where the
// position ("POS") and rectangle ("RECT") properties of HomeWidget that carry
// its key put it; "-1,-1" and "-1,-1,-1,-1" hide it.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tinyxml2 {
class XMLDocument;
}

constexpr int kHomeItemCount = 8;

struct HomeItem {
  const wchar_t* key;      // as it appears in property names
  const wchar_t* caption;  // of the item's check box
  int controlId;
};

// In the order of the visibility flags.
extern const std::array<HomeItem, kHomeItemCount> kHomeItems;
// Flag indexes in the order the keys are tested: "CLOCKBTN" first, since the
// analog clock's names can contain it as well.
extern const std::array<int, kHomeItemCount> kHomeItemKeyOrder;

// The flag index of the item a property name belongs to, or -1.
int FindHomeItem(std::wstring_view propertyName);

// A copy of a property element that outlives its document. A missing name or
// value is empty.
struct PositionProperty {
  std::wstring name;
  std::wstring value;
};

// Appends every property of the named widget in the settings file at the
// device path whose name contains "POS" or "RECT".
void CollectPositionProperties(const std::wstring& path, const std::wstring& widgetName,
                               std::vector<PositionProperty>* list);

// The same from a parsed document.
void CollectPositionProperties(tinyxml2::XMLDocument& doc, const std::wstring& widgetName,
                               std::vector<PositionProperty>* list);

// flags: kHomeItemCount bytes, nonzero for a shown item. When no file exists
// at the path they are left as they are; otherwise an item is shown unless one
// of its position values has a number equal to -1.
void ReadWidgetVisibility(const std::wstring& path, unsigned char* flags);
// Every item shown, then hidden by each of its properties that holds "-1".
void WidgetVisibilityFromProperties(const std::vector<PositionProperty>& properties, unsigned char* flags);

// Hides the shown items whose flag is 0 and gives the hidden ones whose flag
// is set the values of the reference copy
// (GetPathToCorvaneHomeSettingsXmlFileActive), then saves; an item whose
// visibility does not change keeps its values. Fails when the file cannot be
// read or written, and names the items to show for which the reference copy
// holds no value (those keep their old value).
Result WriteWidgetVisibility(const std::wstring& path, const unsigned char* flags);
