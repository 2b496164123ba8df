/*
 * Drives the tabs settings page inside a PageSheet against a TestDevice whose live settings file
 * lists four enabled tabs. The tests work the page's list control and its two move buttons as a
 * user would. Unchecking a row or moving it changes only the page's list until the sheet finishes
 * with OK. Only then does the live file get the new order and the enable flags. Edits that are
 * taken back, moves past either end, and a file without a Tabs element leave the file as it was
 * and broadcast nothing.
 */
#include "ui/tabs_page.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "page_sheet_run.h"
#include "support/test_device.h"

namespace {

using namespace page_run;

const char* const kFourTabsXml = R"(<?xml version="1.0" encoding="utf-8"?>
<CorvaneHome>
    <Tabs>
        <T1 enable="1"/>
        <T2 enable="1"/>
        <T3 enable="1" icon="hh_t3.png"/>
        <T4 enable="1"/>
    </Tabs>
</CorvaneHome>
)";

class TabsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file has to be written before the sheet is built, because the list is already filled
    // when a test's first line reads it.
    device_.WriteFile(kLiveSettings, kFourTabsXml);
    sheet_ = std::make_unique<PageSheet<CTabsPage>>();
  }

  // The helpers look the controls up by id on every call instead of keeping pointers, so each call
  // sees the sheet's current widgets.
  QTreeWidget* List() { return sheet_->Control<QTreeWidget>(IDC_TABS_LIST); }
  QPushButton* MoveUp() { return sheet_->Control<QPushButton>(IDC_TABS_MOVE_UP); }
  QPushButton* MoveDown() { return sheet_->Control<QPushButton>(IDC_TABS_MOVE_DOWN); }
  QTreeWidgetItem* Row(int row) { return List()->topLevelItem(row); }
  // setCurrentItem both makes the row current and selects it, which is the state SelectedRow reads
  // back.
  void Select(int row) { List()->setCurrentItem(Row(row)); }
  // What a tap on the row's check box does to the list control.
  void SetChecked(int row, bool checked) {
    Row(row)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  }

  // Names and check boxes as the list shows them, "T2-" for an unchecked tab.
  std::vector<std::string> Shown() {
    std::vector<std::string> shown;
    for (int i = 0; i < List()->topLevelItemCount(); ++i) {
      // A row shows as its name, with "-" added when its check box is cleared. For example, an
      // unchecked T2 shows as "T2-".
      shown.push_back(Row(i)->text(0).toStdString() + (Row(i)->checkState(0) == Qt::Checked ? "" : "-"));
    }
    return shown;
  }
  int SelectedRow() {
    const auto selected = List()->selectedItems();
    // This gives -1 when no row is selected or more than one is, which matches the -1 "none" used
    // by the move cases below.
    return selected.size() == 1 ? List()->indexOfTopLevelItem(selected[0]) : -1;
  }

  TestDevice device_;
  std::unique_ptr<PageSheet<CTabsPage>> sheet_;
};

TEST_F(TabsPageTest, HiddenAndMovedTabsReachTheLiveFile) {
  EXPECT_EQ(Shown(), (std::vector<std::string>{"T1", "T2", "T3", "T4"}));
  EXPECT_TRUE(List()->isHeaderHidden());
  EXPECT_EQ(List()->headerItem()->text(0), "Item Name");

  // Unchecking the row that is already selected leaves the selection where it was.
  Select(1);
  SetChecked(1, false);
  EXPECT_EQ(SelectedRow(), 1);
  // T4 starts at row 3. The first press moves it to row 2 and the second to row 1, and the
  // selection follows it each time.
  Select(3);
  MoveUp()->click();
  EXPECT_EQ(SelectedRow(), 2);
  MoveUp()->click();
  // The moved tab stays selected, with both buttons usable in the middle.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"T1", "T4", "T2-", "T3"}));
  EXPECT_EQ(SelectedRow(), 1);
  EXPECT_TRUE(MoveUp()->isEnabled());
  EXPECT_TRUE(MoveDown()->isEnabled());
  // Moving and unchecking have not touched the live file yet.
  EXPECT_EQ(device_.ReadFile(kLiveSettings), kFourTabsXml);

  // OK writes the rows in the shown order, with enable="0" for the unchecked T2. T3 keeps its icon
  // attribute through the rewrite.
  sheet_->FinishWithOk();
  EXPECT_EQ(device_.ReadFile(kLiveSettings), R"(<?xml version="1.0" encoding="utf-8"?>
<CorvaneHome>
    <Tabs>
        <T1 enable="1"/>
        <T4 enable="1"/>
        <T2 enable="0"/>
        <T3 enable="1" icon="hh_t3.png"/>
    </Tabs>
</CorvaneHome>
)");
  // No working copy is left behind once the live file is written.
  EXPECT_FALSE(device_.Exists(kWorkingSettings));
}

TEST_F(TabsPageTest, TappingACheckBoxSelectsItsRowAndKeepsTheOrder) {
  Select(0);
  // Row 0 is selected, yet the tap on row 2's check box moves the selection to row 2. The row
  // order stays the same.
  SetChecked(2, false);
  EXPECT_EQ(SelectedRow(), 2);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"T1", "T2", "T3-", "T4"}));
  // The page's own list already records T3 as disabled, before anything is written.
  EXPECT_EQ(sheet_->page().CurrentTabs()[2], (TabRecord{L"T3", 0}));
  // The buttons follow the newly selected row.
  Select(0);
  // Row 3 is the last row, so after the tap selects it only the up button is enabled.
  SetChecked(3, false);
  EXPECT_TRUE(MoveUp()->isEnabled());
  EXPECT_FALSE(MoveDown()->isEnabled());
}

TEST_F(TabsPageTest, MovesPastTheEndsDoNothing) {
  struct Case {
    int selected;  // -1: none
    bool upEnabled;
    bool downEnabled;
    bool pressUp;
    bool pressDown;
  };
  // The first row allows only down, the last row only up, and with no selection both buttons stay
  // enabled. Each case presses the buttons that would move a row past an end, or both buttons when
  // nothing is selected.
  const Case cases[] = {
      {0, false, true, true, false}, {3, true, false, false, true}, {-1, true, true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    if (c.selected >= 0) {
      Select(c.selected);
    } else {
      List()->clearSelection();
    }
    EXPECT_EQ(MoveUp()->isEnabled(), c.upEnabled);
    EXPECT_EQ(MoveDown()->isEnabled(), c.downEnabled);
    // Straight to the handlers: they must refuse even where the button would.
    if (c.pressUp) emit MoveUp()->clicked();
    if (c.pressDown) emit MoveDown()->clicked();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"T1", "T2", "T3", "T4"}));
    EXPECT_EQ(SelectedRow(), c.selected);
  }
}

TEST_F(TabsPageTest, ChangesTakenBackWriteNothing) {
  Select(0);
  // Every change here is taken back: down then up, and unchecked then checked again. The current
  // list therefore equals the loaded one.
  MoveDown()->click();
  MoveUp()->click();
  SetChecked(2, false);
  SetChecked(2, true);
  EXPECT_EQ(sheet_->page().CurrentTabs(), sheet_->page().LoadedTabs());
  // Because nothing differs, neither Apply nor OK broadcasts, creates a working copy or leaves an
  // edit open.
  sheet_->Apply();
  sheet_->FinishWithOk();
  EXPECT_EQ(device_.Services().broadcasts, 0);
  EXPECT_FALSE(device_.Exists(kWorkingSettings));
  EXPECT_FALSE(IsEditOpen());
  EXPECT_EQ(device_.ReadFile(kLiveSettings), kFourTabsXml);
}

TEST(TabsPage, AFileWithoutTabsGivesAnEmptyListThatWritesNothing) {
  TestDevice device;
  // The root element has no Tabs child, so the page has no rows to show.
  device.WriteFile(kLiveSettings, "<CorvaneHome/>\n");
  PageSheet<CTabsPage> sheet;
  EXPECT_EQ(sheet.Control<QTreeWidget>(IDC_TABS_LIST)->topLevelItemCount(), 0);
  EXPECT_FALSE(sheet.Control<QPushButton>(IDC_TABS_MOVE_DOWN)->isEnabled());
  // A press of the up button on an empty list changes nothing and does not fail.
  sheet.Control<QPushButton>(IDC_TABS_MOVE_UP)->click();
  sheet.FinishWithOk();
  EXPECT_EQ(device.Services().broadcasts, 0);
  EXPECT_FALSE(device.Exists(kWorkingSettings));
}

}  // namespace
