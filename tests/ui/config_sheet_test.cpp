/*
 * Tests the settings sheet: its nine pages, the creation of a page when it is first shown, and
 * what ok, Apply, cancel, close and a shutdown signal do to the pages. RecordingPage logs its
 * number on OnOK and the negative number on OnCancel into a shared vector, so the log shows which
 * page handling ran and in what order. SheetWithPages builds a sheet from such pages, numbered
 * from 1. StartupRun scripts the sheet's run inside RunConfigSheet and swaps in a services object
 * that records the live file at every broadcast, to check what reaches the device and when.
 */
#include "ui/config_sheet.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <string>
#include <vector>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "features/startup.h"
#include "support/device_paths.h"
#include "support/test_device.h"
#include "ui/app_startup.h"
#include "ui/modal_page_runner.h"
#include "ui/scrolling_page.h"
#include "ui/shutdown_signals.h"

namespace {

class RecordingPage : public CScrollingPage {
 public:
  // Built on the Launcher template and strings, so the sheet names this page "Launcher" in its
  // close question.
  explicit RecordingPage(std::vector<int>* log, int number)
      : CScrollingPage(IDD_LAUNCHER, IDS_LAUNCHER, IDS_LAUNCHER_TITLE, false), log_(log), number_(number) {}
  Result OnOK() override {
    log_->push_back(number_);
    // Returns whatever stores holds, so a test can make the store fail or succeed.
    return stores;
  }
  // Reports that its Apply writes to the device itself, which is why the close question calls it
  // already written.
  ApplyTarget ApplyWrites() const override { return ApplyTarget::kDevice; }
  void OnCancel() override { log_->push_back(-number_); }
  // The base check must pass and mayLeave must be true. Setting mayLeave to false keeps the sheet
  // on this page.
  bool OnKillActive() override { return CScrollingPage::OnKillActive() && mayLeave; }
  bool mayLeave = true;
  Result stores;

 private:
  std::vector<int>* log_;
  int number_;
};

struct SheetWithPages {
  // Pages get the numbers 1..count and share log through a pointer.
  explicit SheetWithPages(int count) {
    std::vector<std::unique_ptr<CScrollingPage>> list;
    for (int i = 0; i < count; ++i) list.push_back(std::make_unique<RecordingPage>(&log, i + 1));
    sheet = std::make_unique<CConfigSheet>(std::move(list), nullptr);
  }
  // The static_cast holds because every page was built as a RecordingPage.
  RecordingPage* Page(int index) { return static_cast<RecordingPage*>(sheet->GetPage(index)); }
  // Declared before sheet, so the sheet and its pages are destroyed before the log they write to.
  std::vector<int> log;
  std::unique_ptr<CConfigSheet> sheet;
};

TEST(ConfigSheet, HoldsTheNinePagesInOrderWithCaptionsAndTitles) {
  TestDevice device;
  // The default sheet reads the settings file, so one is written first.
  device.WriteFile(L"\\Windows\\CorvaneHomeSettings.xml", kSampleSettingsXml);
  CConfigSheet sheet;
  EXPECT_EQ(sheet.windowTitle(), "Tilewright");
  EXPECT_FALSE(sheet.windowIcon().isNull());
  struct Expected {
    int templateId;
    const char* caption;
    const char* title;
  };
  const Expected expected[] = {
      {106, "Themes", "Theme Settings"},
      {111, "Fonts", "Velmora 2D Font Settings"},
      {109, "Softkeys", "Softkey Settings"},
      {110, "Home Reg", "Home Tab Registry Settings"},
      {103, "Tabs", "Tab Settings"},
      {107, "Home XML", "Home Tab XML Settings"},
      {104, "Launcher", "Launcher Tab Settings"},
      {105, "Restore", "Restore Settings"},
      {108, "About", "About VLRC"},
  };
  ASSERT_EQ(sheet.GetPageCount(), 9);
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    const CScrollingPage* page = sheet.GetPage(i);
    EXPECT_EQ(page->TemplateId(), expected[i].templateId);
    EXPECT_EQ(page->Caption(), expected[i].caption);
    EXPECT_EQ(sheet.Tabs()->tabText(i), expected[i].caption);
    EXPECT_EQ(page->Title(), expected[i].title);
    EXPECT_FALSE(page->IsChooser());
  }
  EXPECT_EQ(sheet.Tabs()->tabPosition(), QTabWidget::South);
}

TEST(ConfigSheet, PagesAreCreatedWhenFirstShownAndShowTheirSoftKeys) {
  SheetWithPages s(3);
  // Only the first page exists after construction; each other page is built when it is activated.
  EXPECT_TRUE(s.Page(0)->IsInitialised());
  EXPECT_FALSE(s.Page(1)->IsInitialised());
  EXPECT_FALSE(s.Page(2)->IsInitialised());
  EXPECT_EQ(s.sheet->SoftKeyArea()->currentWidget(), s.Page(0)->SoftKeyBar());

  EXPECT_TRUE(s.sheet->SetActivePage(2));
  EXPECT_TRUE(s.Page(2)->IsInitialised());
  EXPECT_FALSE(s.Page(1)->IsInitialised());
  EXPECT_NE(s.Page(2)->GetControl(1004), nullptr);
  EXPECT_EQ(s.sheet->SoftKeyArea()->currentWidget(), s.Page(2)->SoftKeyBar());

  // A page that refuses to be left keeps the sheet where it is.
  s.Page(2)->mayLeave = false;
  // SetActivePage returns false, and neither the active index nor the tab moves.
  EXPECT_FALSE(s.sheet->SetActivePage(0));
  EXPECT_EQ(s.sheet->GetActiveIndex(), 2);
  EXPECT_EQ(s.sheet->Tabs()->currentIndex(), 2);
}

TEST(ConfigSheet, OkRunsTheOkHandlingOfShownPagesOnlyThenEndsWithOk) {
  SheetWithPages s(4);
  s.sheet->SetActivePage(2);
  s.sheet->show();
  s.sheet->OkButton()->click();
  // Pages 1 and 3 (indexes 0 and 2) were shown. Pages 2 and 4 never were, so their OnOK does not
  // run, and the log follows page order.
  EXPECT_EQ(s.log, (std::vector<int>{1, 3}));
  EXPECT_EQ(s.sheet->result(), kSheetResultOk);
  EXPECT_FALSE(s.sheet->isVisible());
}

// A page that cannot store says so, and nothing counts as stored: the window
// stays at ok, and closing does not claim the Apply was written.
TEST(ConfigSheet, AStoreThatFailsKeepsTheWindowAndClaimsNothing) {
  TestDevice device;
  SheetWithPages s(2);
  s.sheet->show();
  s.Page(0)->stores = Result::Failed(L"cannot write \\Windows\\X: no space left on the device");
  // Apply shows the failure once and ok shows it again, which gives two equal messages.
  s.Page(0)->SoftKeyBar()->LeftKey()->click();
  s.sheet->OkButton()->click();
  EXPECT_TRUE(s.sheet->isVisible());
  EXPECT_EQ(s.sheet->result(), 0);
  EXPECT_EQ(device.Services().messages,
            std::vector<std::wstring>(2, L"cannot write \\Windows\\X: no space left on the device"));
  // An empty question means closing need not ask, since nothing was stored.
  EXPECT_TRUE(s.sheet->CloseQuestion().isEmpty());

  s.Page(0)->stores = Result::Ok();
  s.Page(0)->SoftKeyBar()->LeftKey()->click();
  // Once Apply succeeds, closing would ask, naming the page as already written.
  EXPECT_EQ(s.sheet->CloseQuestion(), "Close without ok?\n\nAlready written by Apply, kept: Launcher.");
  s.sheet->OkButton()->click();
  EXPECT_EQ(s.sheet->result(), kSheetResultOk);
}

TEST(ConfigSheet, OtherEndingsRunNoPageHandling) {
  {
    SheetWithPages s(2);
    s.sheet->show();
    // Closing runs neither OnOK nor OnCancel, so the log stays empty.
    s.sheet->close();
    EXPECT_EQ(s.sheet->result(), kSheetResultCancel);
    EXPECT_TRUE(s.log.empty());
  }
  {
    // A page ends the sheet itself, as a theme apply does.
    SheetWithPages s(2);
    s.sheet->show();
    // EndDialog from a page ends the sheet with the given result and runs no page handling.
    s.Page(0)->EndDialog(kSheetResultOk);
    EXPECT_EQ(s.sheet->result(), kSheetResultOk);
    EXPECT_FALSE(s.sheet->isVisible());
    EXPECT_TRUE(s.log.empty());
  }
}

TEST(ConfigSheet, ApplyStoresAtOnceAndCancelDoesNothingOnAMainPage) {
  SheetWithPages s(2);
  s.sheet->show();
  s.Page(0)->SoftKeyBar()->LeftKey()->click();
  EXPECT_EQ(s.log, (std::vector<int>{1}));
  EXPECT_TRUE(s.sheet->isVisible());
  EXPECT_EQ(s.sheet->result(), 0);

  // On a main page the right soft key neither closes the sheet nor sets a result.
  s.Page(0)->SoftKeyBar()->RightKey()->click();
  EXPECT_TRUE(s.sheet->isVisible());
  EXPECT_EQ(s.sheet->result(), 0);
}

TEST(ConfigSheet, AShutdownSignalCancelsOpenChoosersAndTheSheet) {
  SheetWithPages s(1);
  std::vector<int> chooserLog;
  RecordingPage chooser(&chooserLog, 9);
  int chooserResult = 0;
  // The outer timer runs inside the sheet's exec. It posts the shutdown first and then blocks in
  // the chooser's modal run, so the inner timer fires while both windows are open.
  QTimer::singleShot(0, s.sheet.get(), [&] {
    QTimer::singleShot(0, s.sheet.get(), [] { CancelEverything(); });
    chooserResult = RunPageModally(chooser, s.sheet.get());
  });
  EXPECT_EQ(s.sheet->exec(), kSheetResultCancel);
  // The chooser ends with 2, as its right key would give, and neither page's OnCancel runs.
  EXPECT_EQ(chooserResult, 2);
  EXPECT_TRUE(s.log.empty());
  EXPECT_TRUE(chooserLog.empty());
}

// Start-up around the sheet, with the sheet's run scripted.
class StartupRun : public ::testing::Test {
 protected:
  // Remembers, at every broadcast, what the live file held.
  class Services : public FakeServices {
   public:
    explicit Services(TestDevice& device) : device_(device) {}
    void BroadcastSettingChange(std::uint32_t message, std::uint32_t wParam, std::intptr_t lParam) override {
      FakeServices::BroadcastSettingChange(message, wParam, lParam);
      liveAtBroadcast.push_back(device_.ReadFile(kLive));
    }
    std::vector<std::string> liveAtBroadcast;

   private:
    TestDevice& device_;
  };

  void SetUp() override {
    device_.WriteFile(kLive, kSampleSettingsXml);
    // A registry holding a Date value that the run must leave as it is.
    device_.WriteRegistry(
        "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Today]\r\n\"Date\"=dword:00000005\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Today\\Items\\Velmora "
        "2D]\r\n\"Enabled\"=dword:00000001\r\n");
    // Routes the global services to the recording object. TearDown restores the device's own
    // services before the fixture and services_ are destroyed.
    SetServices(&services_);
  }
  void TearDown() override { SetServices(&device_.Services()); }

  // A page stores into the working copy, then the sheet ends with result.
  int RunWith(int result) {
    return RunConfigSheet([this, result](CConfigSheet& sheet) {
      sheet.show();
      // Opens the edit, then writes the working copy as a page's Apply would.
      EXPECT_TRUE(StartEditing().ok());
      working_ = GetPathToCorvaneHomeSettingsXmlFileWorking();
      device_.WriteFile(working_, "<CorvaneHome/>\n");
      // With ok the sheet commits the working copy; with any other result the window is closed
      // instead.
      if (result == kSheetResultOk) {
        sheet.OkButton()->click();
      } else {
        services_.answers = {true};  // the stored edit is discarded
        // Close asks the discard question because the working copy holds an edit.
        sheet.close();
      }
      return sheet.result();
    });
  }

  TestDevice device_;
  // Built from device_, which is declared first and so already exists.
  Services services_{device_};
  std::wstring working_;
};

TEST_F(StartupRun, OkCommitsBeforeTheHomeScreenRestarts) {
  EXPECT_EQ(RunWith(kSheetResultOk), kSheetResultOk);
  // Ok copied the working copy over the live file and removed the working copy.
  EXPECT_EQ(device_.ReadFile(kLive), "<CorvaneHome/>\n");
  EXPECT_FALSE(device_.Exists(working_));
  // Switch-off, then the restart, which already saw the committed file.
  ASSERT_EQ(services_.liveAtBroadcast.size(), 2u);
  EXPECT_EQ(services_.liveAtBroadcast[1], "<CorvaneHome/>\n");
  // The registry's Date value is unchanged.
  EXPECT_NE(device_.RegistryText().find("\"Date\"=dword:00000005"), std::string::npos);
  // Ok also closes the edit.
  EXPECT_FALSE(IsEditOpen());
}

TEST_F(StartupRun, CancelOnlyRestartsTheHomeScreen) {
  EXPECT_EQ(RunWith(kSheetResultCancel), kSheetResultCancel);
  ASSERT_EQ(services_.questions.size(), 1u);
  EXPECT_EQ(services_.questions[0].text,
            L"Discard your changes?\n\nApplied, but kept only by ok, lost on closing: the settings file.");
  // Cancel leaves the live file as SetUp wrote it, although the home screen is still switched off
  // and restarted.
  EXPECT_EQ(device_.ReadFile(kLive), kSampleSettingsXml);
  EXPECT_EQ(services_.liveAtBroadcast.size(), 2u);
  EXPECT_NE(device_.RegistryText().find("\"Date\"=dword:00000005"), std::string::npos);
  // The working copy stays for the next run to overwrite.
  EXPECT_TRUE(device_.Exists(working_));
}

TEST_F(StartupRun, MissingSettingsFileEndsBeforeTheSheet) {
  // Host maps the device path to a file on the test machine. Removing that file makes startup find
  // no settings file.
  std::filesystem::remove(device_.Host(kLive));
  bool ran = false;
  EXPECT_EQ(RunConfigSheet([&ran](CConfigSheet&) {
              ran = true;
              return kSheetResultOk;
            }),
            kStartupRefused);
  // The run callback never starts.
  EXPECT_FALSE(ran);
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_EQ(services_.messages[0], kMissingSettingsMessage);
}

}  // namespace
