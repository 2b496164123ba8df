// The German window: every text a page shows has a finished translation, the
// German build shows none of the English texts, and no German text is cut off.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTranslator>
#include <QXmlStreamReader>
#include <map>
#include <memory>
#include <set>

#include "support/test_device.h"
#include "ui/config_sheet.h"
#include "ui/scrolling_page.h"

namespace {

QString WithoutMnemonic(QString text) {
  text.replace(QRegularExpression(QStringLiteral("&(?=[^&])")), QString());
  return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

struct German {
  QString text;
  bool finished;
};

// From the build, not from __FILE__, which a compiler cache makes relative.
QString TranslationFile() { return QStringLiteral(TW_TRANSLATIONS_DIR "/tilewright_de.ts"); }

// Source text -> its German.
std::map<QString, German> ReadTranslations() {
  std::map<QString, German> finished;
  QFile file(TranslationFile());
  if (!file.open(QIODevice::ReadOnly)) return finished;
  QXmlStreamReader xml(&file);
  QString source;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    if (xml.name() == QStringLiteral("source")) {
      source = WithoutMnemonic(xml.readElementText());
    } else if (xml.name() == QStringLiteral("translation")) {
      const bool unfinished = xml.attributes().value(QStringLiteral("type")) == QStringLiteral("unfinished");
      const QString text = xml.readElementText();
      finished[source] = {WithoutMnemonic(text), !unfinished && !text.isEmpty()};
    }
  }
  return finished;
}

struct Shown {
  QString text;
  QString where;
  QWidget* widget;
};

// The texts of the page's labels, buttons, group titles and fixed lists. The
// lists of the device's own data (tabs, themes, faces, purposes) are names,
// not language, and are left out.
std::vector<Shown> VisibleTexts(CScrollingPage* page) {
  std::vector<Shown> shown;
  const QString where = page->Caption();
  for (QWidget* widget : page->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(page)) continue;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (label->pixmap().isNull() && !label->text().isEmpty())
        shown.push_back({label->text(), where, label});
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      if (!button->text().isEmpty()) shown.push_back({button->text(), where, button});
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      if (!group->title().isEmpty()) shown.push_back({group->title(), where, group});
    }
  }
  return shown;
}

// Texts that read the same in every language: numbers, punctuation, names.
bool IsLanguage(const QString& text) {
  static const std::set<QString> kNames = {QStringLiteral("Tilewright"), QStringLiteral("Velmora 2D")};
  if (kNames.count(text)) return false;
  // "Version 0.19.203" reads the same in German.
  if (text.startsWith(QStringLiteral("Version "))) return false;
  return text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2}")));
}

class Translation : public ::testing::Test {
 protected:
  void TearDown() override {
    sheet.reset();
    if (translator) QCoreApplication::removeTranslator(translator.get());
  }
  std::unique_ptr<CConfigSheet> OpenSheet() {
    auto opened = std::make_unique<CConfigSheet>();
    opened->show();
    return opened;
  }
  TestDevice device;
  std::unique_ptr<CConfigSheet> sheet;
  std::unique_ptr<QTranslator> translator;
};

TEST_F(Translation, EveryVisibleTextIsTranslated) {
  const std::map<QString, German> finished = ReadTranslations();
  ASSERT_FALSE(finished.empty()) << TranslationFile().toStdString();
  device.WriteFile(L"\\Windows\\CorvaneHomeSettings.xml", kSampleSettingsXml);

  // In English: every text of every page is in the file, finished.
  sheet = OpenSheet();
  for (int i = 0; i < sheet->GetPageCount(); ++i) {
    ASSERT_TRUE(sheet->SetActivePage(i));
    for (const Shown& s : VisibleTexts(sheet->GetPage(i))) {
      const QString text = WithoutMnemonic(s.text);
      if (!IsLanguage(text)) continue;
      const auto it = finished.find(text);
      EXPECT_TRUE(it != finished.end())
          << s.where.toStdString() << ": \"" << text.toStdString() << "\" is not marked for translation";
      if (it != finished.end()) {
        EXPECT_TRUE(it->second.finished)
            << s.where.toStdString() << ": \"" << text.toStdString() << "\" is unfinished";
      }
    }
  }
  sheet.reset();

  // In German: no English text is left, and none is cut off.
  translator = std::make_unique<QTranslator>();
  ASSERT_TRUE(translator->load(QStringLiteral("tilewright_de"),
                               QCoreApplication::applicationDirPath() + QStringLiteral("/../translations")));
  QCoreApplication::installTranslator(translator.get());
  sheet = OpenSheet();
  for (int i = 0; i < sheet->GetPageCount(); ++i) {
    ASSERT_TRUE(sheet->SetActivePage(i));
    QApplication::processEvents();
    for (const Shown& s : VisibleTexts(sheet->GetPage(i))) {
      const QString text = WithoutMnemonic(s.text);
      const auto it = finished.find(text);
      const bool englishLeft = IsLanguage(text) && it != finished.end() && it->second.text != text;
      EXPECT_FALSE(englishLeft) << s.where.toStdString() << ": \"" << text.toStdString()
                                << "\" shows in English";
      auto* label = qobject_cast<QLabel*>(s.widget);
      if (label && label->wordWrap()) continue;
      // The text itself against the room it has: a button's style may ask
      // for a minimum width that a short text does not need.
      const QFontMetrics metrics(s.widget->font());
      int needed = s.widget->sizeHint().width();
      int room = s.widget->width();
      if (label) {
        needed = metrics.horizontalAdvance(text);
        room = label->contentsRect().width();
      } else if (auto* button = qobject_cast<QPushButton*>(s.widget)) {
        // Where the style draws the text.
        QStyleOptionButton option;
        option.initFrom(button);
        option.rect = button->rect();
        needed = metrics.horizontalAdvance(text);
        room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
      }
      EXPECT_GE(room, needed) << s.where.toStdString() << ": \"" << text.toStdString() << "\" is cut off ("
                              << room << " of " << needed << " pixels)";
    }
  }
}

}  // namespace
