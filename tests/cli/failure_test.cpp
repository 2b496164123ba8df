// Failures met by a run reach the user (a message on stderr, exit 1) and never
// cost an edit. Writes fail for real: a read-only bind mount or a full tmpfs
// (the tests run as root, so mode bits would not stop a write).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"
#include "platform/host_files.h"
#include "platform/text.h"
#include "scoped_mount.h"
#include "settings/registry_key.h"
#include "support/device_paths.h"
#include "test_device.h"

namespace fs = std::filesystem;

namespace {

const std::wstring kBackup = kProgram + L"\\CorvaneHomeSettings-BACKUP.xml";
const std::wstring kJournal = kProgram + L"\\TodayItems.journal";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Failures : public testing::Test {
 protected:
  void SetUp() override {
    device_.WriteFile(kLive, kSampleSettingsXml);
    // An existing backup: start-up then has nothing to write.
    device_.WriteFile(kBackup, kSampleSettingsXml);
    device_.WriteRegistry(kCliTestRegistry);
  }

  CliRun Run(const std::vector<std::string>& args) { return RunCliOn(device_.Folder(), args); }
  fs::path Host(const std::wstring& path) const { return device_.Host(path); }

  std::uint32_t Dword(const std::wstring& key, const wchar_t* name) {
    RegistryKey k;
    std::uint32_t value = 0xDEAD;
    if (k.OpenKey(kLocalMachine, key) == kRegSuccess) k.ReadDword(name, value);
    return value;
  }
  void ExpectHomeScreenOn() {
    EXPECT_EQ(Dword(L"Software\\Microsoft\\Today", L"Date"), 1u);
    EXPECT_EQ(Dword(L"Software\\Microsoft\\Today\\Items\\HomeScreen", L"Enabled"), 1u);
  }

  TestDevice device_;
};

enum class Fault { kReadOnly, kFull };

std::unique_ptr<ScopedMount> Break(const fs::path& folder, Fault fault) {
  return fault == Fault::kReadOnly ? ScopedMount::ReadOnly(folder) : ScopedMount::Full(folder);
}

TEST_F(Failures, ACommitThatCannotWriteKeepsTheEditsAndSaysWhere) {
  for (const Fault fault : {Fault::kReadOnly, Fault::kFull}) {
    SCOPED_TRACE(fault == Fault::kReadOnly ? "read-only" : "full");
    device_.WriteFile(kLive, kSampleSettingsXml);
    CliRun run;
    {
      TW_MOUNT_OR_SKIP(mounted, Break(Host(L"\\Windows"), fault));
      run = Run({"launcher", "set", "5", "9"});
    }
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Has(run.err, "cannot write \\Windows\\CorvaneHomeSettings.xml")) << run.err;
    EXPECT_TRUE(Has(run.err, "CorvaneHomeSettings-WorkingCopy.xml"))
        << "the message says where the edits are";
    EXPECT_EQ(device_.ReadFile(kLive), kSampleSettingsXml);
    EXPECT_TRUE(Has(device_.ReadFile(kWorking), "IDLAUNCHERWG_COLUMN\" value=\"5\""));
    ExpectHomeScreenOn();
  }
}

TEST_F(Failures, AnEditThatCannotStartNeverCommitsAnOldWorkingCopy) {
  // An edit the user abandoned in an earlier run.
  device_.WriteFile(kWorking, "<!-- abandoned --><CorvaneHome/>");
  CliRun run;
  {
    TW_MOUNT_OR_SKIP(mounted, ScopedMount::ReadOnly(Host(kProgram)));
    run = Run({"launcher", "set", "5", "9"});
  }
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(run.err.empty());
  EXPECT_EQ(device_.ReadFile(kLive), kSampleSettingsXml);
  ExpectHomeScreenOn();
}

TEST_F(Failures, ADamagedJournalIsMendedAndTheRunGoesOn) {
  // What a run killed after switching the home screen off leaves, with a
  // damaged line among the good ones.
  device_.WriteRegistry(R"([HKEY_LOCAL_MACHINE\Software\Microsoft\Today]
"Date"=dword:00000000

[HKEY_LOCAL_MACHINE\Software\Microsoft\Today\Items\HomeScreen]
"Enabled"=dword:00000000
)");
  const auto journal = ReadHostFile(fs::path(TW_TEST_DATA_DIR) / "journal" / "damaged.journal");
  ASSERT_TRUE(journal);
  device_.WriteFile(kJournal, *journal);

  const CliRun run = Run({"show"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ExpectHomeScreenOn();
  EXPECT_FALSE(device_.Exists(kJournal));
}

// The registry cannot be written when the home screen is switched off, or
// when it is switched back on, or at the next start: the run says so; the
// journal stays until a start switches the home screen on. Only that write fails:
// strace fails the run's first or last rename onto registry.reg, found by a
// traced run on a twin device.
TEST_F(Failures, AHomeScreenThatCannotBeSwitchedBackOnIsReportedAndMendedLater) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const std::vector<std::string> edit = {"launcher", "set", "5", "9"};
  TestDevice twin;
  twin.WriteFile(kLive, kSampleSettingsXml);
  twin.WriteFile(kBackup, kSampleSettingsXml);
  twin.WriteRegistry(kCliTestRegistry);
  const std::vector<std::string> renames = RenameTargets(twin.Folder(), edit);
  size_t switchOff = 0, switchOn = 0;
  for (size_t call = 1; call <= renames.size(); ++call)
    if (renames[call - 1].ends_with("/registry.reg")) (switchOff == 0 ? switchOff : switchOn) = call;
  ASSERT_GT(switchOn, 0u);

  // A switch-off that cannot be written switches nothing off and edits nothing.
  const auto before = DeviceTree(device_.Folder());
  CliRun run = RunCliOn(device_.Folder(), edit, FailingRename(switchOff));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "registry.reg")) << run.err;
  EXPECT_EQ(DeviceTree(device_.Folder()), before);

  run = RunCliOn(device_.Folder(), edit, FailingRename(switchOn));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "registry.reg")) << run.err;
  EXPECT_TRUE(Has(run.err, "switched back on")) << run.err;
  EXPECT_TRUE(device_.Exists(kJournal));
  EXPECT_TRUE(Has(device_.ReadFile(kLive), "IDLAUNCHERWG_COLUMN\" value=\"5\""))
      << "the edit itself was committed";

  // The next start cannot write the registry either: it says so, and no edit
  // switches the home screen off over the journal, whose states would be lost.
  const std::string journal = device_.ReadFile(kJournal);
  const std::vector<std::string> next = {"launcher", "set", "4", "3"};
  {
    TW_MOUNT_OR_SKIP(mounted, ScopedMount::ReadOnly(device_.Folder() / "registry.reg"));
    run = Run(next);
  }
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "switched back on")) << run.err;
  EXPECT_EQ(device_.ReadFile(kJournal), journal);
  EXPECT_TRUE(Has(device_.ReadFile(kLive), "IDLAUNCHERWG_COLUMN\" value=\"5\""));

  // Only the start's write fails (the run's first rename): the edit switches
  // the home screen back on before it switches it off.
  run = RunCliOn(device_.Folder(), next, FailingRename(1));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.err, "switched back on")) << run.err;
  EXPECT_TRUE(Has(device_.ReadFile(kLive), "IDLAUNCHERWG_COLUMN\" value=\"4\""));
  ExpectHomeScreenOn();
  EXPECT_FALSE(device_.Exists(kJournal));

  EXPECT_EQ(Run({"show"}).exitCode, 0);
  ExpectHomeScreenOn();
  EXPECT_FALSE(device_.Exists(kJournal));
}

TEST_F(Failures, BackupAndRestoreReportWhatTheyCouldNotWrite) {
  struct Case {
    const char* action;
    const char* what;
    const wchar_t* brokenFolder;
    std::wstring untouched;  // the file that must keep its bytes
  };
  device_.WriteFile(L"\\Windows\\hh_bg.png", "bg");
  const Case cases[] = {
      {"backup", "settings", L"\\Program Files\\Tilewright", kBackup},
      {"backup", "theme", L"\\Program Files\\Tilewright\\Themes", L""},
      {"restore", "settings", L"\\Windows", kLive},
  };
  // A backup that differs from the live file, so a restore would show.
  device_.WriteFile(kBackup, std::string(kSampleSettingsXml) + "<!-- backup -->\n");
  device_.MakeFolder(L"\\Program Files\\Tilewright\\Themes");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.what);
    const std::string before = c.untouched.empty() ? "" : device_.ReadFile(c.untouched);
    CliRun run;
    {
      TW_MOUNT_OR_SKIP(mounted, ScopedMount::ReadOnly(Host(c.brokenFolder)));
      run = Run({"--yes", c.action, c.what});
    }
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Has(run.err, "cannot")) << run.err;
    if (!c.untouched.empty()) {
      EXPECT_EQ(device_.ReadFile(c.untouched), before);
    }
  }
}

TEST_F(Failures, BackupAndRestoreRefuseASourceThatDoesNotLoad) {
  const std::string damaged = "<CorvaneHome><WidgetProperty>";
  device_.WriteFile(kBackup, damaged);
  CliRun run = Run({"--yes", "restore", "settings"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(
      run.err, "cannot read the settings file \\Program Files\\Tilewright\\CorvaneHomeSettings-BACKUP.xml"))
      << run.err;
  EXPECT_EQ(device_.ReadFile(kLive), kSampleSettingsXml);

  device_.WriteFile(kBackup, kSampleSettingsXml);
  device_.WriteFile(kLive, damaged);
  run = Run({"--yes", "backup", "settings"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "cannot read the settings file \\Windows\\CorvaneHomeSettings.xml")) << run.err;
  EXPECT_EQ(device_.ReadFile(kBackup), kSampleSettingsXml);
}

// Reading needs no lock: the live files are replaced whole, so a window open
// on the device leaves them readable. Editing waits for the device.
TEST_F(Failures, ASecondRunReadsButDoesNotEditWhileAnotherHoldsTheDevice) {
  const int lock = ::open((device_.Folder() / "tilewright.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  device_.WriteArchive(
      kProgram + L"\\Themes\\Blue.zip",
      {{L"CorvaneHomeSettings.xml", "<CorvaneHome><Tabs><Home enable=\"1\"/></Tabs></CorvaneHome>\n"}});
  // The running instance's journal: a second run must not recover it.
  device_.WriteFile(kJournal, "Date\t7\n");
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* says;
  } cases[] = {
      {{"show"}, 0, "People"},
      {{"themes", "list"}, 0, "Blue"},
      {{"themes", "check", "\\Program Files\\Tilewright\\Themes\\Blue.zip"}, 0, ""},
      {{"launcher", "set", "5", "9"}, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const CliRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(Has(run.out, c.says)) << run.out;
    EXPECT_EQ(Has(run.err, "another Tilewright is editing this device"), c.exitCode != 0) << run.err;
    EXPECT_EQ(device_.ReadFile(kJournal), "Date\t7\n");
    EXPECT_EQ(Dword(L"Software\\Microsoft\\Today", L"Date"), 1u);
  }
  ::close(lock);
  EXPECT_EQ(device_.ReadFile(kLive), kSampleSettingsXml);
}

TEST_F(Failures, TwoEditsStartedTogetherNeverLoseOneSilently) {
  for (int trial = 0; trial < 5; ++trial) {
    device_.WriteFile(kLive, kSampleSettingsXml);
    auto grid = std::async(std::launch::async, [&] { return Run({"launcher", "set", "5", "9"}); });
    auto tabs = std::async(std::launch::async, [&] { return Run({"tabs", "hide", "People"}); });
    const CliRun gridRun = grid.get();
    const CliRun tabsRun = tabs.get();
    const std::string live = device_.ReadFile(kLive);
    for (const auto& [run, edit] : {std::pair{gridRun, "IDLAUNCHERWG_COLUMN\" value=\"5\""},
                                    std::pair{tabsRun, "<People enable=\"0\"/>"}}) {
      if (run.exitCode == 0) {
        EXPECT_TRUE(Has(live, edit)) << "an edit reported as done is missing: " << edit;
      } else {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(Has(run.err, "another Tilewright is editing this device")) << run.err;
      }
    }
    ExpectHomeScreenOn();
  }
}

TEST_F(Failures, NothingIsCreatedBeforeTheMissingSettingsMessage) {
  fs::remove(Host(kLive));
  fs::remove_all(Host(L"\\Program Files"));
  const CliRun run = Run({"show"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "Unable to find")) << run.err;
  EXPECT_FALSE(fs::exists(Host(L"\\Program Files")));
}

TEST_F(Failures, ASettingsFileThatDoesNotLoadIsNeverRewritten) {
  std::string utf16 = "\xFF\xFE";
  for (const char c : std::string_view(kSampleSettingsXml)) utf16 += {c, '\0'};
  const std::string cases[] = {
      std::string("</x>") + kSampleSettingsXml,  // the XML library stops silently here
      "<CorvaneHome><WidgetProperty>",
      "<!DOCTYPE CorvaneHome [<!ENTITY a \"b\">]><CorvaneHome/>",
      "<!-- note --><?pi x<CorvaneHome/>",  // an instruction without its end
      std::string(kSampleSettingsXml) + "<!--" + std::string(std::size_t{5} << 20, 'x') + "-->",
      utf16,
      "launcher = 4 x 3",
  };
  for (const std::string& content : cases) {
    SCOPED_TRACE(content.substr(0, 40));
    device_.WriteFile(kLive, content);
    const CliRun run = Run({"launcher", "set", "5", "9"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Has(run.err, "cannot read the settings file \\Windows\\CorvaneHomeSettings.xml")) << run.err;
    EXPECT_EQ(device_.ReadFile(kLive), content);
    ExpectHomeScreenOn();
  }
}

TEST_F(Failures, EditsThatFindNothingToChangeSaySo) {
  // No launcher widget at all.
  device_.WriteFile(kLive, "<CorvaneHome><Tabs><Home enable=\"1\"/></Tabs></CorvaneHome>");
  CliRun run = Run({"launcher", "set", "5", "9"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "launcher")) << run.err;

  // A hidden item whose position the reference copy does not hold.
  std::string hidden = kSampleSettingsXml;
  hidden.replace(hidden.find("value=\"10,20\""), 13, "value=\"-1\"");
  device_.WriteFile(kLive, hidden);
  std::string reference = kSampleSettingsXml;
  reference.erase(reference.find("<Property name=\"IDHOMEWG_ANALOGCLOCK_POS\""),
                  std::string_view("<Property name=\"IDHOMEWG_ANALOGCLOCK_POS\" value=\"10,20\"/>").size());
  device_.WriteFile(kBackup, reference);
  run = Run({"items", "show", "ANALOGCLOCK"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "ANALOGCLOCK")) << run.err;
  EXPECT_EQ(device_.ReadFile(kLive), hidden);
}

TEST_F(Failures, ColourArgumentsAreThreeNumbersFrom0To255) {
  for (const char* bad : {"red", "10,20", "", "0x10,0,0", "999,-1,2", "1,2,3,4", " 1,2,3", "256,0,0"}) {
    SCOPED_TRACE(bad);
    const CliRun run = Run({"font", "set", "1", "--color", bad});
    EXPECT_EQ(run.exitCode, 2) << run.err;
  }
  EXPECT_EQ(Run({"font", "set", "1", "--color", "255,0,7"}).exitCode, 0);
}

TEST_F(Failures, ABackupIntoAProgramFolderLinkedOutOfTheDeviceIsReported) {
  const fs::path outside =
      device_.Folder().parent_path() / (device_.Folder().filename().string() + "-outside");
  fs::create_directories(outside);
  fs::remove_all(Host(kProgram));
  fs::create_directory_symlink(outside, Host(kProgram));
  const CliRun run = Run({"--yes", "backup", "settings"});
  fs::remove_all(outside);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(run.err.empty());
}

// The archive is written but the list that names it cannot be: the export
// fails, and takes its archive and preview picture away again, as a failed
// host import does, so that no refresh lists what the failed run made.
TEST_F(Failures, AnExportThatCannotBeListedLeavesNothingInTheThemesFolder) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  device_.WriteFile(L"\\Windows\\hh_tab_bg.png", "tab");
  // A run on a copy shows which rename puts the list in place after the
  // archive's preview picture.
  const fs::path twin = device_.Folder().string() + "-twin";
  fs::copy(device_.Folder(), twin, fs::copy_options::recursive);
  const std::vector<std::string> renames = RenameTargets(twin, {"themes", "export", "Mine"});
  fs::remove_all(twin);
  std::size_t call = 0;
  bool previewSeen = false;
  for (std::size_t i = 0; i < renames.size() && call == 0; ++i) {
    previewSeen = previewSeen || renames[i].ends_with("/Mine.jpeg");
    if (previewSeen && renames[i].ends_with("/AvailableThemes.xml")) call = i + 1;
  }
  ASSERT_NE(call, 0u) << "no list written after the preview";

  const fs::path themes = Host(kProgram + L"\\Themes");
  const CliRun run = RunCliOn(device_.Folder(), {"themes", "export", "Mine"}, FailingRename(call));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "Nothing was exported")) << run.err;
  // The run may make the empty list it could not add the theme to.
  auto left = DeviceTree(themes);
  EXPECT_FALSE(Has(left["AvailableThemes.xml"], "Mine"));
  left.erase("AvailableThemes.xml");
  EXPECT_TRUE(left.empty()) << left.begin()->first;
}

TEST_F(Failures, ApplyAndRemoveSeeAnArchiveCopiedIntoTheThemesFolder) {
  device_.WriteArchive(L"\\Program Files\\Tilewright\\Themes\\Blue.zip",
                       {{L"CorvaneHomeSettings.xml", kSampleSettingsXml}});
  EXPECT_EQ(Run({"themes", "apply", "Blue"}).exitCode, 0);
  device_.WriteArchive(L"\\Program Files\\Tilewright\\Themes\\Red.zip",
                       {{L"CorvaneHomeSettings.xml", kSampleSettingsXml}});
  EXPECT_EQ(Run({"--yes", "themes", "remove", "Red", "--delete-file"}).exitCode, 0);
  EXPECT_FALSE(device_.Exists(L"\\Program Files\\Tilewright\\Themes\\Red.zip"));
}

// Standard error is for people, or JSON only: without XDG_RUNTIME_DIR Qt
// notes where it falls back to, which the drawing commands and the window's
// --help keep to themselves.
TEST_F(Failures, WithoutARuntimeFolderStandardErrorStaysQuiet) {
  const std::string png =
      (device_.Folder().parent_path() / (device_.Folder().filename().string() + ".png")).string();
  const std::string cli = "env -u XDG_RUNTIME_DIR " + ShellQuote(CliPath()) + " --device " +
                          ShellQuote(device_.Folder().string()) + " --settle-ms 0 ";
  for (const std::string& command :
       {cli + "preview --png " + ShellQuote(png) + " --json", cli + "pictures list --json",
#ifdef TW_GUI_PATH
        "env -u XDG_RUNTIME_DIR QT_QPA_PLATFORM=offscreen " + ShellQuote(TW_GUI_PATH) + " --help"
#endif
       }) {
    SCOPED_TRACE(command);
    const CliRun run = RunShell(command, device_.Folder());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
  std::filesystem::remove(png);
}

#ifdef TW_GUI_PATH
TEST_F(Failures, TheWindowEndedBySigtermExitsWith143) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    const char* other = std::getenv("TW_GUI_UNDER_TEST");
    const char* gui = other && *other ? other : TW_GUI_PATH;
    ::execl(gui, gui, "--device", device_.Folder().c_str(), "--settle-ms", "0", nullptr);
    ::_exit(127);
  }
  // The window holds the device lock once it has started.
  const int lock = ::open((device_.Folder() / "tilewright.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  bool started = false;
  for (int i = 0; i < 600 && !started; ++i) {
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
      ::flock(lock, LOCK_UN);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else {
      started = true;
    }
  }
  ::close(lock);
  // Give the window time to reach its event loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(started);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  ExpectHomeScreenOn();
}
#endif

}  // namespace
