/*
 * Tests the launcher page's two radio groups, columns and rows, against the launcher grid in the
 * live settings file. The page reads the counts when the sheet is built. Apply writes the chosen
 * grid to the working copy without touching the live file, and OK commits it. A grid with no
 * column count is refused with one message, and nothing is written.
 */
#include "ui/launcher_page.h"

#include <gtest/gtest.h>

#include <QRadioButton>
#include <string>

#include "editors/launcher_grid.h"
#include "page_sheet_run.h"
#include "support/test_device.h"

namespace {

using namespace page_run;

// A settings file whose launcher grid has these values; null leaves the
// property out.
std::string LauncherXml(const char* columns, const char* rows, const char* start = "20, 2",
                        const char* interval = "2") {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CorvaneHome>\n    <WidgetProperty>\n"
      "        <LauncherWidget>\n";
  // Whatever the page writes is compared with this text as a whole, so it must keep this property
  // order: column, start point, row, Y interval.
  if (columns)
    xml += std::string("            <Property name=\"IDLAUNCHERWG_COLUMN\" value=\"") + columns + "\"/>\n";
  xml += std::string("            <Property name=\"IDLAUNCHERWG_START_POINT\" value=\"") + start + "\"/>\n";
  if (rows) xml += std::string("            <Property name=\"IDLAUNCHERWG_ROW\" value=\"") + rows + "\"/>\n";
  xml += std::string("            <Property name=\"IDLAUNCHERWG_Y_INTERVAL\" value=\"") + interval + "\"/>\n";
  xml += "        </LauncherWidget>\n    </WidgetProperty>\n</CorvaneHome>\n";
  return xml;
}

constexpr int kColumnIds[] = {IDC_LAUNCHER_COLUMNS_3, IDC_LAUNCHER_COLUMNS_4, IDC_LAUNCHER_COLUMNS_5};
constexpr int kRowIds[] = {IDC_LAUNCHER_ROWS_3, IDC_LAUNCHER_ROWS_6, IDC_LAUNCHER_ROWS_9};

TEST(LauncherPage, ShowsTheGridOfTheLiveFile) {
  struct Case {
    const char* columns;
    const char* rows;
    int checkedColumn;  // 0: none checked and the group disabled
    int checkedRow;
  };
  // Columns map only from exactly 3, 4 or 5, so 6 checks nothing. Rows round up to 6 or 9: 5 gives
  // 6, and 7 and 12 give 9. A negative row count checks nothing, and a missing row property shows
  // as 3.
  const Case cases[] = {
      {"4", "3", IDC_LAUNCHER_COLUMNS_4, IDC_LAUNCHER_ROWS_3},
      {"5", "5", IDC_LAUNCHER_COLUMNS_5, IDC_LAUNCHER_ROWS_6},
      {"3", "7", IDC_LAUNCHER_COLUMNS_3, IDC_LAUNCHER_ROWS_9},
      {"3", "12", IDC_LAUNCHER_COLUMNS_3, IDC_LAUNCHER_ROWS_9},
      {"6", "9", 0, IDC_LAUNCHER_ROWS_9},
      {"4", "-3", IDC_LAUNCHER_COLUMNS_4, 0},
      {nullptr, nullptr, 0, IDC_LAUNCHER_ROWS_3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.columns ? c.columns : "none") + " x " + (c.rows ? c.rows : "none"));
    TestDevice device;
    device.WriteFile(kLiveSettings, LauncherXml(c.columns, c.rows));
    PageSheet<CLauncherPage> sheet;
    for (const auto& [ids, checked] :
         {std::pair{kColumnIds, c.checkedColumn}, std::pair{kRowIds, c.checkedRow}}) {
      for (int i = 0; i < 3; ++i) {
        const QRadioButton* button = sheet.Control<QRadioButton>(ids[i]);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isChecked(), ids[i] == checked) << ids[i];
        // A group's buttons are enabled exactly when one of them is expected to be checked, so an
        // unmapped count disables that whole group while the other group still works.
        EXPECT_EQ(button->isEnabled(), checked != 0) << ids[i];
      }
    }
  }
}

TEST(LauncherPage, ApplyWritesTheChosenGridAndOkCommitsIt) {
  TestDevice device;
  device.WriteFile(kLiveSettings, LauncherXml("4", "3"));
  PageSheet<CLauncherPage> sheet;
  sheet.Control<QRadioButton>(IDC_LAUNCHER_COLUMNS_5)->click();
  sheet.Control<QRadioButton>(IDC_LAUNCHER_ROWS_6)->click();
  EXPECT_FALSE(sheet.Control<QRadioButton>(IDC_LAUNCHER_COLUMNS_4)->isChecked());

  sheet.Apply();
  // Besides the new 5 x 6 grid, the page is expected to reset the start point from "20, 2" to "0,
  // 0" and the Y interval from 2 to 0.
  const std::string written = LauncherXml("5", "6", "0, 0", "0");
  EXPECT_EQ(device.ReadFile(kWorkingSettings), written);
  // Apply alone leaves the live file as it was; only OK commits the working copy.
  EXPECT_EQ(device.ReadFile(kLiveSettings), LauncherXml("4", "3"));
  EXPECT_EQ(sheet.page().StoredColumns(), 5);
  EXPECT_EQ(sheet.page().StoredRows(), 6);
  EXPECT_TRUE(device.Services().messages.empty());

  sheet.FinishWithOk();
  EXPECT_EQ(device.ReadFile(kLiveSettings), written);
  EXPECT_FALSE(device.Exists(kWorkingSettings));
}

TEST(LauncherPage, OkWithoutAChangeStartsNoTransaction) {
  TestDevice device;
  device.WriteFile(kLiveSettings, LauncherXml("3", "9"));
  PageSheet<CLauncherPage> sheet;
  // A choice made and taken back is no change.
  sheet.Control<QRadioButton>(IDC_LAUNCHER_ROWS_3)->click();
  sheet.Control<QRadioButton>(IDC_LAUNCHER_ROWS_9)->click();
  sheet.Apply();
  sheet.FinishWithOk();
  // Back on rows 9, as in the file, so there is no broadcast, no working copy and no open edit.
  EXPECT_EQ(device.Services().broadcasts, 0);
  EXPECT_FALSE(device.Exists(kWorkingSettings));
  EXPECT_EQ(device.ReadFile(kLiveSettings), LauncherXml("3", "9"));
  EXPECT_FALSE(IsEditOpen());
}

TEST(LauncherPage, AGridWithoutColumnsIsRefusedOnceAndWritesNothing) {
  TestDevice device;
  device.WriteFile(kLiveSettings, LauncherXml(nullptr, nullptr));
  PageSheet<CLauncherPage> sheet;
  sheet.Apply();
  // The refusal takes the counts as stored, so the sheet's own OK stays quiet.
  sheet.FinishWithOk();
  // Only Apply's refusal shows the message; the OK after it adds none.
  ASSERT_EQ(device.Services().messages.size(), 1u);
  EXPECT_EQ(device.Services().messages[0], kLauncherColumnsMessage);
  // With neither property in the file, the page stores -1 columns and 3 rows, matching the table
  // above, where no column is checked and rows shows 3.
  EXPECT_EQ(sheet.page().StoredColumns(), -1);
  EXPECT_EQ(sheet.page().StoredRows(), 3);
  EXPECT_EQ(device.ReadFile(kLiveSettings), LauncherXml(nullptr, nullptr));
}

}  // namespace
