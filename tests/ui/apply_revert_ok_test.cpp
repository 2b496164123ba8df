// Every page that stores: an edit, Apply, the edit taken back, then ok. The
// device must hold what the controls showed at ok, which a new window reads
// back; an Apply that a page forgets it made commits the opposite.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "support/device_paths.h"
#include "support/test_device.h"
#include "ui/app_startup.h"
#include "ui/config_sheet.h"
#include "ui/fonts_page.h"
#include "ui/home_reg_page.h"
#include "ui/launcher_page.h"
#include "ui/scrolling_page.h"
#include "ui/softkeys_page.h"
#include "ui/tabs_page.h"

namespace {

constexpr int kFirstStoringPage = 1;  // Fonts; Themes applies and ends the run
constexpr int kLastStoringPage = 6;   // Launcher; Restore and About store nothing
constexpr int kLineThree = 1027;

// Turns one font record into one comparable string. A record that uses the default becomes just
// "default", so its other fields are ignored. Any other record joins face, size, fmt, clr, bold
// and italic with commas: face "Sans", size 12, fmt 0, clr "0", bold 1, italic 0 give
// "Sans,12,0,0,1,0".
QString FontRecordText(const FontRecord& r) {
  if (r.useDefault) return QStringLiteral("default");
  return QString::fromStdWString(r.face + L"," + std::to_wstring(r.size) + L"," + std::to_wstring(r.fmt) +
                                 L"," + r.clr + L"," + std::to_wstring(r.bold) + L"," +
                                 std::to_wstring(r.italic));
}

// What the storing pages show: every control's value, and for Fonts its 17
// records, as its controls show one purpose only.
std::vector<QString> Shown(CConfigSheet& sheet) {
  std::vector<QString> shown;
  // Activating each page first also creates it, so every storing page has controls to read, even
  // one the test never visited.
  for (int index = kFirstStoringPage; index <= kLastStoringPage; ++index) {
    EXPECT_TRUE(sheet.SetActivePage(index));
    CScrollingPage* page = sheet.GetPage(index);
    if (auto* fonts = dynamic_cast<CFontsPage*>(page)) {
      for (const FontRecord& record : fonts->Records()) shown.push_back(FontRecordText(record));
      continue;
    }
    // Scans ids 1000 to 1099. An id with no control gives null, which qobject_cast passes on as
    // null, so it adds nothing; a control of any other type adds nothing either. Each entry starts
    // with caption and id, as in "Launcher 1006=1", so two equal vectors mean equal values in
    // equal places.
    for (int id = 1000; id < 1100; ++id) {
      QWidget* control = page->GetControl(id);
      const QString where = page->Caption() + QLatin1Char(' ') + QString::number(id) + QLatin1Char('=');
      if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        shown.push_back(where + edit->text());
      } else if (auto* button = qobject_cast<QAbstractButton*>(control); button && button->isCheckable()) {
        shown.push_back(where + (button->isChecked() ? QLatin1Char('1') : QLatin1Char('0')));
      } else if (auto* tree = qobject_cast<QTreeWidget*>(control)) {
        // A tree adds one entry per top-level row: the row's text followed by '+' when it is
        // checked and '-' otherwise.
        for (int row = 0; row < tree->topLevelItemCount(); ++row)
          shown.push_back(
              where + tree->topLevelItem(row)->text(0) +
              (tree->topLevelItem(row)->checkState(0) == Qt::Checked ? QLatin1Char('+') : QLatin1Char('-')));
      }
    }
  }
  return shown;
}

template <class T>
T* Control(CConfigSheet& sheet, int page, int id) {
  // Activating the page before the lookup makes sure its controls exist. A missing control records
  // a failure but still returns null to the caller.
  EXPECT_TRUE(sheet.SetActivePage(page));
  T* control = sheet.GetPage(page)->GetControlAs<T>(id);
  EXPECT_NE(control, nullptr) << "page " << page << " control " << id;
  return control;
}

void SetTabChecked(CConfigSheet& sheet, const QString& name, bool checked) {
  auto* list = Control<QTreeWidget>(sheet, 4, IDC_TABS_LIST);
  if (!list) return;
  const auto found = list->findItems(name, Qt::MatchExactly);
  // Exactly one row must carry the name. A failed assertion ends only this helper, not the test.
  ASSERT_EQ(found.size(), 1);
  found.front()->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

TEST(ApplyRevertOk, EveryPageStoresWhatItShowsAtOk) {
  TestDevice device;
  device.WriteFile(kLive, kSampleSettingsXml);
  // Each step names a page, an edit that changes it and a revert that changes it back. The revert
  // is never applied.
  const struct {
    int page;
    std::function<void(CConfigSheet&)> edit, revert;
  } steps[] = {
      {1,
       [](CConfigSheet& sheet) {
         auto* purposes = Control<QComboBox>(sheet, 1, 1053);
         // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the
         // test emits it to make the page react as to a pick.
         purposes->setCurrentIndex(2);
         emit purposes->activated(2);
         Control<QAbstractButton>(sheet, 1, 1059)->click();  // off the default state
       },
       [](CConfigSheet& sheet) { Control<QAbstractButton>(sheet, 1, 1059)->click(); }},
      {2, [](CConfigSheet& sheet) { Control<QLineEdit>(sheet, 2, IDC_SOFTKEYS_LEFT_NAME)->setText("Mail"); },
       [](CConfigSheet& sheet) { Control<QLineEdit>(sheet, 2, IDC_SOFTKEYS_LEFT_NAME)->setText(""); }},
      {3, [](CConfigSheet& sheet) { Control<QLineEdit>(sheet, 3, IDC_HOME_REG_NAME)->setText("Operator"); },
       [](CConfigSheet& sheet) { Control<QLineEdit>(sheet, 3, IDC_HOME_REG_NAME)->setText(""); }},
      {4, [](CConfigSheet& sheet) { SetTabChecked(sheet, "People", false); },
       [](CConfigSheet& sheet) { SetTabChecked(sheet, "People", true); }},
      {5, [](CConfigSheet& sheet) { Control<QAbstractButton>(sheet, 5, kLineThree)->click(); },
       [](CConfigSheet& sheet) { Control<QAbstractButton>(sheet, 5, kLineThree)->click(); }},
      {6, [](CConfigSheet& sheet) { Control<QAbstractButton>(sheet, 6, IDC_LAUNCHER_COLUMNS_5)->click(); },
       [](CConfigSheet& sheet) { Control<QAbstractButton>(sheet, 6, IDC_LAUNCHER_COLUMNS_4)->click(); }},
  };

  std::vector<QString> atOk;
  const int result = RunConfigSheet([&](CConfigSheet& sheet) {
    sheet.show();
    for (const auto& step : steps) {
      SCOPED_TRACE(step.page);
      // Edit, then Apply through the left soft key, then revert. After this the page has stored
      // the edit while its controls show the reverted value, and ok must store the reverted value.
      step.edit(sheet);
      sheet.GetPage(step.page)->SoftKeyBar()->LeftKey()->click();
      step.revert(sheet);
    }
    // Captured before ok, because ok ends the sheet.
    atOk = Shown(sheet);
    sheet.PressOk();
    return sheet.result();
  });
  ASSERT_EQ(result, kSheetResultOk);
  // The streamed front() is evaluated only when the expectation fails, that is, only when at least
  // one message exists.
  EXPECT_TRUE(device.Services().messages.empty()) << ToUtf8(device.Services().messages.front());

  const std::string live = device.ReadFile(kLive);
  // The Tabs revert rechecked People, so the file must hold it enabled, not the unchecked state
  // that Apply stored. In the same way, the line-three rect must match the control after its
  // second click.
  EXPECT_NE(live.find("<People enable=\"1\"/>"), std::string::npos) << live;
  EXPECT_NE(live.find("\"IDHOMEWG_LINE3_RECT\" value=\"0,220,240,240\""), std::string::npos) << live;
  // A fresh sheet reads the device again, so matching the captured list shows that ok stored
  // exactly what was shown.
  CConfigSheet reopened;
  reopened.show();
  EXPECT_EQ(Shown(reopened), atOk);
}

}  // namespace
