#include "ui/restore_page.h"

#include <QDateTime>
#include <QListWidget>
#include <QPushButton>
#include <string>
#include <vector>

#include "app/edit_transaction.h"
#include "app/snapshots.h"
#include "features/backup_restore.h"
#include "features/home_screen_settings.h"
#include "features/user_actions.h"
#include "platform/services.h"
#include "preview/home_screen_preview.h"
#include "ui/resources.h"
#include "ui/sheet_results.h"

CRestorePage::CRestorePage() : CScrollingPage(IDD_RESTORE, IDS_RESTORE, IDS_RESTORE_TITLE, false) {}

void CRestorePage::OnInitDialog() {
  CScrollingPage::OnInitDialog();
  const struct {
    int id;
    void (CRestorePage::*handler)();
  } buttons[] = {
      {IDC_BACKUP_SETTINGS, &CRestorePage::OnBackupSettings},
      {IDC_RESTORE_SETTINGS, &CRestorePage::OnRestoreSettings},
      {IDC_BACKUP_THEME, &CRestorePage::OnBackupTheme},
      {IDC_RESTORE_THEME, &CRestorePage::OnRestoreTheme},
      {IDC_UNDO_CHANGES, &CRestorePage::OnUndoChanges},
      {IDC_UNDO_TO_SELECTED, &CRestorePage::OnUndoToSelected},
  };
  for (const auto& button : buttons) {
    if (auto* control = GetControlAs<QPushButton>(button.id)) {
      connect(control, &QPushButton::clicked, this, button.handler);
    }
  }
  auto* list = GetControlAs<QListWidget>(IDC_UNDO_HISTORY);
  auto* undoTo = GetControlAs<QPushButton>(IDC_UNDO_TO_SELECTED);
  if (list && undoTo)
    connect(list, &QListWidget::currentRowChanged, undoTo,
            [undoTo](int row) { undoTo->setEnabled(row >= 0); });
  FillHistory();
}

namespace {

// The drawing beside each step: a quarter of the screen's size.
constexpr int kHistoryIconWidth = kHomeScreenWidth / 4;
constexpr int kHistoryIconHeight = kHomeScreenHeight / 4;
// The snapshot's number, kept on its item.
constexpr int kSnapshotNumberRole = Qt::UserRole + 1;

}  // namespace

void CRestorePage::FillHistory() {
  auto* list = GetControlAs<QListWidget>(IDC_UNDO_HISTORY);
  auto* undoTo = GetControlAs<QPushButton>(IDC_UNDO_TO_SELECTED);
  if (!list) return;
  list->clear();
  list->setIconSize(QSize(kHistoryIconWidth, kHistoryIconHeight));
  for (const SnapshotInfo& snapshot : ListSnapshotHistory()) {
    const QString when = snapshot.taken > 0 ? QDateTime::fromSecsSinceEpoch(snapshot.taken)
                                                  .toLocalTime()
                                                  .toString(QStringLiteral("yyyy-MM-dd hh:mm"))
                                            : tr("unknown time");
    auto* item =
        new QListWidgetItem(tr("%1. %2\n%3, files: %4")
                                .arg(snapshot.number)
                                .arg(when, QString::fromStdWString(DescribeSnapshotCause(snapshot.cause)),
                                     QString::number(snapshot.files)),
                            list);
    item->setData(kSnapshotNumberRole, static_cast<qulonglong>(snapshot.number));
    HomeScreenSource source;
    // A step whose files cannot be read is listed without a drawing.
    if (ReadSnapshotHomeScreen(snapshot.number, &source)) {
      const HomeScreenPreview drawn = RenderHomeScreen(source, 1);
      if (!drawn.image.isNull())
        item->setIcon(QPixmap::fromImage(drawn.image.scaled(
            kHistoryIconWidth, kHistoryIconHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    }
  }
  if (undoTo) undoTo->setEnabled(false);
}

void CRestorePage::OnBackupSettings() { ReportResult(BackupSettingsAsking()); }

// Only a restore or undo that ran ends the run; one refused or failed leaves
// the window with every edit of the other pages in place.
void CRestorePage::EndRunIfDone(const Result& result) {
  if (ReportResult(result)) EndDialog(kSheetResultCancel);
}

void CRestorePage::OnRestoreSettings() { EndRunIfDone(RestoreSettingsAsking()); }

void CRestorePage::OnBackupTheme() { ReportResult(BackupThemeAsking()); }

void CRestorePage::OnRestoreTheme() {
  std::vector<std::wstring> skipped;
  const Result restored = RestoreThemeAsking(&skipped);
  if (!ReportResult(restored)) return;
  if (!skipped.empty()) {
    std::wstring text = L"These entries of the theme were left out because an apply does not write them:";
    for (const std::wstring& entry : skipped) text += L"\n" + entry;
    GetServices().ShowMessage(text);
  }
  EndDialog(kSheetResultCancel);
}

void CRestorePage::OnUndoToSelected() {
  auto* list = GetControlAs<QListWidget>(IDC_UNDO_HISTORY);
  if (!list || !list->currentItem()) return;
  const auto number =
      static_cast<std::uint32_t>(list->currentItem()->data(kSnapshotNumberRole).toULongLong());
  const std::vector<SnapshotInfo> history = ListSnapshotHistory();
  std::size_t steps = 0;
  while (steps < history.size() && history[steps].number != number) ++steps;
  if (steps == history.size()) {
    ReportResult(Result::Failed(L"there is no snapshot " + std::to_wstring(number) + L" any more"));
    FillHistory();
    return;
  }
  if (!GetServices().AskYesNo(kUndoCaption, UndoToQuestion(history[steps], steps + 1))) return;
  EndRunIfDone(UndoToSnapshot(number));
  FillHistory();
}

void CRestorePage::OnUndoChanges() {
  // Told before the question, which would promise an undo there is not.
  if (ListSnapshotHistory().empty()) {
    ReportResult(Result::Failed(kNothingToUndoMessage));
    return;
  }
  if (!GetServices().AskYesNo(kUndoCaption, kUndoQuestion)) return;
  EndRunIfDone(UndoLastSnapshot());
  FillHistory();
}
