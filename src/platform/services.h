#pragma once
// What the model code needs from the front end: message boxes, the wait
// cursor, progress, the settings-change broadcast and sleeping. The front end
// installs its implementation at start-up; tests install recording fakes.

#include <cstdint>
#include <memory>
#include <string>

class ProgressDialog {
 public:
  virtual ~ProgressDialog() = default;
  virtual void StartProgress(const std::wstring& text, int minimum, int maximum) = 0;
  // 0, or -1 once the user has cancelled.
  virtual int UpdateProgress(const std::wstring& text, int position) = 0;
  virtual void HideProgress() = 0;
};

class Services {
 public:
  virtual ~Services() = default;
  virtual void ShowMessage(const std::wstring& text) = 0;
  virtual bool AskYesNo(const std::wstring& caption, const std::wstring& text) = 0;
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;
  // May return null; callers then run without progress.
  virtual std::unique_ptr<ProgressDialog> CreateProgress() = 0;
  virtual void BroadcastSettingChange(std::uint32_t message, std::uint32_t wParam, std::intptr_t lParam) = 0;
  virtual void Sleep(unsigned milliseconds) = 0;
};

// Services that print messages to standard error, answer questions with a
// fixed answer, and show no progress. Used when no front end is installed.
class ConsoleServices : public Services {
 public:
  explicit ConsoleServices(bool answerYes = false) : answerYes_(answerYes) {}
  void ShowMessage(const std::wstring& text) override;
  bool AskYesNo(const std::wstring& caption, const std::wstring& text) override;
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  std::unique_ptr<ProgressDialog> CreateProgress() override { return nullptr; }
  void BroadcastSettingChange(std::uint32_t, std::uint32_t, std::intptr_t) override {}
  void Sleep(unsigned milliseconds) override;

 private:
  bool answerYes_;
};

// The installed services; a ConsoleServices until SetServices is called.
Services& GetServices();
// Does not take ownership; pass null to go back to the console services.
void SetServices(Services* services);

class WaitCursor {
 public:
  WaitCursor() { GetServices().BeginWaitCursor(); }
  ~WaitCursor() { GetServices().EndWaitCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

#include "platform/result.h"

// Shows a failure's message (a message box in the window, a line on standard
// error in the CLI); Ok and Declined show nothing. Returns the result's ok().
bool ReportResult(const Result& result);
