/*
 * Tests the themes page, its preview loader and the config sheet that holds the page, all against
 * a TestDevice that records the questions and messages the page sends. Helpers build the pictures
 * in memory. EncodePicture makes a real picture, PngHeaderOnly makes a PNG that declares a size
 * but cannot be decoded, and WriteTheme makes a theme archive whose preview colour identifies it.
 * Previews are decoded off the UI thread and arrive through the event loop, so each selection is
 * followed by WaitForPreview before the label is read. Questions take their replies in turn from
 * Services().answers. Modal name and file dialogs are answered by single-shot timers queued before
 * the click that opens them.
 */
#include "ui/themes_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <deque>
#include <memory>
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

// Themes folder that the page lists archives from and copies added archives into.
const std::wstring kThemes = L"\\Program Files\\Tilewright\\Themes";

// Encodes a solid-colour picture in the given Qt format, so a test can later tell which picture a
// preview came from by its colour.
std::string EncodePicture(int width, int height, QColor color, const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

// A PNG with its header and a few bytes of pixels: enough for a reader to
// learn the size, far too little to decode. It stands for a small file
// declaring many pixels.
std::string PngHeaderOnly(quint32 width, quint32 height) {
  // Writes a 32-bit value big-endian, the byte order PNG uses for lengths, sizes and checksums.
  auto be32 = [](quint32 v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // Builds one chunk: the length of the data without the 4-byte type, then the type and data, then
  // the CRC-32 of the type and data computed bit by bit and inverted at the end. A correct
  // checksum lets a reader accept the header and learn the declared size.
  auto chunk = [&](const std::string& typeAndData) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : typeAndData) {
      crc ^= static_cast<unsigned char>(c);
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return be32(static_cast<quint32>(typeAndData.size() - 4)) + typeAndData + be32(~crc);
  };
  // The PNG signature is followed by an IHDR chunk carrying the requested width and height and
  // then by a short IDAT chunk.
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         chunk("IHDR" + be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5)) +
         chunk("IDAT" + std::string("\x78\x9c\x63\x60\x80\x01\x00\x00\x0a\x00\x01", 11));
}

// Each archive holds the sample settings, a tab picture that applying copies to
// \Windows\hh_tab_bg.png, and a 60 x 80 preview filled with previewColor.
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

// Reads the middle pixel of the shown pixmap, where the solid fill is least affected by scaling
// and JPEG encoding.
QColor CentreColour(const QLabel* label) {
  const QImage image = label->pixmap().toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Every readable picture is stretched to exactly 100 x 133, so 320 x 240 does not keep its aspect
// ratio. The PNG saved as .jpeg shows that the format is taken from the contents, not from the
// extension.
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
  // No null.jpeg is written in this test. A missing file, bytes that are no picture and a folder
  // all give a null bitmap.
  EXPECT_TRUE(LoadPreviewBitmap(kThemes + L"\\null.jpeg", 100, 133).isNull());
  EXPECT_TRUE(LoadPreviewBitmap(L"\\pics\\broken.jpeg", 100, 133).isNull());
  EXPECT_TRUE(LoadPreviewBitmap(L"\\pics", 100, 133).isNull());
}

// Each file is refused from its header alone, and the refusal names the declared size and the cap.
// For example, 5000 x 4000 is 20,000,000 pixels, which is over the cap.
TEST(ThemePreview, PicturesOverSixteenMegapixelsAreRefusedFromTheirHeader) {
  TestDevice device;
  const struct {
    quint32 width, height;
  } refused[] = {{5000, 4000}, {4097, 4096}, {60000, 60000}, {1, 20000}};
  for (const auto& size : refused) {
    const std::string shown = std::to_string(size.width) + " x " + std::to_string(size.height);
    SCOPED_TRACE(shown);
    device.WriteFile(L"\\pics\\huge.jpeg", PngHeaderOnly(size.width, size.height));
    QString refusal;
    EXPECT_TRUE(LoadPreviewImage(L"\\pics\\huge.jpeg", 100, 133, &refusal).isNull());
    EXPECT_TRUE(refusal.contains(QString::fromStdString(shown + " pixels"))) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains("16 megapixels")) << refusal.toStdString();
  }
  // A picture within the cap that cannot be decoded is no refusal: it just gives nothing.
  device.WriteFile(L"\\pics\\cut.jpeg", PngHeaderOnly(4096, 4096));
  QString refusal;
  EXPECT_TRUE(LoadPreviewImage(L"\\pics\\cut.jpeg", 100, 133, &refusal).isNull());
  EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
  device.WriteFile(L"\\pics\\fine.png", EncodePicture(320, 240, Qt::red, "PNG"));
  EXPECT_EQ(LoadPreviewImage(L"\\pics\\fine.png", 100, 133, &refusal).size(), QSize(100, 133));
  EXPECT_TRUE(refusal.isEmpty());
}

// Before activation the page shows the drawn no-preview picture. After activation row 0 is
// current, so visiting 1, 2 and then 0 changes the selection every time. Clearing the label first
// makes sure each size check sees a newly delivered pixmap.
TEST(ThemesPage, DemoThemesShowTheirPreviews) {
  TestDevice device;
  ASSERT_TRUE(AddDemoThemes(device.Folder()));
  CThemesPage page;
  page.EnsureInitialised();
  page.WaitForPreview();
  EXPECT_FALSE(page.Preview()->pixmap().isNull());  // the drawn no-preview picture
  page.OnSetActive();
  ASSERT_EQ(page.ThemeList()->count(), 3);
  for (const int row : {1, 2, 0}) {  // each a change of the selection
    page.Preview()->clear();
    page.ThemeList()->setCurrentRow(row);
    page.WaitForPreview();
    EXPECT_EQ(page.Preview()->pixmap().size(), QSize(page.PreviewWidth(), page.PreviewHeight())) << row;
  }
}

// The folder holds only null.jpeg, which is shown as the preview when there are no themes.
TEST(ThemesPage, EmptyThemesFolderGivesEmptyListAndNoPreviewPicture) {
  TestDevice device;
  device.WriteFile(kThemes + L"\\null.jpeg", EncodePicture(30, 40, Qt::gray, "JPEG"));
  CThemesPage page;
  page.EnsureInitialised();
  EXPECT_TRUE(page.OnSetActive());
  page.WaitForPreview();

  const auto* remove = page.GetControlAs<QPushButton>(IDC_REMOVE_THEME);
  // The preview takes the remove button's width and four thirds of it as height, using integer
  // division. For example, a width of 75 gives a height of 100.
  EXPECT_EQ(page.PreviewWidth(), remove->width());
  EXPECT_EQ(page.PreviewHeight(), remove->width() * 4 / 3);
  EXPECT_EQ(page.ThemeList()->count(), 0);
  EXPECT_EQ(page.Preview()->pixmap().size(), QSize(page.PreviewWidth(), page.PreviewHeight()));

  // With no theme listed, apply and remove ask nothing, write no working copy and send no
  // broadcast.
  page.OnApplyTheme();
  page.OnRemoveTheme();
  EXPECT_TRUE(device.Services().questions.empty());
  EXPECT_FALSE(device.Exists(L"\\Program Files\\Tilewright\\CorvaneHomeSettings-WorkingCopy.xml"));
  EXPECT_EQ(device.Services().broadcasts, 0);
}

// Names are the file names without their extension, for both .zip and .vlrct. They are sorted
// ignoring case, so Alpha comes before beta.
TEST(ThemesPage, ActivationListsNamesIgnoringCaseAndShowsTheFirst) {
  TestDevice device;
  WriteTheme(device, kThemes + L"\\beta.zip", Qt::blue);
  WriteTheme(device, kThemes + L"\\Alpha.vlrct", Qt::red);
  WriteTheme(device, kThemes + L"\\charlie with a rather long name.zip", Qt::green);
  CThemesPage page;
  page.EnsureInitialised();
  page.WaitForPreview();
  EXPECT_TRUE(page.Preview()->pixmap().isNull());  // no null.jpeg
  page.OnSetActive();
  page.WaitForPreview();

  const QStringList expected = {"Alpha", "beta", "charlie with a rather long name"};
  EXPECT_EQ(Names(page.ThemeList()), expected);
  EXPECT_EQ(page.ThemeList()->currentRow(), 0);
  EXPECT_EQ(page.Preview()->pixmap().size(), QSize(page.PreviewWidth(), page.PreviewHeight()));
  // Alpha is shown first and its preview is red.
  EXPECT_GT(CentreColour(page.Preview()).red(), 200);
  const QFontMetrics metrics(page.ThemeList()->font());
  // The horizontal extent equals the advance of the widest name in the list font.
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
  page.WaitForPreview();
  EXPECT_GT(CentreColour(page.Preview()).blue(), 200);

  // An archive copied in meanwhile shows up at the next activation.
  WriteTheme(device, kThemes + L"\\Aardvark.zip", Qt::yellow);
  page.OnSetActive();
  EXPECT_EQ(page.ThemeList()->item(0)->text(), "Aardvark");
  EXPECT_EQ(page.ThemeList()->currentRow(), 0);
}

// The Huge preview declares 20000 x 15000, which is 300,000,000 pixels. The label therefore shows
// the refusal text in place of a pixmap.
TEST(ThemesPage, AHugePreviewIsRefusedWithAMessageAndDecodedOffTheWindowsThread) {
  TestDevice device;
  device.WriteArchive(kThemes + L"\\Huge.zip", {{L"CorvaneHomeSettings.xml", kSampleSettingsXml},
                                                {L"hh_tab_bg.png", "theme tab"},
                                                {L"preview.jpg", PngHeaderOnly(20000, 15000)}});
  WriteTheme(device, kThemes + L"\\Small.zip", Qt::red);
  CThemesPage page;
  page.EnsureInitialised();
  page.OnSetActive();
  page.WaitForPreview();
  ASSERT_EQ(Names(page.ThemeList()), (QStringList{"Huge", "Small"}));
  EXPECT_TRUE(page.Preview()->pixmap().isNull());
  EXPECT_EQ(page.Preview()->text(),
            "Preview not shown: the picture is 20000 x 15000 pixels, more than 16 megapixels.");

  // The selection returns before the picture is there: it is decoded
  // elsewhere and arrives through the event loop.
  page.ThemeList()->setCurrentRow(1);
  // The old refusal text is still shown right after the selection changes. It is cleared only once
  // the decoded picture arrives.
  EXPECT_FALSE(page.Preview()->text().isEmpty());
  page.WaitForPreview();
  EXPECT_TRUE(page.Preview()->text().isEmpty());
  EXPECT_GT(CentreColour(page.Preview()).red(), 200);

  // A page that goes while a picture is being decoded waits for it and
  // takes nothing from it afterwards.
  for (int row : {0, 1, 0}) {
    auto another = std::make_unique<CThemesPage>();
    another->EnsureInitialised();
    another->OnSetActive();
    another->ThemeList()->setCurrentRow(row);
  }
  // Draining the event queue here delivers any result still queued for a page that is already
  // gone.
  QCoreApplication::processEvents();
}

TEST(ThemesPage, RemoveAsksAndDeletesOnlyWhenTold) {
  TestDevice device;
  const std::wstring card = L"\\Storage Card\\Card.zip";
  const std::wstring local = kThemes + L"\\Local.zip";
  WriteTheme(device, card, Qt::red);
  WriteTheme(device, local, Qt::blue);
  // Registering the archive lists it even though it lies outside the themes folder.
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
  // For an archive in the themes folder, answering No to the first question keeps both the file
  // and the entry.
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
  // Deleting the file also drops the theme's registered path, so the lookup by name finds nothing.
  EXPECT_FALSE(device.Exists(local));
  EXPECT_EQ(FindThemePath(L"Local"), L"");
  EXPECT_EQ(page.ThemeList()->count(), 0);
}

// The sheet's ok applies the selected theme only with the page current, and
// asks first unless the user chose that theme: the first one is selected by
// the page, and applying it replaces every home-screen picture.
TEST(ThemesPage, SheetOkAppliesTheSelectedThemeOnlyWithThePageCurrent) {
  const struct {
    const char* what;
    bool themesCurrent;
    bool userChose;
    std::deque<bool> answers;
    bool asked;
    bool applied;
  } cases[] = {
      {"another page current", false, false, {true}, false, false},
      {"preselected, answered Yes", true, false, {true}, true, true},
      {"preselected, answered No", true, false, {false}, true, false},
      {"chosen by the user", true, true, {}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDevice device;
    // The live settings and an old tab picture lie in \Windows, so the tab picture's contents show
    // whether a theme was applied.
    device.WriteFile(L"\\Windows\\CorvaneHomeSettings.xml", kSampleSettingsXml);
    device.WriteFile(L"\\Windows\\hh_tab_bg.png", "old tab");
    // Blue sorts before Red, so the page preselects Blue, and Blue is the theme named in the
    // question.
    WriteTheme(device, kThemes + L"\\Blue.zip", Qt::blue);
    WriteTheme(device, kThemes + L"\\Red.zip", Qt::red);
    std::vector<std::unique_ptr<CScrollingPage>> pages;
    pages.push_back(std::make_unique<CThemesPage>());
    pages.push_back(std::make_unique<CAboutPage>());
    CConfigSheet sheet(std::move(pages), nullptr);
    sheet.show();
    auto* page = dynamic_cast<CThemesPage*>(sheet.GetPage(0));
    ASSERT_NE(page, nullptr);
    if (c.userChose) {
      // Away and back, as the user clicks.
      page->ThemeList()->setCurrentRow(1);
      page->ThemeList()->setCurrentRow(0);
    }
    if (!c.themesCurrent) {
      // With the About page current, OK neither asks nor applies.
      ASSERT_TRUE(sheet.SetActivePage(1));
    }

    device.Services().answers = c.answers;
    sheet.PressOk();
    // The sheet ends with OK whatever the answer was.
    EXPECT_EQ(sheet.result(), kSheetResultOk);
    ASSERT_EQ(device.Services().questions.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(device.Services().questions[0].text,
                L"Apply the theme Blue too? It replaces the home-screen pictures.");
    }
    EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_tab_bg.png"), c.applied ? "theme tab" : "old tab");
  }
}

// Each accented name sorts beside its base letter, ignoring case: É after Dune, and Ö after oak.
// Sorting by code value would put both after Zebra.
TEST(ThemesPage, AccentedNamesSortBesideTheirBaseLetters) {
  TestDevice device;
  for (const wchar_t* name : {L"Zebra", L"\u00D6lfarbe", L"\u00C9clair", L"apple", L"Dune", L"oak"})
    WriteTheme(device, kThemes + L"\\" + name + L".zip", Qt::blue);
  CThemesPage page;
  page.EnsureInitialised();
  page.OnSetActive();
  page.WaitForPreview();
  const QStringList expected = {QStringLiteral("apple"),           QStringLiteral("Dune"),
                                QString::fromUtf8("\u00C9clair"),  QStringLiteral("oak"),
                                QString::fromUtf8("\u00D6lfarbe"), QStringLiteral("Zebra")};
  EXPECT_EQ(Names(page.ThemeList()), expected);
  // The first in that order is the one selected.
  EXPECT_EQ(page.ThemeList()->currentRow(), 0);
}

TEST(ThemesPage, EntriesLeftOutByAnApplyAreNamedInPlainWords) {
  TestDevice device;
  device.WriteFile(L"\\Windows\\CorvaneHomeSettings.xml", kSampleSettingsXml);
  // The settings send one picture into the program folder, where no
  // home-screen file lies.
  const std::string settings = R"(<CorvaneHome>
    <WidgetProperty><ClockWidget>
        <Property name="D" value="\Program Files\Tilewright\hh_pic.png"/>
    </ClockWidget></WidgetProperty>
</CorvaneHome>)";
  // The archive has only these settings and the one picture they point into the program folder.
  device.WriteArchive(kThemes + L"\\Odd.zip",
                      {{L"CorvaneHomeSettings.xml", settings}, {L"hh_pic.png", "pic"}});
  std::vector<std::unique_ptr<CScrollingPage>> pages;
  pages.push_back(std::make_unique<CThemesPage>());
  CConfigSheet sheet(std::move(pages), nullptr);
  auto* page = static_cast<CThemesPage*>(sheet.GetPage(0));
  ASSERT_EQ(page->ThemeList()->count(), 1);
  page->GetControlAs<QPushButton>(IDC_APPLY_THEME)->click();
  ASSERT_EQ(device.Services().messages.size(), 1u);
  const std::wstring& message = device.Services().messages[0];
  // The message starts with the fixed sentence and names the file that was left out.
  EXPECT_EQ(message.rfind(L"These entries of the theme were left out because ", 0), 0u) << message;
  EXPECT_NE(message.find(L"hh_pic.png"), std::wstring::npos) << message;
}

TEST(ThemesPage, ApplyThemeEndsTheSheetWithOkEvenWhenRefused) {
  TestDevice device;
  device.WriteFile(L"\\Windows\\CorvaneHomeSettings.xml", kSampleSettingsXml);
  // The archive has no settings file, so applying it is refused with one message.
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

namespace {

// Answers the name question that the next modal dialog asks.
void AnswerNameWith(const QString& name) {
  QTimer::singleShot(0, [name] {
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->setTextValue(name);
    dialog->accept();
  });
}

TEST(ThemesPage, SaveCurrentAsThemeAddsTheArchiveAndSelectsIt) {
  TestDevice device;
  device.WriteFile(L"\\Windows\\CorvaneHomeSettings.xml", kSampleSettingsXml);
  // The three pictures the sample settings use all exist, so the current setup can be saved as a
  // complete theme.
  for (const wchar_t* picture : {L"hh_tab_bg.png", L"hh_launcher.png", L"hh_home_bg.png"})
    device.WriteFile(std::wstring(L"\\Windows\\") + picture, "picture");
  WriteTheme(device, kThemes + L"\\Alpha.vlrct", Qt::red);
  CThemesPage page;
  page.EnsureInitialised();
  page.OnSetActive();
  auto* save = page.GetControlAs<QPushButton>(IDC_SAVE_CURRENT_THEME);
  ASSERT_NE(save, nullptr);
  // The ampersand that marks the keyboard shortcut is removed before comparing the button text.
  EXPECT_EQ(save->text().remove(QLatin1Char('&')), "Save Current As Theme");
  ASSERT_NE(page.GetControlAs<QPushButton>(IDC_ADD_THEME_FROM_COMPUTER), nullptr);

  // The name "Mine" becomes Mine.vlrct in the themes folder, and the new entry becomes the current
  // item.
  AnswerNameWith("Mine");
  save->click();
  EXPECT_TRUE(device.Services().messages.empty())
      << QString::fromStdWString(device.Services().messages.front()).toStdString();
  EXPECT_TRUE(device.Exists(kThemes + L"\\Mine.vlrct"));
  ASSERT_NE(page.ThemeList()->currentItem(), nullptr);
  EXPECT_EQ(page.ThemeList()->currentItem()->text(), "Mine");

  // A name that is no plain file name is refused with the reason.
  AnswerNameWith("a/Mine");
  save->click();
  ASSERT_EQ(device.Services().messages.size(), 1u);
  EXPECT_NE(device.Services().messages[0].find(L"not a plain file name"), std::wstring::npos);
  EXPECT_EQ(Names(page.ThemeList()), (QStringList{"Alpha", "Mine"}));
}

// Answers the next file dialog with path.
void AnswerFileWith(const std::string& path) {
  QTimer::singleShot(0, [path] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(QString::fromStdString(path));
    static_cast<QDialog*>(dialog)->accept();
  });
}

// The dialog works with host paths, so each archive is named through the device's folder on disk.
TEST(ThemesPage, AddFromComputerCopiesACheckedArchiveAndRefusesAnotherWithTheReason) {
  TestDevice device;
  device.WriteFile(L"\\Windows\\CorvaneHomeSettings.xml", kSampleSettingsXml);
  // A complete theme: every picture its settings name.
  device.WriteArchive(L"\\outside\\Sunny.zip", {{L"CorvaneHomeSettings.xml", kSampleSettingsXml},
                                                {L"hh_tab_bg.png", "tab"},
                                                {L"hh_launcher.png", "launcher"},
                                                {L"hh_home_bg.png", "home"}});
  device.WriteArchive(L"\\outside\\Empty.zip", {{L"readme.txt", "no theme"}});
  CThemesPage page;
  page.EnsureInitialised();
  page.OnSetActive();
  auto* add = page.GetControlAs<QPushButton>(IDC_ADD_THEME_FROM_COMPUTER);
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->text().remove(QLatin1Char('&')), "Add From Computer...");

  AnswerFileWith((device.Folder() / "files/outside/Sunny.zip").string());
  add->click();
  EXPECT_TRUE(device.Services().messages.empty());
  // The archive is copied into the themes folder byte for byte.
  EXPECT_EQ(device.ReadFile(kThemes + L"\\Sunny.zip"), device.ReadFile(L"\\outside\\Sunny.zip"));
  ASSERT_NE(page.ThemeList()->currentItem(), nullptr);
  EXPECT_EQ(page.ThemeList()->currentItem()->text(), "Sunny");

  AnswerFileWith((device.Folder() / "files/outside/Empty.zip").string());
  add->click();
  ASSERT_EQ(device.Services().messages.size(), 1u);
  // The refusal names the missing settings file, and nothing is copied.
  EXPECT_NE(device.Services().messages[0].find(L"CorvaneHomeSettings.xml"), std::wstring::npos);
  EXPECT_FALSE(device.Exists(kThemes + L"\\Empty.zip"));
}

}  // namespace
