/*
 * Fake progress dialogs and services for tests. Each call is appended to a public log on
 * FakeServices, and scripted fields (answers, progressAvailable, cancelAfterUpdates) decide the
 * replies. Progress dialogs write into their owner's log, so the owner must outlive them.
 */
#include "fake_services.h"

namespace {

class FakeProgress : public ProgressDialog {
 public:
  explicit FakeProgress(FakeServices& owner) : owner_(owner) {}
  ~FakeProgress() override { owner_.progress.push_back({"destroy", L"", 0, 0}); }
  void StartProgress(const std::wstring& text, int minimum, int maximum) override {
    owner_.progress.push_back({"start", text, minimum, maximum});
  }
  int UpdateProgress(const std::wstring& text, int position) override {
    owner_.progress.push_back({"update", text, position, 0});
    // With cancelAfterUpdates at 2, updates 0 and 1 return 0 and every later one returns -1. A
    // negative setting never cancels, and each dialog keeps its own count.
    const bool cancelled = owner_.cancelAfterUpdates >= 0 && updates_++ >= owner_.cancelAfterUpdates;
    return cancelled ? -1 : 0;
  }
  void HideProgress() override { owner_.progress.push_back({"hide", L"", 0, 0}); }

 private:
  FakeServices& owner_;
  int updates_ = 0;
};

}  // namespace

bool FakeServices::AskYesNo(const std::wstring& caption, const std::wstring& text) {
  questions.push_back({caption, text});
  if (answers.empty()) return false;
  const bool answer = answers.front();
  answers.pop_front();
  return answer;
}

std::unique_ptr<ProgressDialog> FakeServices::CreateProgress() {
  if (!progressAvailable) return nullptr;
  return std::make_unique<FakeProgress>(*this);
}

void FakeServices::BroadcastSettingChange(std::uint32_t, std::uint32_t, std::intptr_t) { ++broadcasts; }
