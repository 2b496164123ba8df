// The promises on the paths a run seldom takes: a backup that would be worse
// than the one it replaces, an undo killed while it removes its snapshot, a
// commit that fails after the registry was written, a refused apply that
// leaves a snapshot behind, leftovers of killed runs, dry runs that hide a
// write, reading runs that write, and batch input the line reader mistook.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "platform/atomic_files.h"
#include "platform/host_files.h"
#include "scoped_mount.h"
#include "settings/registry_key.h"
#include "support/device_paths.h"
#include "test_device.h"

namespace fs = std::filesystem;

namespace {

const std::wstring kThemes = kProgram + L"\\Themes";
const std::wstring kThemeBackup = kThemes + L"\\DefaultThemeBACKUP.vlrct";
const std::wstring kSettingsBackup = kProgram + L"\\CorvaneHomeSettings-BACKUP.xml";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A settings file naming count pictures in \Windows.
std::string SettingsNaming(const std::string& prefix, int count) {
  std::string xml = "<CorvaneHome>\n    <ImageList path=\"\\Windows\">\n";
  for (int i = 0; i < count; ++i)
    xml += "        <Image name=\"hh_" + prefix + std::to_string(i) + ".png\"/>\n";
  return xml + "    </ImageList>\n</CorvaneHome>\n";
}

class RarePaths : public testing::Test {
 protected:
  void SetUp() override {
    device_.WriteFile(kLive, kSampleSettingsXml);
    device_.WriteFile(kSettingsBackup, kSampleSettingsXml);
    device_.WriteFile(L"\\Windows\\op.png", "png");
    device_.WriteRegistry(kCliTestRegistry);
  }

  CliRun Run(const std::vector<std::string>& args, const std::string& prefix = "") {
    return RunCliOn(device_.Folder(), args, prefix);
  }
  fs::path Host(const std::wstring& path) const { return device_.Host(path); }

  std::wstring String(const std::wstring& key, const wchar_t* name) { return RegistryString(key, name); }
  // A copy of the device as it is now, for a traced run to count system
  // calls on (a second TestDevice would become the current one).
  fs::path Twin() const {
    const fs::path twin = device_.Folder().string() + "-twin";
    fs::remove_all(twin);
    fs::copy(device_.Folder(), twin, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return twin;
  }
  void TearDown() override { fs::remove_all(device_.Folder().string() + "-twin"); }
  // Whether the history lists any step.
  bool HasStep() const {
    std::error_code ec;
    for (fs::directory_iterator it(Host(kProgram + L"\\History\\steps"), ec), end; !ec && it != end;
         it.increment(ec))
      if (it->path().extension() == ".step") return true;
    return false;
  }

  TestDevice device_;
};

// A live settings file that does not load names no theme: backing it up
// would replace a good backup with one that restore refuses.
TEST_F(RarePaths, ABackupOfADamagedThemeKeepsTheGoodOne) {
  device_.WriteFile(L"\\Windows\\hh_bg.png", "bg");
  ASSERT_EQ(Run({"--yes", "backup", "theme"}).exitCode, 0);
  const std::string good = device_.ReadFile(kThemeBackup);
  ASSERT_FALSE(good.empty());

  device_.WriteFile(kLive, "<CorvaneHome><WidgetProperty>");
  const CliRun run = Run({"--yes", "backup", "theme"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "cannot read the settings file \\Windows\\CorvaneHomeSettings.xml")) << run.err;
  EXPECT_EQ(device_.ReadFile(kThemeBackup), good);
}

// An undo killed at any unlink leaves every older step reachable: undoing on
// to the end gives the files from before both applies. Enough pictures that
// the history's folders are listed in hash order, not in the order their
// files were made.
TEST_F(RarePaths, AnUndoKilledAtAnyUnlinkBlocksNoHistory) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  constexpr int kPictures = 400;
  device_.WriteFile(kLive, SettingsNaming("a", kPictures));
  for (int i = 0; i < kPictures; ++i)
    device_.WriteFile(L"\\Windows\\hh_a" + std::to_wstring(i) + L".png", "old");
  for (const char* name : {"Blue", "Red"}) {
    ArchiveEntries entries = {{L"CorvaneHomeSettings.xml", SettingsNaming("a", kPictures)}};
    for (int i = 0; i < kPictures; ++i) entries.push_back({L"hh_a" + std::to_wstring(i) + L".png", name});
    device_.WriteArchive(kThemes + L"\\" + std::wstring(name, name + std::strlen(name)) + L".zip", entries);
  }
  ASSERT_EQ(Run({"show"}).exitCode, 0);
  const auto original = DeviceTree(Host(L"\\Windows"));
  ASSERT_EQ(Run({"themes", "apply", "Blue"}).exitCode, 0);
  ASSERT_EQ(Run({"themes", "apply", "Red"}).exitCode, 0);

  const fs::path base = device_.Folder().string() + "-base";
  fs::copy(device_.Folder(), base, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const fs::path twin = device_.Folder().string() + "-twin";
  const auto fresh = [&] {
    fs::remove_all(twin);
    fs::copy(base, twin, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  };
  fresh();
  const fs::path windows = Host(L"\\Windows").lexically_relative(device_.Folder());
  // The undo's unlink calls, numbered as strace counts them.
  const std::string traced = twin.string() + ".trace";
  RunCliOn(twin, {"--yes", "undo"},
           kNoLeakCheck + "strace -f -qq -e trace=unlink,unlinkat -o " + ShellQuote(traced) + " ");
  int unlinks = 0;
  std::istringstream lines(ReadHostFile(traced).value_or(""));
  fs::remove(traced);
  for (std::string line; std::getline(lines, line);)
    if (line.find("resumed>") == std::string::npos) ++unlinks;
  ASSERT_GT(unlinks, 0);

  // The first and last calls and points between: every call would take minutes.
  std::set<int> points = {1, 2, 3, unlinks / 4, unlinks / 2, 3 * unlinks / 4, unlinks - 1, unlinks};
  points.erase(0);
  for (const int when : points) {
    SCOPED_TRACE("killed at unlink " + std::to_string(when) + " of " + std::to_string(unlinks));
    fresh();
    RunCliOn(twin, {"--yes", "undo"},
             kNoLeakCheck + "strace -f -qq -o /dev/null -e inject=unlink,unlinkat:signal=KILL:when=" +
                 std::to_string(when) + " ");
    CliRun run;
    for (int undo = 0; undo < 3; ++undo) {
      run = RunCliOn(twin, {"--yes", "undo"});
      if (run.exitCode != 0) break;
    }
    EXPECT_TRUE(Has(run.err, "nothing to undo")) << run.err;
    EXPECT_EQ(DeviceTree(twin / windows), original);
  }
  fs::remove_all(twin);
  fs::remove_all(base);
}

// A settings commit that fails leaves the registry as it was, and says so:
// never an edit half applied.
TEST_F(RarePaths, AnEditWhoseSettingsCommitFailsChangesNoRegistryValue) {
  const auto registryBefore = device_.RegistryText();
  const fs::path batch = device_.Folder().string() + "-half.txt";
  ASSERT_TRUE(WriteFileAtomically(batch, "launcher set 5 6\noperator set --name \"Half Mobile\"\n"));
  CliRun run;
  {
    TW_MOUNT_OR_SKIP(mounted, ScopedMount::ReadOnly(Host(L"\\Windows")));
    run = Run({"batch", batch.string()});
  }
  fs::remove(batch);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "cannot write \\Windows\\CorvaneHomeSettings.xml")) << run.err;
  EXPECT_TRUE(Has(run.err, "registry was not changed")) << run.err;
  EXPECT_EQ(String(L"Software\\Corvane\\Velmora2D\\Home", L"CustomerName"), L"Operator");
  EXPECT_EQ(device_.ReadFile(kLive), kSampleSettingsXml);
}

// An apply or restore that is refused before it replaced anything records no
// step: a later undo would undo what never happened.
TEST_F(RarePaths, NothingRefusedLeavesAStep) {
  device_.WriteArchive(kThemes + L"\\Blue.zip",
                       {{L"CorvaneHomeSettings.xml", kSampleSettingsXml}, {L"hh_bg.png", "blue"}});
  device_.WriteFile(kSettingsBackup, std::string(kSampleSettingsXml) + "<!-- backup -->\n");
  ASSERT_EQ(Run({"themes", "list"}).exitCode, 0);
  struct Case {
    std::vector<std::string> args;
    fs::path broken;
  };
  const Case cases[] = {
      {{"themes", "apply", "Blue"}, device_.Folder() / "registry.reg"},
      {{"--yes", "restore", "settings"}, device_.Folder() / "registry.reg"},
      {{"--yes", "restore", "settings"}, Host(L"\\Windows")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 2] + " " + c.args.back() + ", read-only " +
                 c.broken.filename().string());
    const auto before = DeviceTree(Host(L"\\Windows"));
    CliRun run;
    {
      TW_MOUNT_OR_SKIP(mounted, ScopedMount::ReadOnly(c.broken));
      run = Run(c.args);
    }
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(HasStep()) << run.err;
    EXPECT_EQ(DeviceTree(Host(L"\\Windows")), before);
    run = Run({"--yes", "undo"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Has(run.err, "nothing to undo")) << run.err;
  }
}

// Leftovers of killed runs go at the next start: the registry file's
// temporaries beside it, and the device copies of killed dry runs.
TEST_F(RarePaths, WhatKilledRunsLeaveIsRemovedByTheNextOne) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const std::vector<std::string> edit = {"operator", "set", "--name", "Killed Mobile"};
  const std::vector<std::string> renames = RenameTargets(Twin(), edit);
  std::size_t registryRename = 0;
  for (std::size_t call = 1; call <= renames.size() && registryRename == 0; ++call)
    if (renames[call - 1].ends_with("/registry.reg")) registryRename = call;
  ASSERT_GT(registryRename, 0u);
  const auto temporaries = [](const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().starts_with(".tw-")) names.push_back(entry.path().filename());
    return names;
  };
  Run(edit, kNoLeakCheck + "strace -f -qq -o /dev/null -e inject=rename:signal=KILL:when=" +
                std::to_string(registryRename) + " ");
  ASSERT_FALSE(temporaries(device_.Folder()).empty()) << "the kill left the registry's temporary";
  EXPECT_EQ(Run({"show"}).exitCode, 0);
  EXPECT_TRUE(temporaries(device_.Folder()).empty());

  const fs::path temp = device_.Folder().string() + "-tmp";
  fs::create_directories(temp);
  const std::string inTemp = "TMPDIR=" + ShellQuote(temp.string()) + " ";
  const auto copies = [&temp] {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(temp))
      count += entry.path().filename().string().starts_with("tilewright-dry-run-");
    return count;
  };
  Run({"--dry-run", "launcher", "set", "5", "6"},
      inTemp + kNoLeakCheck + "strace -f -qq -o /dev/null -e inject=rename:signal=KILL:when=2 ");
  ASSERT_EQ(copies(), 1u) << "the killed dry run left its copy";
  const CliRun run = Run({"--dry-run", "launcher", "set", "5", "6"}, inTemp);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(copies(), 0u);
  fs::remove_all(temp);
}

// An import from the computer whose theme list cannot be written takes its
// archive back out of the Themes folder: the next refresh would list it.
TEST_F(RarePaths, AHostImportThatCannotListItsThemeLeavesNoArchive) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const fs::path outside = device_.Folder().string() + "-outside";
  fs::create_directories(outside);
  device_.WriteArchive(L"\\Storage Card\\Sunny.zip",
                       {{L"CorvaneHomeSettings.xml", SettingsNaming("s", 1)}, {L"hh_s0.png", "s"}});
  fs::copy_file(Host(L"\\Storage Card\\Sunny.zip"), outside / "Sunny.zip");
  const std::vector<std::string> import = {"themes", "import", "--host", (outside / "Sunny.zip").string()};
  // A list to add to, so that the only write of the list is the import's.
  device_.WriteArchive(kThemes + L"\\Other.zip",
                       {{L"CorvaneHomeSettings.xml", SettingsNaming("o", 1)}, {L"hh_o0.png", "o"}});
  ASSERT_EQ(Run({"themes", "list"}).exitCode, 0);
  const std::vector<std::string> renames = RenameTargets(Twin(), import);
  std::size_t listRename = 0;
  for (std::size_t call = 1; call <= renames.size(); ++call)
    if (renames[call - 1].ends_with("/AvailableThemes.xml")) listRename = call;
  ASSERT_GT(listRename, 0u);

  const auto before = DeviceTree(device_.Folder());
  const CliRun run = Run(import, FailingRename(listRename));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "AvailableThemes.xml")) << run.err;
  EXPECT_EQ(DeviceTree(device_.Folder()), before);
  EXPECT_FALSE(Has(Run({"themes", "list"}).out, "Sunny"));
  fs::remove_all(outside);
}

// A dry run names every file a command would write, the tool's own folder
// included.
TEST_F(RarePaths, ADryRunShowsTheWritesUnderTheProgramFolder) {
  device_.WriteFile(L"\\Windows\\hh_bg.png", "bg");
  const fs::path outside = device_.Folder().string() + "-outside";
  fs::create_directories(outside);
  device_.WriteArchive(L"\\Storage Card\\Sunny.zip",
                       {{L"CorvaneHomeSettings.xml", SettingsNaming("s", 1)}, {L"hh_s0.png", "s"}});
  fs::copy_file(Host(L"\\Storage Card\\Sunny.zip"), outside / "Sunny.zip");
  ASSERT_EQ(Run({"themes", "list"}).exitCode, 0);
  struct Case {
    std::vector<std::string> args;
    const char* shown;
  };
  const Case cases[] = {
      {{"--yes", "backup", "theme"},
       "file \\Program Files\\Tilewright\\Themes\\DefaultThemeBACKUP.vlrct: added"},
      {{"themes", "export", "Mine"}, "file \\Program Files\\Tilewright\\Themes\\Mine.vlrct: added"},
      {{"themes", "import", "--host", (outside / "Sunny.zip").string()},
       "file \\Program Files\\Tilewright\\Themes\\Sunny.zip: added"},
  };
  const auto before = DeviceTree(device_.Folder());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = {"--dry-run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun run = Run(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.out, c.shown)) << run.out;
    EXPECT_FALSE(Has(run.out, "  nothing")) << run.out;
  }
  EXPECT_EQ(DeviceTree(device_.Folder()), before);
  fs::remove_all(outside);
}

// A registry write that fails says why, in the system's words.
TEST_F(RarePaths, ARegistryWriteThatFailsSaysWhy) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const std::vector<std::string> edit = {"operator", "set", "--name", "Why Mobile"};
  const std::vector<std::string> renames = RenameTargets(Twin(), edit);
  std::size_t registryRename = 0;
  for (std::size_t call = 1; call <= renames.size() && registryRename == 0; ++call)
    if (renames[call - 1].ends_with("/registry.reg")) registryRename = call;
  ASSERT_GT(registryRename, 0u);
  for (const auto& [error, reason] :
       {std::pair{"EROFS", "read-only file system"}, std::pair{"ENOSPC", "no space left on the device"}}) {
    SCOPED_TRACE(error);
    const CliRun run =
        Run(edit, kNoLeakCheck + "strace -qq -o /dev/null -e trace=rename -e inject=rename:error=" + error +
                      ":when=" + std::to_string(registryRename) + " ");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Has(run.err, "registry.reg: cannot be written: " + std::string(reason))) << run.err;
    EXPECT_EQ(String(L"Software\\Corvane\\Velmora2D\\Home", L"CustomerName"), L"Operator");
  }
}

// Reading commands, and commands refused before they change anything, leave
// every byte as it was.
TEST_F(RarePaths, ReadingAndRefusedRunsWriteNothing) {
  for (const std::string& registry : {std::string(), std::string("\xEF\xBB\xBF"), std::string("\xFF\xFE")}) {
    SCOPED_TRACE("registry.reg of " + std::to_string(registry.size()) + " bytes");
    ASSERT_TRUE(WriteFileAtomically(device_.Folder() / "registry.reg", registry, L"registry.reg"));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"show"}, {"show", "--json"}}) {
      const CliRun run = Run(args);
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(ReadHostFile(device_.Folder() / "registry.reg"), registry);
    }
  }

  // An undo whose step lost a kept copy is refused before the home screen is
  // switched off.
  device_.WriteRegistry(kCliTestRegistry);
  device_.WriteArchive(kThemes + L"\\Blue.zip",
                       {{L"CorvaneHomeSettings.xml", SettingsNaming("b", 1)}, {L"hh_b0.png", "blue"}});
  ASSERT_EQ(Run({"themes", "apply", "Blue"}).exitCode, 0);
  std::size_t removed = 0;
  for (const auto& entry : fs::directory_iterator(Host(kProgram + L"\\History\\objects")))
    if (entry.path().filename().string().size() == 64) removed += fs::remove(entry.path());
  ASSERT_GT(removed, 0u);
  const auto before = DeviceTree(device_.Folder());
  const CliRun run = Run({"--yes", "undo"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(run.err.empty());
  EXPECT_EQ(DeviceTree(device_.Folder()), before);
}

// Batch input is taken as the editor saved it: a byte-order mark before the
// first command is no part of it, and a NUL byte, which would cut a value
// short, refuses the line.
TEST_F(RarePaths, BatchLinesWithAMarkOrANulByte) {
  const fs::path batch = device_.Folder().string() + ".batch";
  const auto registry = device_.RegistryText();
  ASSERT_TRUE(WriteFileAtomically(batch, std::string("operator set --name a\0b\n", 24), L"batch"));
  CliRun run = Run({"batch", batch.string()});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(Has(run.err, "line 1: holds a NUL byte")) << run.err;
  EXPECT_EQ(device_.RegistryText(), registry);

  ASSERT_TRUE(
      WriteFileAtomically(batch, "\xEF\xBB\xBFoperator set --name Marked\r\nlauncher set 5 6\r\n", L"batch"));
  run = Run({"batch", batch.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(String(L"Software\\Corvane\\Velmora2D\\Home", L"CustomerName"), L"Marked");
  fs::remove(batch);
}

// A settings file that is not UTF-8 (and declares no other encoding) is
// refused with its line, as the registry reader refuses one, never saved back.
TEST_F(RarePaths, ASettingsFileWithInvalidUtf8IsRefusedWithItsLine) {
  const std::string bad =
      "<CorvaneHome>\n  <Tabs>\n    <Home enable=\"1\" name=\"\xC3\x28\"/>\n  </Tabs>\n</CorvaneHome>\n";
  device_.WriteFile(kLive, bad);
  const CliRun run = Run({"tabs", "hide", "Home"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "\\Windows\\CorvaneHomeSettings.xml: it is not valid UTF-8 (line 3)")) << run.err;
  EXPECT_EQ(device_.ReadFile(kLive), bad);
}

}  // namespace
