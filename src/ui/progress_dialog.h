#pragma once
// The small modeless dialog that long operations feed with a text and a
// position. The operation only stores what it reports; a 250 ms timer copies
// it onto the screen, so a busy operation costs at most four repaints a
// second. Every report that changes something lets waiting events run, which
// keeps the screen alive while the operation holds the only thread.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/services.h"

class QLabel;
class QProgressBar;
class QPushButton;

class CVelmora2DConfigProgressDlg : public QDialog {
  Q_OBJECT
 public:
  // No window content exists until StartProgress.
  explicit CVelmora2DConfigProgressDlg(QWidget* parent);
  ~CVelmora2DConfigProgressDlg() override;

  void StartProgress(const QString& text, int minimum, int maximum);
  // 0, or -1 once the user has cancelled.
  int UpdateProgress(const QString& text, int position);
  void HideProgress();

  bool IsCancelled() const { return cancelled_; }
  // Whether the operation stops when UpdateProgress answers -1. None of the
  // program's operations does: they run to their end, so by default the
  // Cancel button stays disabled and Escape does nothing.
  void SetCancellable(bool cancellable);
  // How many times waiting events were let through.
  int PumpCount() const { return pumpCount_; }
  // Null before StartProgress.
  QLabel* TextControl() const { return text_; }
  QProgressBar* ProgressControl() const { return bar_; }
  QPushButton* CancelControl() const { return cancelButton_; }

  // What the update timer does on each tick; public so tests can drive it
  // without waiting for the timer.
  void OnTimerTick();

  // Escape and the window's close command: the platform's cancel, for an
  // operation that can stop (SetCancellable); ignored otherwise.
  void reject() override;

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void CreateWindowContent();
  QString ElideLines(const QString& text) const;
  void CenterOverParent();
  void PumpWaitingMessages();
  void BlockOwnerInput();
  void RestoreOwnerInput();
  void EndLongOperation();

  std::optional<int> shownPosition_;
  int pendingPosition_ = 0;
  QString pendingText_;
  QString shownText_;
  int rangeMinimum_ = 0;
  int rangeMaximum_ = 100;
  std::optional<int> timerId_;
  bool cancelled_ = false;
  bool cancellable_ = false;

  QLabel* text_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  // The window that takes no input while the operation runs.
  QPointer<QWidget> blockedWindow_;
  int pumpCount_ = 0;
  bool running_ = false;
};

// True while a progress dialog is shown: its pumps deliver events, and a
// request to close the window must wait for the operation to end.
bool LongOperationRunning();
// Runs action once the last running operation ends (at once when none runs).
void RunAfterLongOperation(std::function<void()> action);

// The progress service of the model code over the dialog. The dialog is
// parented to the given window and goes with this object.
class QtProgressDialog : public ProgressDialog {
 public:
  explicit QtProgressDialog(QWidget* parent);
  ~QtProgressDialog() override;
  QtProgressDialog(const QtProgressDialog&) = delete;
  QtProgressDialog& operator=(const QtProgressDialog&) = delete;

  void StartProgress(const std::wstring& text, int minimum, int maximum) override;
  int UpdateProgress(const std::wstring& text, int position) override;
  void HideProgress() override;

  CVelmora2DConfigProgressDlg* Dialog() const { return dialog_.data(); }

 private:
  QPointer<CVelmora2DConfigProgressDlg> dialog_;
};
