/*
 * Reads the launcher grid's column and row counts once at construction and shows them as two radio
 * groups. Columns map exactly onto the three buttons. Rows round up to the nearest offered count.
 * A value the page cannot show leaves its group disabled with nothing checked. On OK the checked
 * counts are compared with the stored ones and, when either differs, both are stored and written.
 */
#include "ui/launcher_page.h"

#include <QButtonGroup>
#include <QRadioButton>

#include "app/edit_transaction.h"
#include "editors/launcher_grid.h"
#include "platform/services.h"
#include "ui/resources.h"

namespace {

// Counts in button order: CheckedCount returns the entry at the index of the checked button.
constexpr std::array<int, 3> kColumnCounts = {3, 4, 5};
constexpr std::array<int, 3> kRowCounts = {3, 6, 9};

void ClearGroup(const std::array<QRadioButton*, 3>& buttons) {
  for (QRadioButton* button : buttons) {
    if (!button) continue;
    // An exclusive group keeps its checked button otherwise.
    QButtonGroup* group = button->group();
    const bool exclusive = group && group->exclusive();
    if (exclusive) group->setExclusive(false);
    button->setChecked(false);
    if (exclusive) group->setExclusive(true);
  }
}

void CheckButton(QRadioButton* button) {
  if (button) button->setChecked(true);
}

void EnableGroup(const std::array<QRadioButton*, 3>& buttons, bool enabled) {
  for (QRadioButton* button : buttons) {
    if (button) button->setEnabled(enabled);
  }
}

// The count of the checked button, or -1 when none is checked.
int CheckedCount(const std::array<QRadioButton*, 3>& buttons, const std::array<int, 3>& counts) {
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i] && buttons[i]->isChecked()) return counts[i];
  }
  return -1;
}

}  // namespace

CLauncherPage::CLauncherPage() : CScrollingPage(IDD_LAUNCHER, IDS_LAUNCHER, IDS_LAUNCHER_TITLE, false) {
  ReadLauncherGrid(columns_, rows_);
}

void CLauncherPage::OnInitDialog() {
  CScrollingPage::OnInitDialog();
  columnButtons_ = {GetControlAs<QRadioButton>(IDC_LAUNCHER_COLUMNS_3),
                    GetControlAs<QRadioButton>(IDC_LAUNCHER_COLUMNS_4),
                    GetControlAs<QRadioButton>(IDC_LAUNCHER_COLUMNS_5)};
  rowButtons_ = {GetControlAs<QRadioButton>(IDC_LAUNCHER_ROWS_3),
                 GetControlAs<QRadioButton>(IDC_LAUNCHER_ROWS_6),
                 GetControlAs<QRadioButton>(IDC_LAUNCHER_ROWS_9)};

  // Cleared first, so a group whose stored count is refused ends with no button checked.
  ClearGroup(columnButtons_);
  if (columns_ >= 3 && columns_ <= 5) {
    // Columns 4 gives index 1, the second button.
    CheckButton(columnButtons_[static_cast<std::size_t>(columns_ - 3)]);
  } else {
    // A grid this page cannot offer is shown locked rather than guessed.
    EnableGroup(columnButtons_, false);
  }

  ClearGroup(rowButtons_);
  // A negative row count has no button and locks the group.
  if (rows_ < 0) {
    EnableGroup(rowButtons_, false);
  } else if (rows_ <= 3) {
    CheckButton(rowButtons_[0]);
  } else if (rows_ <= 6) {
    CheckButton(rowButtons_[1]);
  } else {
    CheckButton(rowButtons_[2]);
  }
}

Result CLauncherPage::OnOK() {
  if (!IsInitialised()) return Result::Ok();
  const int columns = CheckedCount(columnButtons_, kColumnCounts);
  const int rows = CheckedCount(rowButtons_, kRowCounts);
  // Unchanged counts leave the file untouched.
  if (columns == columns_ && rows == rows_) return Result::Ok();
  // A grid the file cannot take is refused once: the counts count as
  // stored either way.
  columns_ = columns;
  rows_ = rows;
  return WriteLauncherGrid(columns, rows);
}
