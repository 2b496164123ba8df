#pragma once
// The services of the model code, done with Qt widgets.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "platform/services.h"

class QtServices : public Services {
 public:
  void ShowMessage(const std::wstring& text) override;
  bool AskYesNo(const std::wstring& caption, const std::wstring& text) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  std::unique_ptr<ProgressDialog> CreateProgress() override;
  // The desktop has no home screen to tell; the event is only recorded.
  void BroadcastSettingChange(std::uint32_t message, std::uint32_t wParam, std::intptr_t lParam) override;
  void Sleep(unsigned milliseconds) override;

  struct Broadcast {
    std::uint32_t message;
    std::uint32_t wParam;
    std::intptr_t lParam;
  };
  const std::vector<Broadcast>& Broadcasts() const { return broadcasts_; }

 private:
  std::vector<Broadcast> broadcasts_;
};

// The program's main window (the sheet while it exists): the parent of
// message boxes and progress dialogs.
QWidget* GetMainWindow();
void SetMainWindow(QWidget* window);
// The window a new box should belong to: the active modal window, else the
// main window.
QWidget* GetDialogParent();
