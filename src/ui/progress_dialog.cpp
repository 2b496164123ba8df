#include "ui/progress_dialog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimerEvent>

#include "ui/resources.h"

namespace {

constexpr int kTextId = 1011;
constexpr int kBarId = 1029;
constexpr int kCancelId = 1012;
constexpr int kUpdateIntervalMs = 250;

}  // namespace

CVelmora2DConfigProgressDlg::CVelmora2DConfigProgressDlg(QWidget* parent) : QDialog(parent) {}

CVelmora2DConfigProgressDlg::~CVelmora2DConfigProgressDlg() {
  if (timerId_) killTimer(*timerId_);
  RestoreOwnerInput();
}

void CVelmora2DConfigProgressDlg::CreateWindowContent() {
  if (text_) return;
  const DialogTemplate* dialog = FindDialogTemplate(IDD_PROGRESS);
  if (!dialog) return;
  setFixedSize(DialogUnitsToPixels(0, 0, dialog->cx, dialog->cy).size());
  for (const ControlTemplate& c : dialog->controls) {
    const QRect rect = DialogUnitsToPixels(c.x, c.y, c.cx, c.cy);
    QWidget* widget = nullptr;
    switch (c.id) {
      case kTextId:
        text_ = new QLabel(QString::fromUtf8(c.text), this);
        text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text_->setWordWrap(true);
        widget = text_;
        break;
      case kBarId:
        bar_ = new QProgressBar(this);
        widget = bar_;
        break;
      case kCancelId:
        cancelButton_ = new QPushButton(QString::fromUtf8(c.text), this);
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
  if (bar_) bar_->setRange(rangeMinimum_, rangeMaximum_);
  if (!timerId_) {
    const int id = startTimer(kUpdateIntervalMs);
    if (id != 0) timerId_ = id;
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
}

void CVelmora2DConfigProgressDlg::OnTimerTick() {
  if (cancelled_) return;
  if (pendingText_ != shownText_) {
    if (text_) text_->setText(pendingText_);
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

void CVelmora2DConfigProgressDlg::reject() {
  // The window stays open and frozen; the operation learns of the cancel from
  // its next report.
  cancelled_ = true;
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
