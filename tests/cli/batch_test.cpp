// tilewright-cli batch: many edits in one transaction, all or nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_runner.h"
#include "platform/host_files.h"
#include "scoped_mount.h"
#include "support/device_paths.h"
#include "test_device.h"

namespace fs = std::filesystem;

namespace {

void Prepare(const TestDevice& device) {
  device.WriteFile(kLive, kSampleSettingsXml);
  device.WriteFile(L"\\Windows\\op.png", "png");
  device.WriteFile(L"\\Windows\\tmail.exe", "exe");
  device.WriteRegistry(kCliTestRegistry);
}

// Later lines read what earlier ones wrote: People is hidden, then shown again.
const std::vector<std::vector<std::string>> kEdits = {
    {"tabs", "hide", "People"},
    {"launcher", "set", "5", "6"},
    {"operator", "set", "--name", "Batch Operator", "--hide-network-name", "yes"},
    {"items", "hide", "LINE1"},
    {"tabs", "show", "People"},
    {"tabs", "hide", "Messaging"},
    {"softkey", "set", "1", "--label", "Mail", "--command", "\\Windows\\tmail.exe"},
    {"font", "set", "1", "--bold", "yes"},
    {"operator", "set", "--image", ""},
    // The same commands again with fewer options: nothing of the lines above
    // may carry over into them.
    {"softkey", "set", "2", "--label", "Second"},
    {"font", "set", "2", "--italic", "yes"},
    {"font", "set", "1", "--size", "10"},
    {"launcher", "set", "4", "9"},
};

std::string BatchLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words)
    line += (line.empty() ? "" : " ") +
            (word.empty() || word.find(' ') != std::string::npos ? "\"" + word + "\"" : word);
  return line;
}

class Batch : public testing::Test {
 protected:
  void SetUp() override {
    Prepare(device_);
    // The first run makes the automatic backup; the snapshots start after it.
    // registry.reg stays as the test wrote it, not in the store's format, so
    // that any write to it shows.
    ASSERT_EQ(RunCliOn(device_.Folder(), {"show"}).exitCode, 0);
  }
  void TearDown() override { fs::remove(BatchFile()); }

  fs::path BatchFile() const { return device_.Folder().string() + ".batch"; }
  void WriteBatch(const std::string& text) const { std::ofstream(BatchFile()) << text; }
  CliRun RunBatch(const std::vector<std::string>& before = {}, const std::string& prefix = "") {
    std::vector<std::string> args = before;
    args.insert(args.end(), {"batch", BatchFile().string()});
    return RunCliOn(device_.Folder(), args, prefix);
  }

  TestDevice device_;
};

// How often a run renamed a file onto each of these names, from strace's
// lines such as: rename("/d/registry.reg.tmp1", "/d/registry.reg") = 0
std::map<std::string, int> Renames(const std::string& trace, const std::vector<std::string>& names) {
  std::map<std::string, int> counts;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const size_t close = line.rfind(") = 0");
    if (line.find("rename") == std::string::npos || close == std::string::npos) continue;
    const size_t end = line.rfind('"', close);
    const size_t start = end == std::string::npos || end == 0 ? std::string::npos : line.rfind('"', end - 1);
    if (start == std::string::npos) continue;
    const std::string target = line.substr(start + 1, end - start - 1);
    // A path, or a name within a folder held open (renameat).
    for (const std::string& name : names)
      if (target == name ||
          (target.size() > name.size() &&
           target.compare(target.size() - name.size() - 1, std::string::npos, "/" + name) == 0))
        ++counts[name];
  }
  return counts;
}

TEST_F(Batch, GivesWhatTheCommandsGiveOneByOneWithOneSwitchOff) {
  TestDevice oneByOne;
  Prepare(oneByOne);
  ASSERT_EQ(RunCliOn(oneByOne.Folder(), {"show"}).exitCode, 0);
  for (const auto& edit : kEdits) ASSERT_EQ(RunCliOn(oneByOne.Folder(), edit).exitCode, 0) << edit[0];

  std::string text = "# every page once\n\n";
  for (const auto& edit : kEdits) text += "  " + BatchLine(edit) + "\r\n";
  WriteBatch(text);
  const bool traced = HaveStrace();
  const std::string trace = device_.Folder().string() + ".trace";
  const CliRun run =
      RunBatch({"--yes"}, traced ? kNoLeakCheck + "strace -f -qq -e trace=rename,renameat,renameat2 -o " +
                                       ShellQuote(trace) + " "
                                 : "");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");

  EXPECT_EQ(device_.ReadFile(kLive), oneByOne.ReadFile(kLive));
  EXPECT_EQ(device_.RegistryText(), oneByOne.RegistryText());
  EXPECT_EQ(DeviceTree(device_.Folder()), DeviceTree(oneByOne.Folder()));
  EXPECT_NE(device_.RegistryText().find("Batch Operator"), std::string::npos);
  EXPECT_NE(device_.ReadFile(kLive).find("<People enable=\"1\"/>"), std::string::npos);

  if (!traced) GTEST_SKIP() << "strace is not installed: the switch-offs were not counted";
  // One journal of the switch-off, one commit of the settings file, and the
  // registry written at the switch-off, the commit and the switch-on.
  const auto renames = Renames(ReadHostFile(trace).value_or(""),
                               {"TodayItems.journal", "CorvaneHomeSettings.xml", "registry.reg"});
  fs::remove(trace);
  EXPECT_EQ(renames, (std::map<std::string, int>{
                         {"TodayItems.journal", 1}, {"CorvaneHomeSettings.xml", 1}, {"registry.reg", 3}}));
}

// A failing line names itself and leaves every file as it was, whether it
// fails as it is read or as it runs: the lines run before the switch-off.
TEST_F(Batch, AFailingLineCommitsNothing) {
  struct Case {
    const char* last;
    int exitCode;
    const char* message;
  };
  const Case cases[] = {
      {"frobnicate now", 2, "line 4: unknown command \"frobnicate\""},
      {"themes apply Anything", 2, "line 4: themes apply cannot run in a batch"},
      {"show", 2, "line 4: show cannot run in a batch"},
      {"tabs hide \"People", 2, "line 4: a quote is not closed"},
      {"--device /elsewhere show", 2, "line 4: "},
      {"launcher set x 3", 2, "line 4: COLUMNS and ROWS are numbers"},
      {"launcher set 7 6", 1, "line 4: ERROR numcol"},
      {"tabs hide Nope", 1, "line 4: no tab \"Nope\""},
      {"operator set --image \\Windows\\missing.png", 1, "line 4: no such file on the device"},
  };
  const auto before = DeviceTree(device_.Folder());
  for (const Case& c : cases) {
    WriteBatch("launcher set 4 9\noperator set --name Lost\n# then the failing line\n" + std::string(c.last) +
               "\nitems hide LINE2\n");
    const CliRun run = RunBatch();
    EXPECT_EQ(run.exitCode, c.exitCode) << c.last;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(DeviceTree(device_.Folder()), before) << c.last;
  }
}

TEST_F(Batch, DryRunAndStandardInput) {
  WriteBatch("launcher set 5 6\noperator set --name Dry\n");
  const auto before = DeviceTree(device_.Folder());
  CliRun run = RunBatch({"--dry-run"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("file \\Windows\\CorvaneHomeSettings.xml: changed"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Velmora2D\\Home\\CustomerName: changed"), std::string::npos) << run.out;
  EXPECT_EQ(DeviceTree(device_.Folder()), before);

  const std::string command = ShellQuote(CliPath()) + " --device " + ShellQuote(device_.Folder().string()) +
                              " --settle-ms 0 batch - <" + ShellQuote(BatchFile().string());
  run = RunShell("sh -c " + ShellQuote(command), device_.Folder());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(device_.RegistryText().find("Dry"), std::string::npos);
}

// The settings file cannot be replaced: the failure is reported and the
// registry edits of the batch are not written either.
TEST_F(Batch, AFailedCommitLeavesTheDeviceAsItWas) {
  WriteBatch("launcher set 5 6\noperator set --name Never\n");
  // The switch-off happens before this commit: a first edit gives
  // registry.reg the store's format, which a switch-off and switch-on leave
  // byte-identical.
  ASSERT_EQ(RunCliOn(device_.Folder(), {"operator", "set", "--name", "Before"}).exitCode, 0);
  const auto before = DeviceTree(device_.Folder());
  TW_MOUNT_OR_SKIP(mounted, ScopedMount::ReadOnly(device_.Host(L"\\Windows")));
  const CliRun run = RunBatch();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("CorvaneHomeSettings.xml"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Nothing of the batch was written."), std::string::npos) << run.err;
  EXPECT_EQ(DeviceTree(device_.Folder()), before);
}

// The settings file is in place when the registry's rename fails: the
// batch is finished whole at the next start, and the history then lists it.
// strace makes exactly that rename fail; which one it is comes from a traced
// run on a twin device.
TEST_F(Batch, AFailedRegistryRenameIsFinishedWholeAtTheNextStart) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  WriteBatch("launcher set 5 6\noperator set --name Later\n");
  const fs::path twin = device_.Folder().string() + "-twin";
  fs::remove_all(twin);
  fs::copy(device_.Folder(), twin, fs::copy_options::recursive);
  const std::vector<std::string> batch = {"--yes", "batch", BatchFile().string()};
  const std::string trace = twin.string() + ".trace";
  RunCliOn(twin, batch, kNoLeakCheck + "strace -qq -e trace=renameat -o " + ShellQuote(trace) + " ");
  std::vector<std::string> renames;
  std::istringstream lines(ReadHostFile(trace).value_or(""));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("renameat(", 0) == 0) renames.push_back(line);
  fs::remove(trace);
  fs::remove_all(twin);
  size_t call = 0;
  for (size_t i = 0; i < renames.size() && call == 0; ++i)
    if (renames[i].find("\"registry.reg\")") != std::string::npos) call = i + 1;
  ASSERT_GT(call, 0u);

  const std::string liveBefore = device_.ReadFile(kLive);
  const CliRun run =
      RunCliOn(device_.Folder(), batch,
               kNoLeakCheck + "strace -qq -o /dev/null -e trace=renameat -e inject=renameat:error=EIO:when=" +
                   std::to_string(call) + " ");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("registry.reg"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("finished when Tilewright next starts"), std::string::npos) << run.err;
  const CliRun next = RunCliOn(device_.Folder(), {"history"});
  ASSERT_EQ(next.exitCode, 0) << next.err;
  EXPECT_NE(next.out.find("batch of 2 edits"), std::string::npos) << next.out;
  EXPECT_NE(device_.ReadFile(kLive), liveBefore);
  EXPECT_NE(device_.RegistryText().find("Later"), std::string::npos);
}

// A long batch costs one write of the working copy, not one a line, and
// still gives what the lines give one by one.
TEST_F(Batch, ALongBatchWritesTheWorkingCopyOnce) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += "launcher set " + std::to_string(3 + i % 3) + " 6\n";
    text += std::string(i % 2 ? "tabs show" : "tabs hide") + " People\n";
    text += std::string(i % 2 ? "items show" : "items hide") + " LINE" + std::to_string(1 + i % 3) + "\n";
    text += "operator set --name \"Operator " + std::to_string(i) + "\"\n";
  }
  WriteBatch(text);
  const std::vector<std::string> renames =
      RenameTargets(device_.Folder(), {"--yes", "batch", BatchFile().string()});
  EXPECT_EQ(std::count_if(renames.begin(), renames.end(),
                          [](const std::string& target) { return target.ends_with("-WorkingCopy.xml"); }),
            2)  // the copy of the live file, and the lines' edits
      << testing::PrintToString(renames);

  TestDevice oneByOne;
  Prepare(oneByOne);
  ASSERT_EQ(RunCliOn(oneByOne.Folder(), {"show"}).exitCode, 0);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> words;
    std::istringstream split(line);
    for (std::string word; split >> word;) words.push_back(word);
    if (words[0] == "operator")
      words = {"operator", "set", "--name",
               line.substr(line.find('"') + 1, line.rfind('"') - line.find('"') - 1)};
    ASSERT_EQ(RunCliOn(oneByOne.Folder(), words).exitCode, 0) << line;
  }
  EXPECT_EQ(device_.ReadFile(kLive), oneByOne.ReadFile(kLive));
  EXPECT_EQ(device_.RegistryText(), oneByOne.RegistryText());
}

// The lines' edits of the settings file reach the working copy only at the
// end, in one write; when that write fails, nothing of the batch is written.
TEST_F(Batch, AFailedWriteOfTheWorkingCopyCommitsNothing) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  WriteBatch("launcher set 5 6\noperator set --name Never\ntabs hide People\n");
  TestDevice twin;
  Prepare(twin);
  ASSERT_EQ(RunCliOn(twin.Folder(), {"show"}).exitCode, 0);
  const std::vector<std::string> batch = {"--yes", "batch", BatchFile().string()};
  const std::vector<std::string> renames = RenameTargets(twin.Folder(), batch);
  size_t write = 0;
  for (size_t call = 1, working = 0; call <= renames.size() && write == 0; ++call)
    if (renames[call - 1].ends_with("-WorkingCopy.xml") && ++working == 2) write = call;
  ASSERT_GT(write, 0u) << testing::PrintToString(renames);

  const auto before = DeviceTree(device_.Folder());
  const CliRun run = RunCliOn(device_.Folder(), batch, FailingRename(write));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("WorkingCopy.xml"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Nothing of the batch was written."), std::string::npos) << run.err;
  EXPECT_EQ(DeviceTree(device_.Folder()), before);
}

}  // namespace
