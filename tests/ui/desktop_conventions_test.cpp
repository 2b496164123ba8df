// The window's keyboard paths and the conventions of a desktop program:
// focus, page switching, scrolling to the focus and by the wheel, choosers
// confirmed by Enter, accessible names, the question before discarding
// changes, a close that waits for a long operation, and the progress text.

#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWheelEvent>
#include <functional>

#include "app/file_locations.h"
#include "support/test_device.h"
#include "ui/color_chooser_page.h"
#include "ui/config_sheet.h"
#include "ui/file_chooser_page.h"
#include "ui/progress_dialog.h"
#include "ui/scrolling_page.h"

namespace {

// Sheet positions of three pages used below: Themes first, Softkeys third, Launcher seventh.
constexpr int kThemesIndex = 0;
constexpr int kSoftkeysIndex = 2;
constexpr int kLauncherIndex = 6;

class SheetTest : public ::testing::Test {
 protected:
  // The window must be shown and active before key clicks reach a focused control. The wait fails
  // the test if the window never becomes active.
  void SetUp() override {
    device.WriteFile(L"\\Windows\\CorvaneHomeSettings.xml", kSampleSettingsXml);
    sheet = std::make_unique<CConfigSheet>();
    sheet->show();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
  }
  // Destroys the sheet while the device that serves it still exists.
  void TearDown() override { sheet.reset(); }

  CScrollingPage* Page(int index) const { return sheet->GetPage(index); }
  static QWidget* Focus() { return QApplication::focusWidget(); }
  void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Keys go to the focused widget, as they would from a keyboard, or to the sheet when nothing
    // has focus.
    QWidget* target = Focus() ? Focus() : sheet.get();
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
  }

  TestDevice device;
  std::unique_ptr<CConfigSheet> sheet;
};

TEST_F(SheetTest, StartsWithFocusOnTheFirstPagesFirstControl) {
  ASSERT_NE(Focus(), nullptr);
  // The Themes page's first focus control is control 1013.
  EXPECT_EQ(Focus(), Page(kThemesIndex)->FirstFocusControl());
  EXPECT_EQ(Focus(), Page(kThemesIndex)->GetControl(1013));
}

TEST_F(SheetTest, ControlTabAndPageKeysSwitchPagesFromAnywhere) {
  struct Step {
    int key;
    Qt::KeyboardModifiers modifiers;
    int expectedIndex;
  };
  // Ctrl+Tab and Ctrl+PageDown go forward; Ctrl+PageUp and Ctrl+Shift+Backtab go back. Both
  // directions wrap between index 0 and index 8, the ninth page.
  const Step steps[] = {
      {Qt::Key_Tab, Qt::ControlModifier, 1},    {Qt::Key_PageDown, Qt::ControlModifier, 2},
      {Qt::Key_PageUp, Qt::ControlModifier, 1}, {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0},
      {Qt::Key_PageUp, Qt::ControlModifier, 8},  // round from the first page to the last
      {Qt::Key_Tab, Qt::ControlModifier, 0},
  };
  for (const Step& step : steps) {
    Press(step.key, step.modifiers);
    ASSERT_EQ(sheet->GetActiveIndex(), step.expectedIndex) << "key " << step.key;
    ASSERT_NE(Focus(), nullptr);
    // Focus moved into the new page, so the next key works from there.
    EXPECT_TRUE(Page(step.expectedIndex)->isAncestorOf(Focus()) || Focus() == sheet->Tabs()->tabBar())
        << "page " << step.expectedIndex;
  }
  // From the soft keys and from "ok" too.
  Page(0)->SoftKeyBar()->LeftKey()->setFocus(Qt::TabFocusReason);
  Press(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(sheet->GetActiveIndex(), 1);
  sheet->OkButton()->setFocus(Qt::TabFocusReason);
  Press(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(sheet->GetActiveIndex(), 2);
}

TEST_F(SheetTest, TabIntoAControlOutOfViewScrollsItIn) {
  ASSERT_TRUE(sheet->SetActivePage(kSoftkeysIndex));
  CScrollingPage* page = Page(kSoftkeysIndex);
  // A window 200 pixels high is shorter than the Softkeys page. processEvents lets the layout run
  // so the scroll bar appears.
  sheet->resize(sheet->width(), 200);
  QApplication::processEvents();
  ASSERT_TRUE(page->ScrollBar()->isVisible()) << "the page must be too short for its controls";
  page->FirstFocusControl()->setFocus(Qt::TabFocusReason);
  int scrolledForFocus = 0;
  // Twelve Tabs walk through the page. A Tab whose focus lands outside the page, such as on the
  // soft keys, is skipped.
  for (int i = 0; i < 12; ++i) {
    Press(Qt::Key_Tab);
    QWidget* focus = Focus();
    if (!focus || !page->isAncestorOf(focus)) continue;
    QWidget* control = focus;
    while (control->parentWidget() != page) control = control->parentWidget();
    // Climbs to the page's direct child, whose geometry is in page coordinates. It then checks
    // that this child lies within the page's height, that is, that it was scrolled into view.
    const QRect area = control->geometry();
    EXPECT_GE(area.top(), 0) << i;
    EXPECT_LE(area.bottom(), page->height()) << i;
    // Counts the Tabs that needed the page scrolled down; at least one must.
    if (page->ScrollOffset() > 0) ++scrolledForFocus;
  }
  EXPECT_GT(scrolledForFocus, 0) << "no Tab reached the controls below the visible part";
  // Back to the top control brings it back into view.
  const int before = page->ScrollOffset();
  // Giving Backtab focus to the first control scrolls up until that control is at or below the
  // top, and never scrolls further down.
  page->FirstFocusControl()->setFocus(Qt::BacktabFocusReason);
  EXPECT_GE(page->FirstFocusControl()->y(), 0);
  EXPECT_LE(page->ScrollOffset(), before);
}

TEST_F(SheetTest, TheWheelScrollsByTheLineStepOverContentAndBar) {
  ASSERT_TRUE(sheet->SetActivePage(kSoftkeysIndex));
  CScrollingPage* page = Page(kSoftkeysIndex);
  sheet->resize(sheet->width(), 200);
  QApplication::processEvents();
  ASSERT_TRUE(page->ScrollBar()->isVisible());
  const int limit = page->ScrollBar()->maximum();
  // Expected step per notch: half the scroll range, at least 30, never more than the range. A
  // maximum of 100 gives 50, 40 gives 30 and 20 gives 20.
  const int step = std::min(limit, std::max(30, limit / 2));
  const auto wheel = [](QWidget* target, int delta) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    // The event is centred on the target and carries 120 per notch; a negative delta scrolls down.
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // As from the window system: only such wheel events go on to the parent.
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::sendEvent(target, &event);
  };
  // One notch down over the content, then up and down over the scroll bar: both places give the
  // same step.
  wheel(page, -120);
  EXPECT_EQ(page->ScrollOffset(), step);
  wheel(page->ScrollBar(), 120);
  EXPECT_EQ(page->ScrollOffset(), 0);
  wheel(page->ScrollBar(), -120);
  EXPECT_EQ(page->ScrollOffset(), step);
  // Half a notch (a touchpad) does nothing until the other half comes.
  wheel(page, 60);
  EXPECT_EQ(page->ScrollOffset(), step);
  wheel(page, 60);
  // The two halves together make 120, which moves up a whole step back to 0.
  EXPECT_EQ(page->ScrollOffset(), 0);
}

// Every control that takes the focus tells a screen reader what it is.
void ExpectAccessibleNames(QWidget* root, const std::string& where) {
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    // Checks only controls that would be visible with root shown and that Tab can reach.
    if (!widget->isVisibleTo(root) || !(widget->focusPolicy() & Qt::TabFocus)) continue;
    // Containers: their tab bar and pages carry the names.
    if (qobject_cast<QScrollBar*>(widget) || qobject_cast<QTabWidget*>(widget)) continue;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(accessible, nullptr);
    // The name must hold more than white space and must not be "...". A failure reports the class
    // name and the controlId property.
    EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty())
        << where << ": " << widget->metaObject()->className() << " id "
        << widget->property("controlId").toInt();
    EXPECT_NE(accessible->text(QAccessible::Name), QStringLiteral("...")) << where;
  }
}

TEST_F(SheetTest, EveryControlHasAnAccessibleName) {
  for (int i = 0; i < sheet->GetPageCount(); ++i) {
    // Activating a page creates and shows its controls, so each pass checks the newly shown page
    // along with the sheet's own controls.
    ASSERT_TRUE(sheet->SetActivePage(i));
    ExpectAccessibleNames(sheet.get(), Page(i)->Caption().toStdString());
  }
  // A field takes its label's name.
  ASSERT_TRUE(sheet->SetActivePage(kSoftkeysIndex));
  // The field's accessible name comes from its label.
  EXPECT_EQ(Page(kSoftkeysIndex)->GetControl(1037)->accessibleName(), QStringLiteral("Left Softkey Name"));
}

TEST_F(SheetTest, DiscardingChangesAsksFirst) {
  FakeServices& services = device.Services();
  ASSERT_TRUE(sheet->SetActivePage(kLauncherIndex));
  auto* five = Page(kLauncherIndex)->GetControlAs<QRadioButton>(1006);
  auto* four = Page(kLauncherIndex)->GetControlAs<QRadioButton>(1005);
  ASSERT_NE(five, nullptr);
  // Clicks whichever of the two radio buttons is not checked, so the page is certain to change.
  QRadioButton* other = five->isChecked() ? four : five;
  other->click();

  // Presets the reply to the discard question as No.
  services.answers = {false};
  Press(Qt::Key_Escape);
  ASSERT_EQ(services.questions.size(), 1u);
  EXPECT_EQ(services.questions[0].text,
            L"Discard your changes?\n\nNot saved yet, lost on closing: Launcher.");
  EXPECT_TRUE(sheet->isVisible()) << "No keeps the window open";

  // Apply stores the change in the working copy only: until OK commits it,
  // it is still a change to discard.
  Page(kLauncherIndex)->SoftKeyBar()->LeftKey()->click();
  services.answers = {true};
  // reject asks just as Escape does; the Yes reply ends the sheet with cancel.
  sheet->reject();
  ASSERT_EQ(services.questions.size(), 2u);
  EXPECT_EQ(services.questions[1].text,
            L"Discard your changes?\n\nApplied, but kept only by ok, lost on closing: Launcher.");
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(sheet->result(), kSheetResultCancel);
}

TEST_F(SheetTest, AnAppliedPageIsKeptUntilTheUserSaysDiscard) {
  FakeServices& services = device.Services();
  const std::string live = device.ReadFile(L"\\Windows\\CorvaneHomeSettings.xml");
  ASSERT_TRUE(sheet->SetActivePage(kLauncherIndex));
  auto* five = Page(kLauncherIndex)->GetControlAs<QRadioButton>(1006);
  auto* four = Page(kLauncherIndex)->GetControlAs<QRadioButton>(1005);
  (five->isChecked() ? four : five)->click();
  Page(kLauncherIndex)->SoftKeyBar()->LeftKey()->click();
  // Apply wrote the working copy, which now differs from the live file.
  ASSERT_NE(device.ReadFile(GetPathToCorvaneHomeSettingsXmlFileWorking()), live);

  // Escape and the window's close ask; No keeps the window and the edit.
  services.answers = {false, false};
  Press(Qt::Key_Escape);
  sheet->close();
  ASSERT_EQ(services.questions.size(), 2u);
  for (const auto& question : services.questions)
    EXPECT_EQ(question.text,
              L"Discard your changes?\n\nApplied, but kept only by ok, lost on closing: Launcher.");
  EXPECT_TRUE(sheet->isVisible());

  // Yes closes without the edit: the live file is as it was.
  services.answers = {true};
  sheet->close();
  EXPECT_EQ(services.questions.size(), 3u);
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(sheet->result(), kSheetResultCancel);
  // The live file was never touched, so discarding needs no undo.
  EXPECT_EQ(device.ReadFile(L"\\Windows\\CorvaneHomeSettings.xml"), live);
}

// A registry page's Apply is written for good: closing discards nothing, but
// says so before the window goes.
TEST_F(SheetTest, ClosingAfterARegistryPageAppliedSaysItIsWritten) {
  constexpr int kHomeRegIndex = 3;
  ASSERT_TRUE(sheet->SetActivePage(kHomeRegIndex));
  // Apply on Home Reg, even with no edit, makes the page count as already written.
  Page(kHomeRegIndex)->SoftKeyBar()->LeftKey()->click();
  device.Services().answers = {true};
  sheet->close();
  ASSERT_EQ(device.Services().questions.size(), 1u);
  EXPECT_EQ(device.Services().questions[0].text,
            L"Close without ok?\n\nAlready written by Apply, kept: Home Reg.");
  EXPECT_FALSE(sheet->isVisible());
}

TEST_F(SheetTest, WithoutChangesEscapeClosesAtOnce) {
  // Visiting every page creates each one without making a change.
  for (int i = 0; i < sheet->GetPageCount(); ++i) ASSERT_TRUE(sheet->SetActivePage(i));
  Press(Qt::Key_Escape);
  EXPECT_TRUE(device.Services().questions.empty());
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(sheet->result(), kSheetResultCancel);
}

TEST_F(SheetTest, DiscardingChangesWithYesCloses) {
  ASSERT_TRUE(sheet->SetActivePage(kLauncherIndex));
  auto* radio = Page(kLauncherIndex)->GetControlAs<QRadioButton>(1004);
  auto* other = Page(kLauncherIndex)->GetControlAs<QRadioButton>(1006);
  (radio->isChecked() ? other : radio)->click();
  device.Services().answers = {true};
  sheet->close();
  EXPECT_EQ(device.Services().questions.size(), 1u);
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(sheet->result(), kSheetResultCancel);
}

// ok is the default button: Return from a control that does not take it
// stores and closes, Ctrl+Return from any; Ctrl+Q closes as the window's
// close button does, asking first when an edit would be lost.
TEST_F(SheetTest, ReturnStoresAndClosesAndControlQClosesAsTheCloseButton) {
  // Runs once with plain Return and once with Ctrl+Return, each time on a fresh sheet. The
  // assignment destroys the previous sheet.
  for (const bool control : {false, true}) {
    SCOPED_TRACE(control ? "Ctrl+Return" : "Return");
    sheet = std::make_unique<CConfigSheet>();
    sheet->show();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    device.Services().questions.clear();
    ASSERT_TRUE(sheet->SetActivePage(kLauncherIndex));
    auto* radio = Page(kLauncherIndex)->GetControlAs<QRadioButton>(1004);
    auto* other = Page(kLauncherIndex)->GetControlAs<QRadioButton>(1006);
    QRadioButton* chosen = radio->isChecked() ? other : radio;
    chosen->click();
    // Focus goes to the changed radio button, the control that the keys below start from.
    chosen->setFocus();
    device.Services().answers = {false};
    // Ctrl+Q asks because the change would be lost. The No reply keeps the window open for the
    // Return that follows.
    Press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(device.Services().questions.size(), 1u);
    ASSERT_TRUE(sheet->isVisible());
    Press(Qt::Key_Return, control ? Qt::ControlModifier : Qt::NoModifier);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), kSheetResultOk);
  }
}

TEST_F(SheetTest, ACloseDuringALongOperationWaitsForItsEnd) {
  // A progress dialog parented to the sheet; starting it marks a long operation as running.
  auto* progress = new CVelmora2DConfigProgressDlg(sheet.get());
  progress->StartProgress(QStringLiteral("Backing up"), 0, 10);
  ASSERT_TRUE(LongOperationRunning());
  // The close is held back while the operation runs, even after events are processed and the
  // progress advances.
  sheet->close();
  QApplication::processEvents();
  EXPECT_TRUE(sheet->isVisible()) << "the close must wait for the operation";
  progress->UpdateProgress(QStringLiteral("Backing up"), 5);
  EXPECT_TRUE(sheet->isVisible());
  progress->HideProgress();
  // Deleting the dialog ends the operation. The held close then completes, which the test polls
  // for up to two seconds.
  delete progress;
  EXPECT_FALSE(LongOperationRunning());
  QTRY_VERIFY_WITH_TIMEOUT(!sheet->isVisible(), 2000);
  EXPECT_EQ(sheet->result(), kSheetResultCancel);
}

TEST(TitleBand, ReadableOnLightAndDarkPalettes) {
  QPalette light;
  light.setColor(QPalette::Window, QColor(240, 240, 240));
  light.setColor(QPalette::WindowText, Qt::black);
  // A light palette gets a fixed dark blue band colour.
  EXPECT_EQ(TitleBandColor(light), QColor(0, 0, 156));
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(35, 38, 41));
  dark.setColor(QPalette::WindowText, QColor(239, 240, 241));
  // On a dark palette, both a dark and a light link colour must give a title at least 96 lightness
  // units above the window background.
  for (const QColor link : {QColor(0, 0, 255), QColor(61, 174, 233)}) {
    dark.setColor(QPalette::Link, link);
    const QColor title = TitleBandColor(dark);
    EXPECT_GE(title.lightness() - dark.color(QPalette::Window).lightness(), 96) << link.name().toStdString();
  }
}

// Runs action once the modal chooser is open and active; fails it when none opens.
void WhenModalOpens(std::function<void(QWidget*)> action, int triesLeft = 200) {
  // Every 10 ms this looks for an active modal window, activating one that is open but inactive.
  // It retries up to 200 times, roughly two seconds, before failing and closing any modal window
  // it found.
  QTimer::singleShot(10, [action, triesLeft] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isActiveWindow()) {
      if (modal) modal->activateWindow();
      if (triesLeft > 0) {
        WhenModalOpens(action, triesLeft - 1);
      } else {
        ADD_FAILURE() << "no modal window";
        if (modal) modal->close();
      }
      return;
    }
    action(modal);
    // Whatever the action did, never leave the test hanging.
    QTimer::singleShot(0, [modal] {
      if (QApplication::activeModalWidget() == modal) {
        ADD_FAILURE() << "the chooser is still open";
        modal->close();
      }
    });
  });
}

TEST(ChooserKeyboard, EnterConfirmsTheColourChooser) {
  CColorChooserPage page(nullptr);
  page.SetColor(10, 20, 30);
  WhenModalOpens([](QWidget* modal) {
    EXPECT_EQ(modal->windowTitle(), QStringLiteral("Coose a color"));
    // At least 156 dialog units wide, converted to pixels.
    EXPECT_GE(modal->minimumWidth(), DialogUnitsToPixelsX(156));
    QWidget* focus = modal->focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(modal->isAncestorOf(focus));
    // Return from the focused control inside the chooser confirms it, so DoModal returns 1 and the
    // start colour is unchanged.
    QTest::keyClick(focus, Qt::Key_Return);
  });
  EXPECT_EQ(page.DoModal(), 1);
  int r = 0, g = 0, b = 0;
  page.GetColor(r, g, b);
  EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{10, 20, 30}));
}

class FileChooserKeyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two files under \Windows, one with the png extension and one without it.
    device.WriteFile(L"\\Windows\\start.png", "x");
    device.WriteFile(L"\\Windows\\notes.txt", "x");
  }
  // Returns the direct child with exactly that text, or null when there is none.
  static QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& text) {
    for (int i = 0; i < parent->childCount(); ++i) {
      if (parent->child(i)->text(0) == text) return parent->child(i);
    }
    return nullptr;
  }
  TestDevice device;
};

TEST_F(FileChooserKeyboard, EnterOpensAFolderAndConfirmsAFile) {
  // A chooser given the root path and "png".
  CFileChooserPage chooser(nullptr, L"\\", L"png");
  WhenModalOpens([&chooser](QWidget* modal) {
    EXPECT_EQ(modal->windowTitle(), QStringLiteral("Choose a file"));
    auto* tree = chooser.GetControlAs<QTreeWidget>(1028);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), tree);
    // The first top-level item is the root, and Windows is its child.
    QTreeWidgetItem* windows = Child(tree->topLevelItem(0), QStringLiteral("Windows"));
    ASSERT_NE(windows, nullptr);
    tree->setCurrentItem(windows);
    // Return on a folder expands it and keeps the chooser open.
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_TRUE(modal->isVisible()) << "Enter on a folder opens it";
    EXPECT_TRUE(windows->isExpanded());
    QTreeWidgetItem* file = Child(windows, QStringLiteral("start.png"));
    ASSERT_NE(file, nullptr);
    tree->setCurrentItem(file);
    // Return on a file confirms the choice, so DoModal returns 1 with that file's path.
    QTest::keyClick(tree, Qt::Key_Return);
  });
  EXPECT_EQ(chooser.DoModal(), 1);
  EXPECT_EQ(chooser.GetChosenPath(), L"\\Windows\\start.png");
}

TEST_F(FileChooserKeyboard, ChoosersNameTheirControls) {
  CFileChooserPage files(nullptr, L"\\", L"png");
  // Builds the controls without showing the chooser; isVisibleTo still tells which controls would
  // be visible.
  files.EnsureInitialised();
  ExpectAccessibleNames(&files, "file chooser");
  CColorChooserPage colours(nullptr);
  colours.EnsureInitialised();
  ExpectAccessibleNames(&colours, "colour chooser");
}

TEST(ProgressText, CancellingShowsAndALongPathIsElidedInTheMiddle) {
  QWidget owner;
  CVelmora2DConfigProgressDlg dialog(&owner);
  dialog.SetCancellable(true);  // an operation that can stop
  // An 80-character folder name makes the path longer than the label is wide.
  const QString path = QStringLiteral("\\Program Files\\Tilewright\\Themes\\") +
                       QString(80, QLatin1Char('x')) + QStringLiteral("\\home_background.png");
  dialog.StartProgress(QStringLiteral("Backing up"), 0, 10);
  dialog.UpdateProgress(QStringLiteral("Backing up\n") + path, 1);
  // Runs the timer's tick directly instead of waiting for the timer.
  dialog.OnTimerTick();
  QLabel* text = dialog.TextControl();
  const QStringList lines = text->text().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], QStringLiteral("Backing up"));
  // Middle elision keeps the start of the path and the file name and puts the ellipsis U+2026
  // between them. The elided line must also fit within the label's width.
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("\\Program"))) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("background.png"))) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains(QChar(0x2026)));
  EXPECT_LE(text->fontMetrics().horizontalAdvance(lines[1]), text->width());

  // Rejecting a cancellable dialog shows the cancelling text, and any later UpdateProgress returns
  // -1.
  dialog.reject();
  EXPECT_EQ(text->text(), QStringLiteral("Cancelling..."));
  EXPECT_EQ(dialog.UpdateProgress(QStringLiteral("more"), 2), -1);
  dialog.HideProgress();
}

TEST(ProgressText, TheDialogGrowsWithItsFont) {
  QWidget owner;
  CVelmora2DConfigProgressDlg small(&owner);
  QFont smallFont = small.font();
  smallFont.setPixelSize(10);
  small.setFont(smallFont);
  small.StartProgress(QStringLiteral("a"), 0, 1);
  CVelmora2DConfigProgressDlg large(&owner);
  QFont largeFont = large.font();
  largeFont.setPixelSize(20);
  large.setFont(largeFont);
  large.StartProgress(QStringLiteral("a"), 0, 1);
  // With a 20-pixel font the dialog must be more than one and a half times as wide and as high as
  // with a 10-pixel font.
  EXPECT_GT(large.width(), small.width() * 3 / 2);
  EXPECT_GT(large.height(), small.height() * 3 / 2);
  // The text label has room for at least three lines.
  EXPECT_GE(large.TextControl()->height(), large.TextControl()->fontMetrics().height() * 3);
  small.HideProgress();
  large.HideProgress();
}

}  // namespace
