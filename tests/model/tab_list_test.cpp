/*
 * Exercises ReadTabList and WriteTabList, which turn the Tabs children of the home settings XML
 * into TabRecord name and enable pairs and back again. Reads use the live settings file. Writes go
 * to the working copy and leave an edit open, and CommitEditing makes the working copy live, so a
 * read after the commit sees the edit. TabsChildren parses the saved working file and prints its
 * Tabs children, so tests can compare order, attributes and the nodes that were kept. The cases
 * cover odd enable values, several home and Tabs elements, duplicate tab names, names that are not
 * UTF-8, and files with no tabs.
 */
#include "editors/tab_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "settings/settings_document.h"
#include "support/test_device.h"

namespace {

// Wraps an XML body in the declaration and the home root element.
std::string Home(const std::string& inside) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CorvaneHome>" + inside + "</CorvaneHome>\n";
}

// The children of the one Tabs element, printed one per entry: the tag and
// its attributes for an element, the text for a comment.
std::vector<std::string> TabsChildren(const std::string& xml) {
  tinyxml2::XMLDocument doc;
  EXPECT_TRUE(ParseSettingsXml(doc, xml));
  std::vector<std::string> result;
  const auto* home = doc.FirstChildElement("CorvaneHome");
  const auto* tabs = home ? home->FirstChildElement("Tabs") : nullptr;
  if (!tabs) return result;
  // These checks confirm there is no second root and no second Tabs, which is how the merge case
  // proves the writer folded them into one.
  EXPECT_EQ(home->NextSiblingElement("CorvaneHome"), nullptr);
  EXPECT_EQ(tabs->NextSiblingElement("Tabs"), nullptr);
  for (const auto* node = tabs->FirstChild(); node; node = node->NextSibling()) {
    if (const auto* element = node->ToElement()) {
      std::string text = element->Name();
      for (const auto* a = element->FirstAttribute(); a; a = a->Next())
        text += std::string(" ") + a->Name() + "=" + a->Value();
      // Child elements are flagged rather than printed, so a tab that kept a subtree shows as
      // +children.
      if (element->FirstChild()) text += " +children";
      result.push_back(text);
    } else {
      // Any non-element node is printed by its value; for a comment that is its text, so
      // <!--note--> prints as #note.
      result.push_back(std::string("#") + node->Value());
    }
  }
  return result;
}

std::vector<TabRecord> ReadAll() {
  std::vector<TabRecord> tabs;
  ReadTabList(tabs);
  return tabs;
}

using Strings = std::vector<std::string>;

TEST(TabListTest, ReadsTabsInDocumentOrderAndShowsTabsWithoutANumber) {
  TestDevice device;
  // The sample file's five tabs come back in document order, with Music hidden.
  device.WriteFile(GetPathToCorvaneHomeSettingsXmlFileActual(), kSampleSettingsXml);
  EXPECT_EQ(ReadAll(),
            (std::vector<TabRecord>{
                {L"Home", 1}, {L"People", 1}, {L"Messaging", 1}, {L"Music", 0}, {L"Settings", 1}}));

  // A tab without a usable enable is shown; it does not take the state of
  // the tab before it.
  device.WriteFile(
      GetPathToCorvaneHomeSettingsXmlFileActual(),
      Home("<Tabs><A enable=\"0\"/><B/><C enable=\"0\"/><D enable=\"no\"/><E enable=\"-2\"/></Tabs>"
           "<Other><F enable=\"1\"/></Other>"
           "<Tabs><G enable=\"0x1\"/><!-- not a tab --></Tabs>") +
          "<CorvaneHome><Tabs><H enable=\" 7\"/></Tabs></CorvaneHome><Tabs><I/></Tabs>");
  EXPECT_EQ(ReadAll(), (std::vector<TabRecord>{
                           {L"A", 0}, {L"B", 1}, {L"C", 0}, {L"D", 1}, {L"E", 1}, {L"G", 0}, {L"H", 1}}));
}

TEST(TabListTest, WritesOrderAndStateOfTheEditedList) {
  TestDevice device;
  const std::wstring live = GetPathToCorvaneHomeSettingsXmlFileActual();
  device.WriteFile(live, Home("<Tabs>\n\t<T1 enable=\"1\"/>\n\t<T2 enable=\"1\" icon=\"a.png\"/>\n"
                              "\t<T3 enable=\"1\"><Sub/></T3>\n\t<T4/>\n</Tabs>"));
  // T2 unchecked, T4 moved up twice.
  const std::vector<TabRecord> edited = {{L"T1", 1}, {L"T4", 1}, {L"T2", 0}, {L"T3", 1}};
  // The write lands in the working copy and leaves the edit open; each tab keeps its other
  // attributes and child elements, and T4 gains the enable attribute it lacked.
  EXPECT_TRUE(WriteTabList(edited).ok());
  EXPECT_TRUE(IsEditOpen());
  EXPECT_EQ(TabsChildren(device.ReadFile(GetPathToCorvaneHomeSettingsXmlFileWorking())),
            (Strings{"T1 enable=1", "T4 enable=1", "T2 enable=0 icon=a.png", "T3 enable=1 +children"}));

  // After the commit, the live file reads back exactly the edited list.
  EXPECT_TRUE(CommitEditing().ok());
  EXPECT_EQ(ReadAll(), edited);
}

TEST(TabListTest, KeepsUnlistedNodesInFrontAndIgnoresUnknownRecords) {
  TestDevice device;
  device.WriteFile(GetPathToCorvaneHomeSettingsXmlFileActual(),
                   Home("<Tabs><A enable=\"1\"/><!--note--><X enable=\"0\"/><B enable=\"1\"/><Y/></Tabs>"));
  // Records are matched to elements by name. Missing has no element and is dropped, while the
  // unlisted X, Y and the comment move in front of the listed tabs, in their old order.
  EXPECT_TRUE(WriteTabList({{L"B", 0}, {L"Missing", 1}, {L"A", 1}}).ok());
  EXPECT_EQ(TabsChildren(device.ReadFile(GetPathToCorvaneHomeSettingsXmlFileWorking())),
            (Strings{"#note", "X enable=0", "Y", "B enable=0", "A enable=1"}));
}

TEST(TabListTest, MergesSeveralHomeAndTabsElements) {
  TestDevice device;
  device.WriteFile(GetPathToCorvaneHomeSettingsXmlFileActual(),
                   "<CorvaneHome><Tabs><A enable=\"1\"/></Tabs><WidgetProperty/><Tabs><B "
                   "enable=\"1\"/></Tabs></CorvaneHome>"
                   "<Between/>"
                   "<CorvaneHome><ImageList path=\"x\"/><Tabs><C enable=\"0\"/></Tabs></CorvaneHome>");
  // All three Tabs are gathered into the first root's first Tabs. The second root's other children
  // move into the first root after WidgetProperty, and the second root is removed. The element
  // between the roots stays, and no declaration is added.
  EXPECT_TRUE(WriteTabList({{L"C", 1}, {L"A", 0}, {L"B", 1}}).ok());
  const std::string working = device.ReadFile(GetPathToCorvaneHomeSettingsXmlFileWorking());
  EXPECT_EQ(TabsChildren(working), (Strings{"C enable=1", "A enable=0", "B enable=1"}));
  EXPECT_EQ(working,
            "<CorvaneHome>\n"
            "    <Tabs>\n"
            "        <C enable=\"1\"/>\n"
            "        <A enable=\"0\"/>\n"
            "        <B enable=\"1\"/>\n"
            "    </Tabs>\n"
            "    <WidgetProperty/>\n"
            "    <ImageList path=\"x\"/>\n"
            "</CorvaneHome>\n"
            "\n"  // the library's layout between top-level elements
            "<Between/>\n");
}

TEST(TabListTest, TabsOfTheSameNameKeepTheirOwnStateAndOrder) {
  TestDevice device;
  device.WriteFile(
      GetPathToCorvaneHomeSettingsXmlFileActual(),
      Home("<Tabs><A enable=\"1\" id=\"first\"/><B enable=\"1\"/><A enable=\"0\" id=\"second\"/></Tabs>"));
  std::vector<TabRecord> tabs = ReadAll();
  ASSERT_EQ(tabs, (std::vector<TabRecord>{{L"A", 1}, {L"B", 1}, {L"A", 0}}));
  // Hide the first A and move B to the end.
  EXPECT_TRUE(WriteTabList({{L"A", 0}, {L"A", 0}, {L"B", 1}}).ok());
  // Same-name records take the same-name elements in order, so the id=first element gets the first
  // A record and each A keeps its own attributes.
  EXPECT_EQ(TabsChildren(device.ReadFile(GetPathToCorvaneHomeSettingsXmlFileWorking())),
            (Strings{"A enable=0 id=first", "A enable=0 id=second", "B enable=1"}));
}

// Under a declared 8-bit encoding; a file that declares none must be UTF-8.
TEST(TabListTest, TabNamesThatAreNotUtf8AreWrittenBackUnchanged) {
  // The second tab's name holds two high bytes that are not valid UTF-8; the test proves they
  // survive a read, a reorder and a write byte for byte.
  TestDevice device;
  device.WriteFile(
      GetPathToCorvaneHomeSettingsXmlFileActual(),
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<CorvaneHome><Tabs><A enable=\"1\"/><M\xFC\xE9 "
      "enable=\"1\"/></Tabs></CorvaneHome>\n");
  std::vector<TabRecord> tabs = ReadAll();
  ASSERT_EQ(tabs.size(), 2u);
  // Moving and hiding the odd-named tab forces it to be matched by name and rewritten.
  std::swap(tabs[0], tabs[1]);
  tabs[0].enabled = 0;
  EXPECT_TRUE(WriteTabList(tabs).ok());
  EXPECT_EQ(TabsChildren(device.ReadFile(GetPathToCorvaneHomeSettingsXmlFileWorking())),
            (Strings{"M\xFC\xE9 enable=0", "A enable=1"}));
}

TEST(TabListTest, SavesDocumentsWithoutTabsUnchangedApartFromLayout) {
  struct Case {
    const char* what;
    const char* file;
    const char* saved;
  };
  // Neither file has Tabs under a home root, so reading finds nothing and the single record is
  // ignored. Saving only reindents with four spaces and, for the second file, adds a final
  // newline.
  const Case cases[] = {
      {"root is not CorvaneHome", "<Settings>\n\t<Tabs>\n\t\t<A enable=\"1\"/>\n\t</Tabs>\n</Settings>\n",
       "<Settings>\n    <Tabs>\n        <A enable=\"1\"/>\n    </Tabs>\n</Settings>\n"},
      {"no Tabs", "<CorvaneHome>\n\t<Other>\n\t\t<A enable=\"1\"/>\n\t</Other>\n</CorvaneHome>",
       "<CorvaneHome>\n    <Other>\n        <A enable=\"1\"/>\n    </Other>\n</CorvaneHome>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDevice device;
    device.WriteFile(GetPathToCorvaneHomeSettingsXmlFileActual(), c.file);
    EXPECT_TRUE(ReadAll().empty());
    // Writing still succeeds and still produces a working copy.
    EXPECT_TRUE(WriteTabList({{L"A", 0}}).ok());
    EXPECT_EQ(device.ReadFile(GetPathToCorvaneHomeSettingsXmlFileWorking()), c.saved);
  }
}

}  // namespace
