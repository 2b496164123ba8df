/*
 * These tests cover the home registry page: it reads the Home key's CustomerName, CustomerIcon and
 * HideNetworkName into two line edits and a checkbox, and writes all three back when command 1
 * (OK) is sent. HomeKey builds registry text for the key, Controls initialises the page and
 * fetches its controls, and each test checks the device's registry text after acting on the page.
 * The cases cover how a stored hide value is shown and rewritten, caret placement, creating a
 * missing key, Set Defaults, the name length limit, and choosing the image through an injected
 * runner or the real modal chooser.
 */
#include "ui/home_reg_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <string>

#include "app/edit_transaction.h"
#include "page_test_helpers.h"
#include "support/case_name.h"
#include "support/test_device.h"
#include "ui/file_chooser_page.h"

namespace {

const char* const kHomeKeyLine = "[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\Home]";

// HomeKey("") gives the header line plus a line break, which is a key with no values.
std::string HomeKey(const std::string& values) { return std::string(kHomeKeyLine) + "\r\n" + values; }

struct PageControls {
  QLineEdit* name;
  QLineEdit* image;
  QCheckBox* hide;
};

// EnsureInitialised runs before any control is fetched, since the controls and the values read
// from the key exist only after it.
PageControls Controls(CHomeRegPage& page) {
  page.EnsureInitialised();
  return {page.GetControlAs<QLineEdit>(IDC_HOME_REG_NAME), page.GetControlAs<QLineEdit>(IDC_HOME_REG_IMAGE),
          page.GetControlAs<QCheckBox>(IDC_HOME_REG_HIDE_NETWORK)};
}

void Click(CHomeRegPage& page, int id) { page.GetControlAs<QPushButton>(id)->click(); }

// stored is one registry line ("" leaves the key empty), shownChecked is the expected checkbox
// state, and storedAfterOk is the line that must exist after OK.
struct HideCase {
  const char* name;
  const char* stored;  // the value's line, or "" for none
  bool shownChecked;
  const char* storedAfterOk;
};

class HomeRegHideNetworkName : public ::testing::TestWithParam<HideCase> {};

TEST_P(HomeRegHideNetworkName, ShowsTheSwitchAndStoresItAsANumber) {
  const HideCase& c = GetParam();
  TestDevice device;
  device.WriteRegistry(HomeKey(std::string(c.stored) + "\r\n"));
  CHomeRegPage page;
  EXPECT_EQ(Controls(page).hide->isChecked(), c.shownChecked);
  // Command 1 is OK. It stores the checkbox as a dword whatever form the value had before.
  page.SendCommand(1);
  EXPECT_TRUE(HasLine(device.RegistryText(), c.storedAfterOk)) << device.RegistryText();
}

// A dword of 2 is shown checked and rewritten as 1. A string "1" is not taken as on, and a missing
// value is written as 0.
INSTANTIATE_TEST_SUITE_P(
    StoredValues, HomeRegHideNetworkName,
    ::testing::Values(
        HideCase{"any nonzero number", "\"HideNetworkName\"=dword:00000002", true,
                 "\"HideNetworkName\"=dword:00000001"},
        HideCase{"zero", "\"HideNetworkName\"=dword:00000000", false, "\"HideNetworkName\"=dword:00000000"},
        HideCase{"a string", "\"HideNetworkName\"=\"1\"", false, "\"HideNetworkName\"=dword:00000000"},
        HideCase{"missing", "", false, "\"HideNetworkName\"=dword:00000000"}),
    NameFromCase());

TEST(HomeRegPageTest, ShowsStoredTextsWithTheCaretAtTheEndAndStoresThemBackOnEveryOk) {
  TestDevice device;
  // Registry text doubles each backslash. The field shows the single-backslash path, as the later
  // check confirms.
  const std::string image = "\\\\Windows\\\\Operators\\\\A rather long folder name\\\\logo.png";
  device.WriteRegistry(HomeKey("\"CustomerName\"=\"Operator\"\r\n\"CustomerIcon\"=\"" + image + "\"\r\n"));
  CHomeRegPage page;
  const PageControls c = Controls(page);
  EXPECT_EQ(c.name->text(), QStringLiteral("Operator"));
  // The caret sits at 8, the length of "Operator", which is the end of the text.
  EXPECT_EQ(c.name->cursorPosition(), 8);
  EXPECT_EQ(c.image->text(), QStringLiteral("\\Windows\\Operators\\A rather long folder name\\logo.png"));
  EXPECT_EQ(c.image->cursorPosition(), c.image->text().size());
  EXPECT_TRUE(c.image->isReadOnly());

  // Unchanged values are written too: the store is what the fields hold.
  device.WriteRegistry(HomeKey(""));
  page.SendCommand(1);
  // Sending OK also leaves the home screen suspended, as IsHomeScreenSuspended reports.
  EXPECT_TRUE(IsHomeScreenSuspended());
  const std::string text = device.RegistryText();
  EXPECT_TRUE(HasLine(text, "\"CustomerName\"=\"Operator\"")) << text;
  EXPECT_TRUE(HasLine(text, "\"CustomerIcon\"=\"" + image + "\"")) << text;
  EXPECT_TRUE(HasLine(text, "\"HideNetworkName\"=dword:00000000")) << text;
}

// No registry is written here, so the Home key does not exist when the page reads.
TEST(HomeRegPageTest, ShowingThePageCreatesTheMissingKeyEmpty) {
  TestDevice device;
  CHomeRegPage page;
  const PageControls c = Controls(page);
  EXPECT_TRUE(c.name->text().isEmpty());
  EXPECT_TRUE(c.image->text().isEmpty());
  EXPECT_FALSE(c.hide->isChecked());
  const std::string text = device.RegistryText();
  EXPECT_TRUE(HasLine(text, kHomeKeyLine)) << text;
  // Only the key line appears; reading alone writes no CustomerName.
  EXPECT_EQ(text.find("CustomerName"), std::string::npos) << "reading must not store values";
}

// Set Defaults empties the names even when they are too long to show.
TEST(HomeRegPageTest, SetDefaultsClearsTheControlsAndOnlyOkStoresEmptyValues) {
  // The 300-character name is longer than the field takes (259 characters, per the next test), yet
  // Set Defaults must still clear it.
  for (const std::string& name : {std::string("Operator"), std::string(300, 'o')}) {
    SCOPED_TRACE(name.size());
    TestDevice device;
    // The unrelated "Other" value shows that OK rewrites only the page's own values.
    device.WriteRegistry(HomeKey("\"CustomerName\"=\"" + name + "\"\r\n\"CustomerIcon\"=\"\\\\" + name +
                                 ".png\"\r\n\"HideNetworkName\"=dword:00000001\r\n\"Other\"=\"kept\"\r\n"));
    CHomeRegPage page;
    const PageControls c = Controls(page);
    const std::string before = device.RegistryText();
    Click(page, IDC_HOME_REG_DEFAULTS);
    EXPECT_TRUE(c.name->text().isEmpty());
    EXPECT_TRUE(c.image->text().isEmpty());
    EXPECT_FALSE(c.hide->isChecked());
    // Set Defaults touches only the controls; the registry is unchanged until OK.
    EXPECT_EQ(device.RegistryText(), before);

    page.SendCommand(1);
    const std::string text = device.RegistryText();
    EXPECT_TRUE(HasLine(text, "\"CustomerName\"=\"\"")) << text;
    EXPECT_TRUE(HasLine(text, "\"CustomerIcon\"=\"\"")) << text;
    EXPECT_TRUE(HasLine(text, "\"HideNetworkName\"=dword:00000000")) << text;
    EXPECT_TRUE(HasLine(text, "\"Other\"=\"kept\"")) << text;
  }
}

// The field takes no more than a read returns; a longer name stored by
// another tool reads back empty and survives an OK that did not change it.
TEST(HomeRegPageTest, NamesStayWithinWhatAReadReturnsAndLongerOnesAreKept) {
  TestDevice device;
  {
    CHomeRegPage page;
    // Typing 300 characters stores only 259, the most the field takes. The block destroys the page
    // before the second part writes a new key.
    Controls(page).name->setText(QString(300, QLatin1Char('n')));
    page.SendCommand(1);
  }
  EXPECT_TRUE(HasLine(device.RegistryText(), "\"CustomerName\"=\"" + std::string(259, 'n') + "\""));

  const std::string name(300, 'o');
  device.WriteRegistry(HomeKey("\"CustomerName\"=\"" + name + "\"\r\n"));
  {
    CHomeRegPage page;
    // A stored name longer than a read returns shows as empty. OK then leaves the long stored
    // value in place instead of writing the empty field.
    EXPECT_TRUE(Controls(page).name->text().isEmpty());
    page.SendCommand(1);
  }
  EXPECT_TRUE(HasLine(device.RegistryText(), "\"CustomerName\"=\"" + name + "\""));
}

// chosen is what the chooser answers, with nullopt meaning cancelled. expectedImage is the field's
// text afterwards.
struct ChoiceCase {
  const char* name;
  std::optional<std::wstring> chosen;
  QString expectedImage;
};

class HomeRegChooseImage : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(HomeRegChooseImage, TakesOnlyAnExistingChosenPath) {
  const ChoiceCase& c = GetParam();
  TestDevice device;
  device.WriteFile(L"\\Windows\\logo.png", "png");
  device.WriteRegistry(HomeKey("\"CustomerIcon\"=\"\\\\old.png\"\r\n"));
  CHomeRegPage page;
  std::wstring filter;
  // The injected runner stands in for the modal chooser. It records the filter it was given and
  // returns the case's answer.
  page.SetChooserRunner([&](QWidget*, const std::wstring& f) {
    filter = f;
    return c.chosen;
  });
  const PageControls controls = Controls(page);
  Click(page, IDC_HOME_REG_CHOOSE_IMAGE);
  EXPECT_EQ(filter, L"png");
  EXPECT_EQ(controls.image->text(), c.expectedImage);
  EXPECT_EQ(controls.image->cursorPosition(), controls.image->text().size());
}

// An existing file or folder replaces the field. A path that does not exist, or a cancel, keeps
// the stored "\old.png".
INSTANTIATE_TEST_SUITE_P(Choices, HomeRegChooseImage,
                         ::testing::Values(ChoiceCase{"existing picture", L"\\Windows\\logo.png",
                                                      "\\Windows\\logo.png"},
                                           // The existence test is all a folder has to pass.
                                           ChoiceCase{"a folder", L"\\Windows", "\\Windows"},
                                           ChoiceCase{"missing picture", L"\\Windows\\gone.png", "\\old.png"},
                                           ChoiceCase{"cancelled", std::nullopt, "\\old.png"}),
                         NameFromCase());

TEST(HomeRegPageTest, ChoosesTheImageWithTheRealChooser) {
  TestDevice device;
  device.WriteFile(L"\\logo.png", "png");
  device.WriteFile(L"\\notes.txt", "txt");
  CHomeRegPage page;
  const PageControls c = Controls(page);
  QStringList listed;
  // Answer the modal chooser with its own soft keys: pick logo.png, then OK.
  QTimer::singleShot(0, &page, [&] {
    CFileChooserPage* chooser = OpenChooser();
    if (!chooser) return FailAndCloseModal();
    QTreeWidgetItem* root = chooser->RootItem();
    // Every listed name is recorded before choosing, so the test can check that the png filter
    // kept notes.txt out.
    for (int i = 0; i < root->childCount(); ++i) listed << root->child(i)->text(0);
    for (int i = 0; i < root->childCount(); ++i) {
      if (root->child(i)->text(0) == QStringLiteral("logo.png"))
        chooser->Tree()->setCurrentItem(root->child(i));
    }
    // Command 1 is the chooser's OK, taking the selected logo.png.
    chooser->SendCommand(1);
  });
  Click(page, IDC_HOME_REG_CHOOSE_IMAGE);
  EXPECT_FALSE(listed.contains(QStringLiteral("notes.txt")));
  EXPECT_EQ(c.image->text(), QStringLiteral("\\logo.png"));

  QTimer::singleShot(0, &page, [&] {
    CFileChooserPage* chooser = OpenChooser();
    if (!chooser) return FailAndCloseModal();
    // Command 2 cancels the chooser. The field must keep the earlier choice.
    chooser->SendCommand(2);
  });
  Click(page, IDC_HOME_REG_CHOOSE_IMAGE);
  EXPECT_EQ(c.image->text(), QStringLiteral("\\logo.png"));
}

}  // namespace
