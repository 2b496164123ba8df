/*
 * Runs the restore page: backup and restore buttons, an undo of changes, and a history list whose
 * rows each carry a step's number and undone flag. The newest steps listed get a drawing of the
 * home screen before and after the step. The buttons under the list are enabled only for a
 * selected row in the matching state. A restore, theme restore or history move that succeeds ends
 * the sheet with the cancel result. One that is refused or fails refreshes the list or leaves the
 * window as it was.
 */
#include "ui/restore_page.h"

#include <QDateTime>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <string>
#include <vector>

#include "app/edit_session.h"
#include "app/edit_transaction.h"
#include "app/history.h"
#include "features/backup_restore.h"
#include "features/home_screen_settings.h"
#include "features/user_actions.h"
#include "platform/services.h"
#include "preview/home_screen_preview.h"
#include "ui/resources.h"
#include "ui/sheet_results.h"

// The page is built from the IDD_RESTORE template with its tab and title strings.
CRestorePage::CRestorePage() : CScrollingPage(IDD_RESTORE, IDS_RESTORE, IDS_RESTORE_TITLE, false) {}

// The base runs first so that the page's controls can be looked up by id below.
void CRestorePage::OnInitDialog() {
  CScrollingPage::OnInitDialog();
  // Pairs each button id with its member handler, so one loop makes every connection.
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
      {IDC_REDO_TO_SELECTED, &CRestorePage::OnRedoToSelected},
  };
  // A control missing from the page gives null and is left without a handler rather than failing.
  for (const auto& button : buttons) {
    if (auto* control = GetControlAs<QPushButton>(button.id)) {
      connect(control, &QPushButton::clicked, this, button.handler);
    }
  }
  auto* list = GetControlAs<QListWidget>(IDC_UNDO_HISTORY);
  auto* undoTo = GetControlAs<QPushButton>(IDC_UNDO_TO_SELECTED);
  auto* redoTo = GetControlAs<QPushButton>(IDC_REDO_TO_SELECTED);
  // Undo To goes with a step in effect, Redo To with an undone one.
  if (list && undoTo && redoTo)
    connect(list, &QListWidget::currentRowChanged, this, [this, undoTo, redoTo](int row) {
      // The row >= 0 check short-circuits, so SelectedStep runs only for a real row. The history
      // error row carries no number, so it gives 0 and leaves both buttons disabled. For example,
      // choosing an undone step enables Redo To and disables Undo To.
      bool undone = false;
      const bool chosen = row >= 0 && SelectedStep(&undone) != 0;
      undoTo->setEnabled(chosen && !undone);
      redoTo->setEnabled(chosen && undone);
    });
  // The first fill also sets both list buttons disabled until a row is chosen.
  FillHistory();
}

namespace {

// The drawings beside each step: the home screen before and after it, each a
// quarter of the screen's size.
constexpr int kHistoryIconWidth = kHomeScreenWidth / 4;
// Both sizes use integer division of the home screen size.
constexpr int kHistoryIconHeight = kHomeScreenHeight / 4;
// Pixels under each drawing for its "before" or "after" label.
constexpr int kHistoryLabelHeight = 12;
// Steps drawn; older ones are listed without drawings.
constexpr int kDrawnSteps = 12;
// The step's number and whether it is undone, kept on its item.
constexpr int kStepNumberRole = Qt::UserRole + 1;
// The roles sit above Qt::UserRole, clear of Qt's own roles, and are read back by SelectedStep.
constexpr int kStepUndoneRole = Qt::UserRole + 2;

// Gives a null image when the step's home screen cannot be read or does not render. Otherwise the
// image is scaled to exactly the icon size, ignoring its aspect ratio.
QImage Drawn(std::uint32_t number, bool after) {
  HomeScreenSource source;
  if (!ReadStepHomeScreen(number, after, &source)) return {};
  const HomeScreenPreview drawn = RenderHomeScreen(source, 1);
  if (drawn.image.isNull()) return {};
  return drawn.image.scaled(kHistoryIconWidth, kHistoryIconHeight, Qt::IgnoreAspectRatio,
                            Qt::SmoothTransformation);
}

// Before and after side by side, each labelled; null when neither draws.
QPixmap BeforeAndAfter(std::uint32_t number) {
  const QImage before = Drawn(number, false);
  const QImage after = Drawn(number, true);
  if (before.isNull() && after.isNull()) return {};
  // Two drawings with a 4-pixel gap between them, and a label row under both.
  QPixmap both(kHistoryIconWidth * 2 + 4, kHistoryIconHeight + kHistoryLabelHeight);
  // A white fill leaves a blank side where one drawing is missing.
  both.fill(Qt::white);
  QPainter painter(&both);
  const struct {
    const QImage* image;
    QString label;
    int x;
  } sides[] = {{&before, CRestorePage::tr("before"), 0},
               {&after, CRestorePage::tr("after"), kHistoryIconWidth + 4}};
  // The label is drawn even when its image is null, so a step with only an after drawing still
  // shows both labels.
  for (const auto& side : sides) {
    if (!side.image->isNull()) painter.drawImage(side.x, 0, *side.image);
    painter.drawText(QRect(side.x, kHistoryIconHeight, kHistoryIconWidth, kHistoryLabelHeight),
                     Qt::AlignCenter, side.label);
  }
  return both;
}

}  // namespace

void CRestorePage::FillHistory() {
  auto* list = GetControlAs<QListWidget>(IDC_UNDO_HISTORY);
  auto* undoTo = GetControlAs<QPushButton>(IDC_UNDO_TO_SELECTED);
  auto* redoTo = GetControlAs<QPushButton>(IDC_REDO_TO_SELECTED);
  if (!list) return;
  list->clear();
  // The icon size matches the composite pixmap, so the drawings are shown without being scaled
  // down.
  list->setIconSize(QSize(kHistoryIconWidth * 2 + 4, kHistoryIconHeight + kHistoryLabelHeight));
  const ResultOr<std::vector<Step>> history = ReadHistory();
  // A failed read lists its message as the only row. That row has no step roles, so selecting it
  // enables no button.
  if (!history) {
    new QListWidgetItem(QString::fromStdWString(history.message()), list);
  } else {
    int drawn = 0;
    // Walks from the last history entry to the first, so the last entry is listed at the top.
    for (auto it = history->rbegin(); it != history->rend(); ++it) {
      const Step& step = *it;
      // A time of 0 or less shows "unknown time"; otherwise the local time is shown to the minute.
      const QString when = step.time > 0 ? QDateTime::fromSecsSinceEpoch(step.time).toLocalTime().toString(
                                               QStringLiteral("yyyy-MM-dd hh:mm"))
                                         : tr("unknown time");
      QString touched;
      // The parts are joined with ", ", and no separator comes before the first.
      for (const std::wstring& part : StepTouched(step))
        touched += (touched.isEmpty() ? QString() : QStringLiteral(", ")) + QString::fromStdWString(part);
      // The multi-argument arg fills %2 to %5 in order after %1 holds the number, giving "number.
      // time" with " (undone)" when it applies, then the change made and the parts touched, each
      // on its own line.
      auto* item = new QListWidgetItem(tr("%1. %2%3\n%4\n%5")
                                           .arg(step.number)
                                           .arg(when, step.undone ? tr(" (undone)") : QString(),
                                                QString::fromStdWString(step.made), touched),
                                       list);
      // Stored as qulonglong so that the full 32-bit number survives the QVariant round trip in
      // SelectedStep.
      item->setData(kStepNumberRole, static_cast<qulonglong>(step.number));
      item->setData(kStepUndoneRole, step.undone);
      // A step whose files cannot be read is listed without a drawing.
      if (drawn++ < kDrawnSteps) {
        const QPixmap pictures = BeforeAndAfter(step.number);
        if (!pictures.isNull()) item->setIcon(pictures);
      }
    }
  }
  // A refill leaves no row chosen, so both list buttons start disabled again.
  if (undoTo) undoTo->setEnabled(false);
  if (redoTo) redoTo->setEnabled(false);
}

// A backup does not end the run, whatever its result.
void CRestorePage::OnBackupSettings() { ReportResult(BackupSettingsAsking()); }

// Only a restore or undo that ran ends the run; one refused or failed leaves
// the window with every edit of the other pages in place.
void CRestorePage::EndRunIfDone(const Result& result) {
  // Ending with the cancel result closes the sheet after the restore or undo has written its
  // changes.
  if (ReportResult(result)) EndDialog(kSheetResultCancel);
}

// The restore asks the user and reports its own outcome; this only decides whether the run ends.
void CRestorePage::OnRestoreSettings() { EndRunIfDone(RestoreSettingsAsking()); }

void CRestorePage::OnBackupTheme() { ReportResult(BackupThemeAsking()); }

void CRestorePage::OnRestoreTheme() {
  std::vector<std::wstring> skipped;
  // skipped receives the theme entries that the restore did not write.
  const Result restored = RestoreThemeAsking(&skipped);
  if (!ReportResult(restored)) return;
  if (!skipped.empty()) {
    // QtServices::ShowMessage translates this fixed sentence and keeps the entry lines below it as
    // they are, because the translation is tried again with the last line dropped each time.
    std::wstring text = L"These entries of the theme were left out because an apply does not write them:";
    for (const std::wstring& entry : skipped) text += L"\n" + entry;
    GetServices().ShowMessage(text);
  }
  // A theme restore that ran ends the run even after the list of skipped entries is shown.
  EndDialog(kSheetResultCancel);
}

// to is the step to move to, and undo chooses the direction. The plan is checked before the user
// is asked, so a refusal never reaches the question.
void CRestorePage::MoveHistory(bool undo, std::uint32_t to) {
  HistoryMove move;
  if (Result planned = PlanHistoryMove(to, undo, &move); !planned) {
    ReportResult(planned);
    // The list is refilled after a refusal, so it shows the history as it now stands.
    FillHistory();
    return;
  }
  // Answering No returns with the list and the window unchanged.
  if (!GetServices().AskYesNo(undo ? kUndoCaption : kRedoCaption, HistoryMoveQuestion(move))) return;
  // Only a move that landed ends the run; a refused one leaves the window and
  // its edits as they were.
  if (!ReportResult(UndoHistory(move))) {
    FillHistory();
    return;
  }
  // Only a move that landed reaches this point.
  EndDialog(kSheetResultCancel);
}

// Returns 0 when there is no list or no current row, and undone is then left as it was. With a
// current row, undone must not be null.
std::uint32_t CRestorePage::SelectedStep(bool* undone) const {
  auto* list = GetControlAs<QListWidget>(IDC_UNDO_HISTORY);
  if (!list || !list->currentItem()) return 0;
  *undone = list->currentItem()->data(kStepUndoneRole).toBool();
  return static_cast<std::uint32_t>(list->currentItem()->data(kStepNumberRole).toULongLong());
}

void CRestorePage::OnUndoToSelected() {
  bool undone = false;
  // The check repeats the button's enable rule, so a step in the wrong state cannot be moved.
  if (const std::uint32_t number = SelectedStep(&undone); number != 0 && !undone) MoveHistory(true, number);
}

void CRestorePage::OnRedoToSelected() {
  bool undone = false;
  // Only an undone step can be redone to.
  if (const std::uint32_t number = SelectedStep(&undone); number != 0 && undone) MoveHistory(false, number);
}

// Passes 0 as the target, which the list buttons never pass; PlanHistoryMove decides which step
// that means.
void CRestorePage::OnUndoChanges() { MoveHistory(true, 0); }
