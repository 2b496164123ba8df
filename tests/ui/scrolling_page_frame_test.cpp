/*
 * Exercises CScrollingPage, the frame under the sheet's pages. It builds controls from a dialog
 * template in dialog units, shows a right-hand scroll bar only when the controls end below the
 * client area, and scrolls the controls and the title band together. CountingPage counts its OK,
 * Cancel and paint calls and can end its dialog, so the tests can see how soft key clicks,
 * commands and window closes reach a page. Prepare shows and initialises each page at 234 by 253,
 * then sets the height under test.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <vector>

#include "support/case_name.h"
#include "ui/modal_page_runner.h"
#include "ui/scrolling_page.h"

namespace {

// The Tabs template: its lowest control ends at 148 dialog units, 240 pixels.
constexpr int kContentBottom = 240;
// Where the list control sits at offset 0; scrolling by n pixels must move it to 32 - n.
constexpr int kFirstControlTop = 32;  // 20 dialog units
// The list control of the Tabs template, used to track how far the controls moved.
constexpr int kListId = 1003;

class CountingPage : public CScrollingPage {
 public:
  explicit CountingPage(bool chooser = false) : CScrollingPage(IDD_TABS, IDS_TABS, IDS_TABS_TITLE, chooser) {}
  // Ends the dialog with 1 only when endOnOk is set, so other tests can count OK presses without
  // closing anything.
  Result OnOK() override {
    ++okCount;
    if (endOnOk) EndDialog(1);
    return Result::Ok();
  }
  void OnCancel() override {
    ++cancelCount;
    if (endOnCancel) EndDialog(2);
  }
  int okCount = 0;
  int cancelCount = 0;
  bool endOnOk = false;
  bool endOnCancel = false;
  int paints = 0;

 protected:
  // Counts paints so a scroll that changes nothing can be shown to draw nothing.
  void paintEvent(QPaintEvent* event) override {
    ++paints;
    CScrollingPage::paintEvent(event);
  }
};

// A shown page of the given client height, initialised, at scroll offset 0.
// Hidden widgets get their resize events only when shown.
void Prepare(CScrollingPage& page, int height) {
  page.show();
  page.resize(234, 253);
  page.EnsureInitialised();
  page.resize(234, height);
}

// The scroll limit is 240 minus the height, so heights 200 and 40 give limits 40 and 200.
struct ScrollCase {
  const char* name;
  int height;
  std::vector<QAbstractSlider::SliderAction> actions;
  std::vector<int> offsets;  // after each action
};

class ScrollRules : public ::testing::TestWithParam<ScrollCase> {};

// A single step is half the limit but at least 30: limit 40 gives 30 then 40 after clamping, limit
// 200 gives 100.
TEST_P(ScrollRules, MoveByHalfTheLimitAtLeastThirtyAndStayInRange) {
  const ScrollCase& c = GetParam();
  CountingPage page;
  Prepare(page, c.height);
  QScrollBar* bar = page.ScrollBar();
  ASSERT_NE(bar, nullptr);
  for (std::size_t i = 0; i < c.actions.size(); ++i) {
    bar->triggerAction(c.actions[i]);
    SCOPED_TRACE(i);
    EXPECT_EQ(page.ScrollOffset(), c.offsets[i]);
    EXPECT_EQ(bar->value(), c.offsets[i]);
    EXPECT_EQ(page.GetControl(kListId)->y(), kFirstControlTop - c.offsets[i]);
    // Scrolling the children must not carry the bar away from the corner.
    EXPECT_EQ(bar->geometry(), QRect(234 - kPageScrollBarWidth, 0, kPageScrollBarWidth, c.height));
  }
}

using A = QAbstractSlider::SliderAction;
// Going to the maximum moves at most 50 at a time: with limit 200 it takes 0 to 50 and 50 to 100,
// while with limit 40 it stops at 40.
INSTANTIATE_TEST_SUITE_P(
    Frame, ScrollRules,
    ::testing::Values(
        ScrollCase{"Limit40",
                   200,
                   {A::SliderSingleStepAdd, A::SliderSingleStepAdd, A::SliderSingleStepAdd},
                   {30, 40, 40}},
        ScrollCase{
            "Limit200",
            40,
            {A::SliderSingleStepAdd, A::SliderPageStepAdd, A::SliderPageStepSub, A::SliderSingleStepSub},
            {100, 200, 100, 0}},
        ScrollCase{
            "UpAtTop", 200, {A::SliderSingleStepSub, A::SliderPageStepSub, A::SliderToMinimum}, {0, 0, 0}},
        ScrollCase{"BackUpByTheOffset", 200, {A::SliderSingleStepAdd, A::SliderSingleStepSub}, {30, 0}},
        ScrollCase{"TopFromMiddle", 40, {A::SliderSingleStepAdd, A::SliderToMinimum}, {100, 0}},
        ScrollCase{"BottomMovesFiftyWithinTheLimit", 200, {A::SliderToMaximum, A::SliderToMaximum}, {40, 40}},
        ScrollCase{"BottomFiftyOfTwoHundred", 40, {A::SliderToMaximum, A::SliderToMaximum}, {50, 100}}),
    NameFromCase());

// Dragging the thumb sets the offset straight to the position, here 123 within a limit of 200.
TEST(ScrollingPageFrame, ThumbTrackMovesToThePosition) {
  CountingPage page;
  Prepare(page, 40);
  page.ScrollBar()->setSliderPosition(123);
  EXPECT_EQ(page.ScrollOffset(), 123);
  EXPECT_EQ(page.GetControl(kListId)->y(), kFirstControlTop - 123);
}

// At exactly 240 pixels tall the content fits and the bar stays hidden; at 239 it appears with a
// maximum of 1, and at 300 by 100 the maximum is 140.
TEST(ScrollingPageFrame, BarOnlyWhenControlsDoNotFitWithRangeOfTheDifference) {
  CountingPage page;
  Prepare(page, 253);
  EXPECT_EQ(page.ContentExtent().bottom() + 1, kContentBottom);
  EXPECT_TRUE(page.ScrollBar()->isHidden());
  page.resize(234, kContentBottom);
  EXPECT_TRUE(page.ScrollBar()->isHidden());
  page.resize(234, kContentBottom - 1);
  EXPECT_FALSE(page.ScrollBar()->isHidden());
  EXPECT_EQ(page.ScrollBar()->maximum(), 1);
  page.resize(300, 100);
  EXPECT_FALSE(page.ScrollBar()->isHidden());
  EXPECT_EQ(page.ScrollBar()->minimum(), 0);
  EXPECT_EQ(page.ScrollBar()->maximum(), kContentBottom - 100);
  EXPECT_EQ(page.ScrollBar()->geometry(), QRect(300 - kPageScrollBarWidth, 0, kPageScrollBarWidth, 100));
}

// Resizing puts the offset back to 0 and recomputes the limit, 240 - 60 = 180; at 400 tall the
// content fits and the bar hides.
TEST(ScrollingPageFrame, SizeChangeBringsTheContentBackToItsOrigin) {
  CountingPage page;
  Prepare(page, 40);
  page.ScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  ASSERT_EQ(page.ScrollOffset(), 100);
  page.resize(234, 60);
  EXPECT_EQ(page.ScrollOffset(), 0);
  EXPECT_EQ(page.ScrollBar()->value(), 0);
  EXPECT_EQ(page.GetControl(kListId)->y(), kFirstControlTop);
  EXPECT_EQ(page.ScrollBar()->maximum(), kContentBottom - 60);

  page.ScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  page.resize(234, 400);
  EXPECT_EQ(page.GetControl(kListId)->y(), kFirstControlTop);
  EXPECT_TRUE(page.ScrollBar()->isHidden());
}

// processEvents first flushes the paints left from showing, so the count changes only through the
// scroll actions.
TEST(ScrollingPageFrame, LineUpAtTheTopDoesNotRepaint) {
  CountingPage page;
  Prepare(page, 200);
  QCoreApplication::processEvents();
  const int before = page.paints;
  page.ScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(page.paints, before);
  page.ScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_GT(page.paints, before);
}

TEST(ScrollingPageFrame, TitleBandAndItsLineScrollWithTheContent) {
  CountingPage page;
  Prepare(page, 200);
  // Returns the first row within the top 30 where both x = 5 and x = 100 are black, or -1 when
  // there is none.
  auto lineRow = [&page] {
    const QImage image = page.grab().toImage();
    for (int y = 0; y < 30; ++y) {
      if (image.pixelColor(5, y) == QColor(Qt::black) && image.pixelColor(100, y) == QColor(Qt::black))
        return y;
    }
    return -1;
  };
  EXPECT_EQ(lineRow(), kTitleBandHeight);
  page.ScrollBar()->setSliderPosition(10);
  EXPECT_EQ(lineRow(), kTitleBandHeight - 10);

  // The title is drawn bold in dark blue above the line.
  page.ScrollBar()->setSliderPosition(0);
  const QImage image = page.grab().toImage();
  bool blue = false;
  for (int y = 0; y < kTitleBandHeight && !blue; ++y) {
    // Looks for one pixel of the title's dark blue, RGB (0, 0, 156), between x = 8 and x = 99
    // inside the band.
    for (int x = 8; x < 100 && !blue; ++x) blue = image.pixelColor(x, y) == QColor(0, 0, 156);
  }
  EXPECT_TRUE(blue);
}

// Controls exist only after initialisation; Move Down's 102, 55, 50, 30 dialog units become the
// pixel rectangle 153, 89, 75, 49.
TEST(ScrollingPageFrame, ControlsComeFromTheTemplateInDialogUnits) {
  CountingPage page;
  EXPECT_EQ(page.GetControl(kListId), nullptr);  // not created before the first show
  page.EnsureInitialised();
  // Move Down: 102, 55, 50, 30 dialog units.
  ASSERT_NE(page.GetControlAs<QPushButton>(1002), nullptr);
  EXPECT_EQ(page.GetControl(1002)->geometry(), QRect(153, 89, 75, 49));
  EXPECT_EQ(page.GetControlAs<QPushButton>(1002)->text(), "Move &Down");  // Alt+D
  EXPECT_EQ(page.GetControl(4242), nullptr);
}

// A chooser page shows OK and other pages show Apply; either way the left key reaches OnOK and the
// right key OnCancel.
struct SoftKeyCase {
  bool chooser;
  const char* left;
  const char* right;
};

TEST(ScrollingPageFrame, SoftKeysComeFromTheMenuOfThePageKind) {
  for (const SoftKeyCase& c : {SoftKeyCase{false, "Apply", "Cancel"}, SoftKeyCase{true, "OK", "Cancel"}}) {
    CountingPage page(c.chooser);
    page.EnsureInitialised();
    ASSERT_NE(page.SoftKeyBar(), nullptr);
    EXPECT_EQ(page.SoftKeyBar()->LeftKey()->text(), c.left);
    EXPECT_EQ(page.SoftKeyBar()->RightKey()->text(), c.right);
    page.SoftKeyBar()->LeftKey()->click();
    EXPECT_EQ(page.okCount, 1);
    EXPECT_EQ(page.cancelCount, 0);
    page.SoftKeyBar()->RightKey()->click();
    EXPECT_EQ(page.okCount, 1);
    EXPECT_EQ(page.cancelCount, 1);
  }
}

// The command is sent from a zero-delay timer so that it arrives inside the modal loop, which
// returns whatever EndDialog was given; closing the window returns 2 without calling OnOK or
// OnCancel.
TEST(ScrollingPageFrame, ModalRunEndsWithThePageResultAndCloseCancels) {
  for (int result : {1, 2}) {
    CountingPage page(true);
    page.endOnOk = page.endOnCancel = true;
    QTimer::singleShot(0, &page, [&page, result] { page.SendCommand(result); });
    EXPECT_EQ(RunPageModally(page, nullptr), result);
    EXPECT_EQ(page.parentWidget(), nullptr);  // the caller keeps the page
  }
  CountingPage page(true);
  QTimer::singleShot(0, &page, [&page] { page.window()->close(); });
  EXPECT_EQ(RunPageModally(page, nullptr), 2);
  EXPECT_EQ(page.okCount + page.cancelCount, 0);
}

}  // namespace
