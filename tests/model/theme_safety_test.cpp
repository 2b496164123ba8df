// Hostile and damaged theme archives: a theme writes only home-screen files,
// is checked whole before anything changes, and every apply can be undone.

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cwchar>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/edit_session.h"
#include "app/edit_transaction.h"
#include "app/history.h"
#include "features/backup_restore.h"
#include "features/startup.h"
#include "platform/atomic_files.h"
#include "platform/device_image.h"
#include "platform/device_path.h"
#include "platform/file_services.h"
#include "platform/host_files.h"
#include "platform/text.h"
#include "support/device_paths.h"
#include "support/scoped_mount.h"
#include "support/test_device.h"
#include "themes/theme_apply.h"
#include "themes/theme_file_set.h"
#include "themes/theme_import.h"
#include "themes/theme_plan.h"
#include "themes/zip_archive.h"

namespace fs = std::filesystem;

namespace {

// Copy of the active theme in the program folder. The target test below expects it to count as a
// home-screen file under any mix of case, and also when it is reached through "..".
const std::wstring kActiveCopy = kProgram + L"\\CorvaneHomeSettings-ActiveTheme.xml";
// The archive that most tests build and apply, on the storage card.
const std::wstring kArchive = L"\\Storage Card\\Theme.zip";

// Live settings that put the image list in \Storage Card\T and the clock face in \Windows, so an
// apply has pictures to replace in two different folders.
const char* const kLiveSettings = R"(<?xml version="1.0" encoding="utf-8"?>
<CorvaneHome>
    <ImageList path="\Storage Card\T">
        <Image name="hh_bg.png"/>
    </ImageList>
    <WidgetProperty>
        <ClockWidget>
            <Property name="FACE" value="\Windows\hh_clock.png"/>
        </ClockWidget>
    </WidgetProperty>
</CorvaneHome>
)";

// Settings whose image list lies in \Windows, with the given Image lines inside it. Passing ""
// lists no images, and the archive's hh_ entries then decide what gets written.
std::string ThemeSettings(const std::string& images) {
  return "<?xml version=\"1.0\"?>\n<CorvaneHome>\n    <ImageList path=\"\\Windows\">\n" + images +
         "    </ImageList>\n</CorvaneHome>\n";
}

// Lays down a live theme next to files that a theme must never touch: the program, the settings
// backup, the theme list and the active-theme copy. The hostile test checks that the first three
// keep exactly these bytes.
void InstallLiveTheme(const TestDevice& device) {
  device.WriteFile(kLive, kLiveSettings);
  device.WriteFile(L"\\Storage Card\\T\\hh_bg.png", "old bg");
  device.WriteFile(L"\\Windows\\hh_clock.png", "old clock");
  device.WriteFile(L"\\Windows\\cprog.exe", "program");
  device.WriteFile(kProgram + L"\\CorvaneHomeSettings-BACKUP.xml", "<backup/>");
  device.WriteFile(kProgram + L"\\Themes\\AvailableThemes.xml", "<VLRC/>");
  device.WriteFile(kActiveCopy, "previous theme");
}

// Every file of the device image with its bytes, leaving out the history's
// own files.
std::map<std::string, std::string> Files(const TestDevice& device) {
  std::map<std::string, std::string> files;
  const fs::path root = device.Folder() / "files";
  // Walks the whole image recursively. Folders are visited, but only regular files are recorded.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = entry.path().lexically_relative(root).string();
    // A prefix test, because rfind from position 0 can only match at the start. Every apply adds a
    // history step, so without this skip each comparison would report changes.
    if (rel.rfind("Program Files/Tilewright/History", 0) == 0) continue;
    // An unreadable file is still recorded under a fixed marker, so its appearing or vanishing
    // still shows up in Changed.
    if (entry.is_regular_file()) files[rel] = ReadHostFile(entry.path()).value_or("<unreadable>");
  }
  return files;
}

// The history's steps in effect.
std::size_t StepsInEffect() {
  std::size_t steps = 0;
  // With no history the count stays at 0. Undone steps stay in the history but are not counted.
  if (const auto history = ReadHistory())
    for (const Step& step : *history) steps += step.undone ? 0 : 1;
  return steps;
}

// The files that differ between two states, by name.
std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  // The first pass finds added or altered files and the second finds removed ones. Removed names
  // are appended after the others, hence the sort.
  for (const auto& [name, bytes] : after) {
    const auto it = before.find(name);
    if (it == before.end() || it->second != bytes) changed.push_back(name);
  }
  for (const auto& [name, bytes] : before) {
    if (!after.count(name)) changed.push_back(name);
  }
  // Sorted so that the result can be compared with an expected vector whatever order the passes
  // produced.
  std::sort(changed.begin(), changed.end());
  return changed;
}

bool IsHomeScreenFile(const std::string& rel) {
  // Turns a name relative to the image back into a device path rooted at "\". The live settings
  // file counts as well, even when the target rule would not accept it.
  const std::wstring path = L"\\" + FromUtf8(rel);
  return IsHomeScreenTarget(path) || SameDevicePath(path, kLive);
}

// Flips the stored CRC of the named entry in the central directory.
void SpoilCrc(const TestDevice& device, const std::wstring& archive, const std::string& name) {
  std::string bytes = device.ReadFile(archive);
  // Used only to assert that the archive has a central directory at all.
  const std::size_t central = bytes.rfind("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  // Searching from the first central-directory header means the match is the name stored there,
  // not its copy in a local header.
  const std::size_t at = bytes.find(name, bytes.find("PK\x01\x02"));
  ASSERT_NE(at, std::string::npos);
  // In the ZIP central-directory header the file name follows the 46-byte fixed part, and the
  // CRC-32 starts at byte 16 of that part. XOR with a nonzero value is bound to change the byte,
  // so the stored checksum no longer matches the data, which stays intact.
  bytes[at - 46 + 16] = static_cast<char>(bytes[at - 46 + 16] ^ 0x5A);
  device.WriteFile(archive, bytes);
}

TEST(ThemeSafety, HostileReferencesWriteOnlyHomeScreenFiles) {
  TestDevice device;
  InstallLiveTheme(device);
  // A to C each start with "hh_\.." so that they look like home-screen pictures, then step back
  // out to a protected file. D aims a genuine hh_ name into the program folder, which the target
  // rule refuses.
  const std::string settings = R"(<CorvaneHome>
    <WidgetProperty><ClockWidget>
        <Property name="A" value="\Windows\hh_\..\cprog.exe"/>
        <Property name="B" value="\Program Files\Tilewright\hh_\..\CorvaneHomeSettings-BACKUP.xml"/>
        <Property name="C" value="\Program Files\Tilewright\Themes\hh_\..\AvailableThemes.xml"/>
        <Property name="D" value="\Program Files\Tilewright\hh_pic.png"/>
    </ClockWidget></WidgetProperty>
</CorvaneHome>)";
  // The archive carries replacements for each protected file, next to one legitimate clock
  // picture.
  device.WriteArchive(kArchive, {{L"CorvaneHomeSettings.xml", settings},
                                 {L"cprog.exe", "evil"},
                                 {L"CorvaneHomeSettings-BACKUP.xml", "evil"},
                                 {L"AvailableThemes.xml", "evil"},
                                 {L"hh_pic.png", "pic"},
                                 {L"hh_clock.png", "new clock"}});
  const auto before = Files(device);

  std::vector<std::wstring> skipped;
  // Refused references are collected in skipped instead of failing the apply.
  const Result result = ApplyTheme(kArchive, L"Hostile", &skipped);
  ASSERT_TRUE(result.ok()) << ToUtf8(result.message());
  EXPECT_TRUE(RestartHomeScreen().ok());

  // Whatever changed at all must be a home-screen file. Below, each protected file is checked by
  // its bytes.
  for (const std::string& name : Changed(before, Files(device)))
    EXPECT_TRUE(IsHomeScreenFile(name)) << name << " changed";
  EXPECT_EQ(device.ReadFile(L"\\Windows\\cprog.exe"), "program");
  EXPECT_EQ(device.ReadFile(kProgram + L"\\CorvaneHomeSettings-BACKUP.xml"), "<backup/>");
  EXPECT_EQ(device.ReadFile(kProgram + L"\\Themes\\AvailableThemes.xml"), "<VLRC/>");
  EXPECT_FALSE(device.Exists(kProgram + L"\\hh_pic.png"));
  // The live settings point the clock face at \Windows, which is a real target, so it is replaced.
  EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_clock.png"), "new clock");
  // The three disguised references and the entry aimed into the program
  // folder are reported.
  EXPECT_EQ(skipped.size(), 4u);
}

TEST(ThemeSafety, DamagedArchivesChangeNothing) {
  // Four archives: settings that do not parse, one damaged picture among sound ones, a damaged
  // entry that the apply would never write, and damaged settings. readme.txt is not a theme file,
  // yet its damage still refuses the whole archive, because the archive is checked whole.
  const struct Case {
    const char* label;
    ArchiveEntries entries;
    std::string spoilCrcOf;  // an entry name, or ""
    std::wstring messagePart;
  } cases[] = {
      {"settings that are not XML",
       {{L"CorvaneHomeSettings.xml", "<CorvaneHome><ImageList>"}, {L"hh_bg.png", "new"}},
       "",
       L"is not a readable settings file"},
      {"a picture with a bad CRC",
       {{L"CorvaneHomeSettings.xml", ThemeSettings("<Image name=\"hh_bg.png\"/>\n")},
        {L"hh_bg.png", "new bg"},
        {L"hh_clock.png", "new clock"},
        {L"hh_spoilt.png", "this entry is damaged"},
        {L"hh_more.png", "more"}},
       "hh_spoilt.png",
       L"cannot read \\Storage Card\\Theme.zip: hh_spoilt.png is damaged"},
      {"an ignored entry with a bad CRC",
       {{L"CorvaneHomeSettings.xml", ThemeSettings("")}, {L"hh_bg.png", "new"}, {L"readme.txt", "words"}},
       "readme.txt",
       L"cannot read \\Storage Card\\Theme.zip: readme.txt is damaged"},
      {"settings with a bad CRC",
       {{L"CorvaneHomeSettings.xml", ThemeSettings("")}, {L"hh_bg.png", "new"}},
       "CorvaneHomeSettings.xml",
       L"cannot read \\Storage Card\\Theme.zip: CorvaneHomeSettings.xml is damaged"},
  };
  // A fresh device per case, so that one case cannot leave files for the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestDevice device;
    InstallLiveTheme(device);
    device.WriteArchive(kArchive, c.entries);
    // The CRC is spoiled after writing, so the entry's bytes are sound but its stored checksum is
    // wrong.
    if (!c.spoilCrcOf.empty()) SpoilCrc(device, kArchive, c.spoilCrcOf);
    const auto before = Files(device);

    const Result result = ApplyTheme(kArchive, L"Damaged");
    EXPECT_FALSE(result.ok());
    // Matched as a substring because the full message can add detail. The many-files test shows
    // "(its checksum does not match)" after it.
    EXPECT_NE(result.message().find(c.messagePart), std::wstring::npos) << ToUtf8(result.message());
    // Nothing changes at all. In case two that includes hh_bg.png and hh_clock.png, which come
    // before the damaged entry.
    EXPECT_EQ(Changed(before, Files(device)), std::vector<std::string>{});
    EXPECT_EQ(StepsInEffect(), 0u);
    EXPECT_FALSE(IsHomeScreenSuspended());

    // The theme backup is applied the same way.
    device.WriteFile(kProgram + L"\\Themes\\DefaultThemeBACKUP.vlrct", device.ReadFile(kArchive));
    // The snapshot is taken after the copy, so the copy itself does not count as a change.
    const auto withBackup = Files(device);
    EXPECT_FALSE(RestoreThemeFiles().ok());
    EXPECT_EQ(Changed(withBackup, Files(device)), std::vector<std::string>{});
  }
}

TEST(ThemeSafety, ReferencesKeepTheirFormAcrossApplies) {
  TestDevice device;
  device.WriteFile(kLive, ThemeSettings("<Image name=\"hh_bg.png\"/>\n"));
  device.WriteFile(L"\\Windows\\hh_bg.png", "bg");
  // Theme whose image list points at the given folder and whose picture holds that folder's name
  // as its bytes.
  const auto theme = [](const std::string& folder) {
    return ArchiveEntries{{L"CorvaneHomeSettings.xml", "<CorvaneHome><ImageList path=\"\\" + folder +
                                                           "\"><Image name=\"hh_bg.png\"/>"
                                                           "</ImageList></CorvaneHome>"},
                          {L"hh_bg.png", folder}};
  };
  device.WriteArchive(L"\\Storage Card\\A.zip", theme("A"));
  device.WriteArchive(L"\\Storage Card\\B.zip", theme("B"));
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 6; ++i) {
    // Odd rounds apply B and even rounds apply A, giving A, B, A, B, A, B.
    ASSERT_TRUE(ApplyTheme(i % 2 ? L"\\Storage Card\\B.zip" : L"\\Storage Card\\A.zip", L"T").ok());
    sizes.push_back(device.ReadFile(kLive).size());
  }
  // Entries 2 and 4 both follow an A apply, and 3 and 5 both follow a B apply. Equal sizes show
  // that the live file does not grow with each round, as it would if each rewrite added to the
  // path.
  EXPECT_EQ(sizes[2], sizes[4]);
  EXPECT_EQ(sizes[3], sizes[5]);
  // After the last apply the live file must name the picture in exactly this form.
  EXPECT_NE(device.ReadFile(kLive).find(R"(<Image name="\..\Windows\hh_bg.png"/>)"), std::string::npos)
      << device.ReadFile(kLive);

  // Backup, apply, restore: the original value comes back as it was written.
  TestDevice other;
  // A reference written relative and with no leading backslash, a form unlike what an apply
  // writes.
  other.WriteFile(
      kLive,
      "<CorvaneHome>\n    <ImageList path=\"\\Real\">\n        <Image name=\"..\\Windows\\hh_bg.png\"/>\n"
      "    </ImageList>\n</CorvaneHome>\n");
  other.WriteFile(L"\\Windows\\hh_bg.png", "bg");
  const std::string original = other.ReadFile(kLive);
  ASSERT_TRUE(BackupThemeFiles().ok());
  other.WriteArchive(L"\\Storage Card\\B.zip", theme("B"));
  ASSERT_TRUE(ApplyTheme(L"\\Storage Card\\B.zip", L"B").ok());
  ASSERT_TRUE(RestoreThemeFiles().ok());
  // The restore gives back the original bytes, reference form included, not a rewritten
  // equivalent.
  EXPECT_EQ(other.ReadFile(kLive), original);
  EXPECT_EQ(other.ReadFile(L"\\Windows\\hh_bg.png"), "bg");
}

TEST(ThemeSafety, ApplyReadsEachFolderOnceWhateverTheEntryCount) {
  TestDevice device;
  InstallLiveTheme(device);
  ArchiveEntries entries = {{L"CorvaneHomeSettings.xml", ThemeSettings("")}};
  // 3000 pictures plus the settings, to show that the work of reading folders does not grow with
  // the entry count.
  for (int i = 0; i < 3000; ++i) entries.push_back({L"hh_" + std::to_wstring(i) + L".png", "x"});
  device.WriteArchive(kArchive, entries);
  const std::size_t reads = FolderReadCount();
  ASSERT_TRUE(ApplyTheme(kArchive, L"Many").ok());
  // Under 40 folder reads for 3001 entries rules out listing a folder once per entry.
  EXPECT_LT(FolderReadCount() - reads, 40u);
  EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_2999.png"), "x");
}

// Past a few dozen files an apply reads and writes on two threads. Whichever
// thread meets a fault first, the report names the first faulty entry in the
// archive's order, nothing is left behind, and a sound archive lands whole.
ArchiveEntries ManyPictures(int count) {
  // Each picture has its own length and letter. For example, i = 27 gives 127 bytes of 'b', so
  // entries that get swapped or cut short show up in the bytes.
  ArchiveEntries entries = {{L"CorvaneHomeSettings.xml", ThemeSettings("")}};
  for (int i = 0; i < count; ++i) {
    wchar_t name[32];
    // Zero-padded names keep the archive's order and the name order the same up to 999.
    std::swprintf(name, 32, L"hh_%03d.png", i);
    entries.push_back(
        {name, std::string(static_cast<std::size_t>(100 + i), static_cast<char>('a' + i % 26))});
  }
  return entries;
}

TEST(ThemeSafety, ManyFilesStopAtTheFirstFaultyEntryInOrderAndLeaveNothing) {
  TestDevice device;
  InstallLiveTheme(device);
  const ArchiveEntries entries = ManyPictures(400);
  // Five rounds, because the two threads may reach the faults in a different order each time.
  for (int round = 0; round < 5; ++round) {
    device.WriteArchive(kArchive, entries);
    // Three entries are spoiled, listed out of order. hh_150.png comes first in the archive, so it
    // must be the one reported, whichever thread meets which fault.
    for (const char* spoilt : {"hh_390.png", "hh_151.png", "hh_150.png"}) SpoilCrc(device, kArchive, spoilt);
    const auto before = Files(device);
    const Result result = ApplyTheme(kArchive, L"Damaged");
    EXPECT_EQ(result.message(),
              L"cannot read \\Storage Card\\Theme.zip: hh_150.png is damaged (its checksum does not match)");
    EXPECT_EQ(Changed(before, Files(device)), std::vector<std::string>{});
    EXPECT_EQ(StepsInEffect(), 0u);
  }

  // Rewritten, because SpoilCrc left the previous archive damaged.
  device.WriteArchive(kArchive, entries);
  const auto before = Files(device);
  ASSERT_TRUE(ApplyTheme(kArchive, L"Many").ok());
  // Starts at 1 to skip the settings entry. Every picture lands in \Windows, where ThemeSettings
  // puts the image list.
  for (std::size_t i = 1; i < entries.size(); ++i)
    EXPECT_EQ(device.ReadFile(L"\\Windows\\" + entries[i].first), entries[i].second);
  // One undo, followed by a restart, returns the device to the snapshot taken before the sound
  // apply.
  ASSERT_TRUE(UndoLastStep().ok());
  ASSERT_TRUE(RestartHomeScreen().ok());
  EXPECT_EQ(Changed(before, Files(device)), std::vector<std::string>{});
}

TEST(ThemeSafety, ManyFilesOnAFullDiskReportTheFirstAndLeaveNothing) {
  TestDevice device;
  InstallLiveTheme(device);
  device.WriteArchive(kArchive, ManyPictures(400));
  const auto before = Files(device);
  Result result = Result::Ok();
  {
    // The full mount covers only the apply. The result is checked after the scope has released it.
    TW_MOUNT_OR_SKIP(full, ScopedMount::Full(device.Host(L"\\Windows")));
    result = ApplyTheme(kArchive, L"Full");
  }
  // hh_000.png is the first picture in order, so it is the one named, even with two threads
  // writing.
  EXPECT_EQ(result.message(), L"cannot write \\Windows\\hh_000.png: no space left on the device");
  EXPECT_EQ(Changed(before, Files(device)), std::vector<std::string>{});
  EXPECT_EQ(StepsInEffect(), 0u);
}

TEST(ThemeSafety, TemporariesNeverLookLikeThemeFilesAndStartUpRemovesThem) {
  TestDevice device;
  InstallLiveTheme(device);
  std::string temp;
  // The temporary is created next to a real picture in \Windows and its host path is returned
  // through temp.
  const int fd = CreateTemporaryBeside(device.Host(L"\\Windows\\hh_bg.png"), &temp);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const std::string name = fs::path(temp).filename().string();
  // No "hh_" in the name, so a leftover temporary never matches the home-screen picture rule.
  EXPECT_EQ(name.find("hh_"), std::string::npos);
  EXPECT_TRUE(IsTemporaryFileName(std::string_view(name)));
  // The temporary sits in \Windows, yet nothing FindFiles lists there may be a temporary, so the
  // listing must leave it out.
  for (const FindEntry& entry : FindFiles(L"\\Windows")) EXPECT_FALSE(IsTemporaryFileName(entry.name));
  std::vector<std::wstring> files;
  // The theme file list, built with true, must hold no name containing ".tw-".
  BuildThemeFileList(&files, true);
  for (const std::wstring& file : files) EXPECT_EQ(file.find(L".tw-"), std::wstring::npos);

  // The start-up checks must succeed and remove the leftover temporary.
  EXPECT_TRUE(RunStartupChecks());
  EXPECT_FALSE(fs::exists(temp));
}

TEST(ThemeSafety, ApplyThenUndoGivesTheDeviceBackByteForByte) {
  TestDevice device;
  InstallLiveTheme(device);
  // The clock picture is made read-only. The apply must replace it anyway, and the undo must bring
  // back the read-only mark (checked below).
  fs::permissions(device.Host(L"\\Windows\\hh_clock.png"), fs::perms::owner_write, fs::perm_options::remove);
  // hh_new.png is a new file. Theme.tsk is a target because it sits directly in \Windows under the
  // .tsk rule.
  device.WriteArchive(kArchive,
                      {{L"CorvaneHomeSettings.xml", ThemeSettings("<Image name=\"hh_new.png\"/>\n")},
                       {L"hh_bg.png", "new bg"},
                       {L"hh_clock.png", "new clock"},
                       {L"hh_new.png", "new"},
                       {L"Theme.tsk", "task"}});
  const auto before = Files(device);

  ASSERT_TRUE(ApplyTheme(kArchive, L"Blue").ok());
  EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_new.png"), "new");
  // One apply is recorded as exactly one step.
  ASSERT_EQ(StepsInEffect(), 1u);
  const Result undone = UndoLastStep();
  ASSERT_TRUE(undone.ok()) << ToUtf8(undone.message());
  EXPECT_TRUE(RestartHomeScreen().ok());
  EXPECT_EQ(Changed(before, Files(device)), std::vector<std::string>{});
  EXPECT_EQ(GetDeviceFileAttributes(L"\\Windows\\hh_clock.png") & kAttrReadOnly, kAttrReadOnly);
  EXPECT_EQ(StepsInEffect(), 0u);
  // With its only step undone, a second undo has nothing left to undo.
  EXPECT_EQ(UndoLastStep().message(), kNothingToUndoMessage);

  // A settings restore is a step too, undone on its own.
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(ApplyTheme(kArchive, L"Blue").ok());
  // After seven applies at least one step is in effect. The count is not pinned to seven.
  EXPECT_GE(StepsInEffect(), 1u);
  device.WriteFile(kLive, "edited");
  // RestoreSettingsFile puts the "<backup/>" laid down by InstallLiveTheme over the live file.
  ASSERT_TRUE(RestoreSettingsFile().ok());
  EXPECT_EQ(device.ReadFile(kLive), "<backup/>");
  // Undoing the restore brings back "edited", not the state left by any theme apply.
  ASSERT_TRUE(UndoLastStep().ok());
  EXPECT_EQ(device.ReadFile(kLive), "edited");
}

TEST(ThemeSafety, ReplacedFilesKeepTheirModeAndMarksWhateverTheUmask) {
  // The umask is set to 022 while files are laid down and checked. The loop changes it only around
  // the apply.
  const mode_t saved = ::umask(022);
  for (const mode_t mask : {0000, 0022, 0077}) {
    SCOPED_TRACE(mask);
    TestDevice device;
    InstallLiveTheme(device);
    device.WriteFile(L"\\Windows\\hh_group.png", "old group");
    // A group-readable mode that no umask here would produce for a new file.
    fs::permissions(device.Host(L"\\Windows\\hh_group.png"), static_cast<fs::perms>(0640));
    device.WriteFile(L"\\Windows\\hh_marked.png", "old marked");
    ASSERT_TRUE(SetDeviceFileAttributes(L"\\Windows\\hh_marked.png", kAttrReadOnly | kAttrHidden));
    // Hidden lives in an extended attribute, which not every file system keeps.
    const std::uint32_t marked = GetDeviceFileAttributes(L"\\Windows\\hh_marked.png");
    device.WriteArchive(kArchive, {{L"CorvaneHomeSettings.xml", ThemeSettings("")},
                                   {L"hh_group.png", "new group"},
                                   {L"hh_marked.png", "new marked"},
                                   {L"hh_fresh.png", "new"}});
    // Only the permission and special bits, without the file type.
    const auto mode = [&](const wchar_t* path) {
      struct stat st {};
      EXPECT_EQ(::stat(device.Host(path).c_str(), &st), 0);
      return st.st_mode & 07777;
    };

    ::umask(mask);
    const Result applied = ApplyTheme(kArchive, L"Modes");
    ::umask(022);
    ASSERT_TRUE(applied.ok()) << ToUtf8(applied.message());
    EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_group.png"), "new group");
    // The replacement keeps 0640 and does not take a mode derived from the umask.
    EXPECT_EQ(mode(L"\\Windows\\hh_group.png"), 0640u);
    // The read-only mark shows as 0444.
    EXPECT_EQ(mode(L"\\Windows\\hh_marked.png"), 0444u);
    EXPECT_EQ(GetDeviceFileAttributes(L"\\Windows\\hh_marked.png"), marked);
    // A new file gets 0644 under every mask. Honouring 0077 would give 0666 & ~0077 = 0600.
    EXPECT_EQ(mode(L"\\Windows\\hh_fresh.png"), 0644u);

    ASSERT_TRUE(UndoLastStep().ok());
    EXPECT_TRUE(RestartHomeScreen().ok());
    EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_group.png"), "old group");
    EXPECT_EQ(mode(L"\\Windows\\hh_group.png"), 0640u);
    EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_marked.png"), "old marked");
    EXPECT_EQ(GetDeviceFileAttributes(L"\\Windows\\hh_marked.png"), marked);
    // Undo removes the file that the apply added.
    EXPECT_FALSE(device.Exists(L"\\Windows\\hh_fresh.png"));
  }
  ::umask(saved);
}

TEST(ThemeSafety, UnreadableArchivesAreRefusedWithTheReason) {
  TestDevice device;
  InstallLiveTheme(device);
  // More entries than any archive may have, the settings file among them.
  const fs::path big = device.Host(L"\\Storage Card\\Big.zip");
  fs::create_directories(big.parent_path());
  // The settings file plus 70000 empty entries makes the 70,001 entries in the expected message.
  const std::string script =
      "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
      "z.writestr('CorvaneHomeSettings.xml','<CorvaneHome/>')\n"
      "for i in range(70000): z.writestr('f%d' % i, '')\nz.close()\n";
  const fs::path scriptFile = device.Folder() / "big.py";
  ASSERT_TRUE(WriteFileAtomically(scriptFile, script, L"big.py"));
  // Needs python3 on the host, and fails the test if the script does not exit with 0.
  ASSERT_EQ(std::system(("python3 '" + scriptFile.string() + "' '" + big.string() + "'").c_str()), 0);
  const Result result = ApplyTheme(L"\\Storage Card\\Big.zip", L"Big");
  EXPECT_NE(result.message().find(L"cannot read \\Storage Card\\Big.zip: it holds 70,001 entries"),
            std::wstring::npos)
      << ToUtf8(result.message());
  // The message also names the limit of 65,535 entries.
  EXPECT_NE(result.message().find(L"65,535"), std::wstring::npos);

  // A FIFO is no archive; opening it must not wait for a writer.
  const fs::path fifo = device.Host(L"\\Storage Card\\Pipe.zip");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Refused as not a regular file. Opening it as a file would wait for a writer.
  EXPECT_NE(ApplyTheme(L"\\Storage Card\\Pipe.zip", L"Pipe").message().find(L"not a regular file"),
            std::wstring::npos);
  // Import refuses the FIFO as well.
  EXPECT_FALSE(ImportThemeArchive(L"\\Storage Card\\Pipe.zip"));
}

// The old file's hidden and system marks are read relative to its folder
// where the kernel can (Linux 6.13); elsewhere, or where a filter refuses
// that call, they are read by the whole path. A child process refuses the
// call with a seccomp filter and applies; the marks must survive the apply
// and come back with undo.
TEST(ThemeSafety, MarksAreKeptWhereTheKernelCannotReadThemWithinAFolder) {
  TestDevice device;
  InstallLiveTheme(device);
  device.WriteFile(L"\\Windows\\hh_marked.png", "old marked");
  ASSERT_TRUE(SetDeviceFileAttributes(L"\\Windows\\hh_marked.png", kAttrHidden | kAttrSystem));
  const std::uint32_t marked = GetDeviceFileAttributes(L"\\Windows\\hh_marked.png");
  // The kept value must include hidden. Otherwise there is nothing for the test to check.
  if ((marked & kAttrHidden) == 0) GTEST_SKIP() << "this file system keeps no extended attributes";
  device.WriteArchive(kArchive,
                      {{L"CorvaneHomeSettings.xml", ThemeSettings("")}, {L"hh_marked.png", "new marked"}});

  // A fork, so that the filter binds only the child. A seccomp filter cannot be removed once
  // installed.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr unsigned kGetXattrAt = 464;
    // Loads the system call number. For that one call it returns ENOSYS, and every other call is
    // allowed.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kGetXattrAt, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // PR_SET_NO_NEW_PRIVS lets an unprivileged process install the filter. Exit code 3 tells the
    // parent that the filter could not be installed.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      ::_exit(3);
    ::_exit(ApplyTheme(kArchive, L"Marks").ok() ? 0 : 1);
  }
  int status = 0;
  // The parent checks the files that the child left in the device image, then undoes without the
  // filter.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no seccomp filter can be installed here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_marked.png"), "new marked");
  EXPECT_EQ(GetDeviceFileAttributes(L"\\Windows\\hh_marked.png"), marked);
  ASSERT_TRUE(UndoLastStep().ok());
  EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_marked.png"), "old marked");
  EXPECT_EQ(GetDeviceFileAttributes(L"\\Windows\\hh_marked.png"), marked);
}

// Cases mix case, "..", folder boundaries and name prefixes. For example, kProgram + "2" names a
// different folder, so an hh_ picture there is a target. "\Windows\hh_\..\cprog.exe" simplifies to
// cprog.exe and is not one. .tsk counts only directly inside \Windows.
TEST(ThemeSafety, HomeScreenTargetsAreDecidedOnSimplifiedPathsIgnoringCase) {
  TestDevice device;
  const struct {
    std::wstring path;
    bool target;
  } cases[] = {
      {kActiveCopy, true},
      {L"\\program files\\TILEWRIGHT\\corvanehomesettings-activetheme.XML", true},
      {L"\\Windows\\..\\Program Files\\Tilewright\\CorvaneHomeSettings-ActiveTheme.xml", true},
      {kProgram + L"\\hh_bg.png", false},
      {L"\\PROGRAM FILES\\tilewright\\Themes\\hh_bg.png", false},
      {kProgram + L"2\\hh_bg.png", true},
      {L"\\Storage Card\\T\\hh_bg.png", true},
      {L"\\Storage Card\\T\\XHH_BG.PNG", true},
      {L"\\Windows\\Hh_bg.png", true},
      {L"\\Windows\\hH_bg.png", true},
      {L"\\Windows\\h_bg.png", false},
      {L"\\Windows\\Skin.tsk", true},
      {L"\\WINDOWS\\Skin.TSK", true},
      {L"\\Windows\\Sub\\Skin.tsk", false},
      {L"\\Storage Card\\Skin.tsk", false},
      {L"\\Skin.tsk", false},
      {L"\\Windows\\..\\Skin.tsk", false},
      {L"\\Windows\\cprog.exe", false},
      {L"\\Windows\\hh_\\..\\cprog.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsHomeScreenTarget(c.path), c.target) << ToUtf8(c.path);
}

// "Themes2" shares a prefix but is a different folder. "Themes\..\Mine.vlrct" simplifies to a path
// outside Themes. A copy of the path nested under \My Documents is not inside either.
TEST(ThemeSafety, ContainmentIsDecidedOnSimplifiedPathsAtAFolderBoundary) {
  const std::wstring themes = L"\\Program Files\\Tilewright\\Themes";
  const struct {
    std::wstring path;
    bool inside;
  } cases[] = {
      {themes + L"\\Mine.vlrct", true},
      {L"\\program files\\TILEWRIGHT\\themes\\Mine.vlrct", true},
      {L"\\Program Files\\Tilewright\\x\\..\\Themes\\Mine.vlrct", true},
      {L"\\My Documents\\Program Files\\Tilewright\\Themes\\Mine.vlrct", false},
      {L"\\Program Files\\Tilewright\\Themes2\\Mine.vlrct", false},
      {L"\\Program Files\\Tilewright\\Themes\\..\\Mine.vlrct", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsInsideDeviceFolder(c.path, themes), c.inside) << ToUtf8(c.path);
}

}  // namespace
