#pragma once

#include "platform/result.h"
// The home screen's tabs: the child elements of Tabs, whose tags are the tab
// names, whose enable attributes say whether they are shown and whose order is
// the order of the tabs.

#include <string>
#include <vector>

namespace tinyxml2 {
class XMLDocument;
}

struct TabRecord {
  std::wstring name;
  int enabled = 1;  // 1 shown, 0 hidden

  bool operator==(const TabRecord&) const = default;
};

// Appends the tabs of the live file in document order. A tab whose enable is
// missing or not a number counts as shown, as the home screen shows it.
void ReadTabList(std::vector<TabRecord>& tabs);
void ReadTabList(const std::wstring& file, std::vector<TabRecord>& tabs);
// The same from a parsed document (a theme's settings held in memory).
void ReadTabList(tinyxml2::XMLDocument& doc, std::vector<TabRecord>& tabs);

// Starts the edit transaction, then writes enable and the order of the listed
// tabs into the working copy. Several CorvaneHome and Tabs elements are merged
// first. Tabs the list does not name stay in front, in their old order. The
// k-th record of a name belongs to the k-th tab element of that name, so tabs
// that share a name keep their own state and order.
// Fails when the working copy cannot be read or written.
Result WriteTabList(const std::vector<TabRecord>& tabs);
// What WriteTabList does to the working copy, on a parsed document.
void ApplyTabList(tinyxml2::XMLDocument& doc, const std::vector<TabRecord>& tabs);
