// From a phone's exports to a device image and back, through tilewright-cli:
// import a partial registry export and a folder copy whose names differ in
// case, edit, write the changes, and apply them as the phone would.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "cli_runner.h"
#include "features/device_baseline.h"
#include "phone_fixture.h"
#include "platform/atomic_files.h"
#include "platform/device_image.h"
#include "platform/host_files.h"
#include "platform/text.h"
#include "test_device.h"

namespace fs = std::filesystem;

namespace {

CliRun Cli(const fs::path& scratch, const std::vector<std::string>& args) {
  std::string command = ShellQuote(CliPath()) + " --settle-ms 0";
  for (const auto& arg : args) command += " " + ShellQuote(arg);
  return RunShell(command, scratch);
}

// A partial export, as a registry editor on the phone writes it: the home
// screen's keys and the Today items only.
constexpr const char* kHomeExport = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Microsoft\Today]
"Date"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\Microsoft\Today\Items\HomeScreen]
"Enabled"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\Corvane\Velmora2D\Home]
"CustomerName"="Operator"
"CustomerIcon"=""
"HideNetworkName"=dword:00000000
"SK1"="Mail"
"SK1Cmd"="\\Windows\\tmail.exe"
"SK1CmdParam"=""
)";

// A second export in the older format, with one font purpose set.
constexpr const char* kFontExport =
    "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\1]\r\n\"Face\"="
    "\"Tahoma\"\r\n"
    "\"Size\"=dword:0000000a\r\n\"Fmt\"=dword:00000000\r\n\"Clr\"=\"0,0,0\"\r\n\"Bold\"=dword:00000001\r\n"
    "\"Italic\"=dword:00000000\r\n\"Rc\"=\"0,0,0,0\"\r\n";

class DeviceBridge : public testing::Test {
 protected:
  void SetUp() override {
    WriteHostBytes(temp_ / "home.reg", Utf16LeExport(kHomeExport));
    WriteHostBytes(temp_ / "fonts.reg", kFontExport);
    // The copy's names differ in case from the phone's and from each other.
    WriteHostBytes(phone_ / "WINDOWS" / "CORVANEHOMESETTINGS.XML", kSampleSettingsXml);
    WriteHostBytes(phone_ / "Windows" / "hh_tab_bg.png", "old tab");
    WriteHostBytes(phone_ / "windows" / "tmail.exe", "exe");
    WriteHostBytes(phone_ / "windows" / "DejaVuSans.ttf", MinimalFontFile("DejaVu Sans"));
    {
      TestDevice scratch;  // the archive writer works on a device
      std::string settings = kSampleSettingsXml;
      settings.replace(settings.find("<Music enable=\"0\"/>"), 0, "<Extra enable=\"1\"/>");
      scratch.WriteArchive(L"\\Themes\\Blue.zip", {{L"CorvaneHomeSettings.xml", settings},
                                                   {L"pics/hh_tab_bg.png", "blue tab"},
                                                   {L"pics/hh_new.png", "new picture"}});
      WriteHostBytes(phone_ / "Storage Card" / "Blue.zip", scratch.ReadFile(L"\\Themes\\Blue.zip"));
    }
  }

  CliRun Import(const fs::path& device) {
    return Cli(temp_.Path(),
               {"device", "import", "--registry", (temp_ / "home.reg").string(), "--registry",
                (temp_ / "fonts.reg").string(), "--files", phone_.string(), "--to", device.string()});
  }
  CliRun OnDevice(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--device", edited_.string()};
    all.insert(all.end(), args.begin(), args.end());
    return Cli(temp_.Path(), all);
  }

  // What a phone would end up with: changes.reg imported into its registry,
  // the files copied over its folders (names matched ignoring case), the
  // listed files deleted.
  void ApplyToPhone(const fs::path& out, const fs::path& phoneDevice) {
    const ResultOr<DeviceImage> phone = DeviceImage::Open(phoneDevice);
    ASSERT_TRUE(phone) << ToUtf8(phone.message());
    RegNode registry = ParseOrFail(ReadHostFile(phoneDevice / "registry.reg").value_or(""));
    RegParseError parseError;
    ASSERT_TRUE(ApplyRegistryText(ReadHostFile(out / "changes.reg").value_or("x"), registry, parseError))
        << parseError.line << ": " << parseError.message;
    ASSERT_TRUE(WriteFileAtomically(phoneDevice / "registry.reg", FormatRegistryText(registry)));
    for (const auto& entry : fs::recursive_directory_iterator(out / "files")) {
      if (!entry.is_regular_file()) continue;
      std::wstring path = L"\\" + FromUtf8(entry.path().lexically_relative(out / "files").string());
      std::replace(path.begin(), path.end(), L'/', L'\\');
      // Folders first, each matched ignoring case, as the phone's copy would.
      for (size_t slash = path.find(L'\\', 1); slash != std::wstring::npos;
           slash = path.find(L'\\', slash + 1))
        fs::create_directories(*phone->HostPath(path.substr(0, slash)));
      const fs::path target = *phone->HostPath(path);
      std::error_code ec;
      fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, ec);
      ASSERT_TRUE(CopyHostFileAtomically(entry.path(), target)) << target;
    }
    // The README lists the files to delete, one per line, after its heading.
    std::istringstream readme(ReadHostFile(out / "README.txt").value_or(""));
    std::string line;
    bool deleting = false;
    while (std::getline(readme, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("3. Files to delete", 0) == 0) {
        deleting = true;
      } else if (deleting && line.rfind("   \\", 0) == 0) {
        ASSERT_TRUE(fs::remove(*phone->HostPath(FromUtf8(line.substr(3))))) << line;
      } else if (deleting && line.empty()) {
        deleting = false;
      }
    }
  }

  static std::string FilesOf(const fs::path& device) {
    FileManifest files;
    std::vector<std::wstring> skipped;
    EXPECT_TRUE(ScanDeviceFiles(device / "files", files, skipped));
    std::string listing;
    for (const auto& f : files) listing += ToUtf8(FoldCase(f.path)) + " " + f.sha256 + "\n";
    return listing;
  }

  TempFolder temp_;
  fs::path phone_ = temp_ / "phone";
  fs::path edited_ = temp_ / "edited";
  fs::path pristine_ = temp_ / "pristine";
  fs::path out_ = temp_ / "out";
};

TEST_F(DeviceBridge, EditedDeviceEqualsThePhoneAfterTheChangesAreApplied) {
  CliRun run = Import(edited_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Imported 5 files"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Missing:"), std::string::npos) << run.out;
  ASSERT_EQ(Import(pristine_).exitCode, 0);

  // Nothing is different from the phone yet.
  run = OnDevice({"device", "changes", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "{\"registry\":[],\"files\":[]}\n");

  // Edits of every kind: XML, registry values, a key added and one removed,
  // a theme's files, a file deleted.
  for (const std::vector<std::string>& edit : std::vector<std::vector<std::string>>{
           {"launcher", "set", "5", "6"},
           {"tabs", "hide", "People"},
           {"operator", "set", "--name", "Tilewright \"Mobile\" \\ 1"},
           {"font", "set", "1", "--face", "DejaVu Sans", "--size", "12"},
           {"font", "default", "2"},
           {"themes", "import", "Storage Card/Blue.zip"},
           {"themes", "apply", "Blue"},
           {"--yes", "themes", "remove", "Blue", "--delete-file"},
       }) {
    run = OnDevice(edit);
    ASSERT_EQ(run.exitCode, 0) << edit[0] << ": " << run.err;
  }

  run = OnDevice({"device", "changes", "--out", out_.string(), "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* expected :
       {"{\"key\":\"HKEY_LOCAL_MACHINE\\\\Software\\\\Corvane\\\\Velmora2D\\\\FONT\\\\WIDGET\\\\1\","
        "\"change\":\"deleted\"",
        "\"name\":\"CustomerName\",\"change\":\"changed\",\"type\":1,\"data\":\"Tilewright \\\"Mobile\\\" "
        "\\\\ 1\"",
        "{\"path\":\"\\\\Storage Card\\\\Blue.zip\",\"change\":\"deleted\"}",
        "{\"path\":\"\\\\Windows\\\\hh_tab_bg.png\",\"change\":\"changed\"}"})
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  EXPECT_EQ(run.out.find("Program Files"), std::string::npos) << run.out;
  const std::string firstJson = run.out;
  const std::string firstReg = ReadHostFile(out_ / "changes.reg").value_or("");
  const std::string firstReadme = ReadHostFile(out_ / "README.txt").value_or("");

  // The phone, after the changes: exactly the edited device.
  ApplyToPhone(out_, pristine_);
  EXPECT_EQ(CanonicalRegistry(ParseOrFail(ReadHostFile(pristine_ / "registry.reg").value_or(""))),
            CanonicalRegistry(ParseOrFail(ReadHostFile(edited_ / "registry.reg").value_or(""))));
  EXPECT_EQ(FilesOf(pristine_), FilesOf(edited_));

  // Twice gives the same; after a new baseline, nothing.
  run = OnDevice({"device", "changes", "--out", out_.string(), "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, firstJson);
  EXPECT_EQ(ReadHostFile(out_ / "changes.reg").value_or(""), firstReg);
  EXPECT_EQ(ReadHostFile(out_ / "README.txt").value_or(""), firstReadme);
  ASSERT_EQ(OnDevice({"device", "baseline"}).exitCode, 0);
  run = OnDevice({"device", "changes", "--out", out_.string(), "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "{\"registry\":[],\"files\":[]}\n");
  EXPECT_TRUE(fs::is_empty(out_ / "files"));
}

TEST_F(DeviceBridge, ReportsWhatIsMissingAndRefusesWhatItCannotUse) {
  fs::remove_all(phone_ / "windows");
  fs::remove_all(phone_ / "Windows");
  fs::remove_all(phone_ / "WINDOWS");
  WriteHostBytes(temp_ / "only-home.reg",
                 "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\Home]\n");
  CliRun run = Cli(temp_.Path(), {"device", "import", "--registry", (temp_ / "only-home.reg").string(),
                                  "--files", phone_.string(), "--to", edited_.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* missing :
       {"Missing: the settings file", "Missing: the Today items", "Missing: the fonts folder"})
    EXPECT_NE(run.out.find(missing), std::string::npos) << run.out;

  // The target exists now; usage errors exit with 2.
  EXPECT_EQ(Import(edited_).exitCode, 1);
  EXPECT_EQ(Cli(temp_.Path(), {"device", "import", "--files", phone_.string()}).exitCode, 2);
  EXPECT_EQ(OnDevice({"device", "changes"}).exitCode, 2);
  EXPECT_EQ(OnDevice({"device", "changes", "--out", (edited_ / "files" / "x").string()}).exitCode, 1);
}

// Lines regedit would skip are skipped: each is named with its file and line
// on standard error, and listed in the JSON report; the import goes on.
TEST_F(DeviceBridge, ImportNamesEverySkippedLineOnStandardErrorAndInJson) {
  const fs::path export_ = temp_ / "skips.reg";
  WriteHostBytes(export_,
                 "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\A]\n\"V\"=dword:zz\n\"Kept\"=dword:00000001\n"
                 "[Software\\B]\n\"W\"=dword:00000001\n");
  const CliRun run = Cli(temp_.Path(), {"device", "import", "--registry", export_.string(), "--to",
                                        (temp_ / "skipped").string(), "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const std::string& line : {export_.string() + ":4: skipped: invalid dword value",
                                  export_.string() + ":6: skipped: the key is under no known hive"})
    EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("\"skippedLines\":[{\"file\":"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"line\":4,\"reason\":\"invalid dword value\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"line\":6,\"reason\":\"the key is under no known hive\""), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"values\":1"), std::string::npos) << run.out;
}

}  // namespace
