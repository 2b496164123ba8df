#include "ui/themes_page.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <string>
#include <utility>
#include <vector>

#include "app/file_locations.h"
#include "features/demo_themes.h"
#include "support/test_device.h"
#include "themes/theme_list.h"
#include "themes/zip_archive.h"
#include "ui/about_page.h"
#include "ui/config_sheet.h"
#include "ui/preview_bitmap.h"

namespace {

const std::wstring kThemes = L"\\Program Files\\Tilewright\\Themes";

std::string EncodePicture(int width, int height, QColor color, const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

void WriteTheme(const TestDevice& device, const std::wstring& path, QColor previewColor) {
  device.WriteArchive(path, {{L"CorvaneHomeSettings.xml", kSampleSettingsXml},
                             {L"hh_tab_bg.png", "theme tab"},
                             {L"preview.jpg", EncodePicture(60, 80, previewColor, "JPEG")}});
}

QStringList Names(const QListWidget* list) {
  QStringList names;
  for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
  return names;
}

QColor CentreColour(const QLabel* label) {
  const QImage image = label->pixmap().toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(ThemePreview, StretchesToExactlyTheSizeAskedOrGivesNone) {
  TestDevice device;
  device.WriteFile(L"\\pics\\wide.png", EncodePicture(320, 240, Qt::red, "PNG"));
  device.WriteFile(L"\\pics\\wide.jpg", EncodePicture(320, 240, Qt::blue, "JPEG"));
  device.WriteFile(L"\\pics\\png-named.jpeg", EncodePicture(30, 40, Qt::green, "PNG"));
  device.WriteFile(L"\\pics\\broken.jpeg", "not a picture");
  for (const wchar_t* path : {L"\\pics\\wide.png", L"\\pics\\wide.jpg", L"\\pics\\png-named.jpeg"}) {
    const QPixmap bitmap = LoadPreviewBitmap(path, 100, 133);
    EXPECT_EQ(bitmap.size(), QSize(100, 133)) << QString::fromWCharArray(path).toStdString();
  }
  EXPECT_TRUE(LoadPreviewBitmap(kThemes + L"\\null.jpeg", 100, 133).isNull());
  EXPECT_TRUE(LoadPreviewBitmap(L"\\pics\\broken.jpeg", 100, 133).isNull());
  EXPECT_TRUE(LoadPreviewBitmap(L"\\pics", 100, 133).isNull());
}

TEST(ThemesPage, DemoThemesShowTheirPreviews) {
  TestDevice device;
  ASSERT_TRUE(AddDemoThemes(device.Folder()));
  CThemesPage page;
  page.EnsureInitialised();
  EXPECT_FALSE(page.Preview()->pixmap().isNull());  // the drawn no-preview picture
  page.OnSetActive();
  ASSERT_EQ(page.ThemeList()->count(), 3);
  for (const int row : {1, 2, 0}) {  // each a change of the selection
    page.Preview()->clear();
    page.ThemeList()->setCurrentRow(row);
    EXPECT_EQ(page.Preview()->pixmap().size(), QSize(page.PreviewWidth(), page.PreviewHeight())) << row;
  }
}

TEST(ThemesPage, EmptyThemesFolderGivesEmptyListAndNoPreviewPicture) {
  TestDevice device;
  device.WriteFile(kThemes + L"\\null.jpeg", EncodePicture(30, 40, Qt::gray, "JPEG"));
  CThemesPage page;
  page.EnsureInitialised();
  EXPECT_TRUE(page.OnSetActive());

  const auto* remove = page.GetControlAs<QPushButton>(IDC_REMOVE_THEME);
  EXPECT_EQ(page.PreviewWidth(), remove->width());
  EXPECT_EQ(page.PreviewHeight(), remove->width() * 4 / 3);
  EXPECT_EQ(page.ThemeList()->count(), 0);
  EXPECT_EQ(page.Preview()->pixmap().size(), QSize(page.PreviewWidth(), page.PreviewHeight()));

  page.OnApplyTheme();
  page.OnRemoveTheme();
  EXPECT_TRUE(device.Services().questions.empty());
  EXPECT_FALSE(device.Exists(L"\\Program Files\\Tilewright\\CorvaneHomeSettings-WorkingCopy.xml"));
  EXPECT_EQ(device.Services().broadcasts, 0);
}

TEST(ThemesPage, ActivationListsNamesIgnoringCaseAndShowsTheFirst) {
  TestDevice device;
  WriteTheme(device, kThemes + L"\\beta.zip", Qt::blue);
  WriteTheme(device, kThemes + L"\\Alpha.vlrct", Qt::red);
  WriteTheme(device, kThemes + L"\\charlie with a rather long name.zip", Qt::green);
  CThemesPage page;
  page.EnsureInitialised();
  EXPECT_TRUE(page.Preview()->pixmap().isNull());  // no null.jpeg
  page.OnSetActive();

  const QStringList expected = {"Alpha", "beta", "charlie with a rather long name"};
  EXPECT_EQ(Names(page.ThemeList()), expected);
  EXPECT_EQ(page.ThemeList()->currentRow(), 0);
  EXPECT_EQ(page.Preview()->pixmap().size(), QSize(page.PreviewWidth(), page.PreviewHeight()));
  EXPECT_GT(CentreColour(page.Preview()).red(), 200);
  const QFontMetrics metrics(page.ThemeList()->font());
  EXPECT_EQ(page.HorizontalExtent(), metrics.horizontalAdvance(expected[2]));

  // The widest name is reachable: the list scrolls sideways as far as it.
  page.resize(page.sizeHint());
  page.show();
  QCoreApplication::processEvents();
  QScrollBar* sideways = page.ThemeList()->horizontalScrollBar();
  EXPECT_EQ(page.ThemeList()->textElideMode(), Qt::ElideNone);
  EXPECT_GE(sideways->maximum() + page.ThemeList()->viewport()->width(), page.HorizontalExtent());
  EXPECT_GT(sideways->maximum(), 0);
  page.hide();

  page.ThemeList()->setCurrentRow(1);  // as a tap on the name does
  EXPECT_GT(CentreColour(page.Preview()).blue(), 200);

  // An archive copied in meanwhile shows up at the next activation.
  WriteTheme(device, kThemes + L"\\Aardvark.zip", Qt::yellow);
  page.OnSetActive();
  EXPECT_EQ(page.ThemeList()->item(0)->text(), "Aardvark");
  EXPECT_EQ(page.ThemeList()->currentRow(), 0);
}

TEST(ThemesPage, RemoveAsksAndDeletesOnlyWhenTold) {
  TestDevice device;
  const std::wstring card = L"\\Storage Card\\Card.zip";
  const std::wstring local = kThemes + L"\\Local.zip";
  WriteTheme(device, card, Qt::red);
  WriteTheme(device, local, Qt::blue);
  EXPECT_TRUE(RegisterThemeArchive(card).ok());
  CThemesPage page;
  page.EnsureInitialised();
  page.OnSetActive();
  ASSERT_EQ(Names(page.ThemeList()), (QStringList{"Card", "Local"}));
  auto& services = device.Services();

  // Elsewhere: off the list on Yes, the file kept on No.
  services.answers = {true, false};
  page.ThemeList()->setCurrentRow(0);
  page.OnRemoveTheme();
  ASSERT_EQ(services.questions.size(), 2u);
  EXPECT_EQ(services.questions[0].caption, L"Tilewright");
  EXPECT_EQ(services.questions[0].text,
            L"Are you sure that you would like to remove this theme from your list?");
  EXPECT_EQ(services.questions[1].text, L"Would you like to delete the theme file?");
  EXPECT_EQ(Names(page.ThemeList()), QStringList{"Local"});
  EXPECT_TRUE(device.Exists(card));

  // In the Themes folder: No keeps everything, Yes deletes file and entry.
  services.questions.clear();
  services.answers = {false};
  page.ThemeList()->setCurrentRow(0);
  page.OnRemoveTheme();
  EXPECT_TRUE(device.Exists(local));
  services.answers = {true};
  page.ThemeList()->setCurrentRow(0);
  page.OnRemoveTheme();
  ASSERT_EQ(services.questions.size(), 2u);
  EXPECT_EQ(
      services.questions[1].text,
      L"To remove a file from the themes directory you must delete it.\nAre you sure you want to delete "
      L"this theme file?");
  EXPECT_FALSE(device.Exists(local));
  EXPECT_EQ(FindThemePath(L"Local"), L"");
  EXPECT_EQ(page.ThemeList()->count(), 0);
}

TEST(ThemesPage, SheetOkAppliesTheSelectedThemeOnlyWithThePageCurrent) {
  for (const bool themesCurrent : {true, false}) {
    SCOPED_TRACE(themesCurrent);
    TestDevice device;
    device.WriteFile(L"\\Windows\\CorvaneHomeSettings.xml", kSampleSettingsXml);
    device.WriteFile(L"\\Windows\\hh_tab_bg.png", "old tab");
    WriteTheme(device, kThemes + L"\\Blue.zip", Qt::blue);
    std::vector<std::unique_ptr<CScrollingPage>> pages;
    pages.push_back(std::make_unique<CThemesPage>());
    pages.push_back(std::make_unique<CAboutPage>());
    CConfigSheet sheet(std::move(pages), nullptr);
    sheet.show();
    if (!themesCurrent) {
      ASSERT_TRUE(sheet.SetActivePage(1));
    }

    sheet.PressOk();
    EXPECT_EQ(sheet.result(), kSheetResultOk);
    EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_tab_bg.png"), themesCurrent ? "theme tab" : "old tab");
  }
}

TEST(ThemesPage, ApplyThemeEndsTheSheetWithOkEvenWhenRefused) {
  TestDevice device;
  device.WriteFile(L"\\Windows\\CorvaneHomeSettings.xml", kSampleSettingsXml);
  device.WriteArchive(kThemes + L"\\Plain.zip", {{L"bg.png", "x"}});
  std::vector<std::unique_ptr<CScrollingPage>> pages;
  pages.push_back(std::make_unique<CThemesPage>());
  CConfigSheet sheet(std::move(pages), nullptr);
  auto* page = static_cast<CThemesPage*>(sheet.GetPage(0));
  ASSERT_EQ(page->ThemeList()->count(), 1);

  page->GetControlAs<QPushButton>(IDC_APPLY_THEME)->click();
  EXPECT_EQ(sheet.result(), kSheetResultOk);
  EXPECT_EQ(device.Services().messages.size(), 1u);
}

}  // namespace
