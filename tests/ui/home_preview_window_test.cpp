// The live preview beside the sheet, and the Themes page's drawn preview of a
// theme without a picture of its own.

#include "ui/home_preview_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "app/edit_session.h"
#include "app/edit_transaction.h"
#include "features/demo_content.h"
#include "features/demo_device.h"
#include "preview/home_screen_preview.h"
#include "support/device_paths.h"
#include "support/test_device.h"
#include "ui/config_sheet.h"
#include "ui/softkeys_page.h"
#include "ui/tabs_page.h"
#include "ui/themes_page.h"

namespace {

void WriteDemoSettings(const TestDevice& device) {
  device.WriteFile(kLive, kDemoSettingsXml);
  device.WriteFile(L"\\Windows\\hh_bg.png", EncodeGradientPng(240, 268, 0x10204A, 0x000000));
  device.WriteFile(L"\\Windows\\hh_tabbar.png", EncodeGradientPng(240, 36, 0x303030, 0x101010));
  device.WriteFile(L"\\Windows\\hh_clock.png", EncodeGradientPng(48, 48, 0xFFB020, 0xC06000));
  device.WriteRegistry(kDemoRegistryText);
}

QRect Difference(const QImage& a, const QImage& b) {
  QRect changed;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) changed |= QRect(x, y, 1, 1);
  return changed;
}

CScrollingPage* OpenPage(CConfigSheet& sheet, int templateId) {
  for (int i = 0; i < sheet.GetPageCount(); ++i) {
    if (sheet.GetPage(i)->TemplateId() == templateId && sheet.SetActivePage(i)) return sheet.GetPage(i);
  }
  return nullptr;
}

// Each edit below is made in a page's control and never applied, yet the preview must change only
// inside the region that edit concerns. The device files must also stay exactly as they were.
TEST(HomePreviewWindow, FollowsThePagesEditsBeforeTheyAreApplied) {
  TestDevice device;
  WriteDemoSettings(device);
  HomeScreenSource loaded;
  ASSERT_TRUE(ReadDeviceHomeScreen(&loaded));
  const std::string liveBefore = device.ReadFile(kLive);
  const std::string registryBefore = device.RegistryText();

  // The sheet is shown with WA_DontShowOnScreen, so isVisible and widget painting work without a
  // window appearing. The preview window is then found as a child of the sheet, created by the
  // button click.
  CConfigSheet sheet;
  sheet.setAttribute(Qt::WA_DontShowOnScreen);
  sheet.show();
  sheet.PreviewButton()->click();
  CHomePreviewWindow* preview = sheet.findChild<CHomePreviewWindow*>();
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->isVisible());
  // This is the baseline for the first edit. expectChangeWithin replaces it after each check.
  QImage shown = preview->Picture();
  ASSERT_EQ(shown.size(), QSize(kHomeScreenWidth, kHomeScreenHeight));

  // The helper refreshes, asks for a non-empty difference lying wholly inside region, then adopts
  // the new picture as the baseline. Without that last step, the tab check would also see the
  // hidden item's pixels and fail its region test.
  const auto expectChangeWithin = [&](const QRect& region, const char* what) {
    preview->Refresh();
    const QRect changed = Difference(shown, preview->Picture());
    EXPECT_FALSE(changed.isEmpty()) << what;
    EXPECT_TRUE(region.contains(changed)) << what << ": " << changed.x() << "," << changed.y() << " "
                                          << changed.width() << "x" << changed.height();
    shown = preview->Picture();
  };

  CScrollingPage* homeXml = OpenPage(sheet, IDD_HOME_XML);
  ASSERT_NE(homeXml, nullptr);
  homeXml->GetControlAs<QCheckBox>(kHomeItems[3].controlId)->setChecked(false);  // missed calls
  // The item's own rectangle is widened by one pixel on every side, the same margin the renderer
  // test allows.
  expectChangeWithin(HomeItemRect(loaded.settings, 3).adjusted(-1, -1, 1, 1), "hidden item");

  CScrollingPage* tabs = OpenPage(sheet, IDD_TABS);
  ASSERT_NE(tabs, nullptr);
  // Unchecking the second top-level tab must only alter the tab strip band, from kTabStripTop for
  // kTabStripHeight rows.
  tabs->GetControlAs<QTreeWidget>(IDC_TABS_LIST)->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  expectChangeWithin(QRect(0, kTabStripTop, kHomeScreenWidth, kTabStripHeight), "hidden tab");

  CScrollingPage* softkeys = OpenPage(sheet, IDD_SOFTKEYS);
  ASSERT_NE(softkeys, nullptr);
  softkeys->GetControlAs<QLineEdit>(IDC_SOFTKEYS_LEFT_NAME)->setText(QStringLiteral("Dial"));
  // Only the left softkey label changed, so the difference must stay in the left half of the
  // softkey bar.
  expectChangeWithin(QRect(0, kSoftkeyBarTop, kHomeScreenWidth / 2, kSoftkeyBarHeight), "softkey label");

  // Nothing was applied: the files are as they were.
  EXPECT_EQ(device.ReadFile(kLive), liveBefore);
  EXPECT_EQ(device.RegistryText(), registryBefore);
  // Cancelling keeps the sheet from applying anything after the checks.
  sheet.EndDialog(kSheetResultCancel);
}

// The themes folder holds one picture and two archives, and only the archives are listed. Red can
// be drawn from its own settings, while Broken falls back to the no-preview picture.
TEST(ThemesPage, ThemeWithoutAPreviewPictureShowsItsHomeScreenDrawn) {
  TestDevice device;
  WriteDemoSettings(device);
  const std::wstring themes = L"\\Program Files\\Tilewright\\Themes";
  // The picture is a uniform grey PNG stored under a .jpeg name. Its channels are 0x80, which is
  // 128, and the Broken check expects that within 3.
  device.WriteFile(themes + L"\\null.jpeg", EncodeGradientPng(30, 40, 0x808080, 0x808080));
  // This archive pairs the demo settings with a solid red background, so its drawn preview differs
  // from the device's dark blue one exactly where the background shows.
  device.WriteArchive(themes + L"\\Red.zip",
                      {{L"CorvaneHomeSettings.xml", kDemoSettingsXml},
                       {L"hh_bg.png", EncodeGradientPng(240, 268, 0xFF0000, 0xFF0000)}});
  // This archive has a background but no settings file, so nothing can be drawn from it.
  device.WriteArchive(themes + L"\\Broken.zip", {{L"hh_bg.png", "no settings"}});
  CThemesPage page;
  page.EnsureInitialised();
  page.OnSetActive();
  // Only the two archives count as themes; the lone picture file is not listed.
  ASSERT_EQ(page.ThemeList()->count(), 2);

  page.ThemeList()->setCurrentRow(1);  // Red
  // The preview is read only after WaitForPreview returns, and it must already have the page's
  // preview size.
  page.WaitForPreview();
  const QImage red = page.Preview()->pixmap().toImage();
  ASSERT_EQ(red.size(), QSize(page.PreviewWidth(), page.PreviewHeight()));
  // Right of the clock, half way down: the theme's background, not the device's.
  const QColor background = red.pixelColor(red.width() - 2, red.height() / 2);
  EXPECT_GT(background.red(), 200);
  EXPECT_LT(background.green(), 60);

  // The list is in the order the row comments show: row 0 is Broken and row 1 is Red.
  page.ThemeList()->setCurrentRow(0);  // Broken: cannot be drawn, so the no-preview picture
  page.WaitForPreview();
  const QColor none = page.Preview()->pixmap().toImage().pixelColor(2, 2);
  EXPECT_NEAR(none.red(), 128, 3);
  EXPECT_NEAR(none.green(), 128, 3);
}

// The user's own background, chosen beside the sheet: drawn at once, written
// only at ok (as a staged replacement that undo takes back), and forgotten
// on request; a file that is no picture is refused and changes nothing.
TEST(HomePreviewWindow, ShowsAChosenPictureAndWritesItOnlyAtOk) {
  TestDevice device;
  WriteDemoSettings(device);
  const std::string backgroundBefore = device.ReadFile(L"\\Windows\\hh_bg.png");
  const std::string liveBefore = device.ReadFile(kLive);
  QTemporaryDir host;
  ASSERT_TRUE(host.isValid());
  // The photo is saved as a lossy JPEG, so the checks below use thresholds (red above 200, green
  // below 60) rather than exact colours.
  QImage red(400, 300, QImage::Format_RGB32);
  red.fill(QColor(255, 0, 0));
  const QString photo = host.filePath(QStringLiteral("photo.jpg"));
  ASSERT_TRUE(red.save(photo, "JPEG", 95));
  const QString notes = host.filePath(QStringLiteral("notes.png"));
  {
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
  }

  CConfigSheet sheet;
  sheet.setAttribute(Qt::WA_DontShowOnScreen);
  sheet.show();
  CHomePreviewWindow* preview = sheet.ShowPreview();
  const QImage original = preview->Picture();
  // The background entry is found by its visible text. The value stays at -1 if no entry matches,
  // which the assert then catches.
  int background = -1;
  for (int i = 0; i < preview->PictureList()->count(); ++i) {
    if (preview->PictureList()->itemText(i) == QStringLiteral("home background: hh_bg.png")) background = i;
  }
  ASSERT_GE(background, 0);

  // A file with a .png name but no picture data is refused. Nothing is remembered, and the picture
  // stays identical to the original.
  EXPECT_FALSE(preview->ChoosePicture(background, notes, PictureFit::kCover).ok());
  EXPECT_FALSE(preview->HasChosenPictures());
  EXPECT_EQ(preview->Picture(), original);

  ASSERT_TRUE(preview->ChoosePicture(background, photo, PictureFit::kCover).ok());
  // Right of the clock, half way down: the chosen picture, before anything is written.
  const QColor shown = preview->Picture().pixelColor(kHomeScreenWidth - 2, kHomeScreenHeight / 2);
  EXPECT_GT(shown.red(), 200);
  EXPECT_LT(shown.green(), 60);
  // Choosing only changes what is shown. The device file keeps its old bytes, but the sheet now
  // reports unsaved changes.
  EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_bg.png"), backgroundBefore);
  EXPECT_TRUE(sheet.HasUnsavedChanges());

  // Forgetting returns the exact original picture. The photo is chosen again so that OK has
  // something to write.
  preview->ForgetChosenPictures();
  EXPECT_EQ(preview->Picture(), original);
  ASSERT_TRUE(preview->ChoosePicture(background, photo, PictureFit::kCover).ok());

  // OK and CommitEditing are both needed before the replacement reaches the device.
  sheet.PressOk();
  EXPECT_EQ(sheet.result(), kSheetResultOk);
  ASSERT_TRUE(CommitEditing().ok());
  const std::string written = device.ReadFile(L"\\Windows\\hh_bg.png");
  const QImage landed = QImage::fromData(QByteArray(written.data(), static_cast<qsizetype>(written.size())));
  // The 400x300 photo lands at 240x268. Pixel (120,134) is the centre of that size.
  EXPECT_EQ(landed.size(), QSize(240, 268));  // the size of the picture it replaced
  EXPECT_GT(landed.pixelColor(120, 134).red(), 200);
  // Only the picture is replaced; the settings file keeps its bytes.
  EXPECT_EQ(device.ReadFile(kLive), liveBefore);

  // Undoing the committed step puts the old background bytes back.
  ASSERT_TRUE(UndoLastStep().ok());
  EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_bg.png"), backgroundBefore);
}

// A change of fit after choosing makes the picture again: what is shown and
// what ok writes is the fit the list shows.
TEST(HomePreviewWindow, AChangeOfFitRemakesTheChosenPicture) {
  TestDevice device;
  WriteDemoSettings(device);
  QTemporaryDir host;
  ASSERT_TRUE(host.isValid());
  // A solid red 400x100 PNG is lossless, so the final check can demand exactly red. Fitted by
  // contain into 240x268, it scales by 0.6 to 240x60, leaving about 104 rows above and below. That
  // is why a row near the top is not red under contain but is red once stretched.
  QImage wide(400, 100, QImage::Format_RGB32);
  wide.fill(QColor(255, 0, 0));
  const QString photo = host.filePath(QStringLiteral("wide.png"));
  ASSERT_TRUE(wide.save(photo, "PNG"));

  CConfigSheet sheet;
  sheet.setAttribute(Qt::WA_DontShowOnScreen);
  sheet.show();
  CHomePreviewWindow* preview = sheet.ShowPreview();
  const int background = preview->PictureList()->findText(QStringLiteral("home background: hh_bg.png"));
  ASSERT_GE(background, 0);
  preview->PictureList()->setCurrentIndex(background);
  ASSERT_TRUE(preview->ChoosePicture(background, photo, PictureFit::kContain).ok());
  // After choosing, the fit list shows the fit that was passed in.
  EXPECT_EQ(preview->FitList()->currentData().toInt(), static_cast<int>(PictureFit::kContain));
  // Letterboxed: the top of the home area is no red.
  EXPECT_LT(preview->Picture().pixelColor(kHomeScreenWidth - 2, kHomeAreaTop + 20).red(), 200);

  // Changing only the fit list, with no new ChoosePicture call, must remake the shown picture.
  preview->FitList()->setCurrentIndex(preview->FitList()->findData(static_cast<int>(PictureFit::kStretch)));
  EXPECT_GT(preview->Picture().pixelColor(kHomeScreenWidth - 2, kHomeAreaTop + 20).red(), 200);

  sheet.PressOk();
  ASSERT_EQ(sheet.result(), kSheetResultOk);
  ASSERT_TRUE(CommitEditing().ok());
  const std::string written = device.ReadFile(L"\\Windows\\hh_bg.png");
  const QImage landed = QImage::fromData(QByteArray(written.data(), static_cast<qsizetype>(written.size())));
  ASSERT_EQ(landed.size(), QSize(240, 268));
  // Row 5 would lie in a letterbox bar under contain. It is pure red only because the stretch fit
  // is what OK wrote.
  EXPECT_EQ(landed.pixelColor(120, 5), QColor(255, 0, 0));
}

// A screen reader names both lists and the picture, not only their values;
// each button has its Alt letter.
TEST(HomePreviewWindow, ListsAndPictureAreNamedAndButtonsHaveAltLetters) {
  TestDevice device;
  WriteDemoSettings(device);
  CConfigSheet sheet;
  sheet.setAttribute(Qt::WA_DontShowOnScreen);
  sheet.show();
  CHomePreviewWindow* preview = sheet.ShowPreview();
  // Both combo boxes carry accessible names of their own, apart from their current text.
  for (QComboBox* list : {preview->PictureList(), preview->FitList()})
    EXPECT_FALSE(list->accessibleName().isEmpty());
  int named = 0;
  // At least one label, the picture, must have an accessible name.
  for (QLabel* label : preview->findChildren<QLabel*>()) named += label->accessibleName().isEmpty() ? 0 : 1;
  EXPECT_GE(named, 1);
  // An '&' in a button's text marks its Alt letter in Qt; the failure message prints the offending
  // text.
  for (QPushButton* button : preview->findChildren<QPushButton*>())
    EXPECT_TRUE(button->text().contains(QLatin1Char('&'))) << button->text().toStdString();
}

}  // namespace
