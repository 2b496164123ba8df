// The same theme packed by every archiver a theme author is likely to use,
// imported (by device path and from the computer), checked and applied
// through tilewright-cli: each archive either gives the device exactly the
// files the plain Deflate archive gives, or is refused with a message naming
// the entry and its method, with no file changed. Folder entries, "\" between
// folders and stored links are what the archivers write besides files.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "platform/host_files.h"
#include "platform/text.h"
#include "test_device.h"

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct CliRun {
  int exitCode = -1;
  std::string err;
  std::string out;
};

CliRun RunCli(const TestDevice& device, const std::vector<std::string>& args) {
  const fs::path errFile = device.Folder().parent_path() / (device.Folder().filename().string() + ".err");
  const fs::path outFile = device.Folder().parent_path() / (device.Folder().filename().string() + ".out");
  std::string command =
      Quote(TW_CLI_PATH) + " --device " + Quote(device.Folder().string()) + " --settle-ms 0";
  for (const auto& arg : args) command += " " + Quote(arg);
  command += " >" + Quote(outFile.string()) + " 2>" + Quote(errFile.string()) + " </dev/null";
  const int status = std::system(command.c_str());
  CliRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadHostFile(errFile).value_or("");
  run.out = ReadHostFile(outFile).value_or("");
  fs::remove(errFile);
  fs::remove(outFile);
  return run;
}

// The files below \Windows and their bytes: what an apply gives.
std::map<std::string, std::string> WindowsFiles(const TestDevice& device) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(device.Host(L"\\Windows"))) {
    if (entry.is_directory()) continue;
    files[fs::relative(entry.path(), device.Folder()).generic_string()] =
        ReadHostFile(entry.path()).value_or("<unreadable>");
  }
  return files;
}

bool WriteHostFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

bool Have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// 7-Zip comes as 7z (p7zip-full), 7zz (7zip) or 7za.
std::optional<std::string> SevenZip() {
  for (const char* tool : {"7z", "7zz", "7za"}) {
    if (Have(tool)) return std::string(tool);
  }
  return std::nullopt;
}

// Every file of the device image with its bytes, the theme archive left out.
std::map<std::string, std::string> DeviceFiles(const TestDevice& device, const fs::path& archive) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(device.Folder())) {
    if (entry.is_directory() || entry.path() == archive) continue;
    // The history names each step by its time.
    if (entry.path().generic_string().find("/Tilewright/History/") != std::string::npos) continue;
    files[fs::relative(entry.path(), device.Folder()).generic_string()] =
        ReadHostFile(entry.path()).value_or("<unreadable>");
  }
  return files;
}

constexpr const char* kRegistry = R"([HKEY_LOCAL_MACHINE\Software\Microsoft\Today]
"Date"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\Microsoft\Today\Items\HomeScreen]
"Enabled"=dword:00000001
)";

// A device with the previous theme's pictures in place.
void PrepareDevice(const TestDevice& device) {
  device.WriteFile(L"\\Windows\\CorvaneHomeSettings.xml", kSampleSettingsXml);
  device.WriteFile(L"\\Windows\\hh_tab_bg.png", "old tab");
  device.WriteFile(L"\\Windows\\hh_bg.png", "old background");
  device.WriteRegistry(kRegistry);
  device.MakeFolder(L"\\Storage Card");
}

// Picture-sized files that every method compresses, so none falls back to Store.
// With a link, pictures/hh_extra.png links to hh_bg.png: an archiver that
// keeps links stores the text "hh_bg.png", which must never land in \Windows.
void WriteTheme(const fs::path& stage, bool link = false) {
  std::string settings = kSampleSettingsXml;
  settings.replace(settings.find("<Music enable=\"0\"/>"), 0, "<Extra enable=\"1\"/>");
  std::string background;
  std::string tab;
  for (int i = 0; i < 4000; ++i)
    background += "row " + std::to_string(i * 7919 % 1000) + " of the background\n";
  for (int i = 0; i < 900; ++i) tab += static_cast<char>('a' + i * i % 26);
  // Every picture the settings name, so the check from the computer finds the
  // theme complete.
  std::string launcher;
  std::string home;
  for (int i = 0; i < 300; ++i) launcher += "launcher " + std::to_string(i * 31 % 97) + "\n";
  for (int i = 0; i < 300; ++i) home += "home " + std::to_string(i * 17 % 89) + "\n";
  const std::pair<const char*, const std::string*> files[] = {
      {"CorvaneHomeSettings.xml", &settings}, {"pictures/hh_bg.png", &background},
      {"pictures/hh_tab_bg.png", &tab},       {"pictures/hh_launcher.png", &launcher},
      {"pictures/hh_home_bg.png", &home},
  };
  for (const auto& [name, bytes] : files) {
    fs::create_directories((stage / name).parent_path());
    ASSERT_TRUE(WriteHostFile(stage / name, *bytes));
  }
  if (link) fs::create_symlink("hh_bg.png", stage / "pictures" / "hh_extra.png");
}

struct Archiver {
  std::string name;
  std::string tool;     // must be on the PATH, else the case is skipped
  std::string command;  // run in the theme folder; {out} is the archive
  const char* refusal;  // the message part when the archive must be refused
  bool link = false;    // the archiver stores links as links
};

std::string Python(const std::string& method) {
  return "/usr/bin/env python3 -c \"import os, sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile." +
         method +
         ") as z:\n"
         "    for root, dirs, files in sorted(os.walk('.')):\n"
         "        for f in sorted(files): z.write(os.path.join(root, f))\n\" {out}";
}

// What Windows archivers write: "\" between folders, and folder entries marked
// only by the DOS folder attribute, with and without a trailing "\".
std::string PythonWindowsNames() {
  return "/usr/bin/env python3 -c \"import os, sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    for name in ('pictures', 'pictures' + chr(92)):\n"
         "        i = zipfile.ZipInfo(name); i.create_system = 0; i.external_attr = 0x10\n"
         "        z.writestr(i, b'')\n"
         "    for root, dirs, files in sorted(os.walk('.')):\n"
         "        for f in sorted(files):\n"
         "            p = os.path.relpath(os.path.join(root, f))\n"
         "            i = zipfile.ZipInfo(p.replace('/', chr(92))); i.create_system = 0\n"
         "            i.external_attr = 0x20; i.compress_type = zipfile.ZIP_DEFLATED\n"
         "            z.writestr(i, open(p, 'rb').read())\n\" {out}";
}

std::vector<Archiver> Archivers() {
  std::vector<Archiver> all = {
      {"zip", "zip", "zip -q -r {out} .", nullptr},
      {"zip -fz (zip64 records)", "zip", "zip -q -fz -r {out} .", nullptr},
      {"zip streamed", "zip", "zip -q -r - . > {out}", nullptr},
      {"zip -0 (stored)", "zip", "zip -q -0 -r {out} .", nullptr},
      {"zip -y (links kept)", "zip", "zip -q -y -r {out} .", nullptr, true},
      {"bsdtar", "bsdtar", "bsdtar -a -cf {out} .", nullptr},
      {"bsdtar (links kept)", "bsdtar", "bsdtar -a -cf {out} .", nullptr, true},
      {"python Windows names and DOS folder marks", "python3", PythonWindowsNames(), nullptr},
      {"python stored", "python3", Python("ZIP_STORED"), nullptr},
      {"python deflate", "python3", Python("ZIP_DEFLATED"), nullptr},
      {"python bzip2", "python3", Python("ZIP_BZIP2"), nullptr},
      {"python lzma", "python3", Python("ZIP_LZMA"), nullptr},
  };
  if (std::system("python3 -c 'import zipfile; zipfile.ZIP_ZSTANDARD' 2>/dev/null") == 0)
    all.push_back({"python zstandard", "python3", Python("ZIP_ZSTANDARD"), nullptr});
  if (const auto seven = SevenZip()) {
    const std::string add = *seven + " a -bd -y -tzip ";
    all.push_back({"7z deflate", *seven, add + "-mm=Deflate {out} .", nullptr});
    all.push_back({"7z -snl (links kept)", *seven, add + "-snl -mm=Deflate {out} .", nullptr, true});
    all.push_back({"7z bzip2", *seven, add + "-mm=BZip2 {out} .", nullptr});
    all.push_back({"7z lzma", *seven, add + "-mm=LZMA {out} .", nullptr});
    all.push_back({"7z deflate64", *seven, add + "-mm=Deflate64 {out} .",
                   " uses Deflate64, which Tilewright cannot read; re-pack the theme with Deflate"});
    all.push_back({"7z ppmd", *seven, add + "-mm=PPMd {out} .",
                   " uses PPMd, which Tilewright cannot read; re-pack the theme with Deflate"});
    all.push_back({"7z with a password", *seven, add + "-pSecret {out} .",
                   " is encrypted, which Tilewright cannot read; re-pack the theme without a password"});
  }
  return all;
}

bool Pack(const fs::path& stage, const Archiver& archiver, const fs::path& out) {
  std::string command = archiver.command;
  command.replace(command.find("{out}"), 5, Quote(out.string()));
  return std::system(
             ("cd " + Quote(stage.string()) + " && (" + command + ") 2>/dev/null >/dev/null").c_str()) == 0;
}

TEST(Archivers, EveryArchiverGivesTheDeflateResultOrIsRefusedWithNothingChanged) {
  std::string reference;
  std::map<std::string, std::string> expected;
  {
    TestDevice device;
    const fs::path stage = device.Folder().parent_path() / (device.Folder().filename().string() + "-theme");
    WriteTheme(stage);
    reference =
        (device.Folder().parent_path() / (device.Folder().filename().string() + "-reference.zip")).string();
    ASSERT_TRUE(Pack(stage, {"zip", "zip", "zip -q -r {out} .", nullptr}, reference));
    fs::remove_all(stage);
  }
  std::vector<std::string> skipped;
  for (const Archiver& archiver : Archivers()) {
    SCOPED_TRACE(archiver.name);
    if (!Have(archiver.tool)) {
      skipped.push_back(archiver.name);
      continue;
    }
    TestDevice device;
    PrepareDevice(device);
    const fs::path stage = device.Folder().parent_path() / (device.Folder().filename().string() + "-theme");
    WriteTheme(stage, archiver.link);
    const fs::path archive = device.Host(L"\\Storage Card\\Theme.zip");
    ASSERT_TRUE(Pack(stage, archiver, archive));
    fs::remove_all(stage);

    // From the computer: the check and the import see what the device sees.
    TestDevice computer;
    PrepareDevice(computer);
    const CliRun check = RunCli(computer, {"themes", "check", "--host", archive.string()});
    const CliRun hostImport = RunCli(computer, {"themes", "import", "--host", archive.string()});
    EXPECT_EQ(hostImport.err.find(".tw-"), std::string::npos) << hostImport.err;

    if (archiver.refusal == nullptr) {
      EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
      EXPECT_NE(check.out.find("would apply cleanly"), std::string::npos) << check.out;
      EXPECT_EQ(check.out.find("pictures/:"), std::string::npos) << check.out;  // folders go unmentioned
      EXPECT_EQ(check.out.find("pictures\\"), std::string::npos) << check.out;
      CliRun run = RunCli(device, {"themes", "import", "\\Storage Card\\Theme.zip"});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      run = RunCli(device, {"themes", "apply", "Theme"});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      if (archiver.link) {
        // Left out and named, by the check and by the apply.
        EXPECT_NE(check.out.find("hh_extra.png: it is a symbolic link"), std::string::npos) << check.out;
        EXPECT_NE(run.err.find("hh_extra.png: it is a symbolic link"), std::string::npos) << run.err;
      } else {
        EXPECT_EQ(run.err, "");
      }
      EXPECT_FALSE(device.Exists(L"\\Windows\\hh_extra.png"));
      const auto files = DeviceFiles(device, archive);
      if (expected.empty()) {
        expected = files;  // the first archiver is plain Info-ZIP Deflate
        EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_bg.png").substr(0, 4), "row ");
        EXPECT_NE(device.ReadFile(L"\\Windows\\CorvaneHomeSettings.xml").find("<Extra"), std::string::npos);
      } else {
        EXPECT_EQ(files, expected);
      }
      ASSERT_EQ(hostImport.exitCode, 0) << hostImport.err;
      const CliRun hostApply = RunCli(computer, {"themes", "apply", "Theme"});
      ASSERT_EQ(hostApply.exitCode, 0) << hostApply.err;
      EXPECT_EQ(WindowsFiles(computer), WindowsFiles(device));
      continue;
    }
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(hostImport.exitCode, 1);
    EXPECT_NE(hostImport.err.find(archiver.refusal), std::string::npos) << hostImport.err;

    // Refused at import, and at apply when the archive was swapped after it.
    ASSERT_EQ(RunCli(device, {"show"}).exitCode, 0);  // makes the automatic settings backup
    const auto before = DeviceFiles(device, archive);
    CliRun run = RunCli(device, {"themes", "import", "\\Storage Card\\Theme.zip"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(archiver.refusal), std::string::npos) << run.err;
    EXPECT_EQ(DeviceFiles(device, archive), before);

    const std::string refused = ReadHostFile(archive).value_or("");
    ASSERT_TRUE(fs::copy_file(reference, archive, fs::copy_options::overwrite_existing));
    ASSERT_EQ(RunCli(device, {"themes", "import", "\\Storage Card\\Theme.zip"}).exitCode, 0);
    ASSERT_TRUE(WriteHostFile(archive, refused));
    const auto imported = DeviceFiles(device, archive);
    run = RunCli(device, {"themes", "apply", "Theme"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(archiver.refusal), std::string::npos) << run.err;
    EXPECT_EQ(DeviceFiles(device, archive), imported);
  }
  fs::remove(reference);
  if (!skipped.empty()) {
    std::string names;
    for (const auto& name : skipped) names += " [" + name + "]";
    std::printf("archivers not installed, their cases skipped:%s\n", names.c_str());
  }
}

}  // namespace
