#pragma once
// The Tabs page: the home screen's tabs with a check box each, and two
// buttons that move the selected tab up or down.

#include <vector>

#include "editors/tab_list.h"
#include "ui/scrolling_page.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

constexpr int IDC_TABS_MOVE_UP = 1001;
constexpr int IDC_TABS_MOVE_DOWN = 1002;
constexpr int IDC_TABS_LIST = 1003;

class CTabsPage : public CScrollingPage {
  Q_OBJECT
 public:
  CTabsPage();

  const std::vector<TabRecord>& CurrentTabs() const { return current_; }
  const std::vector<TabRecord>& LoadedTabs() const { return loaded_; }

  Result OnOK() override;
  ApplyTarget ApplyWrites() const override { return ApplyTarget::kWorkingCopy; }
  void OverlayPendingEdits(HomeScreenSettings* settings) const override;

 protected:
  void OnInitDialog() override;

 private:
  void FillList();
  // The first selected row, or -1.
  int FirstSelectedRow() const;
  void SelectRow(int row);
  void UpdateButtons();
  void OnListTapped();
  void OnItemChanged(QTreeWidgetItem* item);
  void OnMoveUp();
  void OnMoveDown();
  void MoveSelected(int step);

  // Set while the page itself changes the list, whose notifications are then
  // not the user's.
  bool updating_ = false;
  std::vector<TabRecord> current_;
  std::vector<TabRecord> loaded_;
  QTreeWidget* list_ = nullptr;
  QPushButton* moveUp_ = nullptr;
  QPushButton* moveDown_ = nullptr;
};
