// What the user asks for is what happens: refusals name their reason, values
// the window would never offer are refused, and --json means JSON only.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "platform/text.h"
#include "settings/registry_key.h"
#include "support/device_paths.h"
#include "test_device.h"

namespace fs = std::filesystem;

namespace {

const std::wstring kThemes = L"\\Program Files\\Tilewright\\Themes";
const std::wstring kFontKey = L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\0";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class UserIntent : public testing::Test {
 protected:
  // Every test starts from the same device. It has the live settings file, two PNG images whose
  // extensions differ in case, a non-image file, a folder whose name ends in .png, and the test
  // registry. The operator-image cases below depend on exactly these entries.
  void SetUp() override {
    device_.WriteFile(kLive, kSampleSettingsXml);
    device_.WriteFile(L"\\Windows\\op.png", "png");
    device_.WriteFile(L"\\Windows\\Logo.PNG", "png");
    device_.WriteFile(L"\\Windows\\cprog.exe", "exe");
    device_.MakeFolder(L"\\Windows\\pictures.png");
    device_.WriteRegistry(kCliTestRegistry);
  }

  // Every run targets this test's own device folder. State one run leaves behind, such as a
  // backup, the theme list or registry values, is therefore seen by the next run in the same test.
  CliRun Run(const std::vector<std::string>& args) { return RunCliOn(device_.Folder(), args); }

  std::wstring String(const std::wstring& key, const wchar_t* name) { return RegistryString(key, name); }

  // The archive holds a settings file and one home-screen image, which is enough for import to
  // succeed and for list to show the theme.
  void WriteTheme(const std::wstring& path) {
    device_.WriteArchive(path, {{L"CorvaneHomeSettings.xml", kSampleSettingsXml}, {L"hh_tab_bg.png", "tab"}});
  }

  TestDevice device_;
};

// An archive inside the Themes folder would be picked up again on the next refresh. So removal
// alone is refused and the error points at --delete-file. List lines start with the name and a
// tab, so "Red\t" matches only that entry.
TEST_F(UserIntent, RemovingAThemeOfTheThemesFolderNeedsDeleteFile) {
  WriteTheme(kThemes + L"\\Red.zip");
  CliRun run = Run({"--yes", "themes", "remove", "Red"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "--delete-file")) << run.err;
  EXPECT_TRUE(Has(run.err, "next refresh")) << run.err;
  EXPECT_TRUE(device_.Exists(kThemes + L"\\Red.zip"));
  EXPECT_TRUE(Has(Run({"themes", "list"}).out, "Red\t")) << "still listed";

  run = Run({"--yes", "themes", "remove", "Red", "--delete-file"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(device_.Exists(kThemes + L"\\Red.zip"));
  EXPECT_FALSE(Has(Run({"themes", "list"}).out, "Red\t"));

  // The help says so.
  run = Run({"themes", "remove", "--help"});
  EXPECT_TRUE(Has(run.out, "Themes folder")) << run.out;
}

TEST_F(UserIntent, AThemeWhoseArchiveIsGoneStaysInTheListAndTheUserHearsWhy) {
  device_.MakeFolder(L"\\Storage Card");
  WriteTheme(L"\\Storage Card\\Card.zip");
  ASSERT_EQ(Run({"themes", "import", "Storage Card/Card.zip"}).exitCode, 0);
  // Deletes the host file directly, outside the CLI, so the theme list still names an archive that
  // no longer exists.
  fs::remove(device_.Host(L"\\Storage Card\\Card.zip"));

  const std::string before = device_.ReadFile(kThemes + L"\\AvailableThemes.xml");
  ASSERT_TRUE(Has(before, "Card.zip"));
  const CliRun run = Run({"--yes", "themes", "remove", "Card"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "stays in the list")) << run.err;
  // A byte-for-byte comparison proves the refused removal wrote nothing to the theme list.
  EXPECT_EQ(device_.ReadFile(kThemes + L"\\AvailableThemes.xml"), before);

  // Back on the card, it is listed again.
  WriteTheme(L"\\Storage Card\\Card.zip");
  // Restoring the archive is enough for it to be listed again; no second import is needed.
  EXPECT_TRUE(Has(Run({"themes", "list"}).out, "Card\t"));
}

// No baseline has been recorded, so both the JSON and text forms must exit 1 with a reason on
// stderr. The --out folder is a sibling of the device folder and is removed at once, so it cannot
// leak into other tests.
TEST_F(UserIntent, ADeclinedCommandSaysWhy) {
  const CliRun run = Run({"device", "changes", "--json"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "no baseline")) << run.err;
  const fs::path out = device_.Folder().string() + "-changes";
  const CliRun text = Run({"device", "changes", "--out", out.string()});
  fs::remove_all(out);
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_TRUE(Has(text.err, "tilewright-cli: the device")) << text.err;
}

TEST_F(UserIntent, ShowingAnItemTheReferenceCopyHoldsHiddenIsRefusedWithTheReason) {
  std::string hidden = kSampleSettingsXml;
  // The rect becomes -1,-1,-1,-1, which the later error calls hidden. If the sample lacked this
  // text, find would return npos and replace would throw std::out_of_range, failing the test
  // loudly.
  const std::string line3 = "IDHOMEWG_LINE3_RECT\" value=\"0,220,240,240\"";
  hidden.replace(hidden.find(line3), line3.size(), "IDHOMEWG_LINE3_RECT\" value=\"-1,-1,-1,-1\"");
  device_.WriteFile(kLive, hidden);
  // The first run backs the live file up: the reference copy holds LINE3 hidden.
  ASSERT_EQ(Run({"show"}).exitCode, 0);

  const CliRun run = Run({"items", "show", "LINE3"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "LINE3")) << run.err;
  EXPECT_TRUE(Has(run.err, "holds it hidden")) << run.err;
  // The refusal must leave the live file exactly as it was written.
  EXPECT_EQ(device_.ReadFile(kLive), hidden);
}

// An item the command does not name keeps its place, even one that differs
// from the reference copy.
TEST_F(UserIntent, HidingOneItemLeavesTheOthersWhereTheyAre) {
  // The backup is written explicitly, so the reference copy is the sample. The live file differs
  // only in the clock position, which changes from 30,40 to 11,21.
  device_.WriteFile(kProgram + L"\\CorvaneHomeSettings-BACKUP.xml", kSampleSettingsXml);
  std::string live = kSampleSettingsXml;
  const std::string clock = "IDHOMEWG_CLOCKBTN_POS\" value=\"30,40\"";
  live.replace(live.find(clock), clock.size(), "IDHOMEWG_CLOCKBTN_POS\" value=\"11,21\"");
  device_.WriteFile(kLive, live);

  const CliRun run = Run({"items", "hide", "LINE2"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string after = device_.ReadFile(kLive);
  // The clock keeps the live 11,21 rather than the reference 30,40, while LINE2 alone becomes
  // -1,-1.
  EXPECT_TRUE(Has(after, "IDHOMEWG_CLOCKBTN_POS\" value=\"11,21\"")) << after;
  EXPECT_TRUE(Has(after, "IDHOMEWG_LINE2_POS\" value=\"-1,-1\"")) << after;
}

// The cases run in order against one registry, so the stored column carries forward. Each refusal
// leaves op.png in place, Logo.PNG is accepted despite its upper-case extension, and the empty
// image clears the value. Reordering the cases changes what each one expects.
TEST_F(UserIntent, TheOperatorImageIsAPngFileAsTheWindowOffers) {
  const struct Case {
    const char* image;
    int exitCode;
    const wchar_t* stored;
  } cases[] = {
      {"\\Windows\\cprog.exe", 1, L"\\Windows\\op.png"},
      {"\\Windows\\pictures.png", 1, L"\\Windows\\op.png"},  // a folder
      {"\\Windows\\missing.png", 1, L"\\Windows\\op.png"},
      {"\\Windows\\Logo.PNG", 0, L"\\Windows\\Logo.PNG"},
      {"", 0, L""},  // no image
  };
  const std::wstring home = L"Software\\Corvane\\Velmora2D\\Home";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const CliRun run = Run({"operator", "set", "--image", c.image});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode != 0) {
      EXPECT_FALSE(run.err.empty());
    }
    // The value is checked for refused cases too, so a refusal that still wrote to the registry
    // would show.
    EXPECT_EQ(String(home, L"CustomerIcon"), c.stored);
  }
}

TEST_F(UserIntent, AFontFaceIsAnInstalledFaceOrTheDefault) {
  // notes.ttf has a font extension but no font data; DejaVuSans.ttf is the one real face.
  device_.WriteFile(L"\\Windows\\DejaVuSans.ttf", MinimalFontFile("DejaVu Sans"));
  device_.WriteFile(L"\\Windows\\notes.ttf", "no font at all");

  // An unknown face is refused, the error lists the faces that are installed, and Face is left
  // unwritten.
  CliRun run = Run({"font", "set", "1", "--face", "Comic Sans"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "DejaVu Sans")) << "names the faces there are: " << run.err;
  EXPECT_EQ(String(kFontKey, L"Face"), L"<missing>");

  // Matching ignores case, and the stored value takes the installed face's own spelling.
  run = Run({"font", "set", "1", "--face", "dejavu SANS"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(String(kFontKey, L"Face"), L"DejaVu Sans");

  // Both spellings of the default store an empty Face.
  for (const char* fallback : {"default", "<Default>"}) {
    run = Run({"font", "set", "1", "--face", fallback});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(String(kFontKey, L"Face"), L"") << fallback;
  }
}

TEST_F(UserIntent, MessagesNameWhatTheUserCanActOn) {
  // A damaged theme list is the theme list.
  device_.WriteFile(kThemes + L"\\AvailableThemes.xml", "<VLRC><Theme name=");
  WriteTheme(kThemes + L"\\Blue.zip");
  CliRun run = Run({"themes", "list"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "the theme list")) << run.err;
  EXPECT_FALSE(Has(run.err, "settings file")) << run.err;
  fs::remove(device_.Host(kThemes + L"\\AvailableThemes.xml"));

  // A folder is no archive.
  device_.MakeFolder(L"\\Storage Card\\Themes.zip");
  run = Run({"themes", "import", "Storage Card/Themes.zip"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "is a folder: choose a theme archive file")) << run.err;

  // The check's last line ends before the reason follows, in one stream too.
  device_.WriteArchive(L"\\Storage Card\\Plain.zip", {{L"readme.txt", "x"}});
  // Running through sh with 2>&1 merges stdout and stderr into one stream. Finding the result
  // line's newline directly before the "tilewright-cli: " prefix proves the result line is
  // complete before the error is printed.
  const std::string command = ShellQuote(CliPath()) + " --device " + ShellQuote(device_.Folder().string()) +
                              " --settle-ms 0 themes check " + ShellQuote("Storage Card/Plain.zip") + " 2>&1";
  run = RunShell("sh -c " + ShellQuote(command), device_.Folder());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.out, "result: would not apply cleanly\ntilewright-cli: ")) << run.out;
}

// Every line of standard output is one JSON object.
void ExpectJsonLines(const std::string& out) {
  // Only the braces at each end of a line are checked, not the JSON between them; a blank line
  // fails.
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    EXPECT_TRUE(!line.empty() && line.front() == '{' && line.back() == '}') << line;
    at = end + 1;
  }
}

// With --json, the dry-run summary must appear as a dryRun object instead of the "Dry run" text.
TEST_F(UserIntent, DryRunWithJsonPrintsJsonOnly) {
  CliRun run = Run({"--dry-run", "themes", "list", "--json"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ExpectJsonLines(run.out);
  EXPECT_FALSE(Has(run.out, "Dry run")) << run.out;
  EXPECT_TRUE(Has(run.out, "{\"dryRun\":{\"registry\":[")) << run.out;

  // The batch file sits next to the device folder and is removed right after the run. Its two
  // commands must be reported as changing the settings file and CustomerName, while the registry
  // text still lacks "Dry", showing nothing was written.
  const fs::path batch = device_.Folder().string() + ".batch";
  std::ofstream(batch) << "launcher set 5 6\noperator set --name Dry\n";
  run = Run({"--dry-run", "batch", batch.string(), "--json"});
  fs::remove(batch);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ExpectJsonLines(run.out);
  EXPECT_TRUE(Has(run.out, "{\"path\":\"\\\\Windows\\\\CorvaneHomeSettings.xml\",\"change\":\"changed\"}"))
      << run.out;
  EXPECT_TRUE(Has(run.out, "\"name\":\"CustomerName\",\"change\":\"changed\"")) << run.out;
  EXPECT_FALSE(Has(device_.RegistryText(), "Dry"));
}

}  // namespace
