/*
 * Keeps two copies of the home screen's tab list: loaded_ as last read or written, and current_ as
 * edited. OnInitDialog reads both, FillList rebuilds the widget from current_ after every move,
 * and check-box toggles go straight into current_. OnOK writes current_ only when it differs from
 * loaded_. The updating_ flag is set around every change the page makes to the widget, so the
 * handlers do not take those changes for the user's.
 */
#include "ui/tabs_page.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <utility>

#include "app/edit_transaction.h"
#include "features/home_screen_settings.h"
#include "platform/services.h"
#include "ui/resources.h"

CTabsPage::CTabsPage() : CScrollingPage(IDD_TABS, IDS_TABS, IDS_TABS_TITLE, false) {}

void CTabsPage::OnInitDialog() {
  CScrollingPage::OnInitDialog();
  list_ = GetControlAs<QTreeWidget>(IDC_TABS_LIST);
  moveUp_ = GetControlAs<QPushButton>(IDC_TABS_MOVE_UP);
  moveDown_ = GetControlAs<QPushButton>(IDC_TABS_MOVE_DOWN);
  if (list_) {
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &CTabsPage::OnListTapped);
    connect(list_, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int) { OnItemChanged(item); });
  }
  if (moveUp_) connect(moveUp_, &QPushButton::clicked, this, &CTabsPage::OnMoveUp);
  if (moveDown_) connect(moveDown_, &QPushButton::clicked, this, &CTabsPage::OnMoveDown);

  loaded_.clear();
  ReadTabList(loaded_);
  current_ = loaded_;
  FillList();
}

void CTabsPage::FillList() {
  if (!list_) return;
  // Clearing and refilling fire itemChanged and itemSelectionChanged, and updating_ makes both
  // handlers ignore them.
  updating_ = true;
  // Read before clear() drops the selection, so that it can be restored on the new rows; a row
  // beyond the new count is not selected again.
  const int remembered = FirstSelectedRow();
  list_->clear();
  // The header is rebuilt only when it is not already the single "Item Name" column, so repeated
  // refills leave it as it is.
  if (list_->columnCount() != 1 || list_->headerItem()->text(0) != QLatin1String("Item Name")) {
    list_->setColumnCount(1);
    list_->setHeaderLabels({QStringLiteral("Item Name")});
    list_->headerItem()->setTextAlignment(0, Qt::AlignLeft);
  }
  list_->header()->setStretchLastSection(true);
  list_->setHeaderHidden(true);
  for (const TabRecord& tab : current_) {
    auto* item = new QTreeWidgetItem(list_, {QString::fromStdWString(tab.name)});
    // Checkable but not editable: the name comes from the stored record, and only the enabled flag
    // can change here.
    item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    item->setCheckState(0, tab.enabled != 0 ? Qt::Checked : Qt::Unchecked);
  }
  if (remembered >= 0 && remembered < list_->topLevelItemCount()) SelectRow(remembered);
  UpdateButtons();
  list_->setFocus();
  updating_ = false;
}

int CTabsPage::FirstSelectedRow() const {
  if (!list_) return -1;
  int first = -1;
  for (QTreeWidgetItem* item : list_->selectedItems()) {
    const int row = list_->indexOfTopLevelItem(item);
    if (row >= 0 && (first < 0 || row < first)) first = row;
  }
  return first;
}

void CTabsPage::SelectRow(int row) {
  QTreeWidgetItem* item = list_->topLevelItem(row);
  if (!item) return;
  list_->setCurrentItem(item);
  item->setSelected(true);
}

void CTabsPage::UpdateButtons() {
  const int row = FirstSelectedRow();
  const int count = list_ ? list_->topLevelItemCount() : 0;
  if (moveUp_) moveUp_->setEnabled(row != 0);
  // Example with 4 rows: row 0 disables Up and row 3 disables Down. With no selection, Up stays
  // enabled (-1 != 0) and Down is enabled for a non-empty list; MoveSelected then does nothing.
  if (moveDown_) moveDown_->setEnabled(row < 0 ? count > 0 : row != count - 1);
}

void CTabsPage::OnListTapped() {
  if (updating_) return;
  UpdateButtons();
}

void CTabsPage::OnItemChanged(QTreeWidgetItem* item) {
  if (updating_ || !item) return;
  const int row = list_->indexOfTopLevelItem(item);
  // itemChanged also fires for changes other than the check box, so current_ changes only when the
  // check state really differs from the record.
  if (row < 0 || row >= static_cast<int>(current_.size())) return;
  const int enabled = item->checkState(0) == Qt::Checked ? 1 : 0;
  TabRecord& record = current_[static_cast<std::size_t>(row)];
  if (record.enabled == enabled) return;
  record.enabled = enabled;
  // Selects the toggled row under updating_ so OnListTapped stays quiet, and UpdateButtons then
  // runs once.
  updating_ = true;
  SelectRow(row);
  updating_ = false;
  UpdateButtons();
}

void CTabsPage::OnMoveUp() { MoveSelected(-1); }

void CTabsPage::OnMoveDown() { MoveSelected(1); }

void CTabsPage::MoveSelected(int step) {
  const int row = FirstSelectedRow();
  const int target = row + step;
  // Example: row 0 with step -1 gives target -1, and nothing moves; row 2 with step -1 swaps
  // entries 2 and 1.
  if (row < 0 || target < 0 || target >= static_cast<int>(current_.size())) return;
  std::swap(current_[static_cast<std::size_t>(row)], current_[static_cast<std::size_t>(target)]);
  // The selection follows the moved tab through the refill.
  updating_ = true;
  // Marks the old row at target, which FillList remembers and selects again among the refilled
  // rows, where the moved tab now sits.
  SelectRow(target);
  updating_ = false;
  FillList();
}

void CTabsPage::OverlayPendingEdits(HomeScreenSettings* settings) const {
  if (!list_) return;
  // Built from the widget's rows, names and check states rather than from current_, so the overlay
  // matches what the list displays.
  settings->tabs.clear();
  for (int row = 0; row < list_->topLevelItemCount(); ++row) {
    const QTreeWidgetItem* item = list_->topLevelItem(row);
    settings->tabs.push_back(
        TabRecord{item->text(0).toStdWString(), item->checkState(0) == Qt::Checked ? 1 : 0});
  }
}

Result CTabsPage::OnOK() {
  // No write happens when nothing changed since the load or the last successful write.
  if (current_ == loaded_) return Result::Ok();
  // What was written is what a later change is compared with: checking a box
  // again after an Apply is a change of its own.
  Result written = WriteTabList(current_);
  // loaded_ moves on only when the write succeeded, so after a failed write the next OK still sees
  // a change and writes again.
  if (written) loaded_ = current_;
  return written;
}
