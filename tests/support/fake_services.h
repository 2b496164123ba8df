#pragma once
// Services that record every call and answer from a script.

#include <deque>
#include <string>
#include <vector>

#include "platform/services.h"

struct ProgressCall {
  std::string kind;  // "start", "update", "hide", "destroy"
  std::wstring text;
  int a = 0;  // minimum, or position
  int b = 0;  // maximum
};

class FakeServices : public Services {
 public:
  void ShowMessage(const std::wstring& text) override { messages.push_back(text); }
  bool AskYesNo(const std::wstring& caption, const std::wstring& text) override;
  void BeginWaitCursor() override { ++waitCursorDepth, ++waitCursorCount; }
  void EndWaitCursor() override { --waitCursorDepth; }
  std::unique_ptr<ProgressDialog> CreateProgress() override;
  void BroadcastSettingChange(std::uint32_t message, std::uint32_t wParam, std::intptr_t lParam) override;
  void Sleep(unsigned milliseconds) override { sleeps.push_back(milliseconds); }

  std::vector<std::wstring> messages;
  struct Question {
    std::wstring caption, text;
  };
  std::vector<Question> questions;
  std::deque<bool> answers;  // popped per question; No when empty
  int waitCursorDepth = 0;
  int waitCursorCount = 0;
  int broadcasts = 0;
  std::vector<unsigned> sleeps;
  std::vector<ProgressCall> progress;
  bool progressAvailable = true;
  int cancelAfterUpdates = -1;  // answer -1 from this update on (counting from 0)
};
