// The history: every committed change is one numbered step, listed exactly
// when it landed; undo and redo walk it, the limits say what they drop, and
// what a refused or killed change leaves is no step.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "platform/atomic_files.h"
#include "platform/host_files.h"
#include "support/scoped_mount.h"
#include "test_device.h"

namespace fs = std::filesystem;

namespace {

const std::wstring kLive = L"\\Windows\\CorvaneHomeSettings.xml";
const std::wstring kProgram = L"\\Program Files\\Tilewright";
const std::wstring kThemes = kProgram + L"\\Themes";
const std::wstring kHistory = kProgram + L"\\History";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A settings file naming a background and two item pictures, all in \Windows.
std::string SettingsWith(const std::string& tag) {
  return "<CorvaneHome>\n    <WidgetProperty>\n        <LauncherWidget>\n"
         "            <Property name=\"IDLAUNCHERWG_COLUMN\" value=\"4\"/>\n"
         "            <Property name=\"IDLAUNCHERWG_ROW\" value=\"3\"/>\n"
         "        </LauncherWidget>\n        <HomeWidget>\n"
         "            <Property name=\"IDHOMEWG_BG\" value=\"\\Windows\\hh_bg.png\"/>\n"
         "            <Property name=\"IDHOMEWG_CLOCKBTN_POS\" value=\"30,40\"/>\n"
         "        </HomeWidget>\n    </WidgetProperty>\n"
         "    <ImageList path=\"\\Windows\">\n        <Image name=\"hh_" +
         tag + "_a.png\"/>\n        <Image name=\"hh_shared.png\"/>\n    </ImageList>\n</CorvaneHome>\n";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class History : public testing::Test {
 protected:
  void SetUp() override {
    device_.WriteFile(kLive, SettingsWith("orig"));
    device_.WriteFile(kProgram + L"\\CorvaneHomeSettings-BACKUP.xml", SettingsWith("backup"));
    device_.WriteFile(L"\\Windows\\hh_bg.png", "original background");
    device_.WriteFile(L"\\Windows\\hh_shared.png", "original shared");
    device_.WriteFile(L"\\Windows\\op.png", "png");
    device_.WriteRegistry(kCliTestRegistry);
    for (const std::wstring name : {L"Blue", L"Red", L"Green"}) {
      const std::string tag(name.begin(), name.end());
      device_.WriteArchive(kThemes + L"\\" + name + L".zip", {{L"CorvaneHomeSettings.xml", SettingsWith(tag)},
                                                              {L"hh_bg.png", tag + " background"},
                                                              {L"hh_shared.png", tag + " shared"},
                                                              {L"hh_" + name + L"_a.png", tag + " a"}});
    }
    // The first runs register the themes and write the registry in the
    // device's own encoding; the history starts after them.
    EXPECT_EQ(Run({"themes", "apply", "Blue"}).exitCode, 0);
    EXPECT_EQ(Run({"--yes", "undo"}).exitCode, 0);
    fs::remove_all(device_.Host(kHistory));
  }

  CliRun Run(const std::vector<std::string>& args, const std::string& prefix = "") {
    return RunCliOn(device_.Folder(), args, prefix);
  }
  // The device without the history, which keeps its own files.
  std::map<std::string, std::string> Files() const {
    auto tree = DeviceTree(device_.Folder());
    const std::string history = device_.Host(kHistory).lexically_relative(device_.Folder()).string();
    std::erase_if(tree, [&](const auto& item) { return item.first.rfind(history, 0) == 0; });
    return tree;
  }
  // "number<TAB>state<TAB>made" of each listed step, newest first.
  std::vector<std::string> Steps() {
    const CliRun list = Run({"history"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    std::vector<std::string> steps;
    for (const std::string& line : Lines(list.out)) {
      std::vector<std::string> f;
      std::istringstream split(line);
      for (std::string field; std::getline(split, field, '\t');) f.push_back(field);
      if (f.size() >= 4) steps.push_back(f[0] + "\t" + f[2] + "\t" + f[3]);
    }
    return steps;
  }
  // The targets of one kind of rename call of a run, in call order, from a
  // run on a copy of the device.
  std::vector<std::string> Renames(const std::vector<std::string>& args, const std::string& call) {
    const fs::path twin = device_.Folder().string() + "-twin";
    const std::string trace = twin.string() + ".trace";
    fs::remove_all(twin);
    fs::copy(device_.Folder(), twin, fs::copy_options::recursive);
    RunCliOn(twin, args,
             kNoLeakCheck + "strace -f -qq -s 4096 -e trace=" + call + " -o " + ShellQuote(trace) + " ");
    std::vector<std::string> targets;
    for (const std::string& line : Lines(ReadHostFile(trace).value_or(""))) {
      const std::size_t end = line.rfind("\") = ");
      const std::size_t start = line.rfind(", \"", end);
      if (line.find(call + "(") != std::string::npos && end != std::string::npos &&
          start != std::string::npos)
        targets.push_back(line.substr(start + 3, end - start - 3));
    }
    fs::remove_all(twin);
    fs::remove(trace);
    return targets;
  }
  void WriteBatch(const std::string& text) { ASSERT_TRUE(WriteFileAtomically(BatchFile(), text)); }
  fs::path BatchFile() const { return device_.Folder().string() + "-batch.txt"; }

  TestDevice device_;
};

// Each kind of change is one step named by what made it; undo gives the device
// back byte for byte, redo the change again.
TEST_F(History, EveryCommittedChangeIsOneStepThatUndoesAndRedoes) {
  WriteBatch("launcher set 5 6\noperator set --name \"Batch Mobile\"\n");
  const struct {
    std::vector<std::string> command;
    const char* made;
  } cases[] = {
      {{"themes", "apply", "Red"}, "apply of Red"},
      {{"launcher", "set", "3", "6"}, "launcher set 3 6"},
      {{"font", "set", "2", "--size", "20", "--color", "10,20,30"}, "font set 2 --size 20 --color 10,20,30"},
      {{"operator", "set", "--name", "Other Mobile"}, "operator set --name \"Other Mobile\""},
      {{"batch", BatchFile().string()},
       "batch of 2 edits: launcher set 5 6; operator set --name \"Batch Mobile\""},
      {{"--yes", "restore", "settings"}, "restore settings"},
      {{"--yes", "restore", "theme"}, "restore theme"},
  };
  ASSERT_EQ(Run({"--yes", "backup", "theme"}).exitCode, 0);
  ASSERT_EQ(Run({"themes", "list"}).exitCode, 0);  // the list takes the backup in now
  std::uint32_t number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.made);
    const auto before = Files();
    const CliRun run = Run(c.command);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto after = Files();
    ASSERT_FALSE(after == before);
    const std::vector<std::string> steps = Steps();
    ASSERT_FALSE(steps.empty());
    ++number;
    EXPECT_EQ(steps.front(), std::to_string(number) + "\tin effect\t" + c.made);

    const CliRun asked = Run({"undo"});
    EXPECT_EQ(asked.exitCode, 1) << "without --yes the question is only printed";
    EXPECT_TRUE(Has(asked.out + asked.err, "This will undo step " + std::to_string(number) + " " + c.made))
        << asked.out << asked.err;
    EXPECT_TRUE(Files() == after);

    ASSERT_EQ(Run({"--yes", "undo"}).exitCode, 0);
    const auto undone = Files();
    for (const auto& [name, bytes] : before)
      if (!undone.count(name) || undone.at(name) != bytes) ADD_FAILURE() << name << " differs after undo";
    for (const auto& [name, bytes] : undone)
      if (!before.count(name)) ADD_FAILURE() << name << " is new after undo";
    EXPECT_EQ(Steps().front(), std::to_string(number) + "\tundone\t" + c.made);
    const CliRun redo = Run({"--yes", "redo"});
    ASSERT_EQ(redo.exitCode, 0) << redo.err;
    EXPECT_TRUE(Files() == after) << "redo left the device otherwise than after the change";
    EXPECT_EQ(Steps().front(), std::to_string(number) + "\tin effect\t" + c.made);
  }
  // An edit that changes nothing is no step.
  ASSERT_EQ(Run({"launcher", "set", "3", "9"}).exitCode, 0);
  ASSERT_EQ(Run({"launcher", "set", "3", "9"}).exitCode, 0);
  EXPECT_EQ(Steps().size(), std::size(cases) + 1);
  // undo --list is another name for the list.
  EXPECT_EQ(Run({"undo", "--list"}).out, Run({"history"}).out);
}

// An undo takes back the newest step only: an edit after an apply, or a
// registry value set after it, never goes with the apply.
TEST_F(History, UndoTakesBackTheNewestStepAndNothingMore) {
  ASSERT_EQ(Run({"themes", "apply", "Red"}).exitCode, 0);
  const auto applied = Files();
  ASSERT_EQ(Run({"launcher", "set", "3", "6"}).exitCode, 0);
  ASSERT_EQ(Run({"font", "set", "2", "--size", "20"}).exitCode, 0);
  ASSERT_EQ(Run({"--yes", "undo"}).exitCode, 0);
  ASSERT_EQ(Run({"--yes", "undo"}).exitCode, 0);
  EXPECT_TRUE(Files() == applied);
  EXPECT_EQ(device_.ReadFile(L"\\Windows\\hh_bg.png"), "Red background");

  // undo --to crosses several steps as one change; redo --to comes back.
  ASSERT_EQ(Run({"--yes", "redo", "--to", "3"}).exitCode, 0);
  const auto all = Files();
  const CliRun back = Run({"--yes", "undo", "--to", "1"});
  ASSERT_EQ(back.exitCode, 0) << back.err;
  EXPECT_TRUE(Has(back.out, "undid 3 steps")) << back.out;
  EXPECT_EQ(device_.ReadFile(L"\\Windows\\hh_bg.png"), "original background");
  ASSERT_EQ(Run({"--yes", "redo", "--to", "3"}).exitCode, 0);
  EXPECT_TRUE(Files() == all);

  for (const std::vector<std::string>& refused : std::vector<std::vector<std::string>>{
           {"--yes", "undo", "--to", "9"}, {"--yes", "redo"}, {"--yes", "redo", "--to", "2"}}) {
    SCOPED_TRACE(refused[1] + " " + (refused.size() > 2 ? refused[3] : ""));
    EXPECT_EQ(Run(refused).exitCode, 1);
    EXPECT_TRUE(Files() == all);
  }
  EXPECT_EQ(Run({"--yes", "undo", "--to", "x"}).exitCode, 2);
}

// Numbers only grow; a new step after an undo replaces the undone one and
// says so; the limit drops the oldest only after a step landed, and names it.
TEST_F(History, NumbersNeverComeBackAndTheLimitSaysWhatItDropped) {
  ASSERT_EQ(Run({"history", "--keep-steps", "3"}).exitCode, 0);
  for (const char* theme : {"Blue", "Red", "Green"}) ASSERT_EQ(Run({"themes", "apply", theme}).exitCode, 0);
  const CliRun fourth = Run({"themes", "apply", "Blue"});
  ASSERT_EQ(fourth.exitCode, 0) << fourth.err;
  EXPECT_TRUE(Has(fourth.err, "dropped its oldest step: 1 apply of Blue")) << fourth.err;
  EXPECT_EQ(Steps(), (std::vector<std::string>{"4\tin effect\tapply of Blue", "3\tin effect\tapply of Green",
                                               "2\tin effect\tapply of Red"}));

  ASSERT_EQ(Run({"--yes", "undo"}).exitCode, 0);
  const CliRun next = Run({"themes", "apply", "Red"});
  ASSERT_EQ(next.exitCode, 0) << next.err;
  EXPECT_TRUE(Has(next.err, "step 4 apply of Blue, which was undone, can no longer be redone")) << next.err;
  EXPECT_EQ(Steps(), (std::vector<std::string>{"5\tin effect\tapply of Red", "3\tin effect\tapply of Green",
                                               "2\tin effect\tapply of Red"}));
  // What the kept steps need is still there: back to before step 2, which
  // step 1 left.
  ASSERT_EQ(Run({"--yes", "undo", "--to", "2"}).exitCode, 0);
  EXPECT_EQ(device_.ReadFile(L"\\Windows\\hh_bg.png"), "Blue background");
}

// A change that is refused, at its start or where it writes, lists no step,
// prunes none, and leaves the device as it was.
TEST_F(History, ARefusedChangeRecordsNoStepAndPrunesNothing) {
  ASSERT_EQ(Run({"history", "--keep-steps", "2"}).exitCode, 0);
  ASSERT_EQ(Run({"themes", "apply", "Blue"}).exitCode, 0);
  ASSERT_EQ(Run({"themes", "apply", "Red"}).exitCode, 0);
  const auto steps = Steps();
  const auto before = Files();
  const struct {
    const char* fault;
    fs::path folder;
    bool full;
  } faults[] = {
      {"registry read-only", device_.Folder() / "registry.reg", false},
      {"Windows full", device_.Host(L"\\Windows"), true},
      {"history read-only", device_.Host(kHistory), false},
      {"history's objects full", device_.Host(kHistory + L"\\objects"), true},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.fault);
    CliRun run;
    {
      TW_MOUNT_OR_SKIP(mounted, f.full ? ScopedMount::Full(f.folder) : ScopedMount::ReadOnly(f.folder));
      run = Run({"themes", "apply", "Green"});
    }
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_FALSE(run.err.empty());
    EXPECT_TRUE(Files() == before);
    EXPECT_EQ(Steps(), steps);
  }
}

// An undo that cannot write the history changes nothing and says why; the
// step stays in effect, and the next undo takes it, not one already undone.
TEST_F(History, AnUndoThatCannotRecordItselfChangesNothing) {
  ASSERT_EQ(Run({"themes", "apply", "Blue"}).exitCode, 0);
  ASSERT_EQ(Run({"themes", "apply", "Red"}).exitCode, 0);
  const auto before = Files();
  {
    TW_MOUNT_OR_SKIP(mounted, ScopedMount::ReadOnly(device_.Host(kHistory)));
    const CliRun run = Run({"--yes", "undo"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Has(run.err, "read-only")) << run.err;
  }
  EXPECT_TRUE(Files() == before);
  EXPECT_EQ(Steps().front(), "2\tin effect\tapply of Red");
  ASSERT_EQ(Run({"--yes", "undo"}).exitCode, 0);
  ASSERT_EQ(Run({"--yes", "undo"}).exitCode, 0);
  EXPECT_EQ(device_.ReadFile(L"\\Windows\\hh_bg.png"), "original background");
}

// Killed at every rename, an apply and an undo each list their step (or its
// undoing) exactly when their change landed, and what is listed undoes.
TEST_F(History, AKillAtAnyRenameListsTheStepExactlyWhenItLanded) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  ASSERT_EQ(Run({"themes", "apply", "Blue"}).exitCode, 0);
  const fs::path start = device_.Folder().string() + "-start";
  fs::remove_all(start);
  fs::copy(device_.Folder(), start, fs::copy_options::recursive);
  const struct {
    std::vector<std::string> command;
    const char* landedTop;  // the newest step once it landed
    const char* oldTop;
    const char* background;  // hh_bg.png once it landed
  } cases[] = {
      {{"themes", "apply", "Red"},
       "2\tin effect\tapply of Red",
       "1\tin effect\tapply of Blue",
       "Red background"},
      {{"--yes", "undo"}, "1\tundone\tapply of Blue", "1\tin effect\tapply of Blue", "original background"},
  };
  for (const auto& c : cases) {
    for (const std::string call : {"rename", "renameat"}) {
      const std::size_t renames = Renames(c.command, call).size();
      ASSERT_GT(renames, 0u);
      for (std::size_t when = 1; when <= renames; ++when) {
        SCOPED_TRACE(c.command.back() + " killed at " + call + " " + std::to_string(when));
        Run(c.command, kNoLeakCheck + "strace -f -qq -o /dev/null -e trace=" + call + " -e inject=" + call +
                           ":signal=KILL:when=" + std::to_string(when) + " ");
        const std::vector<std::string> steps = Steps();  // start-up finishes or rolls back
        ASSERT_FALSE(steps.empty());
        const bool landed = device_.ReadFile(L"\\Windows\\hh_bg.png") == c.background;
        EXPECT_EQ(steps.front(), landed ? c.landedTop : c.oldTop);
        // What the history lists undoes and redoes.
        const bool inEffect = !Has(steps.front(), "\tundone\t");
        if (!inEffect) {
          ASSERT_EQ(Run({"--yes", "redo"}).exitCode, 0);
        }
        EXPECT_EQ(device_.ReadFile(L"\\Windows\\hh_bg.png"),
                  inEffect && landed ? c.background : "Blue background");
        ASSERT_EQ(Run({"--yes", "undo", "--to", "1"}).exitCode, 0);
        EXPECT_EQ(device_.ReadFile(L"\\Windows\\hh_bg.png"), "original background");
        fs::remove_all(device_.Folder());
        fs::copy(start, device_.Folder(), fs::copy_options::recursive);
      }
    }
  }
  fs::remove_all(start);
}

// A file changed outside the history since its step is named before an undo
// drops it; --yes answers.
TEST_F(History, ChangesMadeOutsideTheHistoryAreNamedBeforeAnUndoDropsThem) {
  ASSERT_EQ(Run({"themes", "apply", "Red"}).exitCode, 0);
  device_.WriteFile(L"\\Windows\\hh_bg.png", "painted on the phone");
  const CliRun asked = Run({"undo"});
  EXPECT_EQ(asked.exitCode, 1);
  EXPECT_TRUE(Has(asked.out + asked.err, "\\Windows\\hh_bg.png was changed after step 1"))
      << asked.out << asked.err;
  EXPECT_EQ(device_.ReadFile(L"\\Windows\\hh_bg.png"), "painted on the phone");
  ASSERT_EQ(Run({"--yes", "undo"}).exitCode, 0);
  EXPECT_EQ(device_.ReadFile(L"\\Windows\\hh_bg.png"), "original background");
}

TEST_F(History, ShowSaysWhatAStepChangedBeforeAndAfter) {
  ASSERT_EQ(Run({"operator", "set", "--name", "Shown Mobile"}).exitCode, 0);
  ASSERT_EQ(Run({"themes", "apply", "Red"}).exitCode, 0);
  const CliRun text = Run({"history", "show", "1"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_TRUE(Has(text.out, "step 1: operator set --name \"Shown Mobile\"\n")) << text.out;
  EXPECT_TRUE(Has(text.out, "\" -> \"Shown Mobile\"\n")) << text.out;
  const CliRun json = Run({"history", "show", "2", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_TRUE(Has(json.out, "{\"path\":\"\\\\Windows\\\\hh_bg.png\",\"before\":\"")) << json.out;
  EXPECT_TRUE(Has(json.out, "\"values\":[]")) << json.out;
  const CliRun list = Run({"history", "--json"});
  EXPECT_EQ(list.out.rfind("{\"steps\":[{\"number\":2,\"parent\":1,", 0), 0u) << list.out;
  EXPECT_EQ(Run({"history", "show", "7"}).exitCode, 1);
}

// Snapshots of the old layout become steps at the first start, so an update
// loses no undo.
TEST_F(History, SnapshotsOfTheOldLayoutAreTakenIn) {
  const std::wstring snapshot = kProgram + L"\\Snapshots\\000001";
  device_.WriteFile(snapshot + L"\\f0", "kept background");
  device_.WriteFile(snapshot + L"\\index.txt",
                    "tilewright snapshot 1\nmade\tapply\tOld Theme\nfile\tf0\t128\tWindows/hh_bg.png\n"
                    "absent\tWindows/hh_new.png\n");
  device_.WriteFile(L"\\Windows\\hh_new.png", "from the old theme");
  EXPECT_EQ(Steps(), (std::vector<std::string>{"1\tin effect\tapply of Old Theme"}));
  EXPECT_FALSE(device_.Exists(snapshot + L"\\index.txt"));
  ASSERT_EQ(Run({"--yes", "undo"}).exitCode, 0);
  EXPECT_EQ(device_.ReadFile(L"\\Windows\\hh_bg.png"), "kept background");
  EXPECT_FALSE(device_.Exists(L"\\Windows\\hh_new.png"));
  ASSERT_EQ(Run({"--yes", "redo"}).exitCode, 0);
  EXPECT_EQ(device_.ReadFile(L"\\Windows\\hh_bg.png"), "original background");
}

// SIGTERM while a batch's settings file is being put in place: the batch
// lands whole (settings and registry) or not at all, and the history says
// which.
TEST_F(History, ASigtermWhileABatchLandsLeavesItWholeOrNotAtAll) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  WriteBatch("launcher set 5 6\noperator set --name \"Term Mobile\"\n");
  const std::vector<std::string> renames = Renames({"batch", BatchFile().string()}, "renameat");
  std::size_t settings = 0;
  for (std::size_t i = 0; i < renames.size() && settings == 0; ++i)
    if (Has(renames[i], "CorvaneHomeSettings.xml")) settings = i + 1;
  ASSERT_NE(settings, 0u);
  const std::string liveBefore = device_.ReadFile(kLive);
  const std::string cli = ShellQuote(CliPath()) + " --device " + ShellQuote(device_.Folder().string()) +
                          " --settle-ms 0 batch " + ShellQuote(BatchFile().string());
  const fs::path scratch = device_.Folder().string() + "-shell";
  fs::create_directories(scratch);
  const CliRun run = RunShell("{ " + kNoLeakCheck +
                                  "strace -qq -o /dev/null -e trace=renameat -e inject=renameat:delay_exit=" +
                                  "1500000:when=" + std::to_string(settings) + " " + cli +
                                  " & sleep 0.7; kill -TERM $(ps -o pid= --ppid $!); wait; }",
                              scratch);
  const bool settingsNew = device_.ReadFile(kLive) != liveBefore;
  const bool registryNew = Has(device_.RegistryText(), "Term Mobile");
  EXPECT_EQ(settingsNew, registryNew) << "the batch landed in part";
  fs::remove_all(scratch);
  const std::vector<std::string> steps = Steps();
  if (registryNew) {
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().substr(0, 13), "1\tin effect\tb") << run.err;
  } else {
    EXPECT_TRUE(steps.empty()) << run.err;
  }
  EXPECT_TRUE(Has(device_.RegistryText(), "\"Enabled\"=dword:00000001")) << "the home screen stayed off";
}

}  // namespace
