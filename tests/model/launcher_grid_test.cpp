/*
 * Tests that writing the launcher grid's column and row counts edits every matching launcher
 * property in a working copy of the home settings XML, which reaches the live file only on commit.
 * It also tests that reading the counts takes the last matching property from the live file.
 * WriteLauncherGrid opens an edit, so each case gets a fresh TestDevice holding the live file, and
 * CommitEditing copies the working file over it. The local helpers Launcher and LauncherProperties
 * build and flatten LauncherWidget properties, so results compare as ordered (name, value) lists.
 */
#include "editors/launcher_grid.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "settings/settings_document.h"
#include "support/test_device.h"

namespace {

using Properties = std::vector<std::pair<std::string, std::string>>;

// The launcher properties of a file as (name, value) in walk order.
Properties LauncherProperties(const std::string& xml) {
  tinyxml2::XMLDocument doc;
  EXPECT_TRUE(ParseSettingsXml(doc, xml));
  Properties result;
  // Walks only the properties under LauncherWidget. A missing attribute becomes placeholder text,
  // so an element without a name or value still keeps its place in the list.
  ForEachWidgetProperty(doc, "LauncherWidget", [&](tinyxml2::XMLElement& property) {
    const char* name = property.Attribute("name");
    const char* value = property.Attribute("value");
    result.emplace_back(name ? name : "<no name>", value ? value : "<no value>");
  });
  return result;
}

// Wraps the given property elements in the root, WidgetProperty and LauncherWidget elements that
// the reader searches, so each case lists only the properties it tests.
std::string Launcher(const std::string& properties) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CorvaneHome><WidgetProperty><LauncherWidget>" +
         properties + "</LauncherWidget></WidgetProperty></CorvaneHome>\n";
}

TEST(LauncherGridTest, WritesTheValueTableForEveryChoice) {
  struct Case {
    int columns, rows;
    const char *startPoint, *interval;
  };
  // Start point and interval depend only on the column count. 3 columns give "20, 2" and 2, 4 give
  // "5, 2" and 2, and 5 give "0, 0" and 0. The icon entry comes from the sample file, which the
  // write leaves as it is.
  const Case cases[] = {
      {3, 3, "20, 2", "2"}, {3, 6, "20, 2", "2"}, {3, 9, "20, 2", "2"},
      {4, 3, "5, 2", "2"},  {4, 6, "5, 2", "2"},  {4, 9, "5, 2", "2"},
      {5, 3, "0, 0", "0"},  {5, 6, "0, 0", "0"},  {5, 9, "0, 0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    TestDevice device;
    const std::wstring live = GetPathToCorvaneHomeSettingsXmlFileActual();
    device.WriteFile(live, kSampleSettingsXml);

    // The write leaves an edit open and sends at least one broadcast, all before any commit takes
    // place.
    EXPECT_TRUE(WriteLauncherGrid(c.columns, c.rows).ok());
    EXPECT_TRUE(IsEditOpen());
    EXPECT_GT(device.Services().broadcasts, 0);
    EXPECT_EQ(device.ReadFile(live), kSampleSettingsXml);  // only the working copy changes
    const Properties expected = {{"IDLAUNCHERWG_COLUMN", std::to_string(c.columns)},
                                 {"IDLAUNCHERWG_ROW", std::to_string(c.rows)},
                                 {"IDLAUNCHERWG_START_POINT", c.startPoint},
                                 {"IDLAUNCHERWG_Y_INTERVAL", c.interval},
                                 {"IDLAUNCHERWG_ICON", "hh_launcher.png"}};
    EXPECT_EQ(LauncherProperties(device.ReadFile(GetPathToCorvaneHomeSettingsXmlFileWorking())), expected);

    // Commit carries the working copy to the live path. ReadLauncherGrid then returns the counts
    // just written, and no message is shown at any step.
    EXPECT_TRUE(CommitEditing().ok());
    EXPECT_EQ(LauncherProperties(device.ReadFile(live)), expected);
    int columns = 0, rows = 0;
    ReadLauncherGrid(columns, rows);
    EXPECT_EQ(columns, c.columns);
    EXPECT_EQ(rows, c.rows);
    EXPECT_TRUE(device.Services().messages.empty());
  }
}

TEST(LauncherGridTest, RefusesInvalidCountsWithTheColumnTestFirst) {
  struct Case {
    int columns, rows;
    const wchar_t* message;
  };
  // Columns are checked before rows. 2x12 and -1x-1 fail on both counts but report the column
  // message. A refused count opens no edit, sends no broadcast and leaves the live file as it was.
  const Case cases[] = {
      {4, 12, L"ERROR numrow != 3, 6, or 9"},  {4, 0, L"ERROR numrow != 3, 6, or 9"},
      {2, 12, L"ERROR numcol != 3, 4, or 5"},  {6, 6, L"ERROR numcol != 3, 4, or 5"},
      {-1, -1, L"ERROR numcol != 3, 4, or 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    TestDevice device;
    device.WriteFile(GetPathToCorvaneHomeSettingsXmlFileActual(), kSampleSettingsXml);
    const Result written = WriteLauncherGrid(c.columns, c.rows);
    EXPECT_FALSE(written.ok());
    EXPECT_EQ(written.message(), c.message);
    EXPECT_FALSE(IsEditOpen());
    EXPECT_EQ(device.Services().broadcasts, 0);
    EXPECT_EQ(device.ReadFile(GetPathToCorvaneHomeSettingsXmlFileActual()), kSampleSettingsXml);
  }
}

TEST(LauncherGridTest, ReadsTheLastOccurrenceAndKeepsZeroForNonNumbers) {
  struct Case {
    const char* what;
    std::string file;
    int columns, rows;
  };
  // When a name repeats, the last value wins: COLUMN 3 and then 5 gives 5. Names must match
  // exactly, so case and a trailing space count. "0x5" reads as 0 while " -3" reads as -3. Only a
  // LauncherWidget under a CorvaneHome root is searched.
  const std::vector<Case> cases = {
      {"sample", kSampleSettingsXml, 4, 3},
      {"later occurrence wins",
       Launcher(R"(<P name="IDLAUNCHERWG_COLUMN" value="3"/><P name="IDLAUNCHERWG_ROW" value="6"/>
                   <P name="IDLAUNCHERWG_COLUMN" value="5"/>)"),
       5, 6},
      {"missing value and non-number",
       Launcher(R"(<P name="IDLAUNCHERWG_COLUMN"/><P name="IDLAUNCHERWG_ROW" value="six"/>)"), 0, 0},
      {"hex is not read as hex",
       Launcher(R"(<P name="IDLAUNCHERWG_COLUMN" value="0x5"/><P name="IDLAUNCHERWG_ROW" value=" -3"/>)"), 0,
       -3},
      {"names are exact and elements without one are skipped",
       Launcher(
           R"(<P value="4"/><P name="idlauncherwg_column" value="4"/><P name="IDLAUNCHERWG_ROW " value="9"/>)"),
       0, 0},
      {"other widgets and other roots give nothing",
       R"(<CorvaneHome><WidgetProperty><HomeWidget><P name="IDLAUNCHERWG_COLUMN" value="4"/></HomeWidget></WidgetProperty></CorvaneHome>
          <Settings><WidgetProperty><LauncherWidget><P name="IDLAUNCHERWG_ROW" value="9"/></LauncherWidget></WidgetProperty></Settings>)",
       0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDevice device;
    device.WriteFile(GetPathToCorvaneHomeSettingsXmlFileActual(), c.file);
    // Both outputs start at 7 to show that the read overwrites them. A missing property, a missing
    // value or text that is not a decimal number leaves 0, not the caller's value.
    int columns = 7, rows = 7;
    ReadLauncherGrid(columns, rows);
    EXPECT_EQ(columns, c.columns);
    EXPECT_EQ(rows, c.rows);
  }
}

TEST(LauncherGridTest, WritesEveryOccurrenceAndAddsNoElement) {
  TestDevice device;
  device.WriteFile(GetPathToCorvaneHomeSettingsXmlFileActual(),
                   "<CorvaneHome><WidgetProperty>"
                   "<LauncherWidget><P name=\"IDLAUNCHERWG_COLUMN\"/><P value=\"x\"/>"
                   "<P name=\"IDLAUNCHERWG_ROW\" value=\"3\" extra=\"kept\"/></LauncherWidget>"
                   "<LauncherWidget><P name=\"IDLAUNCHERWG_COLUMN\" value=\"3\"/>"
                   "<P name=\"IDLAUNCHERWG_Y_INTERVAL\" value=\"0\"/></LauncherWidget>"
                   "</WidgetProperty></CorvaneHome>");
  // Every matching element is rewritten, across both LauncherWidget elements. A COLUMN element
  // with no value gains one, and the nameless element and the extra attribute are kept. No
  // START_POINT element is added because none existed, and the existing Y_INTERVAL becomes 2 for 4
  // columns.
  EXPECT_TRUE(WriteLauncherGrid(4, 9).ok());
  const std::string working = device.ReadFile(GetPathToCorvaneHomeSettingsXmlFileWorking());
  EXPECT_EQ(LauncherProperties(working), (Properties{{"IDLAUNCHERWG_COLUMN", "4"},
                                                     {"<no name>", "x"},
                                                     {"IDLAUNCHERWG_ROW", "9"},
                                                     {"IDLAUNCHERWG_COLUMN", "4"},
                                                     {"IDLAUNCHERWG_Y_INTERVAL", "2"}}));
  EXPECT_NE(working.find("<P name=\"IDLAUNCHERWG_ROW\" value=\"9\" extra=\"kept\"/>"), std::string::npos);
}

}  // namespace
