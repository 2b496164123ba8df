// The undo history: the kept snapshots listed with what made them, and going
// back several steps at once, all the way or stopped by a real failure.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "platform/atomic_files.h"
#include "platform/host_files.h"
#include "test_device.h"

namespace fs = std::filesystem;

namespace {

const std::wstring kLive = L"\\Windows\\CorvaneHomeSettings.xml";
const std::wstring kProgram = L"\\Program Files\\Tilewright";
const std::wstring kThemes = kProgram + L"\\Themes";
const std::wstring kSnapshots = kProgram + L"\\Snapshots";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A settings file naming a background and two item pictures, all in \Windows.
std::string SettingsWith(const std::string& tag) {
  return "<CorvaneHome>\n    <WidgetProperty>\n        <HomeWidget>\n"
         "            <Property name=\"IDHOMEWG_BG\" value=\"\\Windows\\hh_bg.png\"/>\n"
         "            <Property name=\"IDHOMEWG_CLOCKBTN_POS\" value=\"30,40\"/>\n"
         "        </HomeWidget>\n    </WidgetProperty>\n"
         "    <ImageList path=\"\\Windows\">\n        <Image name=\"hh_" +
         tag + "_a.png\"/>\n        <Image name=\"hh_shared.png\"/>\n    </ImageList>\n</CorvaneHome>\n";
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
    // device's own encoding: what the history starts from.
    EXPECT_EQ(Run({"themes", "apply", "Blue"}).exitCode, 0);
    EXPECT_EQ(Run({"--yes", "undo"}).exitCode, 0);
  }

  CliRun Run(const std::vector<std::string>& args, const std::string& prefix = "") {
    return RunCliOn(device_.Folder(), args, prefix);
  }
  // The device without its snapshots, which the history itself changes.
  std::map<std::string, std::string> Files() const {
    auto tree = DeviceTree(device_.Folder());
    const std::string snapshots = device_.Host(kSnapshots).lexically_relative(device_.Folder()).string();
    std::erase_if(tree, [&](const auto& item) { return item.first.rfind(snapshots, 0) == 0; });
    return tree;
  }
  void ApplyAll() {
    for (const char* theme : {"Blue", "Red", "Green"}) ASSERT_EQ(Run({"themes", "apply", theme}).exitCode, 0);
  }

  TestDevice device_;
};

TEST_F(History, ListsTheKeptSnapshotsNewestFirstWithWhatMadeThem) {
  ApplyAll();
  ASSERT_EQ(Run({"--yes", "restore", "settings"}).exitCode, 0);

  const CliRun text = Run({"undo", "--list"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  std::vector<std::string> lines;
  std::istringstream in(text.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << text.out;
  const struct {
    const char* number;
    const char* what;
    const char* files;
  } expected[] = {{"4\t", "\trestore settings\t", "\t1 file"},
                  {"3\t", "\tapply of Green\t", "\t"},
                  {"2\t", "\tapply of Red\t", "\t"},
                  {"1\t", "\tapply of Blue\t", "\t"}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(lines[i].rfind(expected[i].number, 0), 0u);
    EXPECT_TRUE(Has(lines[i], expected[i].what));
    EXPECT_TRUE(Has(lines[i], expected[i].files));
    EXPECT_TRUE(Has(lines[i], "Z\t")) << "a time in UTC";
  }

  const CliRun json = Run({"undo", "--list", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.out.rfind("{\"snapshots\":[{\"number\":4,", 0), 0u) << json.out;
  EXPECT_TRUE(Has(json.out,
                  "\"made\":\"restore-settings\",\"theme\":null,\"what\":\"restore settings\",\"files\":1,"
                  "\"picture\":null}"))
      << json.out;
  EXPECT_TRUE(Has(json.out, "\"made\":\"apply\",\"theme\":\"Green\",\"what\":\"apply of Green\""))
      << json.out;
  EXPECT_TRUE(Has(json.out, "{\"number\":1,")) << json.out;

  // A snapshot kept before the cause was recorded still lists.
  const fs::path index = device_.Host(kSnapshots + L"\\000001\\index.txt");
  std::string old = ReadHostFile(index).value_or("");
  std::string kept;
  std::istringstream lines1(old);
  for (std::string line; std::getline(lines1, line);)
    if (line.rfind("made\t", 0) != 0) kept += line + "\n";
  ASSERT_TRUE(WriteFileAtomically(index, kept));
  const CliRun older = Run({"undo", "--list"});
  EXPECT_TRUE(Has(older.out, "\n1\t")) << older.out;
  EXPECT_TRUE(Has(older.out.substr(older.out.find("\n1\t")), "\tunknown\t")) << older.out;
}

TEST_F(History, UndoToTheOldestGivesBackTheDeviceByteForByte) {
  const auto before = Files();
  ApplyAll();
  ASSERT_FALSE(Files() == before);

  const CliRun asked = Run({"undo", "--to", "1"});
  EXPECT_EQ(asked.exitCode, 1) << "without --yes the question is only printed";
  EXPECT_TRUE(Has(asked.out + asked.err, "undoing it and the 2 later ones")) << asked.out << asked.err;

  const CliRun run = Run({"--yes", "undo", "--to", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "undid 3 snapshots")) << run.out;
  EXPECT_TRUE(Files() == before) << "the device differs from before the applies";
  EXPECT_EQ(Run({"undo", "--list"}).out, "");

  // Numbers that name no kept snapshot are refused before anything changes.
  ApplyAll();
  const auto applied = Files();
  for (const char* to : {"0", "9", "x"}) {
    SCOPED_TRACE(to);
    const CliRun refused = Run({"--yes", "undo", "--to", to});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(Files() == applied);
  }
}

// The second of three steps fails where its files would be put in place (the
// set's manifest cannot be written): the first step stays done, the device is
// as it was before the newest snapshot, and the message says so.
TEST_F(History, AFailureInTheMiddleStopsWithTheCompletedStepsAndSaysSo) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  ASSERT_EQ(Run({"themes", "apply", "Blue"}).exitCode, 0);
  ASSERT_EQ(Run({"themes", "apply", "Red"}).exitCode, 0);
  const auto beforeGreen = Files();
  ASSERT_EQ(Run({"themes", "apply", "Green"}).exitCode, 0);

  const fs::path twin = device_.Folder().string() + "-twin";
  fs::remove_all(twin);
  fs::copy(device_.Folder(), twin, fs::copy_options::recursive);
  const std::vector<std::string> renames = RenameTargets(twin, {"--yes", "undo", "--to", "1"});
  fs::remove_all(twin);
  // Each step ends by renaming its snapshot away; the second step's first
  // manifest comes after the first of those.
  std::size_t call = 0;
  bool firstDone = false;
  for (std::size_t i = 0; i < renames.size() && call == 0; ++i) {
    if (Has(renames[i], ".dropped-000003")) firstDone = true;
    if (firstDone && Has(renames[i], "Replacement.manifest")) call = i + 1;
  }
  ASSERT_NE(call, 0u) << "no manifest written by the second step";

  const CliRun run = Run({"--yes", "undo", "--to", "1"}, FailingRename(call));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "stopped at step 2 of 3, snapshot 2 (apply of Red)")) << run.err;
  EXPECT_TRUE(Has(run.err, "The device is as it was before snapshot 3")) << run.err;
  EXPECT_TRUE(Has(run.err, "snapshots 1 to 2 are still kept")) << run.err;
  EXPECT_TRUE(Files() == beforeGreen) << "the device is not as the first step left it";

  const CliRun list = Run({"undo", "--list"});
  EXPECT_EQ(list.out.rfind("2\t", 0), 0u) << list.out;
  EXPECT_TRUE(Has(list.out, "\n1\t")) << list.out;
}

}  // namespace
