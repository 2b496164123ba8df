/*
 * Tests for the about page: the version, icon and credits list it shows, and its two export
 * buttons. The export tests record a device baseline and change files after it. They also replace
 * the folder or file chooser with a lambda returning a captured QString. The outcome is read from
 * the written files and from the messages FakeServices recorded.
 */
#include "ui/about_page.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "features/device_baseline.h"
#include "phone_fixture.h"
#include "platform/host_files.h"
#include "test_device.h"

namespace {

TEST(AboutPage, ShowsTheVersionAndTheCreditsInInsertionOrder) {
  CAboutPage page;
  page.EnsureInitialised();
  ASSERT_NE(page.GetControlAs<QLabel>(IDC_ABOUT_VERSION), nullptr);
  EXPECT_EQ(page.GetControlAs<QLabel>(IDC_ABOUT_VERSION)->text(), "Version 0.19.203");
  EXPECT_FALSE(page.GetControlAs<QLabel>(IDC_ABOUT_ICON)->pixmap().isNull());

  const auto* list = page.GetControlAs<QListWidget>(IDC_ABOUT_CREDITS);
  ASSERT_NE(list, nullptr);
  const QStringList lines = AboutCreditLines();
  // There are 22 lines: twenty "name - text" credits, then "...", then one line in angle brackets.
  ASSERT_EQ(list->count(), 22);
  ASSERT_EQ(lines.size(), 22);
  int widest = 0;
  const QFontMetrics metrics(list->font());
  for (int i = 0; i < 22; ++i) {
    EXPECT_EQ(list->item(i)->text(), lines[i]);
    widest = std::max(widest, metrics.horizontalAdvance(lines[i]));
  }
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(lines[i].contains(" - ")) << lines[i].toStdString();
  EXPECT_EQ(lines[20], "...");
  EXPECT_TRUE(lines[21].startsWith('<') && lines[21].endsWith('>'));
  // The page's horizontal extent must equal the widest credit's advance in the list's own font.
  EXPECT_EQ(page.HorizontalExtent(), widest);
}

}  // namespace

namespace {

TEST(AboutPage, ExportsTheChangesForThePhoneAndReportsTheOutcome) {
  TestDevice device;
  device.WriteFile(L"\\Windows\\hh_bg.png", "before");
  ASSERT_TRUE(RecordBaseline(device.Folder()));
  device.WriteFile(L"\\Windows\\hh_bg.png", "after");
  const TempFolder temp;
  QString chosen = QString::fromStdString((temp / "to-phone").string());
  // Captured by reference, so changing chosen steers the next click.
  g_chooseChangesFolder = [&](QWidget*) { return chosen; };

  CAboutPage page;
  page.EnsureInitialised();
  auto* button = page.GetControlAs<QPushButton>(IDC_ABOUT_EXPORT_CHANGES);
  ASSERT_NE(button, nullptr);
  // Ampersands are stripped because they only mark the keyboard mnemonic.
  EXPECT_EQ(button->text().remove(QLatin1Char('&')), "Export Changes For The Phone...");
  button->click();
  // The changed file lands under files/Windows in the chosen folder, and the success message
  // points at README.txt.
  EXPECT_EQ(ReadHostFile(temp / "to-phone" / "files" / "Windows" / "hh_bg.png").value_or(""), "after");
  ASSERT_EQ(device.Services().messages.size(), 1u);
  EXPECT_NE(device.Services().messages[0].find(L"README.txt"), std::wstring::npos);

  // A folder that holds something else is refused, and the box says why.
  WriteHostBytes(temp / "busy" / "mine.txt", "mine");
  chosen = QString::fromStdString((temp / "busy").string());
  button->click();
  ASSERT_EQ(device.Services().messages.size(), 2u);
  EXPECT_NE(device.Services().messages[1].find(L"choose a new or empty folder"), std::wstring::npos);
  // The refusal leaves the existing file as it was.
  EXPECT_EQ(ReadHostFile(temp / "busy" / "mine.txt").value_or(""), "mine");

  // Cancelling the folder choice does nothing.
  chosen.clear();
  // The cleared string from the chooser counts as a cancel, so no message is added.
  button->click();
  EXPECT_EQ(device.Services().messages.size(), 2u);
}

TEST(AboutPage, ExportsTheChangesAsACabinetAndNamesWhatItLeavesOut) {
  TestDevice device;
  device.WriteFile(L"\\Windows\\hh_bg.png", "before");
  device.WriteFile(L"\\Windows\\old.png", "old");
  ASSERT_TRUE(RecordBaseline(device.Folder()));
  device.WriteFile(L"\\Windows\\hh_bg.png", "after");
  ASSERT_TRUE(std::filesystem::remove(device.Host(L"\\Windows\\old.png")));
  const TempFolder temp;
  QString chosen = QString::fromStdString((temp / "changes").string());
  g_chooseCabinetFile = [&](QWidget*) { return chosen; };

  CAboutPage page;
  page.EnsureInitialised();
  auto* button = page.GetControlAs<QPushButton>(IDC_ABOUT_EXPORT_CABINET);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text().remove(QLatin1Char('&')), "Export Changes As A Cabinet...");
  button->click();
  // A chosen name without an extension gets .cab, and the file's first four bytes must be MSCF.
  EXPECT_EQ(ReadHostFile(temp / "changes.cab").value_or("").substr(0, 4), "MSCF");
  EXPECT_NE(ReadHostFile(temp / "README.txt").value_or("").find("\\Windows\\old.png"), std::string::npos);
  ASSERT_EQ(device.Services().messages.size(), 1u);
  const std::wstring& message = device.Services().messages[0];
  // Only the changed file is counted. The deleted one is named as left out, with the reason, in
  // both README.txt and the message.
  EXPECT_NE(message.find(L"1 files and 0 registry values"), std::wstring::npos);
  EXPECT_NE(message.find(L"\\Windows\\old.png (a cabinet cannot delete a file"), std::wstring::npos);

  // A failure is shown, not a success.
  WriteHostBytes(temp / "other" / "README.txt", "not ours");
  chosen = QString::fromStdString((temp / "other" / "c.cab").string());
  button->click();
  ASSERT_EQ(device.Services().messages.size(), 2u);
  EXPECT_NE(device.Services().messages[1].find(L"was not written by Tilewright"), std::wstring::npos);
  EXPECT_FALSE(std::filesystem::exists(temp / "other" / "c.cab"));
}

}  // namespace
