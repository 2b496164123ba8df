// The window on a small or scaled screen, and what a screen reader and the
// keyboard meet: the launcher's two "Three" buttons told apart, the tab bar's
// arrows left out of the Tab order.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "support/test_device.h"
#include "ui/config_sheet.h"
#include "ui/scrolling_page.h"

namespace {

constexpr int kLauncherIndex = 6;

class DesktopFinish : public ::testing::Test {
 protected:
  void SetUp() override {
    device.WriteFile(L"\\Windows\\CorvaneHomeSettings.xml", kSampleSettingsXml);
    sheet = std::make_unique<CConfigSheet>();
  }
  TestDevice device;
  std::unique_ptr<CConfigSheet> sheet;
};

// A remembered size from a bigger screen (or the same size at scale 2) is
// brought back inside the screen's free area, soft keys included.
TEST_F(DesktopFinish, TheWindowFitsTheScreen) {
  const QRect free = sheet->screen()->availableGeometry();
  sheet->setGeometry(free.right() - 50, free.bottom() - 50, free.width() * 2, free.height() * 2);
  sheet->FitToScreen();
  EXPECT_LE(sheet->frameGeometry().width(), free.width());
  EXPECT_LE(sheet->frameGeometry().height(), free.height());
  EXPECT_TRUE(free.contains(sheet->frameGeometry()))
      << "window at " << sheet->frameGeometry().x() << "," << sheet->frameGeometry().y();
}

TEST_F(DesktopFinish, TheLauncherRadioButtonsNameTheirGroup) {
  sheet->show();
  ASSERT_TRUE(sheet->SetActivePage(kLauncherIndex));
  CScrollingPage* page = sheet->GetPage(kLauncherIndex);
  const QString columns = page->GetControlAs<QRadioButton>(1004)->accessibleName();
  const QString rows = page->GetControlAs<QRadioButton>(1016)->accessibleName();
  EXPECT_TRUE(columns.contains(QStringLiteral("Columns")) && columns.contains(QStringLiteral("Three")))
      << columns.toStdString();
  EXPECT_TRUE(rows.contains(QStringLiteral("Rows")) && rows.contains(QStringLiteral("Three")))
      << rows.toStdString();
}

TEST_F(DesktopFinish, TheTabBarArrowsAreNoTabStop) {
  sheet->show();
  const auto arrows = sheet->Tabs()->tabBar()->findChildren<QToolButton*>();
  ASSERT_FALSE(arrows.isEmpty());
  for (QToolButton* arrow : arrows) EXPECT_EQ(arrow->focusPolicy(), Qt::NoFocus);
}

// Alt and a letter reach every button and labelled field, each letter once a
// page, in English and in any language the texts are shown in.
TEST_F(DesktopFinish, EveryButtonAndLabelledFieldHasItsOwnMnemonic) {
  sheet->show();
  for (int i = 0; i < sheet->GetPageCount(); ++i) {
    ASSERT_TRUE(sheet->SetActivePage(i));
    CScrollingPage* page = sheet->GetPage(i);
    const std::string where = page->Caption().toStdString();
    std::map<QChar, QString> letters;
    for (QObject* child : page->children()) {
      QString text;
      if (auto* button = qobject_cast<QAbstractButton*>(child))
        text = button->text();
      else if (auto* label = qobject_cast<QLabel*>(child); label && label->buddy())
        text = label->text();
      // "..." has no letter to give; its field's label has one.
      if (!text.contains(QRegularExpression(QStringLiteral("\\p{L}")))) continue;
      const qsizetype at = text.indexOf(QLatin1Char('&'));
      ASSERT_GE(at, 0) << where << ": \"" << text.toStdString() << "\" has no mnemonic";
      const QChar letter = text.at(at + 1).toLower();
      EXPECT_EQ(letters.count(letter), 0u)
          << where << ": \"" << text.toStdString() << "\" and \"" << letters[letter].toStdString()
          << "\" share Alt+" << QString(letter).toStdString();
      letters[letter] = text;
    }
  }
}

// Tab follows the page top to bottom, whatever order the layout lists it in.
TEST_F(DesktopFinish, TabFollowsThePageTopToBottom) {
  sheet->show();
  for (int i = 0; i < sheet->GetPageCount(); ++i) {
    ASSERT_TRUE(sheet->SetActivePage(i));
    CScrollingPage* page = sheet->GetPage(i);
    std::vector<QWidget*> stops;
    for (QObject* child : page->children()) {
      auto* widget = qobject_cast<QWidget*>(child);
      if (widget && (widget->focusPolicy() & Qt::TabFocus)) stops.push_back(widget);
    }
    if (stops.size() < 2) continue;
    // Walk the chain from the stop nearest the top.
    QWidget* at = *std::min_element(stops.begin(), stops.end(), [](QWidget* a, QWidget* b) {
      return std::make_pair(a->y(), a->x()) < std::make_pair(b->y(), b->x());
    });
    std::size_t seen = 1;
    for (QWidget* next = at->nextInFocusChain(); next != at && seen < stops.size();
         next = next->nextInFocusChain()) {
      if (next->parentWidget() != page || !(next->focusPolicy() & Qt::TabFocus)) continue;
      EXPECT_GE(next->y() + at->height() / 2, at->y())
          << page->Caption().toStdString() << ": Tab goes up from control "
          << at->property("controlId").toInt() << " to " << next->property("controlId").toInt();
      at = next;
      ++seen;
    }
    EXPECT_EQ(seen, stops.size()) << page->Caption().toStdString();
  }
}

// After a page's last control, Tab goes on to the soft keys below it.
TEST_F(DesktopFinish, TabGoesFromThePageToItsSoftKeys) {
  sheet->show();
  sheet->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
  for (int i : {0, 2, kLauncherIndex}) {
    ASSERT_TRUE(sheet->SetActivePage(i));
    CScrollingPage* page = sheet->GetPage(i);
    QWidget* last = nullptr;
    for (QObject* child : page->children()) {
      auto* widget = qobject_cast<QWidget*>(child);
      if (!widget || !(widget->focusPolicy() & Qt::TabFocus) || !widget->isEnabled()) continue;
      if (!last || std::make_pair(widget->y(), widget->x()) > std::make_pair(last->y(), last->x()))
        last = widget;
    }
    ASSERT_NE(last, nullptr);
    last->setFocus(Qt::TabFocusReason);
    QTest::keyClick(last, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(page->SoftKeyBar()->LeftKey()))
        << page->Caption().toStdString() << ": Tab from the last control went to "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
  }
}

}  // namespace
