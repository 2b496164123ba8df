#include "ui/about_page.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>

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
  EXPECT_EQ(page.HorizontalExtent(), widest);
}

}  // namespace
