// themes check, export and import --host, run through the built tilewright-cli
// on scratch device images.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "features/demo_device.h"
#include "platform/atomic_files.h"
#include "platform/host_files.h"
#include "platform/text.h"
#include "scoped_mount.h"
#include "test_device.h"
#include "themes/zip_archive.h"

namespace fs = std::filesystem;

namespace {

// Holds one run's outcome. exitCode stays -1 when the CLI did not exit normally, for example when
// a signal killed it, so that case never looks like a real exit status of 0 to 255.
struct CliResult {
  int exitCode = -1;
  std::string out, err;
};

// Wraps an argument in single quotes for the shell. Each embedded quote closes the quoting, adds
// an escaped quote and reopens it: it's becomes 'it'\''s'. Every other byte passes through
// unchanged.
std::string Quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Builds one shell command from the CLI path, the device folder and the quoted arguments, and runs
// it with std::system. It then reads the captured streams back and deletes the two capture files.
CliResult RunCliOn(const fs::path& device, const std::vector<std::string>& args) {
  // Beside the device image, so a tree of the image does not see them.
  const fs::path outFile = device.string() + ".out";
  const fs::path errFile = device.string() + ".err";
  std::string command = Quote(TW_CLI_PATH) + " --device " + Quote(device.string()) + " --settle-ms 0";
  for (const auto& arg : args) command += " " + Quote(arg);
  // Standard input comes from /dev/null, so any read the CLI makes gets end of input and cannot
  // wait on the test's terminal.
  command += " >" + Quote(outFile.string()) + " 2>" + Quote(errFile.string()) + " </dev/null";
  const int status = std::system(command.c_str());
  CliResult run;
  // When the child was killed by a signal, WIFEXITED is false and the result is -1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // A capture file that cannot be read counts as empty output, not as a failure.
  run.out = ReadHostFile(outFile).value_or("");
  run.err = ReadHostFile(errFile).value_or("");
  // The error_code overloads keep a failed removal from throwing after the result is already in
  // hand.
  std::error_code ec;
  fs::remove(outFile, ec);
  fs::remove(errFile, ec);
  return run;
}

// Every file of the device image and its bytes, the run's lock file aside.
std::map<std::string, std::string> Tree(const fs::path& device) {
  // A std::map keeps the keys sorted, so two trees compare equal only when they hold the same
  // relative paths with the same bytes, whatever order the directory listing gave.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(device)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), device).string();
    // Any path containing .lock anywhere is left out, so the run's lock file never makes two trees
    // differ.
    if (relative.find(".lock") != std::string::npos) continue;
    // A file that cannot be read still appears, with a marker value, so it still takes part in the
    // comparison.
    files[relative] = ReadHostFile(entry.path()).value_or("<unreadable>");
  }
  return files;
}

// The home-screen files: the live settings and every hh_ file outside the
// program's own folder.
std::map<std::string, std::string> HomeScreenFiles(const fs::path& device) {
  std::map<std::string, std::string> files;
  for (const auto& [path, bytes] : Tree(device)) {
    // Every path containing Program Files is skipped, so backups, history and archives in the
    // tool's own folder never count as home-screen files.
    if (path.find("Program Files") != std::string::npos) continue;
    const std::string leaf = fs::path(path).filename().string();
    // A name matches when hh_ or HH_ occurs anywhere in the leaf, not only at its start.
    if (leaf == "CorvaneHomeSettings.xml" || leaf.find("hh_") != std::string::npos ||
        leaf.find("HH_") != std::string::npos)
      files[path] = bytes;
  }
  return files;
}

// Writes the JSON to a temporary file whose name carries the process id, then has python3 load it
// as d and run the given assertions. It returns false on any nonzero exit: a failed assert, a JSON
// error, or python3 being absent.
bool PythonAsserts(const std::string& json, const std::string& assertions) {
  const fs::path file = fs::temp_directory_path() / ("tw-check-" + std::to_string(::getpid()) + ".json");
  // EXPECT rather than ASSERT, because an ASSERT cannot return from a function that returns bool.
  EXPECT_TRUE(WriteFileAtomically(file, json));
  const std::string command = "python3 -c " +
                              Quote("import json,sys\nd=json.load(open(sys.argv[1]))\n" + assertions) + " " +
                              Quote(file.string());
  const bool ok = std::system(command.c_str()) == 0;
  fs::remove(file);
  return ok;
}

// Names two pictures: hh_sky.png through the ImageList in \Windows, and hh_icon.png as the
// launcher icon. An archive holding only one of them is incomplete, which the Missing and Bad
// archives rely on.
constexpr const char* kThemeSettings = R"(<?xml version="1.0"?>
<CorvaneHome>
  <ImageList path="\Windows">
    <Image name="hh_sky.png"/>
  </ImageList>
  <WidgetProperty>
    <LauncherWidget>
      <Icon value="hh_icon.png"/>
    </LauncherWidget>
  </WidgetProperty>
</CorvaneHome>
)";

class ThemeTools : public testing::Test {
 protected:
  void SetUp() override {
    device_.WriteFile(L"\\Windows\\CorvaneHomeSettings.xml", kSampleSettingsXml);
    device_.WriteRegistry("");
  }
  // Maps a device path onto the image's files folder. Backslashes become slashes and the leading
  // character is dropped: \Windows\a.png becomes <folder>/files/Windows/a.png.
  fs::path Host(const std::wstring& devicePath) const {
    std::string relative = ToUtf8(devicePath);
    for (char& c : relative)
      if (c == '\\') c = '/';
    return device_.Folder() / "files" / relative.substr(1);
  }
  CliResult Cli(const std::vector<std::string>& args) const { return RunCliOn(device_.Folder(), args); }

  TestDevice device_;
};

// One table for what the check finds: each archive, whether it applies
// cleanly, and what the JSON must say about the reason.
TEST_F(ThemeTools, CheckReportsEveryFindingAndWritesNothing) {
  // Five entries. The sky picture sits in a subfolder, yet the check must still find both
  // references in the archive. The JPEG preview and the text file must be reported as skipped,
  // with different kinds.
  const ArchiveEntries good = {{L"CorvaneHomeSettings.xml", kThemeSettings},
                               {L"pics/hh_sky.png", "sky"},
                               {L"hh_icon.png", "icon"},
                               {L"preview.jpg", "jpeg"},
                               {L"readme.txt", "hello"}};
  device_.WriteArchive(L"\\Storage Card\\Good.zip", good);
  device_.WriteArchive(L"\\Storage Card\\Missing.zip",
                       {{L"CorvaneHomeSettings.xml", kThemeSettings}, {L"hh_sky.png", "sky"}});
  device_.WriteArchive(L"\\Storage Card\\Hostile.zip", {{L"CorvaneHomeSettings.xml", kThemeSettings},
                                                        {L"hh_sky.png", "sky"},
                                                        {L"hh_icon.png", "icon"},
                                                        {L"..\\evil.tsk", "x"}});
  device_.WriteArchive(L"\\Storage Card\\Plain.zip", {{L"readme.txt", "no theme"}});
  device_.WriteArchive(L"\\Storage Card\\Broken.zip",
                       {{L"CorvaneHomeSettings.xml", "<CorvaneHome><oops>"}, {L"hh_sky.png", "sky"}});
  // A stored entry whose bytes no longer match its CRC.
  std::string stored = "CorvaneHomeSettings.xml";
  {
    // Built with Python's zipfile using stored, uncompressed entries, so the picture's bytes
    // appear literally in the file. Overwriting the first S of SKYSKYSKY after the archive is
    // closed leaves that entry's recorded CRC stale.
    const fs::path host = Host(L"\\Storage Card\\Damaged.zip");
    const std::string script =
        "import zipfile,sys\n"
        "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_STORED)\n"
        "z.writestr('CorvaneHomeSettings.xml',open(sys.argv[2]).read())\n"
        "z.writestr('hh_sky.png','SKYSKYSKY')\nz.writestr('hh_icon.png','icon')\nz.close()\n"
        "b=bytearray(open(sys.argv[1],'rb').read())\n"
        "i=b.index(b'SKYSKYSKY')\nb[i]=ord('X')\nopen(sys.argv[1],'wb').write(b)\n";
    // Written before the snapshot below is taken, so this helper file is part of before and does
    // not count as a write by the CLI.
    const fs::path settings = device_.Folder() / "settings.xml";
    ASSERT_TRUE(WriteFileAtomically(settings, kThemeSettings));
    ASSERT_EQ(std::system(("python3 -c " + Quote(script) + " " + Quote(host.string()) + " " +
                           Quote(settings.string()))
                              .c_str()),
              0);
  }

  ASSERT_EQ(Cli({"show"}).exitCode, 0);  // the first run's own files (backup, lock) come first
  const auto before = Tree(device_.Folder());

  struct Case {
    std::string archive;
    int exitCode;
    std::string assertions;  // on the JSON
  };
  // Only Good.zip exits 0. Gone.zip is never written, so it tests an archive that cannot be read
  // at all.
  const std::vector<Case> cases = {
      {"Good.zip", 0,
       "assert d['clean'] and d['applies'] and d['readable']\n"
       "assert [e['crcOk'] for e in d['entries']]==[True]*5\n"
       "assert d['settings']['parses'] and d['settings']['entry']=='CorvaneHomeSettings.xml'\n"
       "assert sorted((r['path'],r['inArchive']) for r in d['references'])=="
       "[('\\\\Windows\\\\hh_icon.png',True),('\\\\Windows\\\\hh_sky.png',True)]\n"
       "k={s['what']:s['kind'] for s in d['skipped']}\n"
       "assert k=={'preview.jpg':'preview','readme.txt':'not-used'}, k\n"
       "w={x['path']:(x['action'],x['size']) for x in d['writes']}\n"
       "assert w['\\\\Windows\\\\hh_sky.png']==('create',3), w\n"
       "assert w['\\\\Windows\\\\hh_icon.png']==('create',4), w\n"
       "assert w['\\\\Windows\\\\CorvaneHomeSettings.xml'][0]=='replace', w\n"},
      {"Missing.zip", 1,
       "assert d['applies'] and not d['clean']\n"
       "assert [r['inArchive'] for r in d['references'] if r['path'].endswith('hh_icon.png')]==[False]\n"
       "assert 'hh_icon.png' in d['reason']\n"},
      {"Hostile.zip", 1,
       "assert d['applies'] and not d['clean']\n"
       "assert [s['kind'] for s in d['skipped'] if s['problem']]==['hostile-name'], d['skipped']\n"
       "assert not any('evil' in w['path'] for w in d['writes'])\n"},
      {"Plain.zip", 1,
       "assert d['readable'] and not d['applies'] and not d['settingsLike']\n"
       "assert d['writes']==[]\n"},
      {"Broken.zip", 1,
       "assert not d['applies'] and d['settings']['parses'] is False\n"
       "assert d['writes']==[]\n"},
      {"Damaged.zip", 1,
       "assert not d['applies']\n"
       "assert {e['name']:e['crcOk'] for e in d['entries']}=="
       "{'CorvaneHomeSettings.xml':True,'hh_sky.png':False,'hh_icon.png':True}\n"
       "assert d['writes']==[]\n"},
      {"Gone.zip", 1, "assert not d['readable'] and d['entries']==[]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    // The archive is named relative to the device root, with a forward slash.
    const CliResult json = Cli({"themes", "check", "--json", "Storage Card/" + c.archive});
    EXPECT_EQ(json.exitCode, c.exitCode) << json.err;
    EXPECT_TRUE(PythonAsserts(json.out, c.assertions)) << json.out;
    // Standard error must be empty exactly when the archive is clean.
    EXPECT_EQ(json.err.empty(), c.exitCode == 0) << json.err;
    const CliResult text = Cli({"themes", "check", "Storage Card/" + c.archive});
    EXPECT_EQ(text.exitCode, c.exitCode);
    EXPECT_NE(text.out.find(c.exitCode == 0 ? "would apply cleanly" : "would not apply cleanly"),
              std::string::npos)
        << text.out;
    // The same archive from the computer gives the same verdict.
    if (c.archive != "Gone.zip") {
      // Passes the host path of the same archive, so the device route and the --host route give
      // the same exit code.
      const CliResult host =
          Cli({"themes", "check", "--host", Host(L"\\Storage Card\\" + FromUtf8(c.archive)).string()});
      EXPECT_EQ(host.exitCode, c.exitCode) << host.err;
    }
  }
  // Only the damaged archive is checked for the BAD marker in the text report.
  const CliResult text = Cli({"themes", "check", "Storage Card/Damaged.zip"});
  EXPECT_NE(text.out.find("BAD"), std::string::npos) << text.out;
  // The snapshot is compared once, after all cases, so no check, with or without --host, may write
  // anything.
  EXPECT_EQ(Tree(device_.Folder()), before);
}

TEST_F(ThemeTools, ImportFromTheComputerCopiesOnlyCheckedArchivesUnderFreeNames) {
  const fs::path outside = device_.Folder() / "outside";
  fs::create_directories(outside);
  ZipWriter writer;
  // The dotted name tests naming: Sunny.Day.zip is expected to arrive as Sunny.zip, and a second
  // import of it as Sunny-1.zip, because the first name is taken.
  ASSERT_TRUE(writer.CreateHost(outside / "Sunny.Day.zip"));
  ASSERT_TRUE(writer.AddBytes(L"CorvaneHomeSettings.xml", kThemeSettings));
  ASSERT_TRUE(writer.AddBytes(L"hh_sky.png", "sky"));
  ASSERT_TRUE(writer.AddBytes(L"hh_icon.png", "icon"));
  ASSERT_TRUE(writer.Close());
  ZipWriter bad;
  ASSERT_TRUE(bad.CreateHost(outside / "Bad.zip"));
  // Lacks both pictures that kThemeSettings names, so the import must refuse it and name
  // hh_sky.png.
  ASSERT_TRUE(bad.AddBytes(L"CorvaneHomeSettings.xml", kThemeSettings));  // names pictures it lacks
  ASSERT_TRUE(bad.Close());
  const fs::path themes = Host(L"\\Program Files\\Tilewright\\Themes");

  CliResult run = Cli({"themes", "import", "--host", (outside / "Sunny.Day.zip").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  run = Cli({"themes", "import", "--host", (outside / "Sunny.Day.zip").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadHostFile(themes / "Sunny.zip"), ReadHostFile(outside / "Sunny.Day.zip"));
  EXPECT_EQ(ReadHostFile(themes / "Sunny-1.zip"), ReadHostFile(outside / "Sunny.Day.zip"));
  const std::string list = Cli({"themes", "list"}).out;
  // Each list line puts a tab after the theme name. Without the tab, Sunny would also match
  // Sunny-1.
  EXPECT_NE(list.find("Sunny\t"), std::string::npos) << list;
  EXPECT_NE(list.find("Sunny-1\t"), std::string::npos) << list;
  EXPECT_EQ(Cli({"themes", "apply", "Sunny-1"}).exitCode, 0);
  EXPECT_EQ(ReadHostFile(Host(L"\\Windows\\hh_sky.png")), "sky");

  // Starts with the two zip magic letters but is no archive.
  ASSERT_TRUE(WriteFileAtomically(outside / "Junk.zip", "PK this is no archive"));
  {
    std::string broken = ReadHostFile(outside / "Sunny.Day.zip").value_or("");
    // Cutting the last ten bytes truncates the end-of-central-directory record, which is at least
    // 22 bytes long.
    broken.resize(broken.size() - 10);  // the end record cut short
    ASSERT_TRUE(WriteFileAtomically(outside / "Cut.zip", broken));
  }
  const auto before = Tree(device_.Folder());
  // Refusals cover a bad theme, a missing file, a directory, junk and a cut archive.
  for (const fs::path& refused :
       {outside / "Bad.zip", outside / "missing.zip", outside, outside / "Junk.zip", outside / "Cut.zip"}) {
    SCOPED_TRACE(refused.string());
    run = Cli({"themes", "import", "--host", refused.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("tilewright-cli: "), std::string::npos);
    // The refusal names the user's archive, never the copy being checked.
    EXPECT_NE(run.err.find(refused.filename().string()), std::string::npos) << run.err;
    // The error must not show the name of the .tw- temporary copy.
    EXPECT_EQ(run.err.find(".tw-"), std::string::npos) << run.err;
  }
  EXPECT_NE(Cli({"themes", "import", "--host", (outside / "Bad.zip").string()}).err.find("hh_sky.png"),
            std::string::npos);
  // Nothing copied, not even a temporary file.
  EXPECT_EQ(Tree(device_.Folder()), before);
}

TEST_F(ThemeTools, ExportRefusesNamesThatAreNoPlainFileName) {
  // The first run creates the tool's own files before the snapshot, so those files do not count as
  // changes.
  ASSERT_EQ(Cli({"show"}).exitCode, 0);
  ASSERT_EQ(Cli({"themes", "export", "Mine"}).exitCode, 0);
  const auto before = Tree(device_.Folder());
  // mine is refused once Mine exists. DefaultThemeBACKUP is the backup archive's name. The last
  // entry is a 65-character name.
  const std::vector<std::string> names = {"",
                                          "a/b",
                                          "a\\b",
                                          "..",
                                          ".",
                                          "x.y",
                                          "what?",
                                          " lead",
                                          "DefaultThemeBACKUP",
                                          "mine",
                                          std::string(65, 'n')};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const CliResult run = Cli({"themes", "export", name});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("tilewright-cli: "), std::string::npos);
  }
  EXPECT_EQ(Tree(device_.Folder()), before);
}

// A Themes folder that cannot take the archive: both commands fail with the
// system's reason and leave the folder as it was, temporaries included.
TEST_F(ThemeTools, ExportAndImportFailForRealWhenTheThemesFolderCannotBeWritten) {
  // Pictures of real size, so the export archive has substantial bytes to write.
  for (const wchar_t* picture : {L"hh_tab_bg.png", L"hh_launcher.png", L"hh_home_bg.png"})
    device_.WriteFile(std::wstring(L"\\Windows\\") + picture, std::string(20000, 'p'));
  const fs::path outside = device_.Folder().string() + "-outside.zip";
  ZipWriter writer;
  ASSERT_TRUE(writer.CreateHost(outside));
  ASSERT_TRUE(writer.AddBytes(L"CorvaneHomeSettings.xml", kThemeSettings));
  ASSERT_TRUE(writer.AddBytes(L"hh_sky.png", std::string(40000, 's')));
  ASSERT_TRUE(writer.AddBytes(L"hh_icon.png", "icon"));
  ASSERT_TRUE(writer.Close());
  ASSERT_EQ(Cli({"show"}).exitCode, 0);
  const fs::path themes = Host(L"\\Program Files\\Tilewright\\Themes");
  // The folder must exist before it can be mounted over.
  fs::create_directories(themes);

  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "full" : "read-only");
    const auto before = Tree(themes);
    {
      // Each pass tests one failure, a full filesystem or a read-only one, against both export and
      // import.
      TW_MOUNT_OR_SKIP(mount, full ? ScopedMount::Full(themes, 32) : ScopedMount::ReadOnly(themes));
      // Each failure's wording must appear in both commands' errors.
      const std::string reason = full ? "no space" : "read-only";
      CliResult run = Cli({"themes", "export", "Mine"});
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
      run = Cli({"themes", "import", "--host", outside.string()});
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
    }
    // The tree is read after the mount scope ends, so it sees the real folder, and any temporary
    // left behind would show up.
    EXPECT_EQ(Tree(themes), before);
  }
  fs::remove(outside);
}

// Export the demo device, apply another theme, apply the export: the
// home-screen files are as they were.
TEST(ThemeExportDemo, ApplyingTheExportPutsTheHomeScreenBack) {
  TestDevice scratch;
  const fs::path demo = scratch.Folder() / "demo";
  // Builds a demo device inside the scratch folder. The message is printed only if building it
  // fails.
  const Result made = CreateDemoDevice(demo);
  ASSERT_TRUE(made) << ToUtf8(made.message());
  ASSERT_EQ(RunCliOn(demo, {"show"}).exitCode, 0);
  const auto before = HomeScreenFiles(demo);
  // More than two files, so the comparison covers pictures and not only the settings file.
  ASSERT_GT(before.size(), 2u);

  CliResult run = RunCliOn(demo, {"themes", "export", "Saved"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Saved"), std::string::npos);
  const fs::path archive = demo / "files/Program Files/Tilewright/Themes/Saved.vlrct";
  ASSERT_TRUE(fs::exists(archive));
  // zipfile's testzip returns None only when every entry's CRC matches. The export must also carry
  // preview.jpg.
  EXPECT_EQ(std::system(("python3 -c 'import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                         "assert z.testzip() is None; assert \"preview.jpg\" in z.namelist()' " +
                         Quote(archive.string()))
                            .c_str()),
            0);
  EXPECT_NE(RunCliOn(demo, {"themes", "list"}).out.find("Saved\t"), std::string::npos);
  run = RunCliOn(demo, {"themes", "check", "--json", "Program Files/Tilewright/Themes/Saved.vlrct"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;

  run = RunCliOn(demo, {"themes", "apply", "Ember"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Applying Ember must change the home screen; otherwise the final comparison would prove
  // nothing.
  ASSERT_NE(HomeScreenFiles(demo), before);
  run = RunCliOn(demo, {"themes", "apply", "Saved"});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const auto after = HomeScreenFiles(demo);
  // Only the files that existed before are compared. Files added by Ember may remain in after
  // without failing the test.
  for (const auto& [path, bytes] : before) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(after.count(path));
    EXPECT_TRUE(after.at(path) == bytes);
  }
}

}  // namespace
