#include "editors/tab_list.h"

#include <cstddef>
#include <utility>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "platform/text.h"
#include "settings/settings_document.h"

namespace {

// Moves every child node of each further element named `name` below parent
// (or the document) to the end of the first one, then removes the emptied
// element.
void MergeSiblings(tinyxml2::XMLNode& parent, const char* name) {
  tinyxml2::XMLElement* first = parent.FirstChildElement(name);
  if (!first) return;
  tinyxml2::XMLElement* further = first->NextSiblingElement(name);
  while (further) {
    tinyxml2::XMLElement* next = further->NextSiblingElement(name);
    while (tinyxml2::XMLNode* child = further->FirstChild()) {
      first->InsertEndChild(child);  // moves the node
    }
    parent.DeleteChild(further);
    further = next;
  }
}

}  // namespace

void ReadTabList(std::vector<TabRecord>& tabs) {
  ReadTabList(GetPathToCorvaneHomeSettingsXmlFileActual(), tabs);
}

void ReadTabList(const std::wstring& file, std::vector<TabRecord>& tabs) {
  const auto document = SettingsDocument::Open(file);
  if (document) ReadTabList((*document)->Doc(), tabs);
}

void ReadTabList(tinyxml2::XMLDocument& doc, std::vector<TabRecord>& tabs) {
  for (auto* home = doc.FirstChildElement("CorvaneHome"); home;
       home = home->NextSiblingElement("CorvaneHome")) {
    for (auto* list = home->FirstChildElement("Tabs"); list; list = list->NextSiblingElement("Tabs")) {
      for (auto* tab = list->FirstChildElement(); tab; tab = tab->NextSiblingElement()) {
        int enable = 1;
        ReadIntAttribute(*tab, "enable", enable);
        tabs.push_back(TabRecord{NarrowToWide(tab->Name()), enable != 0 ? 1 : 0});
      }
    }
  }
}

Result WriteTabList(const std::vector<TabRecord>& tabs) {
  if (Result started = StartEditing(); !started) return started;
  std::unique_ptr<SettingsDocument> document;
  if (Result loaded = SettingsDocument::Load(GetPathToCorvaneHomeSettingsXmlFileWorking(), &document);
      !loaded)
    return loaded;
  ApplyTabList(document->Doc(), tabs);
  return document->Save();
}

void ApplyTabList(tinyxml2::XMLDocument& doc, const std::vector<TabRecord>& tabs) {
  MergeSiblings(doc, "CorvaneHome");
  tinyxml2::XMLElement* home = doc.FirstChildElement("CorvaneHome");
  tinyxml2::XMLElement* list = nullptr;
  if (home) {
    MergeSiblings(*home, "Tabs");
    list = home->FirstChildElement("Tabs");
  }
  if (list) {
    // Pair each tab element with the record of the same name and occurrence.
    std::vector<tinyxml2::XMLElement*> elementOf(tabs.size(), nullptr);
    std::vector<std::pair<std::wstring, std::size_t>> seen;  // name, elements so far
    for (auto* tab = list->FirstChildElement(); tab; tab = tab->NextSiblingElement()) {
      const std::wstring name = NarrowToWide(tab->Name());
      std::size_t occurrence = 0;
      bool counted = false;
      for (auto& [seenName, count] : seen) {
        if (seenName == name) {
          occurrence = count++;
          counted = true;
          break;
        }
      }
      if (!counted) seen.emplace_back(name, 1);
      for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (tabs[i].name != name) continue;
        if (occurrence-- == 0) {
          tab->SetAttribute("enable", tabs[i].enabled);
          elementOf[i] = tab;
          break;
        }
      }
    }
    // Moving each paired element to the end in list order leaves the unlisted
    // nodes in front, in their old order.
    for (tinyxml2::XMLElement* tab : elementOf) {
      if (tab) list->InsertEndChild(tab);
    }
  }
}
