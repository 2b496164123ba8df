/*
 * Tests the colour chooser page and the colour swatch button. The fixture reaches the page's
 * controls by id: three sliders for red, green and blue, a label with "r,g,b" text, a list of
 * basic colour names and a sample swatch. It checks that SetColor, a pick from the list and a
 * slider move all bring every view to the same clamped colour. DoModal is driven by timers posted
 * before it starts, and it returns 1 for the left soft key and 2 for the right.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <array>

#include "ui/color_button.h"
#include "ui/color_chooser_page.h"

namespace {

using Rgb = std::array<int, 3>;

Rgb ColorOf(const CColorButton& button) {
  Rgb rgb{};
  button.GetColor(rgb[0], rgb[1], rgb[2]);
  return rgb;
}

Rgb ColorOf(const CColorChooserPage& page) {
  Rgb rgb{};
  page.GetColor(rgb[0], rgb[1], rgb[2]);
  return rgb;
}

class ColorChooserTest : public ::testing::Test {
 protected:
  QSlider* Slider(int id) const { return page.GetControlAs<QSlider>(id); }
  Rgb Sliders() const { return {Slider(1063)->value(), Slider(1064)->value(), Slider(1065)->value()}; }
  QString Text() const { return page.GetControlAs<QLabel>(1067)->text(); }
  QComboBox* BasicColors() const { return page.GetControlAs<QComboBox>(1068); }
  const CColorButton& Sample() const { return *page.GetControlAs<CColorButton>(1062); }
  // Looks the name up and fails when it is absent. It then selects the name and emits activated
  // itself, since setCurrentIndex alone does not send that signal.
  void Pick(const QString& name) {
    const int index = BasicColors()->findText(name);
    ASSERT_GE(index, 0) << name.toStdString();
    BasicColors()->setCurrentIndex(index);
    emit BasicColors()->activated(index);
  }

  CColorChooserPage page{nullptr};
};

TEST_F(ColorChooserTest, OpensWithTheClampedStartColourAndWhiteListed) {
  // Each channel is clamped into 0..255: 300 becomes 255, -5 becomes 0 and 128 stays.
  page.SetColor(300, -5, 128);
  page.EnsureInitialised();
  EXPECT_EQ(Sliders(), (Rgb{255, 0, 128}));
  EXPECT_EQ(Text(), QStringLiteral("255,0,128"));
  EXPECT_EQ(ColorOf(Sample()), (Rgb{255, 0, 128}));
  EXPECT_EQ(ColorOf(page), (Rgb{255, 0, 128}));
  // The list starts at White whatever the start colour is.
  EXPECT_EQ(BasicColors()->currentText(), QStringLiteral("White"));
  QStringList names;
  for (int i = 0; i < BasicColors()->count(); ++i) names << BasicColors()->itemText(i);
  EXPECT_EQ(names, (QStringList{"White", "Black", "Red", "Green", "Blue", "Yellow", "Cyan", "Fuschia"}));
  EXPECT_EQ(Slider(1064)->maximum(), 255);
  EXPECT_EQ(Slider(1064)->minimum(), 0);
}

TEST_F(ColorChooserTest, BasicColoursAndSlidersChangeEveryView) {
  page.SetColor(10, 20, 30);
  page.EnsureInitialised();
  Pick(QStringLiteral("Fuschia"));
  EXPECT_EQ(Sliders(), (Rgb{255, 0, 255}));
  EXPECT_EQ(Text(), QStringLiteral("255,0,255"));

  Pick(QStringLiteral("Blue"));
  // The green slider moves from Blue's 0 to 128, which gives 0,128,255 in the page, the sliders,
  // the text and the swatch.
  Slider(1064)->setValue(128);
  EXPECT_EQ(ColorOf(page), (Rgb{0, 128, 255}));
  EXPECT_EQ(Sliders(), (Rgb{0, 128, 255}));
  EXPECT_EQ(Text(), QStringLiteral("0,128,255"));
  EXPECT_EQ(ColorOf(Sample()), (Rgb{0, 128, 255}));
  // The list keeps the name last picked.
  EXPECT_EQ(BasicColors()->currentText(), QStringLiteral("Blue"));
  // Picking the same name again brings its colour back.
  Pick(QStringLiteral("Blue"));
  EXPECT_EQ(ColorOf(page), (Rgb{0, 0, 255}));

  // After initialisation SetColor still clamps and still updates the sliders and text: -1 becomes
  // 0 and 999 becomes 255.
  page.SetColor(-1, 999, 7);
  EXPECT_EQ(Sliders(), (Rgb{0, 255, 7}));
  EXPECT_EQ(Text(), QStringLiteral("0,255,7"));
}

TEST_F(ColorChooserTest, OkAndCancelEndTheModalRun) {
  // A zero-delay timer fires only once DoModal's event loop runs, so the clicks reach a page that
  // is open.
  QTimer::singleShot(0, &page, [&] {
    Pick(QStringLiteral("Blue"));
    Slider(1064)->setValue(128);
    page.SoftKeyBar()->LeftKey()->click();
  });
  EXPECT_EQ(page.DoModal(), 1);
  EXPECT_EQ(ColorOf(page), (Rgb{0, 128, 255}));

  QTimer::singleShot(0, &page, [&] { page.SoftKeyBar()->RightKey()->click(); });
  EXPECT_EQ(page.DoModal(), 2);
}

QColor PixelAt(QWidget& widget, QPoint at) { return widget.grab().toImage().pixelColor(at); }

TEST(ColorButtonTest, ClampsAndPaintsGreyWhileDisabled) {
  CColorButton swatch;
  swatch.resize(60, 30);
  // A new swatch holds 192,192,192 until a colour is set.
  EXPECT_EQ(ColorOf(swatch), (Rgb{192, 192, 192}));
  swatch.SetColor(-1, 256, 255);
  EXPECT_EQ(ColorOf(swatch), (Rgb{0, 255, 255}));

  const QPoint middle(30, 15);
  EXPECT_EQ(PixelAt(swatch, middle), QColor(0, 255, 255));
  swatch.setEnabled(false);
  // While disabled, the swatch paints grey but keeps its stored colour, which shows again on
  // enabling.
  EXPECT_EQ(PixelAt(swatch, middle), QColor(192, 192, 192));
  EXPECT_EQ(ColorOf(swatch), (Rgb{0, 255, 255}));
  swatch.setEnabled(true);
  EXPECT_EQ(PixelAt(swatch, middle), QColor(0, 255, 255));
}

TEST(ColorButtonTest, APressedSwatchHasASunkenEdge) {
  CColorButton swatch;
  swatch.resize(60, 30);
  swatch.SetColor(0, 0, 0);
  // Pressing changes the corner pixel, which lies on the edge, while the middle stays the black
  // that was set. The raised corner also differs from black.
  const QColor raisedCorner = PixelAt(swatch, QPoint(0, 0));
  swatch.setDown(true);
  const QColor sunkenCorner = PixelAt(swatch, QPoint(0, 0));
  EXPECT_NE(raisedCorner, sunkenCorner);
  EXPECT_NE(raisedCorner, QColor(0, 0, 0));
  EXPECT_EQ(PixelAt(swatch, QPoint(30, 15)), QColor(0, 0, 0));
}

}  // namespace
