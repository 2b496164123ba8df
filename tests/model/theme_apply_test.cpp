/*
 * Drives ApplyTheme and ApplyThemeByName end to end on a TestDevice. Each archive entry is placed
 * on the device, the theme's settings are kept as the active-theme copy, and the user's launcher
 * grid, tab order and picture locations are carried into the live settings. ThemeDestinationFor
 * chooses each entry's target from its leaf name, the files already installed and the paths the
 * settings reference; entries without a target are skipped and get no progress update. The tests
 * check that a refused archive changes nothing, that paths which climb upward or pass through
 * symbolic links stay inside the device image, that a second apply in one run does not switch the
 * home screen off again, and that the bundled demo themes install.
 */
#include "themes/theme_apply.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "editors/launcher_grid.h"
#include "editors/tab_list.h"
#include "features/demo_content.h"
#include "features/demo_device.h"
#include "features/demo_themes.h"
#include "platform/file_services.h"
#include "platform/host_files.h"
#include "platform/text.h"
#include "support/device_paths.h"
#include "support/test_device.h"
#include "themes/theme_list.h"
#include "themes/theme_plan.h"
#include "themes/zip_archive.h"

namespace fs = std::filesystem;

namespace {

// The settings entry of an applied theme is stored here, replacing any previous copy.
const std::wstring kActiveCopy = kProgram + L"\\CorvaneHomeSettings-ActiveTheme.xml";
// An existing backup that the worked example proves applying leaves alone.
const std::wstring kBackup = kProgram + L"\\CorvaneHomeSettings-BACKUP.xml";
const std::wstring kArchive = L"\\Storage Card\\Blue.zip";

// The user's settings: a 5 x 9 launcher grid, Music hidden and second, one
// picture on the storage card and one in the Windows folder.
const char* const kLiveSettings = R"(<?xml version="1.0" encoding="utf-8"?>
<CorvaneHome>
    <WidgetProperty>
        <LauncherWidget>
            <Property name="IDLAUNCHERWG_COLUMN" value="5"/>
            <Property name="IDLAUNCHERWG_ROW" value="9"/>
            <Property name="IDLAUNCHERWG_START_POINT" value="1, 2"/>
            <Property name="IDLAUNCHERWG_Y_INTERVAL" value="1"/>
        </LauncherWidget>
        <ClockWidget>
            <Property name="FACE" value="\Windows\hh_clock.png"/>
        </ClockWidget>
    </WidgetProperty>
    <Tabs>
        <Home enable="1"/>
        <Music enable="0"/>
        <People enable="1"/>
    </Tabs>
    <ImageList path="\Storage Card\T">
        <Image name="hh_bg.png"/>
    </ImageList>
</CorvaneHome>
)";

// The theme's settings: its own grid and tab order, pictures in \Windows.
const char* const kThemeSettings = R"(<?xml version="1.0" encoding="utf-8"?>
<CorvaneHome>
    <WidgetProperty>
        <LauncherWidget>
            <Property name="IDLAUNCHERWG_COLUMN" value="4"/>
            <Property name="IDLAUNCHERWG_ROW" value="3"/>
            <Property name="IDLAUNCHERWG_START_POINT" value="5, 2"/>
            <Property name="IDLAUNCHERWG_Y_INTERVAL" value="2"/>
        </LauncherWidget>
    </WidgetProperty>
    <Tabs>
        <Home enable="1"/>
        <People enable="1"/>
        <Music enable="1"/>
    </Tabs>
    <ImageList path="\Windows">
        <Image name="hh_bg.png"/>
        <Image name="hh_new.png"/>
    </ImageList>
</CorvaneHome>
)";

// Lays down the live settings and the pictures they and the Windows folder hold, so an apply has
// old files to replace or keep.
void InstallLiveTheme(const TestDevice& device) {
  device.WriteFile(kLive, kLiveSettings);
  device.WriteFile(L"\\Storage Card\\T\\hh_bg.png", "old bg");
  device.WriteFile(L"\\Windows\\hh_clock.png", "old clock");
  device.WriteFile(L"\\Windows\\hh_tab.png", "old tab");
}

const ArchiveEntries kWorkedExample = {
    {L"CorvaneHomeSettings.xml", kThemeSettings},
    {L"images/hh_bg.png", "new bg"},
    {L"images/hh_new.png", "new picture"},
    {L"images/hh_tab.png", "new tab"},
    {L"Theme.tsk", "task"},
    {L"preview.jpg", "preview"},
};

// Prints the failure message when an apply is refused.
void ExpectApplied(const Result& result) { EXPECT_TRUE(result.ok()) << ToUtf8(result.message()); }

// Every file below the device folder, relative to it, and the names directly
// beside it: what an escape would have to touch.
std::vector<std::string> Snapshot(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(entry.path().lexically_relative(folder).string());
  }
  // Sorted so that two snapshots compare equal whatever order the directory walk used.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ThemeApply, WorkedExamplePlacesFilesAndCarriesUserLayoutOver) {
  TestDevice device;
  InstallLiveTheme(device);
  device.WriteFile(kBackup, "backup");
  device.WriteFile(kActiveCopy, "previous theme");
  device.WriteArchive(kArchive, kWorkedExample);

  ExpectApplied(ApplyTheme(kArchive, L"Blue"));

  // The storage-card picture is overwritten in place instead of a new copy being made in Windows,
  // and the clock face, absent from the archive, keeps its old content.
  EXPECT_EQ(device.ReadFile(L"\\Storage Card\\T\\hh_bg.png"), "new bg");
  EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_new.png"), "new picture");
  EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_tab.png"), "new tab");
  EXPECT_EQ(device.ReadFile(L"\\Windows\\Theme.tsk"), "task");
  EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_clock.png"), "old clock");
  EXPECT_FALSE(device.Exists(L"\\Windows\\hh_bg.png"));
  EXPECT_FALSE(device.Exists(L"\\Windows\\preview.jpg"));
  // The active copy holds the theme's settings verbatim, and no working file is left, so the edit
  // was committed.
  EXPECT_EQ(device.ReadFile(kActiveCopy), kThemeSettings);
  EXPECT_EQ(device.ReadFile(kBackup), "backup");
  EXPECT_FALSE(device.Exists(kWorking));

  const std::string live = device.ReadFile(kLive);
  // The merged live list reaches the card picture relative to Windows as \..\Storage
  // Card\T\hh_bg.png, while the new picture stays a plain name.
  EXPECT_NE(live.find(R"(<Image name="\..\Storage Card\T\hh_bg.png"/>)"), std::string::npos) << live;
  EXPECT_NE(live.find(R"(<Image name="hh_new.png"/>)"), std::string::npos) << live;
  // The grid and tab order come from the user's settings (5 x 9, Music hidden and second), not
  // from the theme's 4 x 3 grid with Music enabled.
  int columns = 0;
  int rows = 0;
  ReadLauncherGrid(columns, rows);
  EXPECT_EQ(columns, 5);
  EXPECT_EQ(rows, 9);
  std::vector<TabRecord> tabs;
  ReadTabList(tabs);
  EXPECT_EQ(tabs, (std::vector<TabRecord>{{L"Home", 1}, {L"Music", 0}, {L"People", 1}}));

  // Numbered over all entries from 0; preview.jpg (5) gets no update.
  std::vector<ProgressCall> applying;
  bool started = false;
  // Progress calls before the start of this apply are ignored.
  for (const ProgressCall& call : device.Services().progress) {
    started = started || (call.kind == "start" && call.text == L"Applying theme: Blue");
    if (started) applying.push_back(call);
  }
  // One start, one update for each of the five placed entries, then hide and destroy make eight
  // calls. The total of 6 counts every archive entry, including the skipped preview.
  ASSERT_EQ(applying.size(), 8u);
  EXPECT_EQ(applying[0].b, 6);
  EXPECT_EQ(applying[1].text, L"Applying theme: Blue\nFile 0 of 6\nCorvaneHomeSettings.xml");
  EXPECT_EQ(applying[5].text, L"Applying theme: Blue\nFile 4 of 6\nTheme.tsk");
  EXPECT_EQ(applying[5].a, 4);
  EXPECT_EQ(applying[6].kind, "hide");
  EXPECT_EQ(applying[7].kind, "destroy");
  // Every wait cursor shown during the apply was released.
  EXPECT_EQ(device.Services().waitCursorDepth, 0);
}

TEST(ThemeApply, ArchiveWithoutSettingsChangesNothing) {
  TestDevice device;
  InstallLiveTheme(device);
  device.WriteFile(kActiveCopy, "previous theme");
  // The presence check goes by exact case here: neither the differently cased settings name nor
  // Hh_pic.png qualifies, and bg.png has no hh_ prefix, so the archive is refused.
  device.WriteArchive(kArchive, {{L"bg.png", "x"}, {L"Corvanehomesettings.XML", "x"}, {L"Hh_pic.png", "x"}});
  ASSERT_TRUE(EnsureThemesFolder());  // the list lookup below makes it
  const auto before = Snapshot(device.Folder());

  const Result refused = ApplyTheme(kArchive, L"Blue");
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(),
            L"Unable to find CorvaneHomeSettings.xml or a hh_* file in the selected "
            L"theme.\nUnable to apply");
  // A refusal writes nothing: the device tree, the live settings and the active copy are as
  // before, and no broadcast went out.
  EXPECT_EQ(Snapshot(device.Folder()), before);
  EXPECT_EQ(device.ReadFile(kLive), kLiveSettings);
  EXPECT_EQ(device.ReadFile(kActiveCopy), "previous theme");
  EXPECT_EQ(device.Services().broadcasts, 0);

  // A theme the list does not know, or whose archive is gone: refused, and
  // nothing changes.
  EXPECT_EQ(ApplyThemeByName(L"Unknown").message(), L"there is no theme named \"Unknown\"");
  // A missing archive is refused with its path in the message.
  EXPECT_EQ(ApplyTheme(L"\\Storage Card\\Gone.zip", L"Gone").message(),
            L"cannot find the theme archive \\Storage Card\\Gone.zip");
  EXPECT_EQ(Snapshot(device.Folder()), before);
  // These refusals come back only in the Result; no message was shown to the user.
  EXPECT_TRUE(device.Services().messages.empty());
}

TEST(ThemeApply, OnlyHhHomeEntryPlacesFilesAndKeepsSettings) {
  TestDevice device;
  InstallLiveTheme(device);
  device.WriteFile(kActiveCopy, "previous theme");
  // An hh_ entry in a subfolder counts as theme content even without a settings entry, and only
  // its leaf name decides the target.
  device.WriteArchive(kArchive, {{L"themes/hh_home.xml", "<x/>"}, {L"hh_bg.png", "new bg"}});

  ExpectApplied(ApplyTheme(kArchive, L"Blue"));
  EXPECT_EQ(device.ReadFile(L"\\Storage Card\\T\\hh_bg.png"), "new bg");
  EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_home.xml"), "<x/>");
  // With no settings entry, the previous active copy is removed and the live settings keep the
  // user's image path and clock face.
  EXPECT_FALSE(device.Exists(kActiveCopy));
  const std::string live = device.ReadFile(kLive);
  EXPECT_NE(live.find(R"(<ImageList path="\Storage Card\T">)"), std::string::npos) << live;
  EXPECT_NE(live.find(R"(value="\Windows\hh_clock.png")"), std::string::npos) << live;
  EXPECT_EQ(device.Services().messages, std::vector<std::wstring>{});
}

TEST(ThemeApply, LeafRulesForUnknownDuplicateUnsafeAndReadOnlyEntries) {
  TestDevice device;
  InstallLiveTheme(device);
  // hh_tab.png is made read-only, so the apply must overwrite it anyway; afterwards its read-only
  // attribute is still set.
  fs::permissions(device.Host(L"\\Windows\\hh_tab.png"),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  device.WriteArchive(kArchive, {{L"CorvaneHomeSettings.xml", kThemeSettings},
                                 {L"pics/Hh_Extra.png", "extra"},
                                 {L"pics/bg.png", "plain"},
                                 {L"a/hh_dup.png", "first"},
                                 {L"b/hh_dup.png", "second"},
                                 {L"..\\x.tsk", "escape"},
                                 {L"hh_tab.png", "new tab"}});

  ExpectApplied(ApplyTheme(kArchive, L"Blue"));
  // Hh_Extra.png matches the hh_ prefix without case and goes to Windows, plain bg.png is skipped,
  // and of the two hh_dup.png entries the later one wins. The entry named ..\x.tsk is written
  // neither at the root nor in Windows.
  EXPECT_EQ(device.ReadFile(L"\\Windows\\Hh_Extra.png"), "extra");
  EXPECT_FALSE(device.Exists(L"\\Windows\\bg.png"));
  EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_dup.png"), "second");
  EXPECT_FALSE(device.Exists(L"\\x.tsk"));
  EXPECT_FALSE(device.Exists(L"\\Windows\\x.tsk"));
  EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_tab.png"), "new tab");
  EXPECT_EQ(GetDeviceFileAttributes(L"\\Windows\\hh_tab.png") & kAttrReadOnly, kAttrReadOnly);
  // No progress text names the skipped bg.png or the dropped x.tsk.
  for (const ProgressCall& call : device.Services().progress) {
    EXPECT_EQ(call.text.find(L"bg.png\n"), std::wstring::npos);
    EXPECT_EQ(call.text.find(L"x.tsk"), std::wstring::npos);
  }
}

TEST(ThemeApply, DestinationRules) {
  TestDevice device;
  const std::vector<std::wstring> installed = {
      L"\\Storage Card\\T\\hh_bg.png", L"\\Storage Card\\T\\Skin.tsk", L"\\Windows\\CorvaneHomeSettings.xml"};
  const std::vector<std::wstring> references = {L"\\Windows\\hh_new.png", L"\\Storage Card\\T\\hh_bg.png.bak",
                                                L"\\Other\\hh_bg.png"};
  // The settings leaf goes to the active copy, and a .tsk leaf goes to Windows under its own
  // spelling even though an installed Skin.tsk sits elsewhere. An hh_ leaf takes the full path of
  // a matching installed or referenced file, otherwise Windows; here the installed path is chosen
  // over \Other\hh_bg.png. hh.png, names without hh_, dot paths and the empty leaf get no
  // destination.
  const struct {
    std::wstring leaf, target;
  } cases[] = {
      {L"corvanehomesettings.XML", kActiveCopy},
      {L"Skin.TSK", L"\\Windows\\Skin.TSK"},
      {L"HH_BG.PNG", L"\\Storage Card\\T\\hh_bg.png"},
      {L"hh_new.png", L"\\Windows\\hh_new.png"},
      {L"Hh_other.png", L"\\Windows\\Hh_other.png"},
      {L"hh.png", L""},
      {L"bg.png", L""},
      {L"preview.jpg", L""},
      {L"..\\x.tsk", L""},
      {L"..", L""},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ThemeDestinationFor(c.leaf, installed, references), c.target)
        << std::string(c.leaf.begin(), c.leaf.end());
  }
}

TEST(ThemeApply, HostileReferencesAndEntriesWriteNothingOutsideTheImage) {
  TestDevice device;
  device.WriteFile(kLive, kLiveSettings);
  // A folder beside the device image, named with the process id, holds the files a write leaving
  // the image could reach.
  const fs::path outside = device.Folder().parent_path() / ("tw-outside-" + std::to_string(::getpid()));
  fs::create_directories(outside / "T");
  std::ofstream(outside / "T" / "hh_bg.png") << "outside bg";
  std::ofstream(outside / "victim.png") << "victim";
  // Left read-only, so any write through the link would also have to change permissions that are
  // checked afterwards.
  fs::permissions(outside / "victim.png", fs::perms::owner_read, fs::perm_options::replace);
  // The storage card and one Windows picture lead out of the image.
  fs::create_directory_symlink(outside, device.Folder() / "files" / "Storage Card");
  fs::create_symlink(outside / "victim.png", device.Host(L"\\Windows\\hh_link.png"));
  const std::string escape = "tw-escape-" + std::to_string(::getpid());

  // The theme references a picture three levels above the root, a card picture reached through the
  // symlink, and an image list path that climbs above the root, each naming the escape folder.
  const std::string themeSettings = R"(<CorvaneHome>
    <WidgetProperty>
        <ClockWidget>
            <Property name="A" value="\..\..\..\)" +
                                    escape + R"(\hh_up.png"/>
            <Property name="B" value="\Storage Card\T\hh_card.png"/>
        </ClockWidget>
    </WidgetProperty>
    <ImageList path="..\..\)" + escape +
                                    R"(">
        <Image name="hh_list.png"/>
    </ImageList>
</CorvaneHome>)";
  // The entries match those references, the card background and the linked picture, plus two
  // entries whose own paths climb upward.
  device.WriteArchive(
      L"\\Themes\\Blue.zip",
      {{L"CorvaneHomeSettings.xml", themeSettings},
       {L"hh_up.png", "up"},
       {L"hh_card.png", "card"},
       {L"hh_list.png", "list"},
       {L"hh_bg.png", "bg"},
       {L"hh_link.png", "link"},
       {L"../../../" + std::wstring(escape.begin(), escape.end()) + L"/hh_entry.png", "entry"},
       {L"..\\..\\hh_back.tsk", "back"}});

  ExpectApplied(ApplyTheme(L"\\Themes\\Blue.zip", L"Blue"));

  // Nothing named after the escape folder appears beside the device folder or inside it.
  for (const fs::path& place : {device.Folder().parent_path(), device.Folder()}) {
    EXPECT_FALSE(fs::exists(place / escape)) << place;
  }
  // The outside folder gains no files and keeps its contents and permissions, so nothing was
  // written through the card symlink or hh_link.png.
  EXPECT_EQ(Snapshot(outside), (std::vector<std::string>{"T", "T/hh_bg.png", "victim.png"}));
  EXPECT_EQ(ReadHostFile(outside / "T" / "hh_bg.png"), "outside bg");
  EXPECT_EQ(ReadHostFile(outside / "victim.png"), "victim");
  EXPECT_EQ(fs::status(outside / "victim.png").permissions(), fs::perms::owner_read);
  // Confined: what names a place above the root lands inside the image.
  EXPECT_EQ(device.ReadFile(L"\\" + std::wstring(escape.begin(), escape.end()) + L"\\hh_up.png"), "up");
  EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_entry.png"), "entry");

  // Write permission is restored so remove_all can delete the folder.
  fs::permissions(outside / "victim.png", fs::perms::owner_all, fs::perm_options::replace);
  fs::remove_all(outside);
}

TEST(ThemeApply, SecondApplyInOneRunDoesNotSwitchOffAgain) {
  TestDevice device;
  InstallLiveTheme(device);
  device.WriteArchive(kArchive, kWorkedExample);
  device.WriteArchive(L"\\Storage Card\\Red.zip", {{L"hh_tab.png", "red tab"}});

  ExpectApplied(ApplyTheme(kArchive, L"Blue"));
  ExpectApplied(ApplyTheme(L"\\Storage Card\\Red.zip", L"Red"));
  // Only the first apply broadcasts and sleeps; the second finds the home screen already
  // suspended.
  EXPECT_EQ(device.Services().broadcasts, 1);
  EXPECT_EQ(device.Services().sleeps.size(), 1u);
  EXPECT_TRUE(IsHomeScreenSuspended());
  // Each apply closes its edit, and Red, having no settings entry, removes the active copy that
  // Blue wrote.
  EXPECT_FALSE(IsEditOpen());
  EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_tab.png"), "red tab");
  EXPECT_FALSE(device.Exists(kActiveCopy));
}

TEST(ThemeApply, DemoThemesAreListedAndApply) {
  TestDevice device;
  // The demo settings plus placeholder pictures that the demo themes are expected to replace.
  device.WriteFile(kLive, kDemoSettingsXml);
  const std::vector<std::wstring> pictures = {L"hh_bg.png", L"hh_tabbar.png", L"hh_launcher_bg.png"};
  for (const std::wstring& picture : pictures) device.WriteFile(L"\\Windows\\" + picture, "demo");
  // AddDemoThemes writes the bundled archives, and RefreshThemeList then reports the three by
  // name.
  ASSERT_TRUE(AddDemoThemes(device.Folder()));
  std::vector<std::wstring> names;
  EXPECT_TRUE(RefreshThemeList(&names).ok());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Ember", L"Meadow", L"Midnight"}));

  ExpectApplied(ApplyThemeByName(L"Ember"));
  // Each placeholder's content is replaced by the theme's picture data, whose first eight bytes
  // are compared with a fixed signature.
  for (const std::wstring& picture : pictures) {
    EXPECT_EQ(device.ReadFile(L"\\Windows\\" + picture).compare(0, 8, "\x89PNG\r\n\x1a\n"), 0)
        << std::string(picture.begin(), picture.end());
  }
  // Applying a demo theme by name shows no message.
  EXPECT_TRUE(device.Services().messages.empty());
}

}  // namespace
