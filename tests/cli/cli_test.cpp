// Runs the built tilewright-cli on temporary device images and checks the
// files and the registry afterwards.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "cli_runner.h"
#include "editors/launcher_grid.h"
#include "editors/tab_list.h"
#include "platform/file_services.h"
#include "platform/host_files.h"
#include "platform/text.h"
#include "settings/registry_key.h"
#include "support/device_paths.h"
#include "test_device.h"
#include "themes/zip_archive.h"

namespace {

// withDevice comes before prefix here, the reverse of RunCliOn, so a caller that passes a prefix
// must also pass withDevice.
CliRun RunCli(const TestDevice& device, const std::vector<std::string>& args, bool withDevice = true,
              const std::string& prefix = "") {
  return RunCliOn(device.Folder(), args, prefix, withDevice);
}

const char* const kRegistry = kCliTestRegistry;

// Every test gets a fresh device holding the sample settings file, the operator picture and a mail
// program under \Windows (which the operator and softkey commands refer to), and the test
// registry. Unlike the batch fixture, nothing runs in SetUp, so a test's first CLI run is also the
// device's first.
class Cli : public testing::Test {
 protected:
  void SetUp() override {
    device_.WriteFile(kLive, kSampleSettingsXml);
    device_.WriteFile(L"\\Windows\\op.png", "png");
    device_.WriteFile(L"\\Windows\\tmail.exe", "exe");
    device_.WriteRegistry(kRegistry);
  }

  std::uint32_t Dword(const std::wstring& key, const wchar_t* name) {
    RegistryKey k;
    // The value stays 0xDEAD when the key cannot be opened, so a missing key cannot pass for the 0
    // or 1 that the tests expect.
    std::uint32_t value = 0xDEAD;
    if (k.OpenKey(kLocalMachine, key) == kRegSuccess) k.ReadDword(name, value);
    return value;
  }
  std::wstring String(const std::wstring& key, const wchar_t* name) { return RegistryString(key, name); }
  // The home screen is on again after every run.
  void ExpectHomeScreenOn() {
    // Both values start at 1 in the test registry, so a run that switched the home screen off and
    // did not switch it back reads 0 here.
    EXPECT_EQ(Dword(L"Software\\Microsoft\\Today", L"Date"), 1u);
    EXPECT_EQ(Dword(L"Software\\Microsoft\\Today\\Items\\HomeScreen", L"Enabled"), 1u);
  }

  TestDevice device_;
};

TEST_F(Cli, OneChangePerPage) {
  EXPECT_EQ(RunCli(device_, {"launcher", "set", "5", "6"}).exitCode, 0);
  int columns = 0, rows = 0;
  // The grid is read back through the editor's own reader, not from the file text, so the check
  // goes through the same parsing the application uses.
  ReadLauncherGrid(columns, rows);
  EXPECT_EQ(columns, 5);
  EXPECT_EQ(rows, 6);
  EXPECT_NE(device_.ReadFile(kLive).find("name=\"IDLAUNCHERWG_START_POINT\" value=\"0, 0\""),
            std::string::npos);

  // The order names all five tabs; after People is hidden, Music keeps the disabled state it has
  // in the sample settings.
  EXPECT_EQ(RunCli(device_, {"tabs", "order", "Settings", "Home", "People", "Messaging", "Music"}).exitCode,
            0);
  EXPECT_EQ(RunCli(device_, {"tabs", "hide", "People"}).exitCode, 0);
  std::vector<TabRecord> tabs;
  ReadTabList(tabs);
  const std::vector<TabRecord> expected = {
      {L"Settings", 1}, {L"Home", 1}, {L"People", 0}, {L"Messaging", 1}, {L"Music", 0}};
  EXPECT_EQ(tabs, expected);

  EXPECT_EQ(RunCli(device_, {"items", "hide", "LINE2"}).exitCode, 0);
  const std::string live = device_.ReadFile(kLive);
  // Hiding an item sets both its rectangle and its position to -1.
  EXPECT_NE(live.find("name=\"IDHOMEWG_LINE2_RECT\" value=\"-1,-1,-1,-1\""), std::string::npos);
  EXPECT_NE(live.find("name=\"IDHOMEWG_LINE2_POS\" value=\"-1,-1\""), std::string::npos);

  const std::wstring home = L"Software\\Corvane\\Velmora2D\\Home";
  EXPECT_EQ(RunCli(device_, {"operator", "set", "--name", "Tilewright"}).exitCode, 0);
  // Setting only the name leaves the icon and HideNetworkName as kCliTestRegistry wrote them.
  EXPECT_EQ(String(home, L"CustomerName"), L"Tilewright");
  EXPECT_EQ(String(home, L"CustomerIcon"), L"\\Windows\\op.png");
  EXPECT_EQ(Dword(home, L"HideNetworkName"), 0u);

  EXPECT_EQ(
      RunCli(device_, {"softkey", "set", "1", "--label", "Mail", "--command", "/windows/tmail.exe"}).exitCode,
      0);
  EXPECT_EQ(String(home, L"SK1"), L"Mail");
  // The command was given with forward slashes and is stored with backslashes, with its case kept
  // as typed. SK2 reads as "" and not "<missing>", so that value exists and is empty.
  EXPECT_EQ(String(home, L"SK1Cmd"), L"\\windows\\tmail.exe");
  EXPECT_EQ(String(home, L"SK2"), L"");

  const std::wstring font = L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\0";
  EXPECT_EQ(
      RunCli(device_, {"font", "set", "1", "--size", "12", "--color", "255,0,7", "--bold", "yes"}).exitCode,
      0);
  // The command's font 1 is written under the key ending in \0. Rc is expected as 0,0,0,0 although
  // the command does not set it.
  EXPECT_EQ(Dword(font, L"Size"), 12u);
  EXPECT_EQ(Dword(font, L"Bold"), 1u);
  EXPECT_EQ(String(font, L"Clr"), L"255,0,7");
  EXPECT_EQ(String(font, L"Rc"), L"0,0,0,0");
  EXPECT_EQ(RunCli(device_, {"font", "default", "all"}).exitCode, 0);
  RegistryKey gone;
  // After font default all, the whole key is gone, not just its values.
  EXPECT_NE(gone.OpenKey(kLocalMachine, font), kRegSuccess);

  ExpectHomeScreenOn();
  // The working copy that edits pass through does not remain after the run.
  EXPECT_FALSE(device_.Exists(L"\\Program Files\\Tilewright\\CorvaneHomeSettings-WorkingCopy.xml"));
}

TEST_F(Cli, ShowJsonDescribesThePages) {
  const std::string registry = ReadHostFile(device_.Folder() / "registry.reg").value_or("");
  const CliRun run = RunCli(device_, {"show", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string jsonFile = (device_.Folder() / "show.json").string();
  std::ofstream(jsonFile) << run.out;
  // The escapes pass through three layers: the C++ literal gives four backslashes, the shell's
  // double quotes turn them into two, and Python's string literal turns those into the single
  // backslash of \Windows\op.png.
  const std::string check =
      "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
      "assert d['launcher']=={'columns':4,'rows':3}; "
      "assert d['tabs'][3]=={'name':'Music','enabled':False}; "
      "assert d['items']['LINE1'] is True and len(d['items'])==8; "
      "assert "
      "d['operator']=={'name':'Operator','image':'\\\\\\\\Windows\\\\\\\\op.png','hideNetworkName':False}; "
      "assert [k['key'] for k in d['softkeys']]==[1,2]; "
      "assert len(d['fonts'])==17 and d['fonts'][0]['useDefault'] is True; "
      "assert d['themes']==[]\" " +
      ShellQuote(jsonFile);
  // std::system gives 0 only when python3 ran and every assert held.
  EXPECT_EQ(std::system(check.c_str()), 0) << run.out;
  // Nothing was changed, so the home screen was never switched off.
  EXPECT_EQ(ReadHostFile(device_.Folder() / "registry.reg").value_or(""), registry);
}

TEST_F(Cli, ThemeImportApplyAndBackupRoundTrip) {
  {
    ZipWriter writer;
    device_.MakeFolder(L"\\Storage Card");
    ASSERT_TRUE(writer.Create(L"\\Storage Card\\Blue.zip"));
    std::string settings = kSampleSettingsXml;
    // Inserts (replaces zero characters) an extra tab just before Music, so the theme's settings
    // can be told apart from the live file.
    settings.replace(settings.find("<Music enable=\"0\"/>"), 0, "<Extra enable=\"1\"/>");
    ASSERT_TRUE(writer.AddBytes(L"CorvaneHomeSettings.xml", settings));
    ASSERT_TRUE(writer.AddBytes(L"pics/hh_tab_bg.png", "blue tab"));
    ASSERT_TRUE(writer.Close());
  }
  device_.WriteFile(L"\\Windows\\hh_tab_bg.png", "old tab");

  // The archive is named with a forward slash and no leading backslash.
  CliRun run = RunCli(device_, {"themes", "import", "Storage Card/Blue.zip"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  run = RunCli(device_, {"themes", "list"});
  EXPECT_NE(run.out.find("Blue\t\\Storage Card\\Blue.zip"), std::string::npos) << run.out;

  // A backup first, so the restore can bring the old theme back.
  run = RunCli(device_, {"backup", "theme"});
  // Without --yes the question is printed, the run exits with 1 and no backup file is made.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Backup Settings?"), std::string::npos);
  EXPECT_FALSE(device_.Exists(L"\\Program Files\\Tilewright\\Themes\\DefaultThemeBACKUP.vlrct"));
  ASSERT_EQ(RunCli(device_, {"--yes", "backup", "theme"}).exitCode, 0);
  EXPECT_TRUE(device_.Exists(L"\\Program Files\\Tilewright\\Themes\\DefaultThemeBACKUP.vlrct"));

  run = RunCli(device_, {"themes", "apply", "Blue"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(device_.ReadFile(L"\\Windows\\hh_tab_bg.png"), "blue tab");
  EXPECT_NE(device_.ReadFile(kLive).find("<Extra"), std::string::npos);

  // The restore must bring back both the picture the theme replaced and the live settings file.
  ASSERT_EQ(RunCli(device_, {"--yes", "restore", "theme"}).exitCode, 0);
  EXPECT_EQ(device_.ReadFile(L"\\Windows\\hh_tab_bg.png"), "old tab");
  EXPECT_EQ(device_.ReadFile(kLive).find("<Extra"), std::string::npos);
  ExpectHomeScreenOn();
}

TEST_F(Cli, RefusalsExitWithOneAndLeaveTheFilesUntouched) {
  // The show run comes before the snapshots, so they are taken after the automatic backup and any
  // change that run makes.
  ASSERT_EQ(RunCli(device_, {"show"}).exitCode, 0);  // makes the automatic backup
  const std::string live = device_.ReadFile(kLive);
  const std::string registry = device_.RegistryText();
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"launcher", "set", "6", "3"}, "ERROR numcol != 3, 4, or 5"},
      {{"launcher", "set", "4", "4"}, "ERROR numrow != 3, 6, or 9"},
      {{"tabs", "order", "Home", "People"}, "Messaging"},
      {{"tabs", "hide", "Nope"}, "Nope"},
      {{"operator", "set", "--image", "\\missing.png"}, "missing.png"},
      {{"softkey", "set", "2", "--command", "\\Windows\\op.png"}, ".exe or .lnk"},
      {{"themes", "apply", "Nothing"}, "Nothing"},
      {{"restore", "settings"}, "Restore Settings?"},
  };
  // Every case must exit with 1 and name its problem on stderr; the files are compared once, after
  // all of them.
  for (const auto& c : cases) {
    const CliRun run = RunCli(device_, c.args);
    EXPECT_EQ(run.exitCode, 1) << c.args[0] << " " << c.args[1];
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_EQ(device_.ReadFile(kLive), live);
  EXPECT_EQ(device_.RegistryText(), registry);
}

// A settings file that does not load is a failure to show, not the defaults.
TEST_F(Cli, ShowReportsASettingsFileThatDoesNotLoad) {
  // Malformed XML: the element is never closed.
  device_.WriteFile(kLive, "<Settings><unclosed");
  for (const bool json : {false, true}) {
    const CliRun run =
        RunCli(device_, json ? std::vector<std::string>{"show", "--json"} : std::vector<std::string>{"show"});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    // Nothing reaches stdout in either mode; with --json the error on stderr starts as a JSON
    // object.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("CorvaneHomeSettings.xml"), std::string::npos) << run.err;
    if (json) {
      EXPECT_EQ(run.err.rfind("{\"error\":\"", 0), 0u) << run.err;
    }
  }
}

// A text longer than a read returns is refused; one stored by another tool
// stays when a command changes something else.
TEST_F(Cli, TextsBeyondWhatAReadReturnsAreRefusedAndKept) {
  const std::wstring home = L"Software\\Corvane\\Velmora2D\\Home";
  const std::string longest(259, 'n');
  const std::string tooLong(260, 'x');
  // 259 characters is the longest text accepted; the next three commands give 260 and are refused.
  EXPECT_EQ(RunCli(device_, {"softkey", "set", "1", "--label", longest}).exitCode, 0);
  EXPECT_EQ(String(home, L"SK1"), std::wstring(259, L'n'));
  for (const auto& args : std::vector<std::vector<std::string>>{{"operator", "set", "--name", tooLong},
                                                                {"softkey", "set", "1", "--label", tooLong},
                                                                {"font", "set", "1", "--face", tooLong}}) {
    const CliRun run = RunCli(device_, args);
    EXPECT_NE(run.exitCode, 0) << args[0];
    EXPECT_NE(run.err.find("at most 259"), std::string::npos) << run.err;
  }
  // The refused label did not replace the 259-character one.
  EXPECT_EQ(String(home, L"SK1"), std::wstring(259, L'n'));

  {
    RegistryKey key;
    ASSERT_EQ(key.OpenKey(kLocalMachine, home), kRegSuccess);
    // 300-character values are written straight into the registry, past what the CLI accepts, to
    // check that unrelated edits leave them as they are.
    ASSERT_EQ(key.WriteString(L"SK1", std::wstring(300, L'x').c_str()), kRegSuccess);
    ASSERT_EQ(key.WriteString(L"CustomerName", std::wstring(300, L'o').c_str()), kRegSuccess);
  }
  EXPECT_EQ(RunCli(device_, {"softkey", "set", "2", "--label", "Right"}).exitCode, 0);
  EXPECT_EQ(RunCli(device_, {"operator", "set", "--hide-network-name", "yes"}).exitCode, 0);
  RegistryKey key;
  ASSERT_EQ(key.OpenKey(kLocalMachine, home), kRegSuccess);
  std::wstring text;
  std::uint32_t capacity = 1000;
  // Capacity 1000 is needed here because RegistryString's 260 would not hold a 300-character
  // value.
  EXPECT_EQ(key.ReadString(L"SK1", text, capacity), kRegSuccess);
  EXPECT_EQ(text, std::wstring(300, L'x'));
  // Reset before the second read, as the first read may have changed it.
  capacity = 1000;
  EXPECT_EQ(key.ReadString(L"CustomerName", text, capacity), kRegSuccess);
  EXPECT_EQ(text, std::wstring(300, L'o'));
  EXPECT_EQ(String(home, L"SK2"), L"Right");
}

// Names match ignoring case in every script, not only ASCII and Latin-1.
TEST_F(Cli, ThemeImportFindsTheArchiveIgnoringCaseInAnyScript) {
  {
    ZipWriter writer;
    // The archive's name begins with a capital Cyrillic letter, and the import below asks for it
    // in lower case.
    ASSERT_TRUE(writer.Create(L"\\Тема.zip"));
    ASSERT_TRUE(writer.AddBytes(L"CorvaneHomeSettings.xml", kSampleSettingsXml));
    ASSERT_TRUE(writer.Close());
  }
  const CliRun run = RunCli(device_, {"themes", "import", "тема.zip"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string list = RunCli(device_, {"themes", "list"}).out;
  EXPECT_NE(list.find("тема.zip"), std::string::npos) << list;
}

TEST_F(Cli, UsageHelpAndStartup) {
  // The pointer names the help of the command the mistake is in.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "tilewright-cli --help"},
      {{"frobnicate"}, "tilewright-cli --help"},
      {{"launcher", "set", "x", "3"}, "tilewright-cli launcher set --help"},
      {{"show", "--bogus"}, "tilewright-cli show --help"},
      {{"--settle-ms", "soon", "show"}, "tilewright-cli show --help"},
      {{"themes"}, "tilewright-cli themes --help"}};
  for (const auto& [args, help] : cases) {
    const CliRun run = RunCli(device_, args);
    // Every usage mistake exits with 2, and stderr holds exactly two lines.
    EXPECT_EQ(run.exitCode, 2);
    // One line of what is wrong and where the help is, not the whole help.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    EXPECT_NE(run.err.find("Try '" + help + "'"), std::string::npos) << run.err;
  }
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"font", "--help"}, {"themes", "remove", "--help"}, {"launcher", "set", "--help"}}) {
    // withDevice false: help runs without --device, so it needs no device.
    const CliRun run = RunCli(device_, args, false);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("Usage"), std::string::npos);
  }
  EXPECT_NE(RunCli(device_, {"font", "--help"}, false).out.find("font default"), std::string::npos);

  device_.WriteFile(kLive, "");
  // With the settings file gone, show must stop with exit code 1 and the three-line message
  // checked below.
  ASSERT_TRUE(DeleteDeviceFile(kLive));
  const CliRun run = RunCli(device_, {"show"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Unable to find Velmora 2D settings file.\nIs Velmora 2D installed?\nExiting..."),
            std::string::npos);
}

// With --json a script reads answers and failures alike: JSON booleans, the
// theme list as an object, and each failure as one JSON object on stderr.
TEST_F(Cli, JsonForScripts) {
  device_.WriteArchive(L"\\Program Files\\Tilewright\\Themes\\Blue.zip",
                       {{L"CorvaneHomeSettings.xml", kSampleSettingsXml}});
  CliRun run = RunCli(device_, {"themes", "list", "--json"});
  EXPECT_EQ(run.exitCode, 0);
  // rfind(..., 0) == 0 checks that the output starts with the text.
  EXPECT_EQ(run.out.rfind("{\"themes\":[{\"name\":\"Blue\",\"path\":", 0), 0u) << run.out;

  run = RunCli(device_, {"show", "--json"});
  EXPECT_NE(run.out.find("\"bold\":false"), std::string::npos);
  EXPECT_EQ(run.out.find("\"bold\":0"), std::string::npos);

  for (const auto& args : std::vector<std::vector<std::string>>{{"themes", "list", "--json", "extra"},
                                                                {"themes", "check", "\\No.zip", "--json"}}) {
    run = RunCli(device_, args);
    EXPECT_NE(run.exitCode, 0);
    ASSERT_FALSE(run.err.empty());
    std::istringstream lines(run.err);
    // Every line on stderr, not only the first, must be a JSON error object.
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("{\"error\":\"", 0), 0u) << line;
  }
}

// A run killed at any rename of an apply leaves the old theme or, once the next
// start-up has finished the set, the new one: never a mix. Undo then gives the
// old one back whole.
TEST(CliCrash, AnApplyKilledAtAnyRenameLandsWholeOrNotAtAll) {
  // HaveStrace is not used here; the same check is inlined.
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  const std::vector<std::wstring> pictures = {L"\\Windows\\hh_a.png", L"\\Windows\\hh_b.png",
                                              L"\\Storage Card\\T\\hh_c.png"};
  const std::string live =
      "<CorvaneHome>\n    <ImageList path=\"\\Windows\">\n        <Image name=\"hh_a.png\"/>\n"
      "        <Image name=\"hh_b.png\"/>\n    </ImageList>\n    <ImageList path=\"\\Storage "
      "Card\\T\">\n        <Image name=\"hh_c.png\"/>\n    </ImageList>\n</CorvaneHome>\n";
  // The theme drops hh_b.png and the Storage Card list, so hh_b.png missing from the live file
  // marks the new settings.
  const std::string theme =
      "<CorvaneHome>\n    <ImageList path=\"\\Windows\">\n        <Image name=\"hh_a.png\"/>\n"
      "        <Image name=\"hh_c.png\"/>\n    </ImageList>\n</CorvaneHome>\n";
  const std::wstring active = L"\\Program Files\\Tilewright\\CorvaneHomeSettings-ActiveTheme.xml";
  int sawNew = 0, sawOld = 0;
  // Each round kills the apply with SIGKILL at one rename, the first through the twenty-fourth; -f
  // also counts renames in child processes. A round whose number passes the apply's renames kills
  // nothing, and the apply finishes.
  for (int when = 1; when <= 24; ++when) {
    SCOPED_TRACE(when);
    TestDevice device;
    device.WriteRegistry(kRegistry);
    device.WriteFile(kLive, live);
    device.WriteFile(active, "previous theme");
    for (const auto& picture : pictures) device.WriteFile(picture, "old");
    device.WriteArchive(L"\\Program Files\\Tilewright\\Themes\\Blue.zip",
                        {{L"CorvaneHomeSettings.xml", theme},
                         {L"hh_a.png", "new"},
                         {L"hh_b.png", "new"},
                         {L"hh_c.png", "new"}});
    ASSERT_EQ(RunCli(device, {"themes", "list"}).exitCode, 0);
    RunCli(device, {"themes", "apply", "Blue"}, true,
           "strace -f -o /dev/null -e inject=rename:signal=KILL:when=" + std::to_string(when) + " ");
    ASSERT_EQ(RunCli(device, {"show"}).exitCode, 0);  // start-up finishes or clears the set

    // The first picture decides which outcome happened; every other file must then agree with it.
    const bool applied = device.ReadFile(pictures[0]) == "new";
    for (const auto& picture : pictures) EXPECT_EQ(device.ReadFile(picture), applied ? "new" : "old");
    EXPECT_EQ(device.ReadFile(active), applied ? theme : "previous theme");
    EXPECT_EQ(device.ReadFile(kLive).find("hh_b.png") == std::string::npos, applied);
    (applied ? sawNew : sawOld)++;

    // The exit code is not checked; what matters is the files that undo leaves.
    RunCli(device, {"--yes", "undo"}, true);
    for (const auto& picture : pictures) EXPECT_EQ(device.ReadFile(picture), "old");
    EXPECT_EQ(device.ReadFile(kLive), live);
    EXPECT_EQ(device.ReadFile(active), "previous theme");
  }
  // Both outcomes must occur across the rounds, or the kills never fell on both sides of the point
  // where the set is committed.
  EXPECT_GT(sawNew, 0);
  EXPECT_GT(sawOld, 0);
}

}  // namespace

namespace {

// Width and height from a PNG file's header; 0 x 0 when it is not one.
std::pair<unsigned, unsigned> PngSize(const std::string& bytes) {
  // Requires 24 bytes and "PNG" at offsets 1 to 3 of the signature. Width and height are the
  // big-endian words at 16 and 20 in the IHDR chunk: bytes 00 00 00 F0 at 16 give 240.
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  const auto word = [&bytes](std::size_t at) {
    unsigned value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  return {word(16), word(20)};
}

std::map<std::string, std::string> TreeOf(const std::filesystem::path& folder) { return DeviceTree(folder); }

TEST_F(Cli, PreviewWritesThePictureAndListsWhatItCouldNotResolve) {
  // The picture is written beside the device folder and not in it, so it never shows up in the
  // device's file tree.
  const std::string png =
      (device_.Folder().parent_path() / (device_.Folder().filename().string() + ".png")).string();
  const CliRun run = RunCli(device_, {"preview", "--scale", "2", "--png", png, "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // --scale 2 doubles the 240 x 320 size that the plain run below gets.
  EXPECT_EQ(PngSize(ReadHostFile(png).value_or("")), (std::pair<unsigned, unsigned>(480, 640)));
  // The sample settings name pictures the device does not hold, and the
  // registry an operator image that is no picture.
  EXPECT_NE(run.out.find("\"unresolved\":[\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("op.png (operator image)"), std::string::npos) << run.out;
  std::filesystem::remove(png);

  const CliRun plain = RunCli(device_, {"preview", "--png", png});
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(PngSize(ReadHostFile(png).value_or("")), (std::pair<unsigned, unsigned>(240, 320)));
  // Without --json, the unresolved list is reported on stderr.
  EXPECT_NE(plain.err.find("preview: picture"), std::string::npos);
  std::filesystem::remove(png);

  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* says;
  } refusals[] = {
      {{"preview"}, 2, "--png"},
      {{"preview", "--png", png, "--scale", "9"}, 2, "--scale"},
      {{"preview", "--png", png, "--scale", "0"}, 2, "--scale"},
      {{"preview", "--png", png, "--theme", "Nothing"}, 1, "no theme named"},
      {{"preview", "--png", "/nonexistent-folder/x.png"}, 1, "cannot write /nonexistent-folder/x.png"},
  };
  for (const auto& r : refusals) {
    const CliRun refused = RunCli(device_, r.args);
    EXPECT_EQ(refused.exitCode, r.exitCode) << r.says;
    EXPECT_NE(refused.err.find(r.says), std::string::npos) << refused.err;
  }
  // None of the refused runs left a picture behind.
  EXPECT_FALSE(std::filesystem::exists(png));
}

// The program scripts call loads no Qt library, which would take most of
// its start; it hands the drawing commands to tilewright-cli-draw, and says
// so when that program is missing, without touching the device.
TEST_F(Cli, DrawingRunsInItsOwnProgram) {
  // LD_TRACE_LOADED_OBJECTS=1 makes the glibc dynamic loader list the libraries the program would
  // load, instead of running it.
  const CliRun libraries = RunShell("LD_TRACE_LOADED_OBJECTS=1 " + ShellQuote(CliPath()), device_.Folder());
  ASSERT_EQ(libraries.exitCode, 0) << libraries.err;
  EXPECT_NE(libraries.out.find("libc.so"), std::string::npos) << libraries.out;
  EXPECT_EQ(libraries.out.find("libQt"), std::string::npos) << libraries.out;

  // A copy of the CLI alone in its own folder, without the drawing program beside it.
  const std::filesystem::path alone =
      device_.Folder().parent_path() / (device_.Folder().filename().string() + "-bin");
  std::filesystem::create_directories(alone);
  std::filesystem::copy_file(CliPath(), alone / "tilewright-cli");
  const std::string png = (alone / "x.png").string();
  const std::string lone = ShellQuote((alone / "tilewright-cli").string()) + " --settle-ms 0 --device " +
                           ShellQuote(device_.Folder().string());
  // A command that draws nothing still works without the drawing program.
  EXPECT_EQ(RunShell(lone + " show", alone).exitCode, 0);
  const auto before = TreeOf(device_.Folder());
  // Both a preview and a theme export need drawing, so both must fail the same way.
  for (const std::string& command :
       {lone + " preview --png " + ShellQuote(png), lone + " --yes themes export Mine"}) {
    const CliRun run = RunShell(command, alone);
    EXPECT_EQ(run.exitCode, 1) << command;
    EXPECT_NE(run.err.find("cannot draw: tilewright-cli-draw is not installed beside " + alone.string()),
              std::string::npos)
        << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(png));
  EXPECT_EQ(TreeOf(device_.Folder()), before);
  std::filesystem::remove_all(alone);
}

TEST_F(Cli, ThemePreviewLeavesTheDeviceByteIdentical) {
  // The theme holds a file named like a picture that is not one, so the preview runs into an
  // unreadable picture.
  device_.WriteArchive(L"\\Program Files\\Tilewright\\Themes\\Blue.zip",
                       {{L"CorvaneHomeSettings.xml", kSampleSettingsXml}, {L"hh_bg.png", "not a picture"}});
  // Listing the themes registers the archive before the snapshot is taken.
  ASSERT_EQ(RunCli(device_, {"themes", "list"}).exitCode, 0);  // registers it
  const auto before = TreeOf(device_.Folder());
  const std::string png =
      (device_.Folder().parent_path() / (device_.Folder().filename().string() + ".png")).string();
  const CliRun run = RunCli(device_, {"preview", "--theme", "Blue", "--png", png, "--json"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(PngSize(ReadHostFile(png).value_or("")), (std::pair<unsigned, unsigned>(240, 320)));
  std::filesystem::remove(png);
  EXPECT_EQ(TreeOf(device_.Folder()), before);
}

// --dry-run tells what a command would change and changes nothing.
TEST_F(Cli, DryRunReportsAndChangesNothing) {
  const auto before = TreeOf(device_.Folder());
  CliRun run = RunCli(device_, {"--dry-run", "launcher", "set", "5", "6"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("file \\Windows\\CorvaneHomeSettings.xml: changed"), std::string::npos) << run.out;
  run = RunCli(device_, {"--dry-run", "operator", "set", "--name", "Dry"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Velmora2D\\Home\\CustomerName: changed"), std::string::npos) << run.out;
  // A refused command says so, with its exit code, on the copy alike.
  EXPECT_EQ(RunCli(device_, {"--dry-run", "launcher", "set", "7", "6"}).exitCode, 1);
  // The device commands have no copy to run on: a dry run of one is refused,
  // not run for real.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--dry-run", "device", "baseline"},
                                                                {"device", "baseline", "--dry-run"}}) {
    run = RunCli(device_, args);
    // The refusal holds whether --dry-run comes before the command or after it.
    EXPECT_EQ(run.exitCode, 2) << run.out;
    EXPECT_NE(run.err.find("--dry-run"), std::string::npos) << run.err;
  }
  EXPECT_EQ(TreeOf(device_.Folder()), before);
}

// The dry run copies the device under its lock: while another run holds it,
// the copy is not taken.
TEST_F(Cli, DryRunWaitsForNoOtherRun) {
  const std::string lock = (device_.Folder() / "tilewright.lock").string();
  const CliRun run =
      RunCli(device_, {"--dry-run", "launcher", "set", "5", "6"}, true, "flock " + ShellQuote(lock) + " ");
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.err.find("another Tilewright is editing this device"), std::string::npos) << run.err;
  // The refusal comes before any copy, so no dry-run report is printed.
  EXPECT_EQ(run.out.find("Dry run"), std::string::npos) << run.out;
}

// The conventions of the shell: --option=value, options after the command
// (global ones too), -h and -V, JSON usage errors.
TEST_F(Cli, CommandLineConventions) {
  const std::string device = device_.Folder().string();
  const std::wstring home = L"Software\\Corvane\\Velmora2D\\Home";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* out;  // part of standard output
  };
  // withDevice is false below, so each case that needs the device gives --device and --settle-ms
  // itself. The cases share one device in order: the second reads the name that the first set.
  const Case cases[] = {
      {{"--device=" + device, "--settle-ms=0", "operator", "set", "--name=Equals"}, 0, ""},
      {{"show", "--device", device, "--settle-ms", "0"}, 0, "Operator: name \"Equals\""},
      {{"backup", "settings", "--device", device, "--settle-ms", "0", "--yes"}, 0, ""},
      {{"-h"}, 0, "tilewright-cli batch"},
      {{"font", "set", "-h"}, 0, "tilewright-cli font set PURPOSE"},
      {{"themes", "remove", "--help"}, 0, "--delete-file"},
      {{"-V"}, 0, "tilewright-cli "},
      {{"--version"}, 0, "tilewright-cli "},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(device_, c.args, false);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0] << "\n" << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
  }
  EXPECT_EQ(String(home, L"CustomerName"), L"Equals");
  // Without --yes the question is asked and nothing done.
  EXPECT_EQ(RunCli(device_, {"backup", "settings"}).exitCode, 1);

  for (const auto& args :
       std::vector<std::vector<std::string>>{{"show", "--json", "--bogus"},
                                             {"--json", "tabs"},
                                             {"themes", "list", "--json", "--settle-ms=x"}}) {
    const CliRun run = RunCli(device_, args);
    // Each is a usage error: exit 2, a single line on stderr, a JSON object starting with "error"
    // and ending with "usage":true.
    EXPECT_EQ(run.exitCode, 2) << args[0];
    EXPECT_EQ(run.err.rfind("{\"error\":\"", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\"usage\":true}\n"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

}  // namespace
