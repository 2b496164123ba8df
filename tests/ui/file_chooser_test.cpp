/*
 * Tests the file chooser page against a TestDevice whose device paths map onto a host folder. Each
 * test builds a small tree of files and folders, constructs a CFileChooserPage with a start path
 * and an extension filter, and calls EnsureInitialised. It then expands tree items and compares
 * their child texts, looked up by Child and ChildTexts. A parameterised suite checks sort order
 * and filter matching. The fixture tests check lazy listing, a single open branch, the mapping
 * from items to paths, host entries that must stay hidden, and the OK, cancel and double-tap
 * results, which go through RunChooser so that each action runs inside the modal loop.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "support/case_name.h"
#include "support/test_device.h"
#include "ui/file_chooser_page.h"

namespace {

// Returns the first direct child whose column-0 text equals text exactly, or nullptr when none
// does; because the loop condition tests parent, a null parent also gives nullptr, so lookups can
// be chained without checking each step.
QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& text) {
  for (int i = 0; parent && i < parent->childCount(); ++i) {
    if (parent->child(i)->text(0) == text) return parent->child(i);
  }
  return nullptr;
}

// Lists the column-0 texts of the direct children in tree order, so comparing with a QStringList
// checks the order as well as the names; item must not be null.
QStringList ChildTexts(const QTreeWidgetItem* item) {
  QStringList texts;
  for (int i = 0; i < item->childCount(); ++i) texts << item->child(i)->text(0);
  return texts;
}

// One listing scenario: name labels the instance through NameFromCase, filter goes to the page
// unchanged, and expected is the child order of Box after it is expanded.
struct ListingCase {
  const char* name;
  const wchar_t* filter;
  std::vector<std::wstring> files;    // below \Box
  std::vector<std::wstring> folders;  // below \Box
  QStringList expected;
};

class FileChooserListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(FileChooserListing, ListsFoldersFirstThenMatchingFilesIgnoringCase) {
  TestDevice device;
  const ListingCase& c = GetParam();
  // Files are created before folders and in an order unlike expected, so a passing test shows that
  // the page sorts the entries itself.
  device.MakeFolder(L"\\Box");
  for (const std::wstring& name : c.files) device.WriteFile(L"\\Box\\" + name, "x");
  for (const std::wstring& name : c.folders) device.MakeFolder(L"\\Box\\" + name);

  // Opened at the root, so Box is a direct child of the root item and only the filter decides
  // which of its files appear.
  CFileChooserPage page(nullptr, L"\\", c.filter);
  page.EnsureInitialised();
  QTreeWidgetItem* box = Child(page.RootItem(), QStringLiteral("Box"));
  ASSERT_NE(box, nullptr);
  // Box carries an expand indicator before its contents are read, which is what lets a user open a
  // folder that has not been listed yet.
  EXPECT_EQ(box->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  EXPECT_EQ(box->childCount(), 0);  // listed only when first expanded
  box->setExpanded(true);
  EXPECT_EQ(ChildTexts(box), c.expected);
}

// In the first case, folders come first, sorted ignoring case (alpha, Beta, zz.txt, which is a
// folder despite its name), then the matching files: a.png and B.PNG match png ignoring case, and
// "png" matches by its whole name, while b.txt and c.png.bak end in txt and bak. In the second
// case "|" separates the alternatives, so exe, Tool.EXE and x.LNK match, while setup and y.lnkx do
// not.
INSTANTIATE_TEST_SUITE_P(Filters, FileChooserListing,
                         ::testing::Values(
                             // Byte order would put "Beta" before "alpha" and "B.PNG" before "a.png".
                             ListingCase{"pictures in byte order traps",
                                         L"png",
                                         {L"a.png", L"B.PNG", L"b.txt", L"png", L"c.png.bak"},
                                         {L"Beta", L"alpha", L"zz.txt"},
                                         {"alpha", "Beta", "zz.txt", "a.png", "B.PNG", "png"}},
                             // A name without a point is compared by its whole name.
                             ListingCase{"programs and names without a point",
                                         L"exe|lnk",
                                         {L"exe", L"setup", L"Tool.EXE", L"x.LNK", L"y.lnkx"},
                                         {},
                                         {"exe", "Tool.EXE", "x.LNK"}}),
                         NameFromCase());

// Writing the three files also gives Pics a subfolder, sub, which holds only a .txt file and so
// nothing that the png filter shows.
class FileChooserTest : public ::testing::Test {
 protected:
  FileChooserTest() {
    device.WriteFile(L"\\Pics\\a.PNG", "png");
    device.WriteFile(L"\\Pics\\b.txt", "txt");
    device.WriteFile(L"\\Pics\\sub\\only.txt", "txt");
  }
  TestDevice device;
};

TEST_F(FileChooserTest, OpensAtTheRootWithItsContentsListedAndIcons) {
  CFileChooserPage page(nullptr, L"\\Windows", L"png");
  page.EnsureInitialised();
  // Even when opened at \Windows, the tree has a single top-level item, the device root, which is
  // expanded at once and maps to the path "\".
  ASSERT_EQ(page.Tree()->topLevelItemCount(), 1);
  QTreeWidgetItem* root = page.RootItem();
  EXPECT_EQ(root->text(0), QStringLiteral("My Device"));
  EXPECT_TRUE(root->isExpanded());
  EXPECT_EQ(ChildTexts(root), (QStringList{"Pics", "Program Files", "Windows"}));
  EXPECT_EQ(page.GetItemPath(root), L"\\");
  QTreeWidgetItem* pics = Child(root, QStringLiteral("Pics"));
  pics->setExpanded(true);
  QTreeWidgetItem* png = Child(pics, QStringLiteral("a.PNG"));
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(page.GetItemPath(png), L"\\Pics\\a.PNG");
  EXPECT_FALSE(pics->icon(0).isNull());
  EXPECT_FALSE(png->icon(0).isNull());
}

TEST_F(FileChooserTest, AFolderIsListedOnceAndLosesItsButtonWhenEmpty) {
  CFileChooserPage page(nullptr, L"\\", L"png");
  page.EnsureInitialised();
  QTreeWidgetItem* windows = Child(page.RootItem(), QStringLiteral("Windows"));
  // Windows is expanded first so that opening Pics afterwards can show that the earlier branch
  // closes.
  windows->setExpanded(true);
  QTreeWidgetItem* pics = Child(page.RootItem(), QStringLiteral("Pics"));
  pics->setExpanded(true);
  // b.txt is filtered out, and the folder sub comes before the file a.PNG.
  ASSERT_EQ(ChildTexts(pics), (QStringList{"sub", "a.PNG"}));
  // One open branch at a time.
  EXPECT_FALSE(windows->isExpanded());

  // A file added after the first listing does not appear when Pics is closed and reopened, because
  // each folder is read only once.
  device.WriteFile(L"\\Pics\\new.png", "png");
  pics->setExpanded(false);
  pics->setExpanded(true);
  EXPECT_EQ(ChildTexts(pics), (QStringList{"sub", "a.PNG"}));

  // Expanding sub lists nothing, since its only file fails the filter, and the expand indicator is
  // then removed.
  QTreeWidgetItem* sub = Child(pics, QStringLiteral("sub"));
  EXPECT_EQ(sub->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  sub->setExpanded(true);
  EXPECT_EQ(sub->childCount(), 0);
  EXPECT_EQ(sub->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
}

TEST_F(FileChooserTest, ShowsNothingThatIsNotAPathOnTheDevice) {
  // A host folder next to the device folder, and so outside the device tree, reached from Pics
  // through a directory symlink.
  const std::filesystem::path outside =
      device.Folder().parent_path() / (device.Folder().filename().string() + "-out");
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "secret.png") << "png";
  std::filesystem::create_directory_symlink(outside, device.Host(L"\\Pics") / "link");
  // On the device this name would mean the file y.png in a folder x.
  std::ofstream(device.Host(L"\\Pics") / "x\\y.png") << "png";

  CFileChooserPage page(nullptr, L"\\", L"png");
  page.EnsureInitialised();
  QTreeWidgetItem* pics = Child(page.RootItem(), QStringLiteral("Pics"));
  pics->setExpanded(true);
  // Neither the symlink nor the host file whose name contains a backslash is listed; Pics looks
  // exactly as it does without them.
  EXPECT_EQ(ChildTexts(pics), (QStringList{"sub", "a.PNG"}));
  std::filesystem::remove_all(outside);
}

// Runs the chooser modally; act runs inside the modal run and must end it.
int RunChooser(CFileChooserPage& page, std::function<void()> act) {
  // A zero-delay timer queues act until the event loop started by DoModal runs it, so act executes
  // while the page is modal; if act never sends a command, DoModal does not return.
  QTimer::singleShot(0, &page, std::move(act));
  return page.DoModal();
}

// Command 1 returns 1 and stores the path of the current item, which is the root "\" when nothing
// was picked; command 2 returns 2 and leaves the chosen path empty even when Pics is current.
TEST_F(FileChooserTest, OkReturnsTheSelectedItemAndCancelNothing) {
  {
    CFileChooserPage page(nullptr, L"\\", L"png");
    EXPECT_EQ(RunChooser(page, [&] { page.SendCommand(1); }), 1);
    EXPECT_EQ(page.GetChosenPath(), L"\\");
  }
  {
    CFileChooserPage page(nullptr, L"\\", L"png");
    const int result = RunChooser(page, [&] {
      page.Tree()->setCurrentItem(Child(page.RootItem(), QStringLiteral("Pics")));
      page.SendCommand(1);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(page.GetChosenPath(), L"\\Pics");
  }
  {
    CFileChooserPage page(nullptr, L"\\", L"png");
    const int result = RunChooser(page, [&] {
      page.Tree()->setCurrentItem(Child(page.RootItem(), QStringLiteral("Pics")));
      page.SendCommand(2);
    });
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(page.GetChosenPath().empty());
  }
}

void DoubleTap(QTreeWidget* tree, QTreeWidgetItem* item) {
  // Scrolls to the item first, because visualItemRect gives an empty rectangle for an item outside
  // the viewport and the clicks would then miss.
  tree->scrollToItem(item);
  const QPoint at = tree->visualItemRect(item).center();
  // As a real double tap: a press and release, then the double click.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

TEST_F(FileChooserTest, DoubleTapOnAFileChoosesItAtOnceButNotOnAFolder) {
  CFileChooserPage page(nullptr, L"\\", L"png");
  bool stillOpenAfterFolderTap = false;
  const int result = RunChooser(page, [&] {
    QTreeWidgetItem* pics = Child(page.RootItem(), QStringLiteral("Pics"));
    pics->setExpanded(true);
    DoubleTap(page.Tree(), Child(pics, QStringLiteral("sub")));
    // Captured right after the tap on the folder; the page must still be open then, while the
    // later tap on the file ends the modal run with result 1.
    stillOpenAfterFolderTap = page.isVisible();
    // A guard, should the tap below not reach the tree.
    QTimer::singleShot(2000, &page, [&] { page.SendCommand(2); });
    DoubleTap(page.Tree(), Child(pics, QStringLiteral("a.PNG")));
  });
  EXPECT_TRUE(stillOpenAfterFolderTap);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(page.GetChosenPath(), L"\\Pics\\a.PNG");
}

}  // namespace
