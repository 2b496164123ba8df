// The changes as a cabinet the phone installs: checked with cabextract and
// gcab, and read back by a reader of the installer's instruction file written
// here from the format's description, which applies it as the phone would.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>

#include "cli_runner.h"
#include "features/device_baseline.h"
#include "phone_fixture.h"
#include "platform/atomic_files.h"
#include "platform/device_image.h"
#include "platform/host_files.h"
#include "platform/registry_text.h"
#include "platform/text.h"
#include "scoped_mount.h"

namespace fs = std::filesystem;

namespace {

CliRun Cli(const fs::path& scratch, const std::vector<std::string>& args) {
  std::string command = ShellQuote(CliPath()) + " --settle-ms 0";
  for (const auto& arg : args) command += " " + ShellQuote(arg);
  return RunShell(command, scratch);
}

// The .000 file, read field by field.
struct Instructions {
  // Filled from the header's name and provider fields; both are compared against the expected
  // provider and name pattern in Install.
  std::string appName, provider;
  // Both maps are keyed by the ids the instruction file gives each entry; dirs holds the joined
  // path after a leading %CE1%, %CE2% or %CE5% has been replaced by its folder.
  std::map<unsigned, std::string> strings, dirs;
  struct File {
    // Also the number in the extension of the cabinet member that holds this file's bytes, which
    // is how Install finds its content.
    unsigned id;
    std::string dir, name;
  };
  std::vector<File> files;
  // The root is an index into kRoots in InstalledRegistry, and the path is joined from string ids,
  // so a key id maps to, for instance, {3, "Software\\Tw"}.
  std::map<unsigned, std::pair<unsigned, std::string>> hives;  // root, path below it
  struct Value {
    // A key id of hives, looked up with at(), so an unknown id throws std::out_of_range.
    unsigned hive;
    std::uint32_t type;
    std::string name, data;
  };
  // Kept in file order, which is the order InstalledRegistry writes them.
  std::vector<Value> values;
};

// Bounds-checked little-endian reads over the instruction file; every read throws
// std::runtime_error rather than reading past the end.
class Reader {
 public:
  // Holds only a reference, so the string passed in must outlive the Reader.
  explicit Reader(const std::string& bytes) : b_(bytes) {}
  unsigned U16(std::size_t at) const {
    Check(at + 2);
    // Low byte first: bytes 0x34 0x12 give 0x1234.
    return Byte(at) | Byte(at + 1) << 8;
  }
  // Two 16-bit reads, the low half first, each bounds-checked on its own.
  std::uint32_t U32(std::size_t at) const { return U16(at) | static_cast<std::uint32_t>(U16(at + 2)) << 16; }
  // A NUL-terminated string of len bytes, the NUL included.
  std::string Text(std::size_t at, std::size_t len) const {
    // The bounds check comes first, so the NUL test never indexes outside the bytes.
    Check(at + len);
    // len counts the NUL, so a zero length has no room for it and is refused.
    if (len == 0 || b_[at + len - 1] != '\0') throw std::runtime_error("string without its NUL");
    return b_.substr(at, len - 1);
  }
  std::string Raw(std::size_t at, std::size_t len) const {
    Check(at + len);
    return b_.substr(at, len);
  }
  // A list of string ids ending in 0, len bytes long.
  std::vector<unsigned> Ids(std::size_t at, std::size_t len) const {
    std::vector<unsigned> ids;
    // Reads whole pairs only; an odd trailing byte is caught by the check below.
    for (std::size_t i = 0; i + 2 <= len; i += 2) ids.push_back(U16(at + i));
    // For len 6 and bytes 05 00 07 00 00 00 the loop gives {5, 7, 0}, and the ending 0 is dropped
    // to return {5, 7}.
    if (ids.empty() || ids.back() != 0 || len % 2) throw std::runtime_error("id list not ended by 0");
    ids.pop_back();
    return ids;
  }

 private:
  // Cast to unsigned char so a byte above 0x7f is not sign-extended before U16 shifts it.
  unsigned Byte(std::size_t at) const { return static_cast<unsigned char>(b_[at]); }
  // end is one past the last byte needed, so reading up to exactly the file's size passes.
  void Check(std::size_t end) const {
    if (end > b_.size()) throw std::runtime_error("past the end of the file");
  }
  const std::string& b_;
};

// Reads the header, then five tables in order: strings, directories, files, keys, values.
// Directories and keys are joined from string ids and files look up directories, so strings must
// be read first and directories before files; any inconsistency throws.
Instructions ReadInstructions(const std::string& bytes) {
  Reader r(bytes);
  Instructions in;
  // substr(0, 4) copes with a file shorter than four bytes, which then just fails the comparison.
  if (bytes.substr(0, 4) != "MSCE") throw std::runtime_error("no MSCE signature");
  // The stored total length must equal the file's size exactly, so truncated or padded bytes are
  // refused.
  if (r.U32(8) != bytes.size()) throw std::runtime_error("length field differs from the file");
  in.appName = r.Text(r.U16(84), r.U16(86));
  in.provider = r.Text(r.U16(88), r.U16(90));
  std::size_t at = r.U32(60);
  // Each string entry is a 16-bit id, a 16-bit length counting the NUL, then the text; a repeated
  // id keeps the last text.
  for (unsigned i = 0; i < r.U16(48); ++i) {
    const unsigned len = r.U16(at + 2);
    in.strings[r.U16(at)] = r.Text(at + 4, len);
    at += 4 + len;
  }
  // Joins strings with backslashes, e.g. the ids of "%CE1%" and "Tw Extra" give "%CE1%\\Tw Extra";
  // an id with no string throws.
  const auto join = [&](const std::vector<unsigned>& ids) {
    std::string path;
    for (unsigned id : ids) {
      if (!in.strings.count(id)) throw std::runtime_error("unknown string id");
      path += (path.empty() ? "" : "\\") + in.strings.at(id);
    }
    return path;
  };
  at = r.U32(64);
  for (unsigned i = 0; i < r.U16(50); ++i) {
    const unsigned len = r.U16(at + 2);
    std::string dir = join(r.Ids(at + 4, len));
    // A prefix test, so "%CE1%\\Tw Extra" becomes "\\Program Files\\Tw Extra"; any other leading
    // macro is left as it is and then fails Install's check for a leading backslash.
    for (const auto& [macro, folder] : {std::pair<std::string, std::string>{"%CE1%", "\\Program Files"},
                                        {"%CE2%", "\\Windows"},
                                        {"%CE5%", "\\My Documents"}})
      if (dir.rfind(macro, 0) == 0) dir = folder + dir.substr(macro.size());
    in.dirs[r.U16(at)] = dir;
    at += 4 + len;
  }
  at = r.U32(68);
  for (unsigned i = 0; i < r.U16(52); ++i) {
    // A file entry holds its id at 0, directory id at 2, the id again at 4 and the name length at
    // 10, with the name from 12; bytes 6 to 9 are not read.
    const unsigned id = r.U16(at), dir = r.U16(at + 2), len = r.U16(at + 10);
    if (r.U16(at + 4) != id) throw std::runtime_error("file entry's second id differs");
    if (!in.dirs.count(dir)) throw std::runtime_error("unknown directory id");
    in.files.push_back({id, in.dirs.at(dir), r.Text(at + 12, len)});
    at += 12 + len;
  }
  at = r.U32(72);
  for (unsigned i = 0; i < r.U16(54); ++i) {
    // A key entry holds its id at 0, the root at 2, the length of its id list at 6 and the list
    // itself from 8.
    const unsigned len = r.U16(at + 6);
    in.hives[r.U16(at)] = {r.U16(at + 2), join(r.Ids(at + 8, len))};
    at += 8 + len;
  }
  at = r.U32(76);
  for (unsigned i = 0; i < r.U16(56); ++i) {
    // A value entry holds its key id at 2, a flag at 4, the 32-bit type at 6 and the length at 10,
    // then name, NUL and data from 12.
    const unsigned len = r.U16(at + 10);
    const std::string entry = r.Raw(at + 12, len);
    const std::size_t nul = entry.find('\0');
    if (nul == std::string::npos) throw std::runtime_error("value name without its NUL");
    // Only values with a zero flag can be turned into registry text, so any other value fails the
    // read.
    if (r.U16(at + 4) != 0) throw std::runtime_error("substitution asked for");
    // data is everything after the name's NUL, so a string keeps its own trailing NUL for
    // InstalledRegistry to check.
    in.values.push_back({r.U16(at + 2), r.U32(at + 6), entry.substr(0, nul), entry.substr(nul + 1)});
    at += 12 + len;
  }
  return in;
}

// Lowercase bytes separated by commas, as regedit's hex forms want: "\x00\xff" gives "00,ff", and
// empty input gives "". Four chars fit "ff," plus the NUL snprintf writes.
std::string Hex(std::string_view bytes) {
  std::string out;
  char buffer[4];
  for (unsigned char c : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02x,", c);
    out += buffer;
  }
  // Drops the comma left after the last byte.
  if (!out.empty()) out.pop_back();
  return out;
}

std::string Utf16Of(std::string_view ascii) {
  std::string out;
  // Widens each byte with a zero high byte, which is right only for ASCII; the data's own NUL
  // becomes the UTF-16 terminator.
  for (char c : ascii) out += {c, '\0'};
  return out;
}

// The registry text the installer's writes amount to, exact in type and bytes.
std::string InstalledRegistry(const Instructions& in) {
  // Index 0 is empty because roots 1 to 4 are the only ones accepted below.
  static const char* const kRoots[] = {"", "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                       "HKEY_USERS"};
  // Each value writes its own bracketed key line, so a key with several values is named once per
  // value.
  std::string text = "Windows Registry Editor Version 5.00\r\n";
  for (const auto& value : in.values) {
    const auto& [root, path] = in.hives.at(value.hive);
    if (root < 1 || root > 4) throw std::runtime_error("unknown hive root");
    std::string name;
    // Escapes quotes and backslashes in the name: a"b is written as "a\\"b".
    for (char c : value.name) name += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    text += std::string("\r\n[") + kRoots[root] + "\\" + path + "]\r\n" +
            (value.name.empty() ? "@" : "\"" + name + "\"") + "=";
    // Clearing the 2 bit lets one case take two type numbers: 0x00010003 lands on the dword case,
    // 2 on the string case and 3 on the binary case.
    switch (value.type & ~2u) {
      case 0x00010001:
        // A dword is written as its four data bytes in file order, exactly as stored.
        if (value.data.size() != 4) throw std::runtime_error("dword of the wrong size");
        text += "hex(4):" + Hex(value.data);
        break;
      case 0:
        // The data must end in NUL, which is written too: "user\0" gives
        // hex(1):75,00,73,00,65,00,72,00,00,00.
        if (value.data.empty() || value.data.back() != '\0') throw std::runtime_error("string without NUL");
        text += "hex(1):" + Hex(Utf16Of(value.data));
        break;
      case 0x00010000:
        // The test's "one\0two\0\0" passes and gives the same bytes as the Multi line in the edit.
        if (value.data.empty() || value.data.back() != '\0')
          throw std::runtime_error("multi-string not ended");
        text += "hex(7):" + Hex(Utf16Of(value.data));
        break;
      case 1:
        text += "hex:" + Hex(value.data);
        break;
      default:
        throw std::runtime_error("unknown value type");
    }
    text += "\r\n";
  }
  // Converted to the UTF-16LE export form in which ApplyRegistryText is given text elsewhere in
  // this file.
  return Utf16LeExport(text);
}

class DevicePackage : public testing::Test {
 protected:
  // Imports one phone's registry and files into both edited_ and pristine_, so the two start
  // equal; edited_ is changed and packaged, pristine_ receives the cabinet.
  void SetUp() override {
    WriteHostBytes(temp_ / "phone.reg", Utf16LeExport("Windows Registry Editor Version 5.00\r\n\r\n"
                                                      "[HKEY_LOCAL_MACHINE\\Software\\Tw]\r\n"
                                                      "\"S\"=\"old\"\r\n\"Gone\"=\"x\"\r\n"
                                                      "\"Expand\"=hex(2):41,00,00,00\r\n"
                                                      "[HKEY_LOCAL_MACHINE\\Software\\Tw\\Old]\r\n"
                                                      "\"V\"=dword:00000001\r\n"));
    WriteHostBytes(phone_ / "Windows" / "hh_tab.png", "old tab");
    WriteHostBytes(phone_ / "Windows" / "gone.txt", "to delete");
    // An ASSERT here returns from SetUp on the first failing import, and gtest then skips the test
    // body.
    for (const fs::path& device : {edited_, pristine_}) {
      const CliRun run = Cli(temp_.Path(), {"device", "import", "--registry", (temp_ / "phone.reg").string(),
                                            "--files", phone_.string(), "--to", device.string()});
      ASSERT_EQ(run.exitCode, 0) << run.err;
    }
  }

  // Applies regedit text (UTF-8, REGEDIT4) to the edited device's registry.
  void EditRegistry(const std::string& text) {
    // A missing registry.reg reads as "" and is left to ParseOrFail.
    RegNode registry = ParseOrFail(ReadHostFile(edited_ / "registry.reg").value_or(""));
    RegParseError error;
    // Prepends the export header so callers pass only the key sections, with CRLF line ends.
    ASSERT_TRUE(ApplyRegistryText(Utf16LeExport("Windows Registry Editor Version 5.00\r\n\r\n" + text),
                                  registry, error))
        << error.line << ": " << error.message;
    ASSERT_TRUE(WriteFileAtomically(edited_ / "registry.reg", FormatRegistryText(registry)));
  }

  // --device comes before the subcommand; JSON is on by default because most checks search stdout
  // for JSON fields, while the refusal test reads plain messages.
  CliRun Package(const fs::path& cab, bool json = true) {
    std::vector<std::string> args = {"--device", edited_.string(), "device",
                                     "package",  "--out",          cab.string()};
    if (json) args.push_back("--json");
    return Cli(temp_.Path(), args);
  }

  // What the phone's installer does with the cabinet, on the pristine copy.
  void Install(const fs::path& cab) {
    // Removed first so members left by an earlier Install call cannot be counted.
    const fs::path unpacked = temp_ / "unpacked";
    fs::remove_all(unpacked);
    const CliRun run = RunShell(
        "cabextract -q -d " + ShellQuote(unpacked.string()) + " " + ShellQuote(cab.string()), temp_.Path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::map<unsigned, fs::path> byNumber;
    std::string instructionFile;
    for (const auto& entry : fs::directory_iterator(unpacked)) {
      const std::string name = entry.path().filename().string();
      // Each member name is eight characters, a dot and a three-digit number; ".005" is stored
      // under 5, and a repeated number would replace the earlier path.
      ASSERT_EQ(name.size(), 12u) << name;
      ASSERT_EQ(name[8], '.') << name;
      byNumber[std::stoul(name.substr(9))] = entry.path();
    }
    // Member 0 is the instruction file; every other number must belong to a file entry.
    ASSERT_TRUE(byNumber.count(0));
    Instructions in;
    try {
      in = ReadInstructions(ReadHostFile(byNumber[0]).value_or(""));
    } catch (const std::exception& e) {
      // FAIL returns from Install; the test body's ASSERT_NO_FATAL_FAILURE stops on it.
      FAIL() << "instruction file: " << e.what();
    }
    EXPECT_EQ(in.provider, "Tilewright");
    EXPECT_EQ(in.appName.rfind("Tilewright changes 20", 0), 0u) << in.appName;
    // Only the prefix and length of the date are checked, not its digits.
    EXPECT_EQ(in.appName.size(), std::string("Tilewright changes YYYY-MM-DD").size()) << in.appName;
    // Exactly one extra member, the instruction file, so no member is left unnamed.
    EXPECT_EQ(in.files.size() + 1, byNumber.size());

    const ResultOr<DeviceImage> phone = DeviceImage::Open(pristine_);
    ASSERT_TRUE(phone) << ToUtf8(phone.message());
    for (const auto& file : in.files) {
      ASSERT_TRUE(byNumber.count(file.id)) << file.name;
      ASSERT_FALSE(file.dir.empty());
      // Avoids a doubled backslash when the directory already ends in one, so a directory of "\\"
      // and top.txt give "\\top.txt".
      const std::string path = file.dir + (file.dir.back() == '\\' ? "" : "\\") + file.name;
      ASSERT_EQ(path[0], '\\') << path;
      const std::wstring devicePath = FromUtf8(path);
      // Starting at 1 skips the leading backslash; for "\\Windows\\New Folder\\every byte.bin" it
      // creates "\\Windows" and then "\\Windows\\New Folder".
      for (size_t slash = devicePath.find(L'\\', 1); slash != std::wstring::npos;
           slash = devicePath.find(L'\\', slash + 1))
        fs::create_directories(*phone->HostPath(devicePath.substr(0, slash)));
      ASSERT_TRUE(CopyHostFileAtomically(byNumber[file.id], *phone->HostPath(devicePath))) << path;
    }
    // Only the values the cabinet carries are applied here; deletions are left for the test to do
    // by hand.
    RegNode registry = ParseOrFail(ReadHostFile(pristine_ / "registry.reg").value_or(""));
    RegParseError error;
    std::string installed;
    try {
      installed = InstalledRegistry(in);
    } catch (const std::exception& e) {
      FAIL() << "registry values: " << e.what();
    }
    ASSERT_TRUE(ApplyRegistryText(installed, registry, error)) << error.line << ": " << error.message;
    ASSERT_TRUE(WriteFileAtomically(pristine_ / "registry.reg", FormatRegistryText(registry)));
  }

  // Paths are case-folded and paired with their SHA-256, so two devices compare equal when only
  // the case of a name differs; skipped entries are ignored.
  static std::string FilesOf(const fs::path& device) {
    FileManifest files;
    std::vector<std::wstring> skipped;
    EXPECT_TRUE(ScanDeviceFiles(device / "files", files, skipped));
    std::string listing;
    for (const auto& f : files) listing += ToUtf8(FoldCase(f.path)) + " " + f.sha256 + "\n";
    return listing;
  }
  // Compared through CanonicalRegistry rather than raw file bytes.
  static std::string RegistryOf(const fs::path& device) {
    return CanonicalRegistry(ParseOrFail(ReadHostFile(device / "registry.reg").value_or("")));
  }

  // Declared first so that it is built before the paths below, which are derived from it in
  // declaration order.
  TempFolder temp_;
  fs::path phone_ = temp_ / "phone";
  fs::path edited_ = temp_ / "edited";
  fs::path pristine_ = temp_ / "pristine";
  fs::path out_ = temp_ / "out";
};

TEST_F(DevicePackage, InstallingTheCabinetOnTheBaselineGivesTheEditedDevice) {
  // Covers quotes and backslashes in data, a multi-string, an empty one, the largest accepted
  // dword, binary, a default value, a new nested key, another root, and one key and one value
  // deleted.
  EditRegistry(
      "[HKEY_LOCAL_MACHINE\\Software\\Tw]\r\n"
      "\"S\"=\"new \\\"quoted\\\" \\\\ text\"\r\n"
      "\"Multi\"=hex(7):6f,00,6e,00,65,00,00,00,74,00,77,00,6f,00,00,00,00,00\r\n"
      "\"EmptyMulti\"=hex(7):00,00\r\n"
      "\"Count\"=dword:7fffffff\r\n"
      "\"Blob\"=hex:00,ff,10,80\r\n"
      "@=\"the default\"\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Tw\\New Key\\Deeper]\r\n"
      "\"Zero\"=dword:00000000\r\n"
      "[HKEY_CURRENT_USER\\ControlPanel\\Tw]\r\n"
      "\"Where\"=\"user\"\r\n"
      "[-HKEY_LOCAL_MACHINE\\Software\\Tw\\Old]\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Tw]\r\n"
      "\"Gone\"=-\r\n");
  fs::remove(edited_ / "files" / "Windows" / "gone.txt");
  std::string everyByte;
  // All 256 byte values, so any change to the content in the cabinet shows in the hash comparison.
  for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
  WriteHostBytes(edited_ / "files" / "Windows" / "hh_tab.png", "new tab");
  WriteHostBytes(edited_ / "files" / "Windows" / "New Folder" / "every byte.bin", everyByte);
  WriteHostBytes(edited_ / "files" / "Program Files" / "Tw Extra" / "a.b.c", "dots");
  WriteHostBytes(edited_ / "files" / "Application Data" / "Tw" / "x", "outside the standard folders");
  WriteHostBytes(edited_ / "files" / "top.txt", "at the root");

  fs::create_directories(out_);
  const fs::path cab = out_ / "changes.cab";
  const CliRun run = Package(cab);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Five files (hh_tab.png, every byte.bin, a.b.c, x, top.txt) and eight values (S, Multi,
  // EmptyMulti, Count, Blob, the default, Zero, Where).
  EXPECT_NE(run.out.find("\"cabinetFiles\":5,\"cabinetValues\":8,"), std::string::npos) << run.out;
  // The deleted file and value and the deleted key are listed; nothing else.
  EXPECT_NE(run.out.find("\"omitted\":[{\"what\":\"\\\\Windows\\\\gone.txt\""), std::string::npos) << run.out;

  // Two independent readers must both accept the cabinet.
  for (const std::string check : {"cabextract -t ", "gcab -l "}) {
    const CliRun tool = RunShell(check + ShellQuote(cab.string()), temp_.Path());
    EXPECT_EQ(tool.exitCode, 0) << check << tool.out << tool.err;
  }
  // MSZIP, and the instruction file first, then the files numbered downwards.
  // The first folder's compression field: 1 is MSZIP.
  const std::string bytes = ReadHostFile(cab).value_or("");
  ASSERT_GT(bytes.size(), 44u);
  // The field is 16 bits, low byte first.
  EXPECT_EQ(bytes[42] | bytes[43] << 8, 1);
  const CliRun listing = RunShell("cabextract -l " + ShellQuote(cab.string()), temp_.Path());
  // Compares where the names appear in the listing text.
  const std::size_t first = listing.out.find(".000"), five = listing.out.find(".005"),
                    one = listing.out.find(".001");
  EXPECT_TRUE(first < five && five < one) << listing.out;

  // What the cabinet cannot say is done by hand, as README.txt says.
  ASSERT_NO_FATAL_FAILURE(Install(cab));
  RegParseError error;
  RegNode byHand = ParseOrFail(ReadHostFile(pristine_ / "registry.reg").value_or(""));
  ASSERT_TRUE(ApplyRegistryText(Utf16LeExport("Windows Registry Editor Version 5.00\r\n\r\n"
                                              "[-HKEY_LOCAL_MACHINE\\Software\\Tw\\Old]\r\n"
                                              "[HKEY_LOCAL_MACHINE\\Software\\Tw]\r\n\"Gone\"=-\r\n"),
                                byHand, error));
  ASSERT_TRUE(WriteFileAtomically(pristine_ / "registry.reg", FormatRegistryText(byHand)));
  // The file deletion from the README, done by hand like the registry ones above.
  fs::remove(pristine_ / "files" / "Windows" / "gone.txt");
  EXPECT_EQ(RegistryOf(pristine_), RegistryOf(edited_));
  EXPECT_EQ(FilesOf(pristine_), FilesOf(edited_));

  const std::string readme = ReadHostFile(out_ / "README.txt").value_or("");
  // Each step text must appear somewhere in the README; their order is not checked.
  for (const char* step : {"storage card", "tap it", "Remove Programs", "\\Windows\\gone.txt"})
    EXPECT_NE(readme.find(step), std::string::npos) << step << "\n" << readme;
}

// Each change the instruction file cannot carry is named on standard error,
// in the JSON and in README.txt; the rest still goes in the cabinet.
TEST_F(DevicePackage, ListsEachChangeTheCabinetCannotCarry) {
  // Each line here matches one entry of cases below, except Carried's Kept, the one value that
  // fits.
  EditRegistry(
      "[-HKEY_LOCAL_MACHINE\\Software\\Tw\\Old]\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Tw]\r\n"
      "\"Gone\"=-\r\n"
      "\"Expand\"=hex(2):42,00,00,00\r\n"
      "\"Na\xc3\xafve\"=\"ascii data\"\r\n"
      "\"S\"=\"na\xc3\xafve\"\r\n"
      "\"Multi\"=hex(7):61,00,e9,00,00,00,00,00\r\n"
      "\"Holes\"=hex(7):61,00,00,00,00,00,62,00,00,00,00,00\r\n"
      "\"Big\"=dword:80000000\r\n"
      "\"Odd\"=hex(5):01,02,03,04\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Empty]\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\K\xc3\xa9y]\r\n"
      "\"V\"=\"x\"\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Carried]\r\n"
      "\"Kept\"=\"yes\"\r\n");
  fs::remove(edited_ / "files" / "Windows" / "gone.txt");
  WriteHostBytes(edited_ / "files" / "Windows" / "\xc3\xbc.txt", "u");
  const std::string longFolder(120, 'L');
  // "\\", 120 L's, "\\", 120 L's, "\\" and the 20-character name make 263 characters, over 260;
  // short enough.txt comes to 138 and is carried.
  WriteHostBytes(edited_ / "files" / longFolder / longFolder / "twenty-character.txt", "long");
  WriteHostBytes(edited_ / "files" / longFolder / "short enough.txt", "fits");

  fs::create_directories(out_);
  const CliRun run = Package(out_ / "changes.cab");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string readme = ReadHostFile(out_ / "README.txt").value_or("");
  const std::string key = "HKEY_LOCAL_MACHINE\\Software\\Tw\\";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HKEY_LOCAL_MACHINE\\Software\\Tw\\Old", "cannot delete a registry key"},
      {key + "Gone", "cannot delete a registry value"},
      {key + "Expand", "no form for an expandable string"},
      {key + "Na\xc3\xafve", "name holds characters outside ASCII"},
      {key + "S", "string holds characters outside ASCII"},
      {key + "Multi", "multi-string holds characters outside ASCII"},
      {key + "Holes", "empty string inside the multi-string"},
      {key + "Big", "dword above 2147483647"},
      {key + "Odd", "no form for a value of type 5"},
      {"HKEY_LOCAL_MACHINE\\Software\\Empty", "key without values"},
      {"HKEY_LOCAL_MACHINE\\Software\\K\xc3\xa9y\\V", "key's path holds characters outside ASCII"},
      {"\\Windows\\gone.txt", "cannot delete a file"},
      {"\\Windows\\\xc3\xbc.txt", "path holds characters outside ASCII"},
      {"\\" + longFolder + "\\" + longFolder + "\\twenty-character.txt", "longer than the phone's 260"},
  };
  for (const auto& [what, why] : cases) {
    SCOPED_TRACE(what);
    std::string jsonWhat;
    // Only backslashes are doubled for JSON; the UTF-8 bytes are searched as they stand.
    for (char c : what) jsonWhat += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_NE(run.err.find("not in the cabinet: " + jsonWhat + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("{\"what\":\"" + jsonWhat + "\",\"reason\":\""), std::string::npos) << run.out;
    // Each README entry is a line of three spaces, the item, two spaces and "(", and the reason
    // must appear on that same line.
    const std::size_t line = readme.find("   " + what + "  (");
    ASSERT_NE(line, std::string::npos) << readme;
    EXPECT_NE(readme.substr(line, readme.find('\n', line) - line).find(why), std::string::npos) << readme;
  }
  // One file (short enough.txt) and one value (Kept).
  EXPECT_NE(run.out.find("\"cabinetFiles\":1,\"cabinetValues\":1,"), std::string::npos) << run.out;
  EXPECT_EQ(RunShell("cabextract -t " + ShellQuote((out_ / "changes.cab").string()), temp_.Path()).exitCode,
            0);
}

TEST_F(DevicePackage, RefusesWithoutWritingWhatItCannotMakeWhole) {
  fs::create_directories(out_);
  const fs::path cab = out_ / "changes.cab";
  // Nothing changed: no cabinet.
  CliRun run = Package(cab, false);
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("nothing changed since the baseline"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(cab));

  // One file more than a cabinet numbers.
  for (int i = 0; i < 999; ++i)
    WriteHostBytes(edited_ / "files" / "Many" / (std::to_string(i) + ".txt"), "x");
  run = Package(cab, false);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("one cabinet holds at most 998 files, and 999 changed"), std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(cab));
  EXPECT_FALSE(fs::exists(out_ / "README.txt"));
  // Leaves exactly 998, the most one cabinet takes, for the successful run below.
  fs::remove(edited_ / "files" / "Many" / "0.txt");

  // Another program's README.txt is never replaced.
  WriteHostBytes(out_ / "README.txt", "someone else's");
  run = Package(cab, false);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("README.txt is there already"), std::string::npos) << run.err;
  EXPECT_EQ(ReadHostFile(out_ / "README.txt").value_or(""), "someone else's");
  EXPECT_FALSE(fs::exists(cab));
  fs::remove(out_ / "README.txt");

  // With the foreign README removed, the 998 files now fit; the highest member number is .998.
  run = Package(cab, false);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("with 998 files and 0 registry values"), std::string::npos) << run.out;
  const CliRun listing = RunShell("gcab -l " + ShellQuote(cab.string()), temp_.Path());
  EXPECT_NE(listing.out.find(".998 "), std::string::npos) << listing.out << listing.err;

  // The cabinet's own write failing (its rename, after README.txt's) is told.
  if (HaveStrace()) {
    const fs::path second = out_ / "second.cab";
    // Run without JSON through RunCliOn so the failing rename applies; stdout must not claim a
    // write.
    run = RunCliOn(edited_, {"device", "package", "--out", second.string()}, FailingRename(2));
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.err.find("second.cab"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Wrote"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(second));
  }

  // A folder the cabinet cannot be written to: the failure is told, not hidden.
  const auto mount = ScopedMount::ReadOnly(out_);
  if (!mount) GTEST_SKIP() << "no mount privileges";
  run = Package(cab, false);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
}

}  // namespace
