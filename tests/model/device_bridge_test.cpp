// The bridge between a phone's exports and a device image: import, baseline,
// changes, and the store entry points they stand on.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "features/device_baseline.h"
#include "features/device_changes.h"
#include "features/device_import.h"
#include "phone_fixture.h"
#include "platform/host_files.h"
#include "platform/sha256.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// ReadAll turns an unreadable or absent file into "<missing>", so a content check against it fails
// and shows that marker rather than passing on an empty string.
std::string ReadAll(const fs::path& path) { return ReadHostFile(path).value_or("<missing>"); }

// Sha256Hex hashes a whole string in one call. The last case instead feeds one Sha256 object 1000
// chunks of 1000 bytes, and 1000 is not a multiple of the 64-byte block, so the buffered state
// must carry correctly across Update calls.
TEST(Sha256, KnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the first block.
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  Sha256 pieces;
  const std::string a(1000, 'a');
  for (int i = 0; i < 1000; ++i) pieces.Update(a.data(), a.size());
  EXPECT_EQ(pieces.HexDigest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// ---- store entry points -----------------------------------------------------

constexpr const char* kBaseRegistry = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Corvane\Velmora2D\Home]
"CustomerName"="Op"
"HideNetworkName"=dword:00000000
@="default"
"Gone"="soon"

[HKEY_LOCAL_MACHINE\Software\Corvane\Velmora2D\FONT\WIDGET\3]
"Face"="Tahoma"

[HKEY_LOCAL_MACHINE\Software\Corvane\Velmora2D\FONT\WIDGET\3\Deep]
"X"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\Old]
"Y"=dword:00000002

[HKEY_CURRENT_USER\Software\Only]
"Z"="z"
)";

TEST(RegistryPatch, ApplyMergesDeletesAndLeavesTheTreeAloneOnError) {
  RegNode tree = ParseOrFail(kBaseRegistry);
  RegParseError error;
  // The patch uses a REGEDIT4 header and a lowercase key path and value name, so keys and values
  // are matched ignoring case. Deleting a key that does not exist still lets the call return true.
  ASSERT_TRUE(
      ApplyRegistryText("REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\Software\\Old]\n[hkey_local_"
                        "machine\\software\\corvane\\velmora2d\\home]\n"
                        "\"customername\"=\"New\"\n\"Gone\"=-\n@=-\n[-HKEY_LOCAL_MACHINE\\No\\Such\\Key]\n",
                        tree, error))
      << error.message;
  const RegNode* home = FindLocalMachineKey(tree, {u"Software", u"Corvane", u"Velmora2D", u"Home"});
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->FindValue(L"CustomerName")->Name(), u"CustomerName");  // the stored case stays
  // The byte count is (3 + 1) UTF-16 units of 2 bytes each.
  EXPECT_EQ(home->FindValue(L"CustomerName")->Data().size(), 8u);        // "New" + terminator
  EXPECT_EQ(home->FindValue(L"Gone"), nullptr);
  // The empty name looks up the default value, which the base text set with @="default" and the
  // patch removed with @=-.
  EXPECT_EQ(home->FindValue(L""), nullptr);
  EXPECT_EQ(FindLocalMachineKey(tree, {u"Software", u"Old"}), nullptr);

  // The second patch deletes HKEY_LOCAL_MACHINE\Software and then hits an unterminated string on
  // its third line. Because the canonical text is unchanged afterwards, a failing patch applies
  // none of its earlier steps.
  const std::string before = CanonicalRegistry(tree);
  EXPECT_FALSE(ApplyRegistryText("REGEDIT4\n[-HKEY_LOCAL_MACHINE\\Software]\n\"broken\n", tree, error));
  EXPECT_EQ(error.line, 3u);
  EXPECT_EQ(CanonicalRegistry(tree), before);
}

// Each case: the changes between two registries, applied to the first as a
// registry editor would, give the second.
TEST(RegistryPatch, ChangesAppliedToTheBaselineGiveTheCurrentRegistry) {
  // base is never modified and serves as the reference. current and applied are parsed afresh on
  // each pass, so no case sees another case's edits.
  const RegNode base = ParseOrFail(kBaseRegistry);
  const std::string edits[] = {
      // nothing
      "",
      // value changed, added, deleted; default value deleted; a type change
      "[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\Home]\n\"CustomerName\"=\"Say \\\"hi\\\" "
      "C:\\\\x\"\n"
      "\"Gone\"=-\n@=-\n\"HideNetworkName\"=\"1\"\n\"New\"=hex(2):41,00,00,00\n",
      // a key with a key below it deleted; a new empty key; a new key deep down
      "[-HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\3]\n[HKEY_LOCAL_"
      "MACHINE\\Software\\Empty]\n"
      "[HKEY_LOCAL_MACHINE\\Software\\A\\B\\C]\n\"Blob\"=hex:" +
          std::string("00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,19,1a,1b,"
                      "1c,1d,1e,1f,"
                      "20,21,22,23,24,25,26,27\n"),
      // a whole root gone; a name whose case alone changed is no change
      "[-HKEY_CURRENT_USER\\Software]\n[HKEY_LOCAL_MACHINE\\Software\\Old]\n\"y\"=dword:00000002\n",
  };
  for (std::string edit : edits) {
    SCOPED_TRACE(edit);
    RegNode current = ParseOrFail(kBaseRegistry);
    RegParseError error;
    // The edits carry no header, so one is prepended; the empty edit is therefore a header-only
    // patch that must change nothing.
    ASSERT_TRUE(ApplyRegistryText("REGEDIT4\n" + edit, current, error)) << error.line << error.message;
    const DeviceChanges changes = CompareRegistries(base, current);
    // Key counts are checked for two cases only. With no edit there are zero keys. In the last
    // edit, the HKEY_CURRENT_USER deletion is the single key, so rewriting "Y" as "y" with the
    // same data adds no entry.
    if (edit.empty() || edit.rfind("[-HKEY_CURRENT_USER", 0) == 0) {
      EXPECT_EQ(changes.keys.size(), edit.empty() ? 0u : 1u);
    }
    const std::string reg = FormatChangesRegistry(changes);
    // The formatted changes start with the FF FE byte-order mark of UTF-16LE text.
    // ApplyRegistryText must read these as readily as the 8-bit edits above.
    ASSERT_EQ(reg.substr(0, 2), "\xFF\xFE");
    RegNode applied = ParseOrFail(kBaseRegistry);
    ASSERT_TRUE(ApplyRegistryText(reg, applied, error)) << error.line << error.message;
    // This is the round trip: the changes applied to a fresh copy of the base must render exactly
    // as current does.
    EXPECT_EQ(CanonicalRegistry(applied), CanonicalRegistry(current));
  }
}

// The expected text fixes the layout that regedit writes: the version header, CRLF line ends and a
// blank line after each block. Within Home, "@=-" comes before "Gone"; here the Home block
// precedes the deletion. Deep is removed together with WIDGET\3, yet only the parent gets a
// deletion line.
TEST(RegistryPatch, DeletionsAreWrittenAsRegeditWritesThem) {
  const RegNode base = ParseOrFail(kBaseRegistry);
  RegNode current = ParseOrFail(kBaseRegistry);
  RegParseError error;
  ASSERT_TRUE(
      ApplyRegistryText("REGEDIT4\n[-HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\3]\n"
                        "[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\Home]\n\"Gone\"=-\n@=-\n",
                        current, error));
  const std::string reg = FormatChangesRegistry(CompareRegistries(base, current));
  std::u16string units;
  // i starts at 2 to pass over the byte-order mark, and each little-endian pair of bytes becomes
  // one UTF-16 unit. The i + 1 bound drops a trailing odd byte.
  for (size_t i = 2; i + 1 < reg.size(); i += 2)
    units += static_cast<char16_t>(static_cast<unsigned char>(reg[i]) |
                                   (static_cast<unsigned char>(reg[i + 1]) << 8));
  EXPECT_EQ(ToUtf8(FromUtf16(units)),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\Home]\r\n@=-\r\n\"Gone\"=-\r\n\r\n"
            "[-HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\3]\r\n\r\n");
}

// ---- import -----------------------------------------------------------------

class Import : public testing::Test {
 protected:
  // Each test gets a fresh temporary folder. phone_ holds what the phone exported; device_ is the
  // image the import creates, and the import refuses it if it already holds files.
  TempFolder temp_;
  fs::path phone_ = temp_ / "phone";
  fs::path device_ = temp_ / "device";
};

TEST_F(Import, MergesCaseVariantsAndPartialExportsAndReportsWhatIsMissing) {
  // The first export is UTF-16 with the version-5 header. The second is 8-bit REGEDIT4, uses the
  // short root HKLM and overwrites SK1.
  WriteHostBytes(
      temp_ / "part1.reg",
      Utf16LeExport("Windows Registry Editor Version 5.00\n\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\Home]\n\"CustomerName\"=\"Op\"\n"
                    "\"SK1\"=\"Old\"\n"));
  WriteHostBytes(
      temp_ / "part2.reg",
      "REGEDIT4\n\n[HKLM\\Software\\Corvane\\Velmora2D\\Home]\n\"SK1\"=\"Newer\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\0]\n\"Size\"=dword:0000000c\n");
  WriteHostBytes(phone_ / "WINDOWS" / "CORVANEHOMESETTINGS.XML", "<CorvaneHome/>");
  WriteHostBytes(phone_ / "Windows" / "hh_bg.png", "old");
  WriteHostBytes(phone_ / "windows" / "HH_BG.PNG", "new");  // same name ignoring case, written later
  WriteHostBytes(phone_ / "Windows" / "sub" / "a.txt", "a");
  WriteHostBytes(phone_ / "WINDOWS" / "SUB" / "b.txt", "b");
  WriteHostBytes(temp_ / "outside.txt", "secret");
  // alias.txt links to a file inside the phone folder and is copied as a plain file. leak.txt
  // points outside the phone folder, up points at its parent, and pipe is a named pipe; all three
  // must be left out.
  ASSERT_EQ(::symlink((temp_ / "outside.txt").c_str(), (phone_ / "Windows" / "leak.txt").c_str()), 0);
  ASSERT_EQ(::symlink("sub/a.txt", (phone_ / "Windows" / "alias.txt").c_str()), 0);
  ASSERT_EQ(::symlink("..", (phone_ / "Windows" / "up").c_str()), 0);
  ASSERT_EQ(::mkfifo((phone_ / "Windows" / "pipe").c_str(), 0644), 0);
  {
    // The access time is left alone via UTIME_OMIT, and the modification time becomes 1000 seconds
    // after the epoch. With both the write order and the times favouring HH_BG.PNG, that file must
    // win the name clash.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (phone_ / "Windows" / "hh_bg.png").c_str(), times, 0), 0);
  }

  ImportReport report;
  // The exports are given in order, so later files override earlier ones, followed by the phone
  // folder. report collects the file count, the notes, the items missing and the skipped registry
  // lines.
  const Result imported =
      ImportPhoneExports({{temp_ / "part1.reg", temp_ / "part2.reg"}, phone_}, device_, report);
  ASSERT_TRUE(imported) << ToUtf8(imported.message());

  // One Windows folder, named as the phone spells it, holding both sub folders' files.
  std::vector<std::string> top;
  // The three spellings of the Windows folder must merge into this single top-level entry.
  for (const auto& entry : fs::directory_iterator(device_ / "files")) top.push_back(entry.path().filename());
  EXPECT_EQ(top, std::vector<std::string>{"Windows"});
  const fs::path windows = device_ / "files" / "Windows";
  EXPECT_EQ(ReadAll(windows / "CORVANEHOMESETTINGS.XML"), "<CorvaneHome/>");
  EXPECT_EQ(ReadAll(windows / "HH_BG.PNG"), "new");
  EXPECT_FALSE(fs::exists(windows / "hh_bg.png"));
  EXPECT_EQ(ReadAll(windows / "sub" / "a.txt"), "a");
  EXPECT_EQ(ReadAll(windows / "sub" / "b.txt"), "b");
  EXPECT_EQ(ReadAll(windows / "alias.txt"), "a");  // a link inside the copy is a file
  EXPECT_FALSE(fs::is_symlink(windows / "alias.txt"));
  for (const char* left : {"leak.txt", "up", "pipe"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(windows / left))) << left;
  // The five files are the settings file, HH_BG.PNG, a.txt, b.txt, and alias.txt copied as a file.
  EXPECT_EQ(report.files, 5u);
  EXPECT_GE(report.notes.size(), 5u);  // merged folders, the older hh_bg.png, three links, the pipe

  // The later export wins; the short root name merges with the long one.
  RegNode tree = ParseOrFail(ReadAll(device_ / "registry.reg"));
  const RegNode* home = FindLocalMachineKey(tree, {u"Software", u"Corvane", u"Velmora2D", u"Home"});
  ASSERT_NE(home, nullptr);
  // Home has two values: CustomerName from part1, and SK1, whose "Old" was replaced by part2. The
  // 12 bytes are 6 UTF-16 units of 2 bytes.
  EXPECT_EQ(home->Values().size(), 2u);
  EXPECT_EQ(home->FindValue(L"SK1")->Data().size(), 12u);  // "Newer" + terminator
  // HKLM must not survive as a root of its own; its key was folded into HKEY_LOCAL_MACHINE.
  EXPECT_EQ(tree.FindSubkey(L"HKLM"), nullptr);
  EXPECT_NE(FindLocalMachineKey(tree, {u"Software", u"Corvane", u"Velmora2D", u"FONT", u"WIDGET", u"0"}),
            nullptr);

  // The settings file is there; the Today items and the fonts are not.
  ASSERT_EQ(report.missing.size(), 2u);
  EXPECT_TRUE(Contains(report.missing[0], L"Today"));
  EXPECT_TRUE(Contains(report.missing[1], L"font"));

  // The import is the baseline: nothing has changed yet.
  DeviceChanges changes;
  // The import records a baseline, so comparing right away must find nothing. The baseline lives
  // in BaselineFolder(device_), not under files, so it never shows up as a device file.
  ASSERT_TRUE(ComputeDeviceChanges(device_, changes));
  EXPECT_TRUE(changes.Empty());
  EXPECT_TRUE(fs::exists(BaselineFolder(device_) / "files.txt"));
  EXPECT_FALSE(fs::exists(device_ / "files" / "baseline"));
}

// A phone's export read as regedit imports it: each line regedit would skip,
// and each key under no hive it knows, is skipped and named with its file and
// line; the rest is imported, and no unknown key becomes a root of its own.
TEST_F(Import, SkipsWhatRegeditSkipsAndNamesEachLine) {
  const std::string text =
      "Windows Registry Editor Version 5.00\n"
      "\n"
      "# exported on the phone\n"
      "[HKEY_LOCAL_MACHINE\\Software\\A]\n"
      "\"Good\"=dword:00000001\n"
      "\"Open\"=\"no closing quote\n"        // 6
      "\"Dword\"=dword:123456789\n"          // 7
      "\"Hex\"=hex:01,100,02\n"              // 8
      "\"Broken\"=hex:01,\\\n"               // 9: what follows is no continuation,
      "\"After\"=dword:00000002\n"           // 10: and regedit drops it with line 9
      "[HKEY_CURRENT_USERS\\Software\\B]\n"  // 11
      "\"InB\"=dword:00000001\n"
      "[Software\\C]\n"                        // 13
      "[ -HKEY_LOCAL_MACHINE\\Software\\A]\n"  // 14
      "[HKEY_LOCAL_MACHINE\\Software\\D]\n"
      "\"Last\"=hex:0a,\\ ; the export ends here\n";
  const std::vector<std::size_t> skippedLines = {6, 7, 8, 9, 10, 11, 13, 14};
  // The same text is tried in two encodings: 8-bit with LF line ends, and UTF-16LE with a
  // byte-order mark and bare CR line ends. In both, a lone CR must end a line and the same line
  // numbers must be named.
  for (const bool utf16CrOnly : {false, true}) {
    SCOPED_TRACE(utf16CrOnly ? "UTF-16, CR line ends" : "8-bit, LF line ends");
    std::string bytes = text;
    if (utf16CrOnly) {
      std::string cr;
      for (const char c : text) cr += c == '\n' ? '\r' : c;
      bytes = "\xFF\xFE";
      for (const char16_t u : ToUtf16(FromUtf8(cr)))
        bytes += static_cast<char>(u & 0xFF), bytes += static_cast<char>(u >> 8);
    }
    // The import refuses an occupied target, so the previous pass's device is removed first.
    fs::remove_all(device_);
    WriteHostBytes(temp_ / "phone.reg", bytes);
    ImportReport report;
    const Result imported = ImportPhoneExports({{temp_ / "phone.reg"}, {}}, device_, report);
    ASSERT_TRUE(imported) << ToUtf8(imported.message());
    std::vector<std::size_t> lines;
    for (const SkippedRegistryLine& line : report.skippedLines) {
      lines.push_back(line.line);
      EXPECT_EQ(line.file, FromUtf8((temp_ / "phone.reg").string()));
      EXPECT_FALSE(line.why.empty());
    }
    EXPECT_EQ(lines, skippedLines);

    const RegNode tree = ParseOrFail(ReadAll(device_ / "registry.reg"));
    // HKEY_CURRENT_USERS and the hive-less [Software\C] create no root of their own.
    ASSERT_EQ(tree.SubkeyCount(), 1u);  // HKEY_LOCAL_MACHINE alone
    const RegNode* a = FindLocalMachineKey(tree, std::vector<std::u16string>{u"Software", u"A"});
    ASSERT_NE(a, nullptr);
    std::vector<std::u16string> names;
    for (const auto& value : a->Values()) names.push_back(std::u16string(value.Name()));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Good"}));
    const RegNode* d = FindLocalMachineKey(tree, std::vector<std::u16string>{u"Software", u"D"});
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->FindValue(L"Last"), nullptr);
    // "Last" keeps its one byte, although its continuation ends in a comment and then the end of
    // the file.
    EXPECT_EQ(d->FindValue(L"Last")->Copy().data, std::vector<std::uint8_t>{0x0a});
    EXPECT_EQ(FindLocalMachineKey(tree, std::vector<std::u16string>{u"Software", u"C"}), nullptr);
  }
}

// Continuations and escapes as regedit reads them when it imports: a value
// line after a broken continuation is taken as part of it and dropped with
// it, a continuation must follow a whole byte and its comma and go on with a
// hex digit, blank and comment lines inside one are passed over, and "\0"
// in a string drops the line. Each dropped line is named.
TEST_F(Import, ContinuationsAndEscapesAreReadAsRegeditReadsThem) {
  // Each Case gives the lines written after the key, the line numbers the import must report as
  // skipped, and the complete set of values Software\A must end up holding.
  struct Case {
    const char* what;
    const char* lines;                 // below [HKEY_LOCAL_MACHINE\Software\A], from line 4
    std::vector<std::size_t> skipped;  // lines named as skipped
    std::map<std::string, std::vector<std::uint8_t>> kept;  // every value of the key, by name
  };
  // dword 1 is stored as four little-endian bytes.
  const std::vector<std::uint8_t> one = {1, 0, 0, 0};
  const Case cases[] = {
      {"a value line after a broken continuation",
       "\"A\"=hex(2):4c,69,\\\n\"B\"=\"Value\"\n\"C\"=dword:1\n",
       {4, 5},
       {{"C", one}}},
      {"the same past a blank line",
       "\"A\"=hex:11,\\\n\n\"B\"=dword:1\n\"C\"=dword:1\n",
       {4, 6},
       {{"C", one}}},
      {"the same past a comment line",
       "\"A\"=hex:11,\\\n; note\n\"B\"=dword:1\n\"C\"=dword:1\n",
       {4, 6},
       {{"C", one}}},
      {"a continuation starting with a comma",
       "\"A\"=hex:11,22,33,44,\\\n,55,66\n\"C\"=dword:1\n",
       {4, 5},
       {{"C", one}}},
      {"a continuation after no comma",
       "\"A\"=hex:11,22,33,44\\\n,55,66\n\"C\"=dword:1\n",
       {4, 5},
       {{"C", one}}},
      {"a byte split over two lines", "\"A\"=hex:11,22,33,4\\\n4,55\n\"C\"=dword:1\n", {4, 5}, {{"C", one}}},
      {"a string holding \\0",
       "\"A\"=\"nul\\0here\"\n\"B\"=\"back\\\\0slash\"\n",
       {4},
       {{"B",
         {'b', 0, 'a', 0, 'c', 0, 'k', 0, '\\', 0, '0', 0, 's', 0, 'l', 0, 'a', 0, 's', 0, 'h', 0, 0, 0}}}},
      {"comments and blank lines inside a continuation",
       "\"A\"=hex:11,\\\n; note\n\n  22,\\\n33\n",
       {},
       {{"A", {0x11, 0x22, 0x33}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(device_);
    WriteHostBytes(temp_ / "phone.reg", std::string("Windows Registry Editor Version 5.00\n\n"
                                                    "[HKEY_LOCAL_MACHINE\\Software\\A]\n") +
                                            c.lines);
    ImportReport report;
    const Result imported = ImportPhoneExports({{temp_ / "phone.reg"}, {}}, device_, report);
    ASSERT_TRUE(imported) << ToUtf8(imported.message());
    std::vector<std::size_t> lines;
    for (const SkippedRegistryLine& line : report.skippedLines) lines.push_back(line.line);
    EXPECT_EQ(lines, c.skipped);
    const RegNode tree = ParseOrFail(ReadAll(device_ / "registry.reg"));
    const RegNode* a = FindLocalMachineKey(tree, std::vector<std::u16string>{u"Software", u"A"});
    ASSERT_NE(a, nullptr);
    std::map<std::string, std::vector<std::uint8_t>> kept;
    // Names are converted from UTF-16 to UTF-8 so that the map compares directly with the expected
    // one.
    for (const auto& value : a->Values()) kept[ToUtf8(FromUtf16(value.Name()))] = value.Copy().data;
    EXPECT_EQ(kept, c.kept);
  }
  // The device's own registry file stays strict: a value line after a broken
  // continuation is no part of it, and the file is refused.
  RegNode tree;
  RegParseError error;
  EXPECT_FALSE(
      ParseRegistryText("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"A\"=hex:11,\\\n\"B\"=dword:1\n", tree, error));
  EXPECT_EQ(error.line, 3u);
}

TEST_F(Import, RefusesAnUnreadableExportOrAnOccupiedTargetAndLeavesNothingBehind) {
  WriteHostBytes(temp_ / "bad.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\X]\n\"v\"=\xff\n");
  WriteHostBytes(phone_ / "Windows" / "x", "x");
  ImportReport report;
  Result imported = ImportPhoneExports({{temp_ / "bad.reg"}, phone_}, device_, report);
  EXPECT_FALSE(imported);
  EXPECT_TRUE(Contains(imported.message(), L"bad.reg:4:")) << ToUtf8(imported.message());
  // none.reg does not exist, which is a second failing import.
  imported = ImportPhoneExports({{temp_ / "none.reg"}, phone_}, device_, report);
  EXPECT_FALSE(imported);
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(temp_.Path())) left.push_back(entry.path().filename());
  EXPECT_EQ(left.size(), 2u);  // bad.reg and phone: no device, no staging folder

  WriteHostBytes(device_ / "mine.txt", "keep");
  // With device_ already holding mine.txt, even an import with no exports is refused before
  // anything is written.
  imported = ImportPhoneExports({{}, phone_}, device_, report);
  EXPECT_FALSE(imported);
  EXPECT_EQ(ReadAll(device_ / "mine.txt"), "keep");
  EXPECT_FALSE(fs::exists(device_ / "files"));
}

// ---- changes ----------------------------------------------------------------

class Changes : public testing::Test {
 protected:
  // Every Changes test starts from a device imported from kBaseRegistry and four phone files, with
  // a baseline recorded and nothing changed.
  void SetUp() override {
    WriteHostBytes(temp_ / "all.reg", kBaseRegistry);
    WriteHostBytes(phone_ / "Windows" / "CorvaneHomeSettings.xml", "<CorvaneHome/>");
    WriteHostBytes(phone_ / "Windows" / "keep.png", "keep");
    WriteHostBytes(phone_ / "Windows" / "edit.png", "before");
    WriteHostBytes(phone_ / "Storage Card" / "gone.zip", "zip");
    ImportReport report;
    ASSERT_TRUE(ImportPhoneExports({{temp_ / "all.reg"}, phone_}, device_, report));
  }
  // The relative path uses forward slashes and is taken below device_/files.
  fs::path Files(const std::string& relative) const { return device_ / "files" / relative; }

  TempFolder temp_;
  fs::path phone_ = temp_ / "phone";
  fs::path device_ = temp_ / "device";
  fs::path out_ = temp_ / "out";
};

// Besides three real changes, a file appears in the tool's own folder under Program Files, and a
// ".tw-" temporary appears beside edit.png. Neither may be reported.
TEST_F(Changes, ListsChangedAddedAndDeletedFilesButNotTheToolsOwn) {
  WriteHostBytes(Files("Windows/edit.png"), "after");
  WriteHostBytes(Files("Windows/New Folder/added.png"), "added");
  fs::remove(Files("Storage Card/gone.zip"));
  WriteHostBytes(Files("Program Files/Tilewright/CorvaneHomeSettings-BACKUP.xml"), "backup");
  WriteHostBytes(Files("Windows/.edit.png.tw-AbC123"), "temporary");

  DeviceChanges changes;
  // WriteChangesFolder fills changes and writes out_: copies of the changed and added files,
  // changes.reg and a README.
  ASSERT_TRUE(WriteChangesFolder(device_, out_, changes));
  ASSERT_EQ(changes.files.size(), 3u);
  EXPECT_EQ(changes.files[0].path, L"\\Storage Card\\gone.zip");
  EXPECT_EQ(changes.files[0].kind, ChangeKind::kDeleted);
  EXPECT_EQ(changes.files[1].path, L"\\Windows\\edit.png");
  EXPECT_EQ(changes.files[1].kind, ChangeKind::kChanged);
  EXPECT_EQ(changes.files[2].path, L"\\Windows\\New Folder\\added.png");
  EXPECT_EQ(changes.files[2].kind, ChangeKind::kAdded);
  // Only changed and added files are copied, placed under their device paths; the unchanged
  // keep.png and the excluded folder are absent.
  EXPECT_EQ(ReadAll(out_ / "files" / "Windows" / "edit.png"), "after");
  EXPECT_EQ(ReadAll(out_ / "files" / "Windows" / "New Folder" / "added.png"), "added");
  EXPECT_FALSE(fs::exists(out_ / "files" / "Program Files"));
  EXPECT_FALSE(fs::exists(out_ / "files" / "Windows" / "keep.png"));
  const std::string readme = ReadAll(out_ / "README.txt");
  // The README maps each copied file to its phone path and lists deletions one per line, indented
  // three spaces, with CRLF line ends.
  EXPECT_NE(readme.find("files\\Windows\\edit.png  ->  \\Windows\\edit.png"), std::string::npos) << readme;
  EXPECT_NE(readme.find("Files to delete on the phone\r\n   \\Storage Card\\gone.zip\r\n"),
            std::string::npos);
}

TEST_F(Changes, SameOutputTwiceAndEmptyAfterANewBaseline) {
  // UpdateRegistryFile applies the lambda's edit to the device's registry file, which gives
  // exactly one changed key.
  ASSERT_TRUE(UpdateRegistryFile(device_ / "registry.reg", [](RegNode& tree) {
    RegNode& key = CreateLocalMachineKey(tree, {u"Software", u"Corvane", u"Velmora2D", u"Home"});
    key.SetValue(u"CustomerName", 1, {'N', 0, 0, 0});
  }));
  WriteHostBytes(Files("Windows/edit.png"), "after");

  // snapshot lists every path under out_ together with the content of each regular file, so two
  // runs are compared in both layout and bytes.
  const auto snapshot = [&] {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(out_))
      all += entry.path().lexically_relative(out_).string() + "=" +
             (entry.is_regular_file() ? ReadAll(entry.path()) : "") + "\n";
    return all;
  };
  DeviceChanges changes;
  ASSERT_TRUE(WriteChangesFolder(device_, out_, changes));
  const std::string first = snapshot();
  EXPECT_FALSE(changes.Empty());
  // The second run writes into the out_ the first run made, so the function must replace its own
  // earlier output with identical content.
  ASSERT_TRUE(WriteChangesFolder(device_, out_, changes));
  EXPECT_EQ(snapshot(), first);
  EXPECT_EQ(changes.keys.size(), 1u);

  // RecordBaseline makes the current state the baseline. After it, the export still writes an
  // empty patch, an empty files folder and a README saying nothing changed.
  ASSERT_TRUE(RecordBaseline(device_));
  ASSERT_TRUE(WriteChangesFolder(device_, out_, changes));
  EXPECT_TRUE(changes.Empty());
  EXPECT_EQ(ReadAll(out_ / "changes.reg"), FormatRegistryPatch({}));
  EXPECT_TRUE(fs::is_empty(out_ / "files"));
  EXPECT_NE(ReadAll(out_ / "README.txt").find("Nothing changed"), std::string::npos);
}

TEST_F(Changes, RefusesFoldersItMustNotReplaceAndDevicesWithoutABaseline) {
  DeviceChanges changes;
  // Inside the device, the device itself, a folder holding the device, a folder with other files.
  WriteHostBytes(temp_ / "busy" / "notes.txt", "mine");
  // In order, the outputs are: a folder inside the device's files, the device itself, the folder
  // holding the device, and a folder with someone else's file. Each must be refused without
  // touching or creating anything.
  for (const fs::path& out : {device_ / "files" / "out", device_, temp_.Path(), temp_ / "busy"}) {
    SCOPED_TRACE(out);
    EXPECT_FALSE(WriteChangesFolder(device_, out, changes));
  }
  EXPECT_EQ(ReadAll(temp_ / "busy" / "notes.txt"), "mine");
  EXPECT_FALSE(fs::exists(device_ / "files" / "out"));

  // Without a baseline, the result is kDeclined rather than an ordinary failure, the message names
  // the baseline, and out_ is not created.
  fs::remove_all(BaselineFolder(device_));
  const Result result = WriteChangesFolder(device_, out_, changes);
  EXPECT_EQ(result.kind(), Result::Kind::kDeclined);
  EXPECT_TRUE(Contains(result.message(), L"baseline"));
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(Changes, AHostileBaselineIsRefusedLineByLine) {
  const std::string header = "Tilewright baseline files 1\n";
  const std::string hash(64, 'a');
  const char* const bad[] = {"\\..\\..\\etc\\passwd", "\\Windows\\a:b", "relative", "\\Windows\\\\x"};
  for (const char* path : bad) {
    SCOPED_TRACE(path);
    WriteHostBytes(BaselineFolder(device_) / "files.txt", header + hash + "\t1\t" + path + "\n");
    RegNode registry;
    FileManifest files;
    const Result read = ReadBaseline(device_, registry, files);
    EXPECT_FALSE(read);
    EXPECT_TRUE(Contains(read.message(), L"files.txt:2: invalid path")) << ToUtf8(read.message());
  }
}

// A folder on a tmpfs too small for what is written into it.
class SmallDisk {
 public:
  // mount needs privileges. mounted_ records whether it worked, so the test can skip and the
  // destructor unmounts only what was mounted.
  explicit SmallDisk(const fs::path& where) : path_(where) {
    fs::create_directories(path_);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallDisk() {
    // MNT_DETACH detaches the mount even while something still uses it.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }

 private:
  fs::path path_;
  bool mounted_ = false;
};

TEST_F(Changes, AFullDiskFailsTheExportAndTheImportAndLeavesNeitherHalfWritten) {
  SmallDisk disk(temp_ / "small");
  if (!disk.Mounted()) GTEST_SKIP() << "mount is not permitted here";
  // A 256 KiB file cannot fit the 64 KiB tmpfs, so both the export and the import must fail with
  // "no space". Neither may leave output or a staging folder behind, which the emptiness checks
  // confirm.
  WriteHostBytes(Files("Windows/edit.png"), std::string(256 * 1024, 'x'));
  DeviceChanges changes;
  Result written = WriteChangesFolder(device_, temp_ / "small" / "out", changes);
  EXPECT_FALSE(written);
  EXPECT_TRUE(Contains(written.message(), L"no space")) << ToUtf8(written.message());
  EXPECT_TRUE(fs::is_empty(temp_ / "small"));

  WriteHostBytes(phone_ / "Windows" / "big.png", std::string(256 * 1024, 'y'));
  ImportReport report;
  written = ImportPhoneExports({{temp_ / "all.reg"}, phone_}, temp_ / "small" / "device", report);
  EXPECT_FALSE(written);
  EXPECT_TRUE(Contains(written.message(), L"no space")) << ToUtf8(written.message());
  EXPECT_TRUE(fs::is_empty(temp_ / "small"));
}

}  // namespace
