#include "editors/widget_visibility.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "settings/settings_document.h"
#include "support/test_device.h"

namespace {

using Flags = std::vector<unsigned char>;

std::string HomeWidget(const std::string& properties) {
  return "<CorvaneHome><WidgetProperty><HomeWidget>" + properties +
         "</HomeWidget></WidgetProperty></CorvaneHome>";
}

// Replaces only the first occurrence. A missing text fails the test, so a changed sample cannot
// let a case pass unnoticed.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Maps each HomeWidget property name to its value. A later duplicate name overwrites an earlier
// one.
std::map<std::string, std::string> HomeValues(const std::string& xml) {
  tinyxml2::XMLDocument doc;
  EXPECT_TRUE(ParseSettingsXml(doc, xml));
  std::map<std::string, std::string> values;
  ForEachWidgetProperty(doc, "HomeWidget", [&](tinyxml2::XMLElement& property) {
    values[property.Attribute("name")] = property.Attribute("value");
  });
  return values;
}

Flags ReadFlags(const std::wstring& path, unsigned char initial) {
  // Starts every flag at initial, so that flags which ReadWidgetVisibility leaves alone can be
  // told apart from written ones.
  Flags flags(kHomeItemCount, initial);
  ReadWidgetVisibility(path, flags.data());
  return flags;
}

TEST(WidgetVisibilityTest, FindsTheItemOfAPropertyName) {
  EXPECT_EQ(FindHomeItem(L"IDHOMEWG_ANALOGCLOCK_CLOCKBTN_POS"), 1);  // CLOCKBTN is tested first
  EXPECT_EQ(FindHomeItem(L"IDHOMEWG_ANALOGCLOCK_POS"), 0);
  // LINE3_RECT maps to item 7. The lowercase "line2" maps to no item, so the match is
  // case-sensitive.
  EXPECT_EQ(FindHomeItem(L"IDHOMEWG_LINE3_RECT"), 7);
  EXPECT_EQ(FindHomeItem(L"IDHOMEWG_line2_POS"), -1);
  EXPECT_EQ(FindHomeItem(L"IDHOMEWG_WEATHER_POS"), -1);
}

TEST(WidgetVisibilityTest, AnItemIsHiddenWhenOneOfItsPositionsHoldsMinusOne) {
  struct Case {
    const char* what;
    std::string file;
    Flags flags;
  };
  // " -1 ,40" still hides the item despite its spaces. -12, -15, -100 and -1.5 only start with
  // "-1" and keep their items shown.
  const std::vector<Case> cases = {
      {"sample", kSampleSettingsXml, Flags(8, 1)},
      {"digital clock hidden",
       Replace(kSampleSettingsXml, "\"30,40\"", "\"-1,-1\""),
       {1, 0, 1, 1, 1, 1, 1, 1}},
      {"one number of -1", Replace(kSampleSettingsXml, "\"30,40\"", "\" -1 ,40\""), {1, 0, 1, 1, 1, 1, 1, 1}},
      // Real positions that merely start with "-1" keep the item shown.
      {"-12 and -15",
       Replace(Replace(kSampleSettingsXml, "\"30,40\"", "\"-12,40\""), "0,220,240,240", "10,-15,-100,-1.5"),
       Flags(8, 1)},
      {"rectangle of line 3",
       Replace(kSampleSettingsXml, "0,220,240,240", "-1,-1,-1,-1"),
       {1, 1, 1, 1, 1, 1, 1, 0}},
      {"CLOCKBTN before ANALOGCLOCK",
       HomeWidget(R"(<P name="IDHOMEWG_ANALOGCLOCK_CLOCKBTN_POS" value="-1,-1"/>)"),
       {1, 0, 1, 1, 1, 1, 1, 1}},
      {"not a position, no key, or other case",
       HomeWidget(R"(<P name="IDHOMEWG_LINE1_SIZE" value="-1"/><P name="IDHOMEWG_WEATHER_POS" value="-1,-1"/>
                     <P name="IDHOMEWG_LINE2_pos" value="-1,-1"/><P value="-1,-1"/>)"),
       Flags(8, 1)},
      {"other widget",
       R"(<CorvaneHome><WidgetProperty><PhotoWidget><P name="LINE1_POS" value="-1,-1"/></PhotoWidget>
                          </WidgetProperty></CorvaneHome>)",
       Flags(8, 1)},
  };
  // Every expected vector holds only 0 and 1. Starting at 7 therefore proves that each item's flag
  // is written whenever the file can be read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDevice device;
    const std::wstring live = GetPathToCorvaneHomeSettingsXmlFileActual();
    device.WriteFile(live, c.file);
    EXPECT_EQ(ReadFlags(live, 7), c.flags);
  }
}

TEST(WidgetVisibilityTest, MissingFileLeavesTheFlagsAlone) {
  TestDevice device;
  // With no live file all eight flags stay at 7, and no position properties are collected.
  EXPECT_EQ(ReadFlags(GetPathToCorvaneHomeSettingsXmlFileActual(), 7), Flags(8, 7));
  std::vector<PositionProperty> list;
  CollectPositionProperties(GetPathToCorvaneHomeSettingsXmlFileActual(), L"HomeWidget", &list);
  EXPECT_TRUE(list.empty());
  const Flags hidden(8, 0);
  // Writing into a file that does not exist fails and does not create it.
  EXPECT_FALSE(WriteWidgetVisibility(L"\\Windows\\missing.xml", hidden.data()).ok());
  EXPECT_FALSE(device.Exists(L"\\Windows\\missing.xml"));
}

// The working copy's values differ from the reference copy; Line 2 is hidden.
// Only Line 2 changes: an item the user did not touch keeps its values, with
// or without a reference copy.
TEST(WidgetVisibilityTest, HidingLine2ChangesNoOtherItem) {
  // The reference hides the calendar, while the live copy moves other items and adds LINE1_POS and
  // WEATHER_POS. Any copying of values from one copy to the other would therefore show.
  const std::string reference =
      Replace(kSampleSettingsXml, "\"5,120\"", "\"-1,-1\"");  // calendar hidden there
  std::string live = Replace(kSampleSettingsXml, "\"10,20\"", "\"99,99\"");
  live = Replace(live, "0,220,240,240", "1,1,1,1");
  live = Replace(live, "<Property name=\"IDHOMEWG_BG\"",
                 "<Property name=\"IDHOMEWG_LINE1_POS\" value=\"7,7\"/>"
                 "<Property name=\"IDHOMEWG_WEATHER_POS\" value=\"1,2\"/>"
                 "<Property name=\"IDHOMEWG_BG\"");
  struct Case {
    const char* what;
    bool withReference;
    std::map<std::string, std::string> changes;  // against the live values
  };
  const std::vector<Case> cases = {
      {"with reference", true, {{"IDHOMEWG_LINE2_POS", "-1,-1"}, {"IDHOMEWG_LINE2_RECT", "-1,-1,-1,-1"}}},
      {"without reference", false, {{"IDHOMEWG_LINE2_POS", "-1,-1"}, {"IDHOMEWG_LINE2_RECT", "-1,-1,-1,-1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDevice device;
    const std::wstring livePath = GetPathToCorvaneHomeSettingsXmlFileActual();
    device.WriteFile(livePath, live);
    if (c.withReference) device.WriteFile(GetPathToCorvaneHomeSettingsXmlFileBackup(), reference);

    const Flags flags = {1, 1, 1, 1, 1, 1, 0, 1};
    ASSERT_TRUE(StartEditing().ok());
    EXPECT_TRUE(WriteWidgetVisibility(GetPathToCorvaneHomeSettingsXmlFileWorking(), flags.data()).ok());
    // Before the commit only the working copy changes, and the live file keeps its bytes.
    EXPECT_EQ(device.ReadFile(livePath), live);
    auto expected = HomeValues(live);
    for (const auto& [name, value] : c.changes) expected[name] = value;
    EXPECT_EQ(HomeValues(device.ReadFile(GetPathToCorvaneHomeSettingsXmlFileWorking())), expected);

    EXPECT_TRUE(CommitEditing().ok());
    // After the commit the live flags match. The calendar, hidden only in the reference, reads as
    // shown.
    EXPECT_EQ(ReadFlags(livePath, 7), flags);
  }
}

}  // namespace
