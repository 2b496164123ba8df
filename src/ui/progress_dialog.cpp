#include "ui/progress_dialog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimerEvent>
#include <algorithm>
#include <vector>

#include "ui/resources.h"

namespace {

constexpr int kTextId = 1011;
constexpr int kBarId = 1029;
constexpr int kCancelId = 1012;
constexpr int kUpdateIntervalMs = 250;

int runningOperations = 0;
std::vector<std::function<void()>> afterOperations;

// Dialog units from the dialog's own font, as the toolkit measures them, so
// the window grows with a larger font instead of clipping its text.
QRect FontDialogUnitsToPixels(const QFontMetrics& metrics, int x, int y, int cx, int cy) {
  const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const int baseX = std::max(1, (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2);
  const int baseY = std::max(1, metrics.height());
  const int left = x * baseX / 4;
  const int top = y * baseY / 8;
  return QRect(left, top, (x + cx) * baseX / 4 - left, (y + cy) * baseY / 8 - top);
}

}  // namespace

bool LongOperationRunning() { return runningOperations > 0; }

void RunAfterLongOperation(std::function<void()> action) {
  if (runningOperations == 0) {
    action();
    return;
  }
  afterOperations.push_back(std::move(action));
}

CVelmora2DConfigProgressDlg::CVelmora2DConfigProgressDlg(QWidget* parent) : QDialog(parent) {}

CVelmora2DConfigProgressDlg::~CVelmora2DConfigProgressDlg() {
  if (timerId_) killTimer(*timerId_);
  RestoreOwnerInput();
  EndLongOperation();
}

void CVelmora2DConfigProgressDlg::EndLongOperation() {
  if (!running_) return;
  running_ = false;
  if (--runningOperations > 0) return;
  // Later, from the event loop: the operation's caller is still on the stack.
  std::vector<std::function<void()>> actions;
  actions.swap(afterOperations);
  for (auto& action : actions) QMetaObject::invokeMethod(qApp, std::move(action), Qt::QueuedConnection);
}

void CVelmora2DConfigProgressDlg::CreateWindowContent() {
  if (text_) return;
  const DialogTemplate* dialog = FindDialogTemplate(IDD_PROGRESS);
  if (!dialog) return;
  const QFontMetrics metrics = fontMetrics();
  setFixedSize(FontDialogUnitsToPixels(metrics, 0, 0, dialog->cx, dialog->cy).size());
  for (const ControlTemplate& c : dialog->controls) {
    const QRect rect = FontDialogUnitsToPixels(metrics, c.x, c.y, c.cx, c.cy);
    QWidget* widget = nullptr;
    switch (c.id) {
      case kTextId:
        text_ = new QLabel(TrResource(c.text), this);
        text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Lines are elided to the width instead: a long path stays one line
        // that shows both of its ends.
        text_->setWordWrap(false);
        widget = text_;
        break;
      case kBarId:
        bar_ = new QProgressBar(this);
        widget = bar_;
        break;
      case kCancelId:
        cancelButton_ = new QPushButton(TrResource(c.text), this);
        cancelButton_->setAutoDefault(false);
        connect(cancelButton_, &QPushButton::clicked, this, &CVelmora2DConfigProgressDlg::reject);
        widget = cancelButton_;
        break;
      default:
        continue;
    }
    widget->setGeometry(rect);
    widget->setProperty("controlId", c.id);
    widget->setEnabled((c.style & kDisabled) == 0);
  }
}

void CVelmora2DConfigProgressDlg::StartProgress(const QString& text, int minimum, int maximum) {
  rangeMinimum_ = minimum;
  rangeMaximum_ = maximum;
  pendingPosition_ = minimum;
  pendingText_ = text;
  CreateWindowContent();
  if (cancelButton_ && cancellable_) cancelButton_->setEnabled(true);
  if (bar_) bar_->setRange(rangeMinimum_, rangeMaximum_);
  if (!timerId_) {
    const int id = startTimer(kUpdateIntervalMs);
    if (id != 0) timerId_ = id;
  }
  if (!running_) {
    running_ = true;
    ++runningOperations;
  }
  CenterOverParent();
  setWindowTitle(text);
  BlockOwnerInput();
  show();
  PumpWaitingMessages();
}

int CVelmora2DConfigProgressDlg::UpdateProgress(const QString& text, int position) {
  pendingText_ = text;
  pendingPosition_ = position;
  // Compared with the screen, not with the previous report: until a tick has
  // shown the values, every report lets the tick through.
  if (pendingText_ != shownText_ || pendingPosition_ != shownPosition_) PumpWaitingMessages();
  return cancelled_ ? -1 : 0;
}

void CVelmora2DConfigProgressDlg::HideProgress() {
  hide();
  RestoreOwnerInput();
  EndLongOperation();
}

void CVelmora2DConfigProgressDlg::OnTimerTick() {
  if (cancelled_) return;
  if (pendingText_ != shownText_) {
    if (text_) text_->setText(ElideLines(pendingText_));
    shownText_ = pendingText_;
  }
  if (pendingPosition_ != shownPosition_) {
    if (bar_) bar_->setValue(pendingPosition_);
    shownPosition_ = pendingPosition_;
  }
}

void CVelmora2DConfigProgressDlg::timerEvent(QTimerEvent* event) {
  if (timerId_ && event->timerId() == *timerId_) OnTimerTick();
  QDialog::timerEvent(event);
}

void CVelmora2DConfigProgressDlg::SetCancellable(bool cancellable) {
  cancellable_ = cancellable;
  if (cancelButton_) cancelButton_->setEnabled(cancellable);
}

void CVelmora2DConfigProgressDlg::reject() {
  // An operation that runs to its end anyway would only be shown frozen and
  // "Cancelling..." while it goes on and commits: the window ignores it.
  if (!cancellable_) return;
  // The window stays open and frozen; the operation learns of the cancel from
  // its next report.
  if (cancelled_) return;
  cancelled_ = true;
  if (text_) text_->setText(tr("Cancelling..."));
}

QString CVelmora2DConfigProgressDlg::ElideLines(const QString& text) const {
  if (!text_) return text;
  const QFontMetrics metrics = text_->fontMetrics();
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideMiddle, text_->width());
  return lines.join(QLatin1Char('\n'));
}

void CVelmora2DConfigProgressDlg::CenterOverParent() {
  QRect area;
  if (QWidget* owner = parentWidget()) {
    area = owner->window()->frameGeometry();
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  if (!area.isValid()) return;
  // The frame is not known before the window is shown; centring the client
  // area centres the frame too, whose edges are alike on opposite sides.
  QRect placed(QPoint(), size());
  placed.moveCenter(area.center());
  setGeometry(placed);
}

void CVelmora2DConfigProgressDlg::PumpWaitingMessages() {
  ++pumpCount_;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void CVelmora2DConfigProgressDlg::BlockOwnerInput() {
  // The pumps deliver input too; the rest of the window must not act on it
  // while the operation holds the thread.
  QWidget* owner = parentWidget();
  if (!owner || blockedWindow_) return;
  QWidget* window = owner->window();
  if (!window->isEnabled()) return;
  window->setEnabled(false);
  blockedWindow_ = window;
  // Disabling the owner disables its child windows, this one included.
  setEnabled(true);
}

void CVelmora2DConfigProgressDlg::RestoreOwnerInput() {
  if (QWidget* window = blockedWindow_.data()) window->setEnabled(true);
  blockedWindow_ = nullptr;
}

QtProgressDialog::QtProgressDialog(QWidget* parent) : dialog_(new CVelmora2DConfigProgressDlg(parent)) {}

QtProgressDialog::~QtProgressDialog() { delete dialog_.data(); }

void QtProgressDialog::StartProgress(const std::wstring& text, int minimum, int maximum) {
  if (dialog_) dialog_->StartProgress(QString::fromStdWString(text), minimum, maximum);
}

int QtProgressDialog::UpdateProgress(const std::wstring& text, int position) {
  return dialog_ ? dialog_->UpdateProgress(QString::fromStdWString(text), position) : 0;
}

void QtProgressDialog::HideProgress() {
  if (dialog_) dialog_->HideProgress();
}
