/*
 * Checks the fixed device paths the tool uses and the helpers that split a path into folder, name,
 * extension and base name. Also covers case-insensitive existence checks and the test for whether
 * a zip archive holds home-screen settings.
 */
#include "app/file_locations.h"

#include <gtest/gtest.h>

#include "test_device.h"
#include "themes/theme_archive_file.h"
#include "themes/zip_archive.h"

TEST(FileLocations, PathsOfTheToolsFiles) {
  TestDevice device;
  EXPECT_EQ(GetPathToProgramFolder(), L"\\Program Files\\Tilewright");
  EXPECT_EQ(GetPathToWindowsFolder(), L"\\Windows");
  EXPECT_EQ(GetPathToCorvaneHomeSettingsXmlFileActual(), L"\\Windows\\CorvaneHomeSettings.xml");
  EXPECT_EQ(GetPathToCorvaneHomeSettingsXmlFileBackup(),
            L"\\Program Files\\Tilewright\\CorvaneHomeSettings-BACKUP.xml");
  // Asking for the theme backup path creates the Themes folder as a side effect, so the folder
  // exists afterwards.
  EXPECT_FALSE(device.Exists(L"\\Program Files\\Tilewright\\Themes"));
  EXPECT_EQ(GetPathToThemeBackupFile(), L"\\Program Files\\Tilewright\\Themes\\DefaultThemeBACKUP.vlrct");
  EXPECT_TRUE(device.Exists(L"\\Program Files\\Tilewright\\Themes"));
  EXPECT_EQ(GetPathToVLRCThemeListXml(), L"\\Program Files\\Tilewright\\Themes\\AvailableThemes.xml");
  EXPECT_EQ(GetPathToNullThemePreview(), L"\\Program Files\\Tilewright\\Themes\\null.jpeg");
}

TEST(FileLocations, ActiveThemeCopyFallsBackToTheBackupPath) {
  TestDevice device;
  const std::wstring backup = GetPathToCorvaneHomeSettingsXmlFileBackup();
  EXPECT_EQ(GetPathToCorvaneHomeSettingsXmlFileActive(), backup);  // neither file exists
  // Once the active-theme copy exists, its path is returned instead of the backup's.
  device.WriteFile(L"\\Program Files\\Tilewright\\CorvaneHomeSettings-ActiveTheme.xml", "<CorvaneHome/>");
  EXPECT_EQ(GetPathToCorvaneHomeSettingsXmlFileActive(),
            L"\\Program Files\\Tilewright\\CorvaneHomeSettings-ActiveTheme.xml");
}

TEST(FileLocations, PathHelpers) {
  struct Case {
    const wchar_t* path;
    const wchar_t *parent, *name, *extension, *base;
  };
  // The extension is whatever follows the last dot in the whole path, so "\x.y\z" gives "y\z" and
  // a path with no dot gives itself. The base name stops at the name's first dot, so
  // "My.Theme.vlrct" gives "My". A path whose only backslash leads, or that has none, is its own
  // parent.
  const Case cases[] = {
      {L"\\Storage Card\\My.Theme.vlrct", L"\\Storage Card", L"My.Theme.vlrct", L"vlrct", L"My"},
      {L"\\prog.exe", L"\\prog.exe", L"prog.exe", L"exe", L"prog"},
      {L"noslash.txt", L"noslash.txt", L"noslash.txt", L"txt", L"noslash"},
      {L"\\x.y\\z", L"\\x.y", L"z", L"y\\z", L"z"},
      {L"\\Windows\\exe", L"\\Windows", L"exe", L"\\Windows\\exe", L"exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "path " << std::string(c.path, c.path + wcslen(c.path)));
    EXPECT_EQ(GetParentFolder(c.path), c.parent);
    EXPECT_EQ(GetFileNamePart(c.path), c.name);
    EXPECT_EQ(GetFileExtension(c.path), c.extension);
    EXPECT_EQ(GetFileBaseName(c.path), c.base);
  }
}

TEST(FileLocations, PathExistsForFilesAndFoldersIgnoringCase) {
  TestDevice device;
  device.WriteFile(L"\\Windows\\CorvaneHomeSettings.xml", "<CorvaneHome/>");
  // Case is ignored in every component, and folders count as existing.
  EXPECT_TRUE(PathExists(L"\\windows\\corvanehomesettings.XML"));
  EXPECT_TRUE(PathExists(L"\\Windows"));
  EXPECT_FALSE(PathExists(L"\\Windows\\missing.xml"));
  // A path that climbs above the device root is reported as missing.
  EXPECT_FALSE(PathExists(L"\\..\\..\\etc\\passwd"));
  EXPECT_FALSE(PathExists(L""));  // what a failed theme lookup gives
}

TEST(FileLocations, ArchiveTestLooksAtWholeNamesCaseSensitively) {
  TestDevice device;
  // Builds a real zip at the device path, with the content "x" for each name.
  const auto make = [&](const wchar_t* path, std::initializer_list<const wchar_t*> names) {
    ZipWriter writer;
    ASSERT_TRUE(writer.Create(path));
    for (const auto* name : names) ASSERT_TRUE(writer.AddBytes(name, "x"));
    ASSERT_TRUE(writer.Close());
  };
  make(L"\\a.zip", {L"readme.txt", L"themes/hh_home.xml"});
  make(L"\\b.zip", {L"Corvanehomesettings.xml", L"Hh_home.xml"});
  make(L"\\c.zip", {L"x/CorvaneHomeSettings.xml"});
  make(L"\\d.zip", {L"HH_ICONS.DAT"});
  make(L"\\empty.zip", {});
  device.WriteFile(L"\\junk.zip", "not an archive");
  // Names match in any folder, but only as spelled exactly: a.zip, c.zip and d.zip pass, while
  // b.zip fails because its names differ from accepted ones only in case.
  EXPECT_TRUE(ArchiveHoldsHomeSettings(L"\\a.zip"));
  EXPECT_FALSE(ArchiveHoldsHomeSettings(L"\\b.zip"));
  EXPECT_TRUE(ArchiveHoldsHomeSettings(L"\\c.zip"));
  EXPECT_TRUE(ArchiveHoldsHomeSettings(L"\\d.zip"));
  EXPECT_FALSE(ArchiveHoldsHomeSettings(L"\\empty.zip"));
  // Unreadable, empty or absent archives answer false quietly: no message is shown and the wait
  // cursor depth is back at zero.
  EXPECT_FALSE(ArchiveHoldsHomeSettings(L"\\junk.zip"));
  EXPECT_FALSE(ArchiveHoldsHomeSettings(L"\\missing.zip"));
  EXPECT_TRUE(device.Services().messages.empty());
  EXPECT_EQ(device.Services().waitCursorDepth, 0);
}
