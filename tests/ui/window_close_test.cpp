// Closing the window without ok: the question comes when something would be
// lost or was written already, and says which page is which.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <functional>
#include <string>

#include "support/device_paths.h"
#include "support/test_device.h"
#include "ui/config_sheet.h"
#include "ui/home_reg_page.h"
#include "ui/launcher_page.h"
#include "ui/scrolling_page.h"

namespace {

// Pages are positions given to SetActivePage and GetPage; the three control ids are looked up on
// the Fonts page with GetControlAs.
constexpr int kFontsPage = 1;
constexpr int kHomeRegPage = 3;
constexpr int kLauncherPage = 6;
constexpr int kPurposeList = 1053;
constexpr int kBoldBox = 1056;
constexpr int kDefaultBox = 1059;

// As the user picks a purpose from the list.
void ChoosePurpose(CConfigSheet& sheet, int index) {
  // Sets the index and then emits activated by hand, because setCurrentIndex alone emits only
  // currentIndexChanged, and the sheet may react only to a user's pick.
  auto* list = sheet.GetPage(kFontsPage)->GetControlAs<QComboBox>(kPurposeList);
  ASSERT_NE(list, nullptr);
  list->setCurrentIndex(index);
  emit list->activated(index);
}

// The page is made active first so its controls exist before the lookup; a failed ASSERT here
// returns only from this helper.
void Click(CConfigSheet& sheet, int page, int id) {
  ASSERT_TRUE(sheet.SetActivePage(page));
  auto* button = sheet.GetPage(page)->GetControlAs<QAbstractButton>(id);
  ASSERT_NE(button, nullptr) << id;
  button->click();
}

void Apply(CConfigSheet& sheet, int page) {
  ASSERT_TRUE(sheet.SetActivePage(page));
  // Apply is the left key of the page's soft key bar.
  sheet.GetPage(page)->SoftKeyBar()->LeftKey()->click();
}

TEST(WindowClose, TheQuestionNamesWhatIsLostAndWhatIsWritten) {
  const struct {
    const char* what;
    std::function<void(CConfigSheet&)> edit;
    // The full expected question text: changes never saved, changes applied but kept only by ok,
    // and changes already written.
    std::wstring question;  // empty: the window closes without one
  } cases[] = {
      {"a font edited on another purpose than the one shown",
       [](CConfigSheet& sheet) {
         ASSERT_TRUE(sheet.SetActivePage(kFontsPage));
         // The font is changed while purpose 3 is shown, then the list goes back to purpose 0, so
         // the question must still count the Fonts page as changed.
         ChoosePurpose(sheet, 3);
         Click(sheet, kFontsPage, kDefaultBox);
         Click(sheet, kFontsPage, kBoldBox);
         ChoosePurpose(sheet, 0);
       },
       L"Discard your changes?\n\nNot saved yet, lost on closing: Fonts."},
      {"only another purpose shown",
       [](CConfigSheet& sheet) {
         ASSERT_TRUE(sheet.SetActivePage(kFontsPage));
         // Switching between purposes without editing is no change, so closing asks nothing.
         ChoosePurpose(sheet, 3);
         ChoosePurpose(sheet, 5);
       },
       L""},
      {"a registry page applied",
       [](CConfigSheet& sheet) {
         ASSERT_TRUE(sheet.SetActivePage(kHomeRegPage));
         sheet.GetPage(kHomeRegPage)->GetControlAs<QLineEdit>(IDC_HOME_REG_NAME)->setText("Operator");
         Apply(sheet, kHomeRegPage);
       },
       L"Close without ok?\n\nAlready written by Apply, kept: Home Reg."},
      {"a settings-file page applied, a registry page applied, a font not saved",
       [](CConfigSheet& sheet) {
         // Three pages in three states; the expected text lists them as not saved, then
         // applied-but-kept-by-ok, then already written.
         Click(sheet, kLauncherPage, IDC_LAUNCHER_COLUMNS_5);
         Apply(sheet, kLauncherPage);
         Apply(sheet, kHomeRegPage);
         ASSERT_TRUE(sheet.SetActivePage(kFontsPage));
         Click(sheet, kFontsPage, kDefaultBox);
       },
       L"Discard your changes?\n\nNot saved yet, lost on closing: Fonts.\n"
       L"Applied, but kept only by ok, lost on closing: Launcher.\n"
       L"Already written by Apply, kept: Home Reg."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh device per case, so neither files nor recorded questions carry over.
    TestDevice device;
    device.WriteFile(kLive, kSampleSettingsXml);
    CConfigSheet sheet;
    sheet.show();
    c.edit(sheet);
    // ASSERTs inside the edit lambdas and helpers only leave those functions, so the test stops
    // here instead.
    if (::testing::Test::HasFatalFailure()) return;
    // Questions asked while editing are dropped, and the first close question is answered no.
    device.Services().questions.clear();
    device.Services().answers = {false};
    sheet.close();
    if (c.question.empty()) {
      EXPECT_TRUE(device.Services().questions.empty());
      EXPECT_FALSE(sheet.isVisible());
      continue;
    }
    ASSERT_EQ(device.Services().questions.size(), 1u);
    EXPECT_EQ(device.Services().questions[0].text, c.question);
    // Answering no must leave the window open; the second close answers yes and must end with the
    // cancel result.
    EXPECT_TRUE(sheet.isVisible()) << "No keeps the window";
    device.Services().answers = {true};
    sheet.close();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), kSheetResultCancel);
  }
}

}  // namespace
