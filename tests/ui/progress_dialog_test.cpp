#include "ui/progress_dialog.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "ui/qt_services.h"

namespace {

// Swallows timer events, so that a test drives the ticks itself and a slow
// machine cannot slip a real tick in between.
class TimerBlocker : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Timer; }
};

class ProgressDialogTest : public ::testing::Test {
 protected:
  ProgressDialogTest() {
    owner.resize(400, 400);
    dialog = new CVelmora2DConfigProgressDlg(&owner);
  }
  void DriveTicksByHand() { dialog->installEventFilter(&blocker); }

  TimerBlocker blocker;
  QWidget owner;
  CVelmora2DConfigProgressDlg* dialog;  // owned by owner
};

TEST_F(ProgressDialogTest, TheTimerShowsTheStartTextAndMinimum) {
  dialog->StartProgress(QStringLiteral("Collecting theme files"), 3, 12);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Collecting theme files"));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->isModal());
  EXPECT_EQ(dialog->ProgressControl()->minimum(), 3);
  EXPECT_EQ(dialog->ProgressControl()->maximum(), 12);
  // Nothing reaches the screen before the first tick.
  EXPECT_TRUE(dialog->TextControl()->text().isEmpty());
  EXPECT_NE(dialog->ProgressControl()->value(), 3);

  QTest::qWait(400);  // lets the real timer tick; not a timing assertion
  EXPECT_EQ(dialog->TextControl()->text(), QStringLiteral("Collecting theme files"));
  EXPECT_EQ(dialog->ProgressControl()->value(), 3);
}

TEST_F(ProgressDialogTest, PumpsOnlyWhenTheScreenIsBehind) {
  DriveTicksByHand();
  dialog->StartProgress(QStringLiteral("Start"), 0, 10);
  const int afterStart = dialog->PumpCount();
  EXPECT_EQ(afterStart, 1);

  EXPECT_EQ(dialog->UpdateProgress(QStringLiteral("a"), 1), 0);
  EXPECT_EQ(dialog->PumpCount(), afterStart + 1);
  dialog->OnTimerTick();
  // The screen shows "a", 1 now: repeating it pumps nothing.
  EXPECT_EQ(dialog->UpdateProgress(QStringLiteral("a"), 1), 0);
  EXPECT_EQ(dialog->UpdateProgress(QStringLiteral("a"), 1), 0);
  EXPECT_EQ(dialog->PumpCount(), afterStart + 1);
  // A change of either part pumps; the text compares case-sensitively.
  dialog->UpdateProgress(QStringLiteral("A"), 1);
  EXPECT_EQ(dialog->PumpCount(), afterStart + 2);
  dialog->OnTimerTick();
  dialog->UpdateProgress(QStringLiteral("A"), 2);
  EXPECT_EQ(dialog->PumpCount(), afterStart + 3);
}

TEST_F(ProgressDialogTest, OnlyTheLastUpdateOfATickReachesTheScreen) {
  DriveTicksByHand();
  dialog->StartProgress(QStringLiteral("Start"), 0, 10);
  dialog->OnTimerTick();
  for (int i = 1; i <= 5; ++i) dialog->UpdateProgress(QStringLiteral("file %1").arg(i), i);
  // Between ticks the screen keeps what it showed.
  EXPECT_EQ(dialog->TextControl()->text(), QStringLiteral("Start"));
  EXPECT_EQ(dialog->ProgressControl()->value(), 0);
  dialog->OnTimerTick();
  EXPECT_EQ(dialog->TextControl()->text(), QStringLiteral("file 5"));
  EXPECT_EQ(dialog->ProgressControl()->value(), 5);
}

// No operation of the program can stop half way: Escape and the window's
// close must not claim a cancel, and the display goes on showing the work.
TEST_F(ProgressDialogTest, EscapeOnAnOperationThatCannotStopChangesNothing) {
  DriveTicksByHand();
  dialog->StartProgress(QStringLiteral("Applying"), 0, 10);
  dialog->UpdateProgress(QStringLiteral("one"), 1);
  dialog->OnTimerTick();

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(dialog, &escape);
  EXPECT_FALSE(dialog->close());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->IsCancelled());
  EXPECT_NE(dialog->TextControl()->text(), QStringLiteral("Cancelling..."));

  EXPECT_EQ(dialog->UpdateProgress(QStringLiteral("two"), 2), 0);
  dialog->OnTimerTick();
  EXPECT_EQ(dialog->TextControl()->text(), QStringLiteral("two"));
  EXPECT_EQ(dialog->ProgressControl()->value(), 2);
  EXPECT_FALSE(dialog->CancelControl()->isEnabled());
}

TEST_F(ProgressDialogTest, EscapeCancelsAndFreezesTheOpenWindow) {
  dialog->SetCancellable(true);
  dialog->StartProgress(QStringLiteral("Start"), 0, 10);
  dialog->UpdateProgress(QStringLiteral("one"), 1);
  dialog->OnTimerTick();

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(dialog, &escape);
  EXPECT_TRUE(dialog->IsCancelled());
  EXPECT_TRUE(dialog->isVisible());
  // Closing the window is the same cancel and leaves it open too.
  EXPECT_FALSE(dialog->close());
  EXPECT_TRUE(dialog->isVisible());

  for (int i = 2; i <= 4; ++i) {
    EXPECT_EQ(dialog->UpdateProgress(QStringLiteral("later"), i), -1);
    dialog->OnTimerTick();
  }
  QTest::qWait(300);
  // The text says the cancel is under way; the bar stays where it was.
  EXPECT_EQ(dialog->TextControl()->text(), QStringLiteral("Cancelling..."));
  EXPECT_EQ(dialog->ProgressControl()->value(), 1);
}

TEST_F(ProgressDialogTest, TheCancelButtonStaysDisabled) {
  dialog->StartProgress(QStringLiteral("Start"), 0, 10);
  dialog->UpdateProgress(QStringLiteral("next"), 1);
  dialog->HideProgress();
  QPushButton* cancel = dialog->CancelControl();
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
  EXPECT_FALSE(cancel->isEnabled());
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_FALSE(dialog->IsCancelled());
}

TEST_F(ProgressDialogTest, TheOwnerTakesNoInputWhileTheOperationRuns) {
  auto* button = new QPushButton(QStringLiteral("Other"), &owner);
  owner.show();
  dialog->StartProgress(QStringLiteral("Start"), 0, 10);
  EXPECT_FALSE(owner.isEnabled());
  EXPECT_FALSE(button->isEnabled());
  EXPECT_TRUE(dialog->isEnabled());
  // A small window centred over its owner.
  EXPECT_LT(dialog->width(), owner.width());
  EXPECT_LE((dialog->frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);

  dialog->HideProgress();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(owner.isEnabled());
  EXPECT_TRUE(button->isEnabled());
}

TEST(QtProgressDialogTest, DestroyingTheServiceReleasesTheOwner) {
  QWidget owner;
  {
    QtProgressDialog progress(&owner);
    progress.StartProgress(L"Backing up", 0, 3);
    EXPECT_FALSE(owner.isEnabled());
    EXPECT_EQ(progress.UpdateProgress(L"file", 1), 0);
    progress.Dialog()->SetCancellable(true);
    progress.Dialog()->reject();
    EXPECT_EQ(progress.UpdateProgress(L"file", 2), -1);
  }
  EXPECT_TRUE(owner.isEnabled());
  EXPECT_TRUE(owner.findChildren<CVelmora2DConfigProgressDlg*>().isEmpty());
}

TEST(QtProgressDialogTest, TheServicesShowItOverTheMainWindow) {
  QWidget mainWindow;
  SetMainWindow(&mainWindow);
  QtServices services;
  std::unique_ptr<ProgressDialog> progress = services.CreateProgress();
  ASSERT_NE(progress, nullptr);
  progress->StartProgress(L"Applying theme", 0, 5);
  EXPECT_FALSE(mainWindow.isEnabled());
  progress->HideProgress();
  EXPECT_TRUE(mainWindow.isEnabled());
  progress.reset();
  SetMainWindow(nullptr);
}

}  // namespace
