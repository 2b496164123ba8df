#pragma once
// Runs one page in a sheet of its own, the way start-up runs the real sheet:
// the test drives the page, then the sheet ends with OK, the working copy is
// committed and the home screen restarted.

#include <gtest/gtest.h>

#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "app/edit_transaction.h"
#include "ui/config_sheet.h"
#include "ui/scrolling_page.h"

namespace page_run {

inline constexpr const wchar_t* kLiveSettings = L"\\Windows\\CorvaneHomeSettings.xml";
inline constexpr const wchar_t* kWorkingSettings =
    L"\\Program Files\\Tilewright\\CorvaneHomeSettings-WorkingCopy.xml";
inline constexpr const wchar_t* kBackupSettings =
    L"\\Program Files\\Tilewright\\CorvaneHomeSettings-BACKUP.xml";

template <class Page>
class PageSheet {
 public:
  // The page is built here, after the test has written the device's files.
  PageSheet() {
    auto owned = std::make_unique<Page>();
    page_ = owned.get();
    std::vector<std::unique_ptr<CScrollingPage>> pages;
    pages.push_back(std::move(owned));
    sheet_ = std::make_unique<CConfigSheet>(std::move(pages), nullptr);
    sheet_->show();
  }

  Page& page() { return *page_; }
  template <class T>
  T* Control(int id) const {
    T* control = page_->template GetControlAs<T>(id);
    EXPECT_NE(control, nullptr) << "control " << id;
    return control;
  }

  // The page's left soft key.
  void Apply() { page_->SoftKeyBar()->LeftKey()->click(); }

  void FinishWithOk() {
    sheet_->OkButton()->click();
    ASSERT_EQ(sheet_->result(), kSheetResultOk);
    EXPECT_TRUE(CommitEditing().ok());
    EXPECT_TRUE(RestartHomeScreen().ok());
  }

 private:
  Page* page_ = nullptr;
  std::unique_ptr<CConfigSheet> sheet_;
};

}  // namespace page_run
