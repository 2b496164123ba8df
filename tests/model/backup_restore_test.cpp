#include "features/backup_restore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "platform/file_services.h"
#include "platform/host_files.h"
#include "platform/text.h"
#include "support/device_paths.h"
#include "support/test_device.h"
#include "themes/zip_archive.h"

namespace fs = std::filesystem;

namespace {

const std::wstring kSettingsBackup = L"\\Program Files\\Tilewright\\CorvaneHomeSettings-BACKUP.xml";
const std::wstring kThemeBackup = L"\\Program Files\\Tilewright\\Themes\\DefaultThemeBACKUP.vlrct";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The sample settings with the home background and the image list moved to the
// storage card, so the theme's pictures lie in two places.
std::string SplitThemeSettings() {
  std::string xml = Replace(kSampleSettingsXml, R"(value="\Windows\hh_home_bg.png")",
                            R"(value="\Storage Card\Theme\hh_home_bg.png")");
  return Replace(xml, R"(<ImageList path="\Windows">)", R"(<ImageList path="\Storage Card\Theme">)");
}

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// Entry names as Python's zipfile reads them, after its CRC check of every
// entry; nothing when the archive is refused.
std::optional<std::vector<std::string>> PythonEntryNames(const TestDevice& device, const fs::path& archive) {
  const fs::path script = device.Folder() / "names.py";
  const fs::path out = device.Folder() / "names.out";
  std::ofstream(script) << "import sys, zipfile\n"
                           "z = zipfile.ZipFile(sys.argv[1])\n"
                           "assert z.testzip() is None\n"
                           "for i in z.infolist():\n"
                           "    assert i.compress_type == zipfile.ZIP_DEFLATED\n"
                           "    print(i.filename)\n";
  const int status =
      std::system(("python3 " + Quote(script) + " " + Quote(archive) + " > " + Quote(out)).c_str());
  if (status != 0) return std::nullopt;
  std::istringstream lines(ReadHostFile(out).value_or(""));
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  return names;
}

bool UnzipTests(const fs::path& archive) {
  return std::system(("unzip -t -qq " + Quote(archive) + " > /dev/null").c_str()) == 0;
}

// Entry contents by device path, read back with the project's own reader.
std::map<std::wstring, std::string> ArchiveContents(const std::wstring& archive) {
  std::map<std::wstring, std::string> contents;
  ZipReader reader;
  EXPECT_TRUE(reader.Open(archive));
  for (std::size_t i = 0; i < reader.EntryCount(); ++i) {
    std::wstring path = L"\\" + reader.EntryName(i);
    for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
    std::string bytes = "<unreadable>";
    EXPECT_TRUE(reader.ReadEntry(i, &bytes));
    contents[path] = bytes;
  }
  return contents;
}

// The progress calls from the backup's own dialog on (the file list shows one
// first).
std::vector<ProgressCall> BackupProgress(const FakeServices& services) {
  auto it = services.progress.begin();
  while (it != services.progress.end() && !(it->kind == "start" && it->text == L"Backing up theme files"))
    ++it;
  return {it, services.progress.end()};
}

class ThemeBackup : public ::testing::Test {
 protected:
  // Pictures in \Windows and on the storage card, extra home-screen files in
  // \Windows (one read-only and hidden, one a folder that cannot be packed),
  // a reference to a missing file and an unrelated file.
  void SetUp() override {
    device.WriteFile(kLive, SplitThemeSettings());
    files = {
        {L"\\Storage Card\\Theme\\hh_tab_bg.png", "tab picture"},
        {L"\\Windows\\hh_launcher.png", "launcher picture"},
        {L"\\Storage Card\\Theme\\hh_home_bg.png", std::string("home\0picture\xff", 13)},
        {L"\\Windows\\HH_Icons.dat", "icons"},
        {L"\\Windows\\hh_extra.dat", "extra"},
    };
    for (const auto& [path, bytes] : files) device.WriteFile(path, bytes);
    device.WriteFile(L"\\Windows\\notes.txt", "not a theme file");
    device.MakeFolder(L"\\Windows\\hh_folder");
    SetDeviceFileAttributes(L"\\Windows\\hh_extra.dat", kAttrReadOnly | kAttrHidden);
  }

  TestDevice device;
  std::vector<std::pair<std::wstring, std::string>> files;
};

TEST_F(ThemeBackup, PacksTheInstalledThemeUnderDevicePathsAndShowsProgress) {
  device.WriteFile(kThemeBackup, "previous backup");
  EXPECT_TRUE(BackupThemeFiles().ok());

  const std::vector<std::string> expected = {
      "/Storage Card/Theme/hh_tab_bg.png", "/Windows/hh_launcher.png", "/Storage Card/Theme/hh_home_bg.png",
      "/Windows/CorvaneHomeSettings.xml",  "/Windows/HH_Icons.dat",    "/Windows/hh_extra.dat",
  };
  const fs::path archive = device.Host(kThemeBackup);
  EXPECT_EQ(PythonEntryNames(device, archive), expected);
  EXPECT_TRUE(UnzipTests(archive));

  auto contents = ArchiveContents(kThemeBackup);
  EXPECT_EQ(contents[kLive], SplitThemeSettings());
  for (const auto& [path, bytes] : files) EXPECT_EQ(contents[path], bytes) << ToUtf8(path);
  EXPECT_EQ(GetDeviceFileAttributes(L"\\Windows\\hh_extra.dat"), kAttrNormal);

  // One step per listed path, the folder that was left out included.
  const std::vector<std::wstring> listed = {
      L"\\Storage Card\\Theme\\hh_tab_bg.png",
      L"\\Windows\\hh_launcher.png",
      L"\\Storage Card\\Theme\\hh_home_bg.png",
      kLive,
      L"\\Windows\\HH_Icons.dat",
      L"\\Windows\\hh_extra.dat",
      L"\\Windows\\hh_folder",
  };
  const int count = static_cast<int>(listed.size());
  const auto progress = BackupProgress(device.Services());
  ASSERT_EQ(progress.size(), listed.size() + 3);
  EXPECT_EQ(progress[0].a, 0);
  EXPECT_EQ(progress[0].b, count);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(progress[i + 1].kind, "update");
    EXPECT_EQ(progress[i + 1].text, L"Backing up theme files\nFile " + std::to_wstring(i) + L" of " +
                                        std::to_wstring(count) + L"\n" + listed[i]);
    EXPECT_EQ(progress[i + 1].a, i);
  }
  EXPECT_EQ(progress[count + 1].kind, "hide");
  EXPECT_EQ(progress[count + 2].kind, "destroy");
  EXPECT_EQ(device.Services().waitCursorDepth, 0);
  EXPECT_GT(device.Services().waitCursorCount, 0);
  EXPECT_FALSE(IsHomeScreenSuspended());

  // Nothing but the archive is left in the Themes folder.
  std::vector<std::string> themesFolder;
  for (const auto& entry : fs::directory_iterator(archive.parent_path()))
    themesFolder.push_back(entry.path().filename().string());
  EXPECT_EQ(themesFolder, std::vector<std::string>{"DefaultThemeBACKUP.vlrct"});
}

// The archive sits beside the user's other files and gets the mode any new
// file gets, whatever the mode of the backup it replaces.
TEST_F(ThemeBackup, TheArchiveGetsTheModeTheUmaskGivesANewFile) {
  struct Case {
    mode_t umask;
    mode_t expected;
  };
  const mode_t saved = ::umask(022);
  for (const Case& c : {Case{022, 0644}, Case{027, 0640}, Case{002, 0664}}) {
    const fs::path archive = device.Host(kThemeBackup);
    if (fs::exists(archive)) ::chmod(archive.c_str(), 0600);
    ::umask(c.umask);
    EXPECT_TRUE(BackupThemeFiles().ok());
    struct stat st {};
    ASSERT_EQ(::stat(archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected) << "umask " << std::oct << c.umask;
  }
  ::umask(saved);
}

TEST_F(ThemeBackup, RestoreRightAfterABackupPutsEveryFileAndTheSettingsBack) {
  EXPECT_TRUE(BackupThemeFiles().ok());
  // The theme is spoiled after the backup: pictures overwritten or gone, a
  // setting changed, a file read-only again.
  for (const auto& [path, bytes] : files) device.WriteFile(path, "spoiled");
  fs::remove(device.Host(L"\\Storage Card\\Theme\\hh_home_bg.png"));
  SetDeviceFileAttributes(L"\\Windows\\HH_Icons.dat", kAttrReadOnly);
  device.WriteFile(kLive, Replace(SplitThemeSettings(), R"(value="10,20")", R"(value="99,99")"));

  const Result restored = RestoreThemeFiles();
  EXPECT_TRUE(restored.ok()) << ToUtf8(restored.message());

  EXPECT_EQ(device.ReadFile(kLive), SplitThemeSettings());
  for (const auto& [path, bytes] : files) EXPECT_EQ(device.ReadFile(path), bytes) << ToUtf8(path);
  EXPECT_FALSE(IsEditOpen());
  EXPECT_FALSE(device.Exists(kWorking));
  EXPECT_EQ(device.Services().waitCursorDepth, 0);
}

TEST_F(ThemeBackup, AnInterruptedBackupKeepsThePreviousOne) {
  EXPECT_TRUE(BackupThemeFiles().ok());
  const std::string previous = device.ReadFile(kThemeBackup);
  device.WriteFile(L"\\Windows\\hh_extra.dat", std::string(1 << 20, 'x'));

  // The process dies while the third file is being packed.
  class DyingProgress : public ProgressDialog {
   public:
    void StartProgress(const std::wstring&, int, int) override {}
    int UpdateProgress(const std::wstring& text, int position) override {
      if (position == 2 && text.find(L"Backing up") == 0) ::raise(SIGKILL);
      return 0;
    }
    void HideProgress() override {}
  };
  class DyingServices : public FakeServices {
   public:
    std::unique_ptr<ProgressDialog> CreateProgress() override { return std::make_unique<DyingProgress>(); }
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DyingServices services;
    SetServices(&services);
    EXPECT_TRUE(BackupThemeFiles().ok());
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(device.ReadFile(kThemeBackup), previous);
  // What the dead run left behind is never taken for a theme archive.
  for (const auto& entry : fs::directory_iterator(device.Host(L"\\Program Files\\Tilewright\\Themes"))) {
    const std::wstring extension = FoldCase(GetFileExtension(FromUtf8(entry.path().filename().string())));
    if (entry.path().filename() == "DefaultThemeBACKUP.vlrct") continue;
    EXPECT_TRUE(extension != L"vlrct" && extension != L"zip") << entry.path();
  }
}

// Settings without references still give the live file and the Windows
// folder's home-screen files; a device with none of them an empty archive.
TEST(ThemeBackupList, ExtrasAloneAndNothingAtAll) {
  struct Case {
    const char* settings;  // null: no live file
    std::vector<std::wstring> windowsFiles;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?>\n<CorvaneHome/>\n",
       {L"hh_clock.png", L"Theme.tsk", L"xHH_skin.dat"},
       {"/Windows/CorvaneHomeSettings.xml", "/Windows/hh_clock.png", "/Windows/xHH_skin.dat"}},
      {nullptr, {L"readme.txt"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings ? "no references" : "empty");
    TestDevice device;
    if (c.settings) device.WriteFile(kLive, c.settings);
    for (const auto& name : c.windowsFiles) device.WriteFile(L"\\Windows\\" + name, ToUtf8(name));
    device.WriteFile(kThemeBackup, "previous backup");

    EXPECT_TRUE(BackupThemeFiles().ok());

    EXPECT_EQ(PythonEntryNames(device, device.Host(kThemeBackup)), c.entries);
    if (!c.entries.empty()) {
      EXPECT_TRUE(UnzipTests(device.Host(kThemeBackup)));
      EXPECT_EQ(ArchiveContents(kThemeBackup)[L"\\Windows\\hh_clock.png"], "hh_clock.png");
    }
  }
}

// The settings restore is one transaction: it commits whatever is open and
// switches the home screen off only when nothing did so before. Refused, it
// changes nothing: an Apply's edit stays pending, for the window stays open.
TEST(SettingsRestore, CopiesTheBackupThroughTheEditTransaction) {
  struct Case {
    const char* name;
    bool backup;
    bool appliedBefore;  // another page's Apply opened a transaction
    std::string live;    // after the restore
    int broadcasts;
  };
  const Case cases[] = {
      {"backup", true, false, "<backup/>", 1},
      {"backup after an Apply", true, true, "<backup/>", 1},
      {"no backup", false, false, "<live/>", 0},
      {"no backup after an Apply", false, true, "<live/>", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDevice device;
    device.WriteFile(kLive, "<live/>");
    if (c.backup) device.WriteFile(kSettingsBackup, "<backup/>");
    SetDeviceFileAttributes(kLive, kAttrReadOnly);
    if (c.appliedBefore) {
      EXPECT_TRUE(StartEditing().ok());
      device.WriteFile(kWorking, "<applied/>");
    }

    EXPECT_EQ(RestoreSettingsFile().ok(), c.backup);

    const bool pending = c.appliedBefore && !c.backup;
    EXPECT_EQ(device.ReadFile(kLive), c.live);
    EXPECT_EQ(GetDeviceFileAttributes(kLive), kAttrReadOnly);
    EXPECT_EQ(device.ReadFile(kWorking), pending ? "<applied/>" : "");
    EXPECT_EQ(IsEditOpen(), pending);
    EXPECT_EQ(device.Services().broadcasts, c.broadcasts);
    EXPECT_EQ(device.Services().sleeps.size(), static_cast<std::size_t>(c.broadcasts));
    EXPECT_EQ(device.Services().waitCursorDepth, 0);
    EXPECT_EQ(device.Exists(kSettingsBackup), c.backup);
  }
}

}  // namespace
