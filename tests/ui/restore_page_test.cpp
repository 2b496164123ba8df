/*
 * Exercises the restore page of the configuration sheet against a simulated device. Each button
 * asks its question through the device services and changes nothing on No. On Yes it backs up,
 * restores or undoes files, and only the restores and undo end the sheet with the cancel result.
 * The fixture seeds the live settings, a launcher picture, both backups and the Today registry
 * values, then shows a sheet holding just this page. Other tests run the full sheet, refused
 * restores beside another page's edits, and the history list, with Snapshot comparing whole device
 * images to show nothing was written.
 */
#include "ui/restore_page.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <deque>
#include <map>

#include "app/edit_transaction.h"
#include "app/history.h"
#include "platform/host_files.h"
#include "platform/text.h"
#include "settings/registry_key.h"
#include "support/device_paths.h"
#include "support/test_device.h"
#include "themes/theme_apply.h"
#include "themes/theme_list.h"
#include "ui/app_startup.h"
#include "ui/config_sheet.h"
#include "ui/launcher_page.h"
#include "ui/softkeys_page.h"

namespace fs = std::filesystem;

namespace {

// The fixture writes this backup before every test; the refusal cases later expect this exact path
// inside their message.
const std::wstring kSettingsBackup = L"\\Program Files\\Tilewright\\CorvaneHomeSettings-BACKUP.xml";
const std::wstring kThemeBackup = L"\\Program Files\\Tilewright\\Themes\\DefaultThemeBACKUP.vlrct";

// Today "Date" is 5 and the Velmora 2D item's "Enabled" is 1, so TodayValues reads "5,1" here and
// "0,0" once the home screen has been switched off.
constexpr const char* kTodayRegistry =
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Today]\r\n\"Date\"=dword:00000005\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Today\\Items\\Velmora 2D]\r\n\"Enabled\"=dword:00000001\r\n";

// Swaps the first "10,20" for "11,22" so a restored file can be told apart from the live sample;
// if the sample lacked "10,20", find would give npos and replace would throw std::out_of_range.
std::string BackupXml() {
  std::string xml = kSampleSettingsXml;
  return xml.replace(xml.find("10,20"), 5, "11,22");
}

// "Date,Enabled" of the Today screen.
std::string TodayValues() {
  // Each value becomes its number or "-" when the key or value cannot be read, joined by commas,
  // e.g. "5,1" for kTodayRegistry.
  std::string out;
  for (const auto& [key, name] :
       {std::pair{L"\\Software\\Microsoft\\Today", L"Date"},
        std::pair{L"\\Software\\Microsoft\\Today\\Items\\Velmora 2D", L"Enabled"}}) {
    RegistryKey k;
    std::uint32_t value = 0;
    // ReadDword runs only when the key opened, because && stops at the first failure.
    const bool ok = k.OpenKey(kLocalMachine, key) == kRegSuccess && k.ReadDword(name, value) == kRegSuccess;
    out += (out.empty() ? "" : ",") + (ok ? std::to_string(value) : std::string("-"));
  }
  return out;
}

// Every file of the device image with its bytes and mode.
std::map<std::string, std::string> Snapshot(const TestDevice& device) {
  // Keyed by host path; a folder maps to "folder <mode>", a file to "<mode> <bytes>", and an
  // unreadable file's bytes to "?", so a change of permissions also shows as a difference.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(device.Folder())) {
    const auto mode = std::to_string(static_cast<unsigned>(entry.status().permissions()));
    files[entry.path().string()] =
        entry.is_directory() ? "folder " + mode : mode + " " + ReadHostFile(entry.path()).value_or("?");
  }
  return files;
}

// One row per button: the caption without its Alt marker, its place in dialog units, the question
// expected, and whether Yes ends the sheet.
struct Button {
  int id;
  const char* caption;
  int x, y;
  const wchar_t* question;
  const wchar_t* text;
  bool endsSheet;
};
// The Yes test depends on this order: the settings restore feeds the theme backup, the spoiled
// files are mended by the theme restore, and undo reverts that restore.
const Button kButtons[] = {
    {IDC_BACKUP_SETTINGS, "Backup VLR Settings", 18, 20, L"Backup Settings?",
     L"This will backup you Velmora 2D xml settings and delete any previous backups.\n"
     L"Would you like to continue?",
     false},
    {IDC_RESTORE_SETTINGS, "Restore VLR Settings", 18, 53, L"Restore Settings?",
     L"This will restore all Velmora 2D xml settings from your backup copy.\nWould you like to continue?",
     true},
    {IDC_BACKUP_THEME, "Backup VLR Theme", 17, 86, L"Backup Settings?",
     L"This will backup you Velmora 2D theme files and delete any previous backups.\n"
     L"Would you like to continue?",
     false},
    {IDC_RESTORE_THEME, "Restore VLR Theme", 17, 118, L"Restore Settings?",
     L"This will restore all Velmora 2D theme files from your backup copy.\nWould you like to continue?",
     true},
    // Its question names the step it undoes (below).
    {IDC_UNDO_CHANGES, "Undo VLR Changes", 17, 151, L"Undo Changes?", nullptr, true},
};

class RestorePageTest : public ::testing::Test {
 protected:
  // Both backups exist before any click, and the settings backup differs from the live file, so
  // each test can tell which copy ended up where.
  void SetUp() override {
    device.WriteRegistry(kTodayRegistry);
    device.WriteFile(kLive, kSampleSettingsXml);
    device.WriteFile(L"\\Windows\\hh_launcher.png", "launcher picture");
    device.WriteFile(kSettingsBackup, BackupXml());
    device.WriteFile(kThemeBackup, "theme backup");
    // A sheet with the restore page alone puts it at index 0, which Find relies on.
    std::vector<std::unique_ptr<CScrollingPage>> pages;
    pages.push_back(std::make_unique<CRestorePage>());
    sheet = std::make_unique<CConfigSheet>(std::move(pages), nullptr);
    sheet->show();
  }

  QPushButton* Find(int id) const { return sheet->GetPage(0)->GetControlAs<QPushButton>(id); }

  TestDevice device;
  std::unique_ptr<CConfigSheet> sheet;
};

// Each button is checked for caption, a 120 by 30 dialog-unit size at its row's position, and a No
// answer that leaves everything alone.
TEST_F(RestorePageTest, ButtonsAndTheirQuestions) {
  for (const Button& button : kButtons) {
    SCOPED_TRACE(button.caption);
    QPushButton* control = Find(button.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->text().remove(QLatin1Char('&')), button.caption);  // without its Alt letter
    EXPECT_EQ(control->geometry(), DialogUnitsToPixels(button.x, button.y, 120, 30));

    // No leaves every file, the registry and the sheet as they were.
    const auto before = Snapshot(device);
    // Clearing earlier questions and queuing a single No makes this click's question the only one
    // recorded.
    device.Services().questions.clear();
    device.Services().answers = {false};
    control->click();
    // Only undo has no text; a fresh device has no recorded step, so undo never reaches a
    // question.
    if (!button.text) {
      // With no step there is nothing to ask: the window says so and stays.
      EXPECT_TRUE(device.Services().questions.empty());
      ASSERT_EQ(device.Services().messages.size(), 1u);
      EXPECT_EQ(device.Services().messages[0], kNothingToUndoMessage);
      device.Services().messages.clear();
      EXPECT_TRUE(sheet->isVisible());
      continue;
    }
    ASSERT_EQ(device.Services().questions.size(), 1u);
    EXPECT_EQ(device.Services().questions[0].caption, button.question);
    EXPECT_EQ(device.Services().questions[0].text, button.text);
    // A Snapshot equal to the one taken before the click shows No wrote nothing.
    EXPECT_EQ(Snapshot(device), before);
    EXPECT_EQ(device.Services().broadcasts, 0);
    EXPECT_EQ(device.Services().waitCursorCount, 0);
    EXPECT_TRUE(sheet->isVisible());
  }
}

// One device carries through the loop, so each button acts on what the previous buttons left.
TEST_F(RestorePageTest, YesRunsTheActionAndOnlyTheRestoresEndTheSheet) {
  for (const Button& button : kButtons) {
    SCOPED_TRACE(button.caption);
    // A restore hides the sheet, so it is shown again and its result reset to 0 before the next
    // button.
    if (!sheet->isVisible()) sheet->show();
    sheet->setResult(0);
    device.Services().answers = {true};
    Find(button.id)->click();
    EXPECT_EQ(!sheet->isVisible(), button.endsSheet);
    EXPECT_EQ(sheet->result(), button.endsSheet ? kSheetResultCancel : 0);
    // A depth of 0 means every wait cursor the action raised was taken down again.
    EXPECT_EQ(device.Services().waitCursorDepth, 0);
    switch (button.id) {
      case IDC_BACKUP_SETTINGS:
        // The backup now holds the live sample, so it is rewritten with BackupXml to let the next
        // restore be told apart.
        EXPECT_EQ(device.ReadFile(kSettingsBackup), kSampleSettingsXml);
        EXPECT_FALSE(IsHomeScreenSuspended());
        device.WriteFile(kSettingsBackup, BackupXml());
        break;
      case IDC_RESTORE_SETTINGS:
        EXPECT_EQ(device.ReadFile(kLive), BackupXml());
        break;
      case IDC_BACKUP_THEME:
        // Counts add up across the loop because the device is shared.
        EXPECT_EQ(device.Services().broadcasts, 1);  // the restore's; the backup switches nothing off
        // Spoil what was backed up, for the restore to mend.
        device.WriteFile(kLive, kSampleSettingsXml);
        device.WriteFile(L"\\Windows\\hh_launcher.png", "spoiled");
        break;
      case IDC_RESTORE_THEME:
        EXPECT_EQ(device.ReadFile(kLive), BackupXml());
        EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_launcher.png"), "launcher picture");
        // No edit transaction may stay open once the restore has finished.
        EXPECT_FALSE(IsEditOpen());
        break;
      case IDC_UNDO_CHANGES:
        // Back to the spoiled state the theme restore replaced.
        EXPECT_EQ(device.ReadFile(kLive), kSampleSettingsXml);
        EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_launcher.png"), "spoiled");
        EXPECT_FALSE(IsEditOpen());
        break;
    }
  }
  // Checked once for the whole loop: none of the five actions showed a message.
  EXPECT_TRUE(device.Services().messages.empty());
}

// A settings restore after another page's Apply switched the Today items off:
// the restore only copies files, and the home screen comes back at exit.
TEST(RestorePageRun, SettingsRestoreAfterAnApplyEndsTheRunWithTheBackup) {
  // The settings backup is a minimal document, so after the run the live file shows whether the
  // restore copied it.
  TestDevice device;
  device.WriteRegistry(kTodayRegistry);
  device.WriteFile(kLive, kSampleSettingsXml);
  device.WriteFile(kSettingsBackup, "<CorvaneHome/>\n");

  const int result = RunConfigSheet([&](CConfigSheet& sheet) {
    sheet.show();
    // Index 6 is taken to be the launcher page and 7 the restore page of the full sheet.
    EXPECT_TRUE(sheet.SetActivePage(6));
    auto* launcher = dynamic_cast<CLauncherPage*>(sheet.GetPage(6));
    EXPECT_NE(launcher, nullptr);
    if (!launcher) return sheet.result();
    // Changing the column count and pressing the left soft key applies it, which switches the
    // Today items off: one broadcast and "0,0".
    launcher->GetControlAs<QRadioButton>(IDC_LAUNCHER_COLUMNS_5)->click();
    launcher->SoftKeyBar()->LeftKey()->click();
    EXPECT_EQ(device.Services().broadcasts, 1);
    EXPECT_EQ(TodayValues(), "0,0");

    EXPECT_TRUE(sheet.SetActivePage(7));
    device.Services().answers = {true};
    sheet.GetPage(7)->GetControlAs<QPushButton>(IDC_RESTORE_SETTINGS)->click();
    return sheet.result();
  });

  // The restore ends the run, so the sheet reports cancel rather than OK.
  EXPECT_EQ(result, kSheetResultCancel);
  EXPECT_EQ(device.ReadFile(kLive), "<CorvaneHome/>\n");
  EXPECT_FALSE(device.Exists(kWorking));
  // One switch-off (the Apply) and one switch-on (the exit); one wait.
  EXPECT_EQ(device.Services().broadcasts, 2);
  // Across the run, the exit's switch-on is the only step that waits.
  EXPECT_EQ(device.Services().sleeps.size(), 1u);
  EXPECT_EQ(TodayValues(), "5,1");
}

// A restore or undo that cannot run ends nothing: the window stays with every
// edit of the other pages, and nothing is written.
TEST(RestorePageRun, ARefusedRestoreOrUndoKeepsTheWindowAndItsEdits) {
  // Undo refuses before asking anything, while each restore asks first and refuses after Yes with
  // a message naming the missing backup's path.
  const struct {
    const char* what;
    int button;
    std::deque<bool> answers;
    std::size_t questions;
    std::wstring message;
  } cases[] = {
      {"undo without a snapshot", IDC_UNDO_CHANGES, {true}, 0, kNothingToUndoMessage},
      {"theme restore without a backup",
       IDC_RESTORE_THEME,
       {true},
       1,
       L"there is no theme backup (" + kThemeBackup + L")"},
      {"settings restore without a backup",
       IDC_RESTORE_SETTINGS,
       {true},
       1,
       L"there is no settings backup (" + kSettingsBackup + L")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh device per case, with no backups and no history written.
    TestDevice device;
    device.WriteRegistry(kTodayRegistry);
    device.WriteFile(kLive, kSampleSettingsXml);
    std::vector<std::unique_ptr<CScrollingPage>> pages;
    // The softkeys page at index 0 takes the typed edit and the restore page sits at index 1.
    pages.push_back(std::make_unique<CSoftkeysPage>());
    pages.push_back(std::make_unique<CRestorePage>());
    CConfigSheet sheet(std::move(pages), nullptr);
    sheet.show();
    auto* label = sheet.GetPage(0)->GetControlAs<QLineEdit>(IDC_SOFTKEYS_LEFT_NAME);
    ASSERT_NE(label, nullptr);
    label->setText(QStringLiteral("Typed"));
    ASSERT_TRUE(sheet.SetActivePage(1));
    auto before = Snapshot(device);
    // The registry text is kept as a string so any write at all, not just a changed value, is
    // caught.
    const std::string registry = device.RegistryText();

    device.Services().answers = c.answers;
    sheet.GetPage(1)->GetControlAs<QPushButton>(c.button)->click();
    EXPECT_EQ(device.Services().questions.size(), c.questions);
    ASSERT_EQ(device.Services().messages.size(), 1u);
    EXPECT_EQ(device.Services().messages[0], c.message);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("Typed"));
    // The typed label must still count as unsaved after the refused action.
    EXPECT_TRUE(sheet.HasUnsavedChanges());
    // Asking for the theme backup's path makes the Themes folder; files are
    // what must stay.
    auto after = Snapshot(device);
    // Entries whose value begins with "folder " are dropped from both snapshots, leaving files
    // only.
    for (auto* tree : {&after, &before})
      std::erase_if(*tree, [](const auto& entry) { return entry.second.rfind("folder ", 0) == 0; });
    EXPECT_EQ(after, before);
    EXPECT_EQ(device.RegistryText(), registry);
  }
}

// Encodes a 240 by 320 single-colour image as PNG into memory and returns its bytes for WriteFile
// or WriteArchive.
std::string SolidPng(QColor colour) {
  QImage image(240, 320, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// The history lists every step newest first with drawings of the home screen
// before and after it, and undoes down to the chosen one after a question.
TEST(RestorePageHistory, ListsEachStepWithItsDrawingAndUndoesToTheChosenOne) {
  TestDevice device;
  device.WriteRegistry(kTodayRegistry);
  device.WriteFile(kLive, kSampleSettingsXml);
  // The sample settings take their background from hh_tab_bg.png.
  device.WriteFile(L"\\Windows\\hh_tab_bg.png", SolidPng(Qt::white));
  const std::wstring themes = L"\\Program Files\\Tilewright\\Themes\\";
  const std::pair<const wchar_t*, QColor> colours[] = {
      {L"Blue", Qt::blue}, {L"Red", Qt::red}, {L"Green", Qt::green}};
  std::map<std::string, std::string> afterBlue;
  // Each theme archive holds the sample settings plus a tab background of its own colour.
  for (const auto& [name, colour] : colours)
    device.WriteArchive(themes + name + L".zip", {{L"CorvaneHomeSettings.xml", kSampleSettingsXml},
                                                  {L"hh_tab_bg.png", SolidPng(colour)}});
  // Applying Blue, Red and Green in that order records history steps 1 to 3; the files after Blue
  // are what undoing down to step 2 must restore.
  for (const auto& [name, colour] : colours) {
    ASSERT_TRUE(ApplyTheme(themes + name + L".zip", name).ok());
    if (std::wstring(name) == L"Blue") afterBlue = Snapshot(device);
  }

  std::vector<std::unique_ptr<CScrollingPage>> pages;
  pages.push_back(std::make_unique<CRestorePage>());
  CConfigSheet sheet(std::move(pages), nullptr);
  sheet.show();
  auto* list = sheet.GetPage(0)->GetControlAs<QListWidget>(IDC_UNDO_HISTORY);
  auto* undoTo = sheet.GetPage(0)->GetControlAs<QPushButton>(IDC_UNDO_TO_SELECTED);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(undoTo, nullptr);
  // Three applies give three rows, with row 0 holding the newest step.
  ASSERT_EQ(list->count(), 3);
  // Before Green the background was Red's, before Red Blue's, before Blue white.
  const struct {
    const char* starts;
    const char* made;
    QColor background;
  } rows[] = {{"3. ", "apply of Green", Qt::red},
              {"2. ", "apply of Red", Qt::blue},
              {"1. ", "apply of Blue", Qt::white}};
  // A row passes when its text starts with its number, names its theme, and more than a fifth of
  // the icon's left half is the background shown before that step; for a 100 by 50 drawing, half
  // is 50 and the bar is 500 of 2500 pixels.
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const QListWidgetItem* item = list->item(row);
    EXPECT_TRUE(item->text().startsWith(QLatin1String(rows[row].starts))) << item->text().toStdString();
    EXPECT_TRUE(item->text().contains(QLatin1String(rows[row].made))) << item->text().toStdString();
    ASSERT_FALSE(item->icon().isNull());
    const QImage drawing = item->icon().pixmap(list->iconSize()).toImage();
    // The background shows around the items in the left drawing, the home
    // screen before the step.
    int background = 0;
    const int half = drawing.width() / 2;
    for (int y = 0; y < drawing.height(); ++y)
      for (int x = 0; x < half; ++x) background += QColor(drawing.pixel(x, y)) == rows[row].background;
    EXPECT_GT(background, half * drawing.height() / 5);
  }

  // The button stays disabled until a row is chosen.
  EXPECT_FALSE(undoTo->isEnabled()) << "nothing chosen yet";
  // Row 1 is step 2, so undoing to it covers steps 3 and 2, newest first in the question.
  list->setCurrentRow(1);
  ASSERT_TRUE(undoTo->isEnabled());
  const auto applied = Snapshot(device);
  // Answering No must leave every file as the three applies left them and keep the sheet open.
  device.Services().answers = {false};
  undoTo->click();
  ASSERT_EQ(device.Services().questions.size(), 1u);
  EXPECT_EQ(device.Services().questions[0].caption, kUndoCaption);
  EXPECT_NE(
      device.Services().questions[0].text.find(L"This will undo steps 3 apply of Green, 2 apply of Red."),
      std::wstring::npos)
      << ToUtf8(device.Services().questions[0].text);
  EXPECT_EQ(Snapshot(device), applied);
  EXPECT_TRUE(sheet.isVisible());

  // On Yes the undo ends the sheet with cancel and reports nothing.
  device.Services().answers = {true};
  undoTo->click();
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(sheet.result(), kSheetResultCancel);
  EXPECT_TRUE(device.Services().messages.empty());
  auto now = Snapshot(device);
  // Paths containing "History" are dropped from both snapshots, so only the theme files are
  // compared with the state after Blue.
  for (auto* tree : {&now, &afterBlue})
    std::erase_if(*tree, [](const auto& file) { return file.first.find("History") != std::string::npos; });
  EXPECT_TRUE(now == afterBlue) << "the files are not as the first apply left them";

  // Steps 2 and 3 can be redone.
  const auto history = ReadHistory();
  ASSERT_TRUE(history.ok());
  ASSERT_EQ(history->size(), 3u);
  EXPECT_FALSE((*history)[0].undone);
  EXPECT_TRUE((*history)[1].undone && (*history)[2].undone);
}

}  // namespace
