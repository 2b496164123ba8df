/*
 * Checks the theme list kept in AvailableThemes.xml in the themes folder. RegisterThemeArchive
 * adds a Theme entry under a VLRC root with a free name and copies the archive's preview to that
 * name plus .jpeg. RefreshThemeList registers the archives in the themes folder and returns the
 * names whose archives exist, and RemoveTheme deletes an entry. FindThemePath and FindThemePreview
 * look names up exactly, falling back to an empty path and null.jpeg.
 */
#include "themes/theme_list.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>
#include <utility>
#include <vector>

#include "app/file_locations.h"
#include "support/test_device.h"
#include "themes/zip_archive.h"

namespace {

const std::wstring kThemes = L"\\Program Files\\Tilewright\\Themes";
const std::wstring kList = kThemes + L"\\AvailableThemes.xml";
// The picture FindThemePreview gives for an unknown name or for a theme without a preview.
const std::wstring kNoPreview = kThemes + L"\\null.jpeg";

std::vector<std::wstring> Refresh() {
  std::vector<std::wstring> names;
  EXPECT_TRUE(RefreshThemeList(&names).ok());
  return names;
}

// Counts Theme entries in the raw text, so entries under any root, including those of hidden
// themes, count too.
size_t CountThemes(const std::string& listText) {
  size_t count = 0;
  for (size_t at = listText.find("<Theme "); at != std::string::npos; at = listText.find("<Theme ", at + 1))
    ++count;
  return count;
}

// With no archive and no list, the names passed in stay as they are and no list file is created.
TEST(ThemeList, EmptyThemesFolderGivesNoNamesAndNoFile) {
  TestDevice device;
  std::vector<std::wstring> names = {L"kept"};
  EXPECT_TRUE(RefreshThemeList(&names).ok());
  EXPECT_EQ(names, std::vector<std::wstring>{L"kept"});
  EXPECT_FALSE(device.Exists(kList));
  EXPECT_EQ(FindThemePath(L"kept"), L"");
  EXPECT_EQ(FindThemePreview(L"kept"), kNoPreview);
}

// The second refresh finds the archive already listed by its path and adds nothing. Lookups
// compare names with case, so blue finds nothing.
TEST(ThemeList, FirstArchiveCreatesListOnceAndExtractsPreview) {
  TestDevice device;
  device.WriteArchive(kThemes + L"\\Blue.zip",
                      {{L"CorvaneHomeSettings.xml", "<CorvaneHome/>"}, {L"preview.jpg", "JPEG"}});

  EXPECT_EQ(Refresh(), std::vector<std::wstring>{L"Blue"});
  EXPECT_EQ(Refresh(), std::vector<std::wstring>{L"Blue"});
  EXPECT_EQ(device.ReadFile(kList),
            "<?xml version=\"1.0\"?>\n"
            "<VLRC>\n"
            "    <Theme name=\"Blue\" path=\"\\Program Files\\Tilewright\\Themes\\Blue.zip\" "
            "preview=\"\\Program Files\\Tilewright\\Themes\\Blue.jpeg\"/>\n"
            "</VLRC>\n");
  EXPECT_EQ(device.ReadFile(kThemes + L"\\Blue.jpeg"), "JPEG");
  EXPECT_EQ(FindThemePath(L"Blue"), kThemes + L"\\Blue.zip");
  EXPECT_EQ(FindThemePreview(L"Blue"), kThemes + L"\\Blue.jpeg");
  EXPECT_EQ(FindThemePath(L"blue"), L"");
}

// Paths are compared ignoring case, so the second call adds no entry.
TEST(ThemeList, SameArchiveUnderAnotherCaseIsNotAddedTwice) {
  TestDevice device;
  EXPECT_TRUE(RegisterThemeArchive(L"\\Storage Card\\Blue.zip").ok());
  EXPECT_TRUE(RegisterThemeArchive(L"\\STORAGE CARD\\BLUE.ZIP").ok());
  EXPECT_EQ(CountThemes(device.ReadFile(kList)), 1u);
  EXPECT_EQ(FindThemePath(L"Blue"), L"\\Storage Card\\Blue.zip");
  // An archive that cannot be opened is still registered, without preview.
  EXPECT_EQ(FindThemePreview(L"Blue"), kNoPreview);
}

// Both archives are named Blue by their file name; the second gets Blue-1, so each preview lands
// in its own picture.
TEST(ThemeList, SameFileNameFromTwoFoldersKeepsBothPreviews) {
  TestDevice device;
  device.WriteArchive(L"\\Storage Card\\A\\Blue.zip", {{L"preview.jpg", "first"}});
  device.WriteArchive(L"\\Storage Card\\B\\Blue.zip", {{L"preview.jpeg", "second"}});
  EXPECT_TRUE(RegisterThemeArchive(L"\\Storage Card\\A\\Blue.zip").ok());
  EXPECT_TRUE(RegisterThemeArchive(L"\\Storage Card\\B\\Blue.zip").ok());

  EXPECT_EQ(Refresh(), (std::vector<std::wstring>{L"Blue", L"Blue-1"}));
  EXPECT_EQ(FindThemePath(L"Blue-1"), L"\\Storage Card\\B\\Blue.zip");
  EXPECT_EQ(FindThemePreview(L"Blue"), kThemes + L"\\Blue.jpeg");
  EXPECT_EQ(FindThemePreview(L"Blue-1"), kThemes + L"\\Blue-1.jpeg");
  EXPECT_EQ(device.ReadFile(kThemes + L"\\Blue.jpeg"), "first");
  EXPECT_EQ(device.ReadFile(kThemes + L"\\Blue-1.jpeg"), "second");
}

// The name is the archive's text before the first dot, suffixed with the count of listed names
// containing it (ignoring case), and raised while taken. Traced: Dark Blue contains Blue, giving
// Blue-1. Listing Blue.zip and then Blue.vlrct yields Blue and Blue-1, so the next Blue counts two
// and gets Blue-2. Each listed archive sits in its own numbered folder, so none is a duplicate by
// path.
TEST(ThemeList, NameCountsListedNamesContainingTheBaseName) {
  struct Case {
    std::vector<std::wstring> listed;  // archive file names registered first
    std::wstring archive;
    std::wstring expected;
  };
  const std::vector<Case> cases = {
      {{L"Dark Blue.zip"}, L"Blue.zip", L"Blue-1"},
      {{L"Blue.zip", L"Blue.vlrct"}, L"Blue.zip", L"Blue-2"},
      // Blue.jpeg and blue.jpeg are one file on the device: the previews
      // would overwrite each other.
      {{L"blue.zip"}, L"Blue.zip", L"Blue-1"},
      {{L"Summer.zip"}, L"Summer.Night.zip", L"Summer-1"},
      {{L"Blue.zip", L"Blue-1.zip"}, L"Blue-1.zip", L"Blue-1-1"},
      // The counted choice is taken (Blue-1 from Blue-1.zip): raised until free.
      {{L"Blue-1.zip"}, L"Blue.zip", L"Blue-2"},
      // The no-preview picture is null.jpeg; a theme named null would overwrite it.
      {{}, L"null.zip", L"null-1"},
      {{}, L"NULL.vlrct", L"NULL-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.archive << " -> " << c.expected);
    TestDevice device;
    int folder = 0;
    for (const auto& listed : c.listed)
      EXPECT_TRUE(
          RegisterThemeArchive(L"\\Storage Card\\" + std::to_wstring(folder++) + L"\\" + listed).ok());
    const std::wstring path = L"\\Storage Card\\new\\" + c.archive;
    EXPECT_TRUE(RegisterThemeArchive(path).ok());
    EXPECT_EQ(FindThemePath(c.expected), path);
  }
}

// Blue from A and Blue-1 from B are listed. After Blue is removed, C counts one name containing
// Blue and finds Blue-1 taken, so it gets Blue-2 rather than a name already handed out. Removing
// Blue-2 leaves Blue-1, as removal matches the exact name.
TEST(ThemeList, ANameFreedByRemovalIsNeverGivenTwice) {
  TestDevice device;
  const ArchiveEntries theme = {{L"CorvaneHomeSettings.xml", "<CorvaneHome/>"}, {L"preview.jpg", "A"}};
  for (const wchar_t* folder : {L"A", L"B", L"C"})
    device.WriteArchive(L"\\Storage Card\\" + std::wstring(folder) + L"\\Blue.zip", theme);
  ASSERT_TRUE(RegisterThemeArchive(L"\\Storage Card\\A\\Blue.zip").ok());
  device.WriteArchive(L"\\Storage Card\\B\\Blue.zip", {{L"hh_x.png", "x"}, {L"preview.jpg", "B"}});
  ASSERT_TRUE(RegisterThemeArchive(L"\\Storage Card\\B\\Blue.zip").ok());
  ASSERT_TRUE(RemoveTheme(L"Blue").ok());
  device.WriteArchive(L"\\Storage Card\\C\\Blue.zip", {{L"hh_x.png", "x"}, {L"preview.jpg", "C"}});
  ASSERT_TRUE(RegisterThemeArchive(L"\\Storage Card\\C\\Blue.zip").ok());

  EXPECT_EQ(FindThemePath(L"Blue-1"), L"\\Storage Card\\B\\Blue.zip");
  EXPECT_EQ(FindThemePath(L"Blue-2"), L"\\Storage Card\\C\\Blue.zip");
  EXPECT_EQ(device.ReadFile(kThemes + L"\\Blue-1.jpeg"), "B");
  EXPECT_EQ(device.ReadFile(kThemes + L"\\Blue-2.jpeg"), "C");
  ASSERT_TRUE(RemoveTheme(L"Blue-2").ok());
  EXPECT_EQ(FindThemePath(L"Blue-1"), L"\\Storage Card\\B\\Blue.zip");
}

// The refresh registers null.zip from the themes folder as null-1, and its preview goes to
// null-1.jpeg.
TEST(ThemeList, NullArchiveNeverReplacesTheNoPreviewPicture) {
  TestDevice device;
  device.WriteFile(kNoPreview, "no preview");
  device.WriteArchive(kThemes + L"\\null.zip", {{L"hh_x.png", "x"}, {L"preview.jpg", "theme preview"}});
  EXPECT_EQ(Refresh(), std::vector<std::wstring>{L"null-1"});
  EXPECT_EQ(device.ReadFile(kNoPreview), "no preview");
  EXPECT_EQ(device.ReadFile(kThemes + L"\\null-1.jpeg"), "theme preview");
}

TEST(ThemeList, OnlyTheWinningPreviewIsReadAndAnOversizedOneIsRefused) {
  TestDevice device;
  ArchiveEntries entries = {{L"hh_x.png", "x"}};
  // Many preview entries, each damaged but the last: only the last is read.
  for (int i = 0; i < 200; ++i) entries.push_back({L"p" + std::to_wstring(i) + L"/preview.jpg", "early"});
  entries.push_back({L"preview.jpeg", "last"});
  device.WriteArchive(kThemes + L"\\Many.zip", entries);
  // This preview is 5 MiB of zero bytes. It is refused, so no picture is written and the lookup
  // falls back.
  device.WriteArchive(kThemes + L"\\Huge.zip",
                      {{L"hh_x.png", "x"}, {L"preview.jpg", std::string((5u << 20), '\0')}});
  Refresh();
  EXPECT_EQ(device.ReadFile(kThemes + L"\\Many.jpeg"), "last");
  EXPECT_FALSE(device.Exists(kThemes + L"\\Huge.jpeg"));
  EXPECT_EQ(FindThemePreview(L"Huge"), kNoPreview);
}

// A preview is an entry whose leaf after the last slash is preview.jpg or preview.jpeg, ignoring
// case. When several match, the later entry's picture is kept.
TEST(ThemeList, PreviewIsFoundByLeafIgnoringCaseAndLastOneWins) {
  struct Case {
    const char* label;
    ArchiveEntries entries;
    const char* expectedPicture;  // null: no preview
  };
  const std::vector<Case> cases = {
      {"in a folder, upper case", {{L"pics/Preview.JPG", "pic"}}, "pic"},
      {"png is not a preview", {{L"preview.png", "png"}}, nullptr},
      {"name only ends in preview", {{L"mypreview.jpg", "x"}}, nullptr},
      {"later entry overwrites", {{L"preview.jpeg", "one"}, {L"a/b/PREVIEW.jpg", "two"}}, "two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestDevice device;
    device.WriteArchive(L"\\Storage Card\\Blue.zip", c.entries);
    EXPECT_TRUE(RegisterThemeArchive(L"\\Storage Card\\Blue.zip").ok());
    if (c.expectedPicture) {
      EXPECT_EQ(FindThemePreview(L"Blue"), kThemes + L"\\Blue.jpeg");
      EXPECT_EQ(device.ReadFile(kThemes + L"\\Blue.jpeg"), c.expectedPicture);
    } else {
      EXPECT_EQ(FindThemePreview(L"Blue"), kNoPreview);
      EXPECT_FALSE(device.Exists(kThemes + L"\\Blue.jpeg"));
    }
  }
}

TEST(ThemeList, NameThatIsNoPlainFileNameGetsNoPreview) {
  // "/" separates folders on the device, so this base name would put the
  // picture into another folder.
  TestDevice device;
  device.WriteArchive(L"\\Storage Card\\up\\x.zip", {{L"preview.jpg", "pic"}});
  // The base name is taken after the last backslash only, so it keeps the slash and the entry is
  // registered as up/x.
  EXPECT_TRUE(RegisterThemeArchive(L"\\Storage Card\\up/x.zip").ok());
  EXPECT_EQ(FindThemePath(L"up/x"), L"\\Storage Card\\up/x.zip");
  EXPECT_EQ(FindThemePreview(L"up/x"), kNoPreview);
  EXPECT_FALSE(device.Exists(kThemes + L"\\up\\x.jpeg"));
}

// Gone.zip does not exist, so it is left out of the refreshed names. Lookups, the duplicate path
// test and removal still see its entry.
TEST(ThemeList, EntryWithMissingArchiveIsHiddenButFoundAndRemoved) {
  TestDevice device;
  device.WriteArchive(L"\\Storage Card\\Here.zip", {});
  EXPECT_TRUE(RegisterThemeArchive(L"\\Storage Card\\Gone.zip").ok());
  EXPECT_TRUE(RegisterThemeArchive(L"\\Storage Card\\Here.zip").ok());

  EXPECT_EQ(Refresh(), std::vector<std::wstring>{L"Here"});
  EXPECT_EQ(FindThemePath(L"Gone"), L"\\Storage Card\\Gone.zip");
  // Still a duplicate by path although hidden.
  EXPECT_TRUE(RegisterThemeArchive(L"\\storage card\\gone.zip").ok());
  EXPECT_EQ(CountThemes(device.ReadFile(kList)), 2u);

  const std::string before = device.ReadFile(kList);
  // Removal matches names with case, so gone removes nothing and the file stays unchanged.
  EXPECT_TRUE(RemoveTheme(L"gone").ok());
  EXPECT_EQ(device.ReadFile(kList), before);
  EXPECT_TRUE(RemoveTheme(L"Gone").ok());
  EXPECT_EQ(FindThemePath(L"Gone"), L"");
  EXPECT_EQ(FindThemePath(L"Here"), L"\\Storage Card\\Here.zip");
  EXPECT_EQ(CountThemes(device.ReadFile(kList)), 1u);
}

// The list's only root is Themes, not VLRC, so its entry does not count as the same path. A VLRC
// root holding a new Old entry is appended after it, and the refresh reports Old once.
TEST(ThemeList, OtherRootGetsAVlrcAppendedAndOnlyVlrcEntriesCount) {
  TestDevice device;
  device.WriteArchive(L"\\Storage Card\\Old.zip", {});
  device.WriteFile(kList,
                   "<?xml version=\"1.0\"?>\n"
                   "<Themes>\n"
                   "    <Theme name=\"Old\" path=\"\\Storage Card\\Old.zip\" preview=\"\"/>\n"
                   "</Themes>\n");
  EXPECT_TRUE(RegisterThemeArchive(L"\\Storage Card\\Old.zip").ok());
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.Parse(device.ReadFile(kList).c_str()), tinyxml2::XML_SUCCESS);
  const auto* other = doc.FirstChildElement();
  ASSERT_STREQ(other->Name(), "Themes");
  EXPECT_STREQ(other->FirstChildElement("Theme")->Attribute("preview"), "");
  const auto* root = other->NextSiblingElement();
  ASSERT_TRUE(root);
  EXPECT_STREQ(root->Name(), "VLRC");
  EXPECT_STREQ(root->FirstChildElement("Theme")->Attribute("path"), "\\Storage Card\\Old.zip");
  EXPECT_FALSE(root->NextSiblingElement());
  EXPECT_EQ(Refresh(), std::vector<std::wstring>{L"Old"});
}

TEST(ThemeList, SeveralVlrcRootsAreWalkedInOrder) {
  TestDevice device;
  device.WriteFile(kList,
                   "<VLRC>\n"
                   "    <Theme name=\"Blue\" path=\"\\a\\Blue.zip\" preview=\"\\a.jpeg\"/>\n"
                   "    <Theme name=\"Blue\" path=\"\\b\\Blue.zip\" preview=\"\\b.jpeg\"/>\n"
                   "</VLRC>\n"
                   "<VLRC>\n"
                   "    <Theme name=\"Blue\" path=\"\\c\\Blue.zip\"/>\n"
                   "</VLRC>\n");
  // A later root's match replaces an earlier one; an empty preview means none.
  EXPECT_EQ(FindThemePath(L"Blue"), L"\\c\\Blue.zip");
  EXPECT_EQ(FindThemePreview(L"Blue"), kNoPreview);
  // The count sees the second root; the new entry goes under the first.
  EXPECT_TRUE(RegisterThemeArchive(L"\\d\\Blue.zip").ok());
  // Three listed names contain Blue, so the new archive gets Blue-3.
  EXPECT_EQ(FindThemePath(L"Blue-3"), L"\\d\\Blue.zip");
  // The path test sees the second root too.
  EXPECT_TRUE(RegisterThemeArchive(L"\\C\\BLUE.ZIP").ok());
  // \C\BLUE.ZIP matches \c\Blue.zip ignoring case and adds nothing, leaving the three old entries
  // plus Blue-3.
  EXPECT_EQ(CountThemes(device.ReadFile(kList)), 4u);

  // Removal deletes only the first entry named Blue in walk order, the one for \a. The lookup
  // still answers \c, whose entry is last.
  EXPECT_TRUE(RemoveTheme(L"Blue").ok());
  EXPECT_EQ(FindThemePath(L"Blue"), L"\\c\\Blue.zip");
  EXPECT_EQ(FindThemePreview(L"Blue"), kNoPreview);
  const std::string text = device.ReadFile(kList);
  EXPECT_EQ(text.find("\\a\\Blue.zip"), std::string::npos);
  EXPECT_NE(text.find("\\b\\Blue.zip"), std::string::npos);
}

// A list that does not parse makes refresh, register and remove fail. The file is left as it was,
// Red's preview is not extracted, and lookups fall back.
TEST(ThemeList, UnreadableListChangesNothing) {
  TestDevice device;
  const std::string broken = "<VLRC><Theme name=\"Blue\"";
  device.WriteFile(kList, broken);
  device.WriteArchive(kThemes + L"\\Red.zip", {{L"preview.jpg", "pic"}});
  std::vector<std::wstring> names;
  EXPECT_FALSE(RefreshThemeList(&names).ok());
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(RegisterThemeArchive(L"\\Storage Card\\Blue.zip").ok());
  EXPECT_FALSE(RemoveTheme(L"Blue").ok());
  EXPECT_EQ(device.ReadFile(kList), broken);
  EXPECT_FALSE(device.Exists(kThemes + L"\\Red.jpeg"));
  EXPECT_EQ(FindThemePath(L"Blue"), L"");
  EXPECT_EQ(FindThemePreview(L"Blue"), kNoPreview);
}

}  // namespace
