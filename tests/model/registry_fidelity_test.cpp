// What the registry store keeps when it rewrites the file: names as stored,
// the user's comments and blank lines, and the forms regedit accepts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/edit_transaction.h"
#include "platform/atomic_files.h"
#include "platform/host_files.h"
#include "platform/registry_store.h"
#include "platform/registry_text.h"
#include "platform/text.h"
#include "settings/registry_key.h"
#include "support/test_device.h"

namespace fs = std::filesystem;

namespace {

std::string Utf16File(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t u : text) bytes += static_cast<char>(u & 0xFF), bytes += static_cast<char>(u >> 8);
  return bytes;
}

// registry.reg as UTF-16 units, surrogates and all.
std::u16string RegistryUnits(const TestDevice& device) {
  const std::string bytes = ReadHostFile(device.Folder() / "registry.reg").value_or("");
  std::u16string units;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return units;
}

void WriteHomeDword(const wchar_t* name, std::uint32_t value) {
  RegistryKey key;
  ASSERT_EQ(key.CreateKey(kLocalMachine, L"Software\\Corvane\\Velmora2D\\Home"), kRegSuccess);
  ASSERT_EQ(key.WriteDword(name, value), kRegSuccess);
  ASSERT_EQ(key.FlushKey(), kRegSuccess);
}

}  // namespace

// A lone surrogate in a key or value name is a name the platform can hold;
// no rewrite may turn it into U+FFFD, and a name handed out by EnumSubkey
// opens the key it came from.
TEST(RegistryFidelity, LoneSurrogatesInNamesSurviveEveryRewrite) {
  TestDevice device;
  const std::u16string untouchedKey = u"[HKEY_LOCAL_MACHINE\\Software\\X\xD800y]\r\n\"N\xDC00\"=\"v\"\r\n";
  const std::u16string item = u"[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Today\\Items\\I\xDBFF]\r\n";
  ASSERT_TRUE(WriteFileAtomically(device.Folder() / "registry.reg",
                                  Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n" + untouchedKey +
                                            u"\r\n" + item + u"\"Enabled\"=dword:00000001\r\n")));

  WriteHomeDword(L"Touched", 1);
  EXPECT_NE(RegistryUnits(device).find(untouchedKey), std::u16string::npos);

  RegistryKey items;
  ASSERT_EQ(items.OpenKey(kLocalMachine, L"Software\\Microsoft\\Today\\Items"), kRegSuccess);
  std::wstring name;
  ASSERT_EQ(items.EnumSubkey(0, name), kRegSuccess);
  EXPECT_EQ(name, std::wstring(L"I") + static_cast<wchar_t>(0xDBFF));
  RegistryKey one;
  ASSERT_EQ(one.OpenKey(kLocalMachine, L"Software\\Microsoft\\Today\\Items\\" + name), kRegSuccess);
  ASSERT_EQ(one.WriteDword(L"Enabled", 0), kRegSuccess);
  ASSERT_EQ(one.FlushKey(), kRegSuccess);
  const std::u16string after = RegistryUnits(device);
  EXPECT_NE(after.find(item + u"\"Enabled\"=dword:00000000\r\n"), std::u16string::npos);
  EXPECT_NE(after.find(untouchedKey), std::u16string::npos);
  EXPECT_EQ(after.find(u'\xFFFD'), std::u16string::npos);
  std::uint32_t subkeys = 0;
  for (std::wstring n; items.EnumSubkey(subkeys, n) == kRegSuccess;) ++subkeys;
  EXPECT_EQ(subkeys, 1u);
}

// Regedit ignores a comment after a key line and the values under a deleted
// key; real damage is still refused with the line it is on.
TEST(RegistryFidelity, AcceptsWhatRegeditAcceptsAndRefusesDamage) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t errorLine;  // 0: the file parses
  };
  const Case cases[] = {
      {"comment after key", "[HKEY_LOCAL_MACHINE\\A] ; note\r\n\"V\"=dword:00000001\r\n", 0},
      {"comment after deleted key", "[-HKEY_LOCAL_MACHINE\\B]\t; gone\r\n", 0},
      {"values under deleted key",
       "[HKEY_LOCAL_MACHINE\\B]\r\n\"Kept\"=dword:1\r\n[-HKEY_LOCAL_MACHINE\\B]\r\n\"V\"=dword:1\r\n"
       "\"W\"=hex:01,\\\r\n  02\r\n@=\"x\"\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"V\"=dword:00000001\r\n",
       0},
      {"text after key", "[HKEY_LOCAL_MACHINE\\A] note\r\n", 3},
      {"unclosed key with comment", "[HKEY_LOCAL_MACHINE\\A ; note\r\n", 3},
      {"damaged value under deleted key", "[-HKEY_LOCAL_MACHINE\\B]\r\n\"V\"=dword:xyz\r\n", 4},
      {"garbage under deleted key", "[-HKEY_LOCAL_MACHINE\\B]\r\nnonsense\r\n", 4},
      {"value before any key", "\"V\"=dword:1\r\n", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegNode tree;
    RegParseError error;
    const bool parsed =
        ParseRegistryText(std::string("Windows Registry Editor Version 5.00\r\n\r\n") + c.text, tree, error);
    EXPECT_EQ(parsed, c.errorLine == 0) << error.message;
    EXPECT_EQ(error.line, c.errorLine) << error.message;
    if (!parsed) continue;
    EXPECT_EQ(FindLocalMachineKey(tree, {L"B"}), nullptr);
    if (const RegNode* a = FindLocalMachineKey(tree, {L"A"})) {
      ASSERT_EQ(a->Values().size(), 1u);
      EXPECT_EQ(a->Values()[0].Name(), u"V");
      EXPECT_EQ(a->Values()[0].Copy().data, (std::vector<std::uint8_t>{1, 0, 0, 0}));
    }
  }
}

// Forms regedit reads that strict readers trip on: "#" comment lines, a
// comment after the "\" of a continued hex line, a continuation at the end
// of the file or past blank lines, and lines ended by CR alone (as old
// editors save), in UTF-16 and in 8-bit text.
TEST(RegistryFidelity, ContinuationsCommentsAndLineEndsAsRegeditReadsThem) {
  using Bytes = std::vector<std::uint8_t>;
  const struct {
    const char* name;
    std::string text;  // after the key line; "\n" stands for the line end
    Bytes expected;    // the data of "H"
  } cases[] = {
      {"comment after the continuation", "\"H\"=hex:01,02,\\ ; first half\n  03\n", {1, 2, 3}},
      {"continued at the end of the file", "\"H\"=hex:01,02,\\", {1, 2}},
      {"continued on the last line", "\"H\"=hex:01,02,\\\n", {1, 2}},
      {"blank lines inside a continuation", "\"H\"=hex:01,\\\n\n  \n  02\n\"V\"=dword:2\n", {1, 2}},
      {"# comment lines", "# set by hand\n\"H\"=hex:07\n#\n", {7}},
  };
  for (const auto& c : cases) {
    for (const char* end : {"\r\n", "\n", "\r"}) {
      for (const bool utf16 : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (utf16 ? ", UTF-16" : ", 8-bit") +
                     (std::string(end) == "\r"   ? ", CR"
                      : std::string(end) == "\n" ? ", LF"
                                                 : ", CR LF"));
        std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n" + c.text;
        std::string ended;
        for (const char ch : text) ended += ch == '\n' ? std::string(end) : std::string(1, ch);
        const std::string bytes = utf16 ? Utf16File(ToUtf16(FromUtf8(ended))) : ended;
        RegNode tree;
        RegParseError error;
        ASSERT_TRUE(ParseRegistryText(bytes, tree, error)) << error.line << ": " << error.message;
        const RegNode* a = FindLocalMachineKey(tree, {L"A"});
        ASSERT_NE(a, nullptr);
        ASSERT_NE(a->FindValue(L"H"), nullptr);
        EXPECT_EQ(a->FindValue(L"H")->Copy().data, c.expected);
        EXPECT_EQ(tree.SubkeyCount(), 1u);
      }
    }
  }
}

// Read from the file in pieces, a CR LF split between two pieces is one line
// end, and a lone CR at the end of a piece is one too: the line numbers of
// errors stay true.
TEST(RegistryFidelity, LineEndsSplitBetweenReadsCountOnce) {
  TestDevice device;
  for (const char* end : {"\r\n", "\r"}) {
    SCOPED_TRACE(std::string(end) == "\r" ? "CR" : "CR LF");
    std::string text = "REGEDIT4\r\n";
    // The CR is the last byte of the first 256 KB the reader takes.
    text += ";" + std::string(256 * 1024 - 1 - text.size() - 1, 'x') + end;
    text += "[HKEY_LOCAL_MACHINE\\A]\r\nnonsense\r\n";
    const fs::path file = device.Folder() / "split.reg";
    ASSERT_TRUE(WriteFileAtomically(file, text));
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    RegNode tree;
    RegParseError error;
    EXPECT_FALSE(ParseRegistryFile(fd, tree, error));
    ::close(fd);
    EXPECT_EQ(error.line, 4u) << error.message;
    EXPECT_EQ(error.message, "expected a key or value line");
  }
}

// A change rewrites only what it changes: every comment, blank line and
// trailing note of the file is where it was.
TEST(RegistryFidelity, CommentsAndBlankLinesSurviveARewrite) {
  TestDevice device;
  const std::string before =
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; Home screen\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\Home] ; main key\r\n"
      "\"A\"=dword:00000001 ; first\r\n"
      "\r\n"
      "; the second\r\n"
      "\"B\"=\"b\"\r\n"
      "\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"
      "\"C\"=\"c\"\r\n"
      "; end of file\r\n";
  device.WriteRegistry(before);
  WriteHomeDword(L"A", 2);
  WriteHomeDword(L"New", 3);
  std::string expected = before;
  expected.replace(expected.find("dword:00000001"), 14, "dword:00000002");
  expected.insert(expected.find("\r\n", expected.find("\"B\"=")) + 2, "\"New\"=dword:00000003\r\n");
  EXPECT_EQ(device.RegistryText(), expected);
}

// Values keep name and data together in one block: every data size, odd or
// empty, survives replacing in place (growing and shrinking) and a rewrite,
// and the name keeps its case, place and comments.
TEST(RegistryFidelity, ValueDataOfEverySizeSurvivesReplaceAndRewrite) {
  const std::u16string loneSurrogate = u"x\xD800y";
  const std::u16string longName(300, u'n');
  const struct {
    std::u16string name;
    std::size_t before;
    std::size_t after;
  } cases[] = {{u"", 0, 3}, {u"One", 1, 0}, {u"Two", 2, 70001}, {loneSurrogate, 3, 2}, {longName, 70000, 1}};
  const auto bytes = [](std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(seed + i * 7);
    return data;
  };
  RegParseError error;
  RegNode tree;
  ASSERT_TRUE(
      ParseRegistryText(Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n"
                                  u"; kept\r\n\"TWO\"=dword:00000001 ; note\r\n"),
                        tree, error))
      << error.message;
  RegNode& key = CreateLocalMachineKey(tree, {u"K"});
  for (const auto& c : cases) key.SetValue(c.name, kRegBinary, bytes(c.before, 1));
  for (const auto& c : cases) key.SetValue(c.name, kRegBinary, bytes(c.after, 2));
  // A value set from its own data is left as it was.
  const StoredRegValue& self = *key.FindValue(u"one");
  key.SetValue(self.Name(), self.Type(), self.Data());

  const std::string text = FormatRegistryText(tree);
  EXPECT_NE(text.find(Utf16File(u"; kept\r\n\"TWO\"=hex:").substr(2)), std::string::npos);
  RegNode again;
  ASSERT_TRUE(ParseRegistryText(text, again, error)) << error.message;
  EXPECT_EQ(FormatRegistryText(again), text);
  const RegNode* k = FindLocalMachineKey(again, {u"K"});
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(k->Values().size(), std::size(cases));
  // "TWO" came from the file first, so it keeps that place and case.
  EXPECT_EQ(k->Values()[0].Name(), u"TWO");
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(RegistryNameToWide(c.name)).substr(0, 20));
    const StoredRegValue* value = k->FindValue(c.name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->Type(), kRegBinary);
    EXPECT_EQ(value->Copy().data, bytes(c.after, 2));
  }
}

// Each value's line as the writer gives it: strings as text when they can be
// read back as they are, escaped where a quote or backslash needs it, and hex
// for everything a quoted string cannot carry.
TEST(RegistryFidelity, ValueLinesTakeTheFormThatReadsBackUnchanged) {
  const auto sz = [](std::u16string_view text) {
    std::vector<std::uint8_t> data;
    for (char16_t u : text) data.push_back(static_cast<std::uint8_t>(u & 0xFF)), data.push_back(u >> 8);
    data.push_back(0);
    data.push_back(0);
    return data;
  };
  const struct {
    std::u16string name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    std::u16string line;
  } cases[] = {
      {u"Plain", kRegSz, sz(u"some text"), u"\"Plain\"=\"some text\""},
      {u"Empty", kRegSz, sz(u""), u"\"Empty\"=\"\""},
      {u"", kRegSz, sz(u"default"), u"@=\"default\""},
      {u"Quote\"d", kRegSz, sz(u"a\"b\\c"), u"\"Quote\\\"d\"=\"a\\\"b\\\\c\""},
      // Units whose low byte is a quote, a backslash or a line end are text.
      {u"Wide", kRegSz, sz(u"\u0122\u015C\u0A0D\u0100"), u"\"Wide\"=\"\u0122\u015C\u0A0D\u0100\""},
      {u"CR", kRegSz, sz(u"a\rb"), u"\"CR\"=hex(1):61,00,0d,00,62,00,00,00"},
      {u"Nul", kRegSz, {'a', 0, 0, 0, 'b', 0, 0, 0}, u"\"Nul\"=hex(1):61,00,00,00,62,00,00,00"},
      {u"Odd", kRegSz, {'a', 0, 0}, u"\"Odd\"=hex(1):61,00,00"},
      {u"Unended", kRegSz, {'a', 0}, u"\"Unended\"=hex(1):61,00"},
      {u"Expand", kRegExpandSz, sz(u"x"), u"\"Expand\"=hex(2):78,00,00,00"},
      {u"Number", kRegDword, {1, 2, 3, 4}, u"\"Number\"=dword:04030201"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(RegistryNameToWide(c.name)));
    RegNode tree;
    CreateLocalMachineKey(tree, {u"K"}).SetValue(c.name, c.type, c.data);
    const std::string text = FormatRegistryText(tree);
    EXPECT_NE(text.find(Utf16File(u"\r\n" + c.line + u"\r\n").substr(2)), std::string::npos);
    RegNode again;
    RegParseError error;
    ASSERT_TRUE(ParseRegistryText(text, again, error)) << error.message;
    const StoredRegValue* value = FindLocalMachineKey(again, {u"K"})->FindValue(c.name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->Type(), c.type);
    EXPECT_EQ(value->Copy().data, c.data);
  }
}

// Every file under tests/data/registry replays: those in accepted/ parse and
// write back to text that parses to the same text again; those in refused/
// are errors with a line, and neither kind may crash or hang.
TEST(RegistryFidelity, StoredCasesReplay) {
  const fs::path root = fs::path(TW_TEST_DATA_DIR) / "registry";
  std::size_t replayed = 0;
  for (const char* kind : {"accepted", "refused"}) {
    for (const auto& entry : fs::directory_iterator(root / kind)) {
      SCOPED_TRACE(entry.path().string());
      const std::string bytes = ReadHostFile(entry.path()).value_or("");
      RegNode tree;
      RegParseError error;
      const bool parsed = ParseRegistryText(bytes, tree, error);
      ++replayed;
      if (std::string(kind) == "refused") {
        EXPECT_FALSE(parsed);
        EXPECT_GT(error.line, 0u) << error.message;
        continue;
      }
      ASSERT_TRUE(parsed) << error.line << ": " << error.message;
      const std::string written = FormatRegistryText(tree);
      RegNode again;
      ASSERT_TRUE(ParseRegistryText(written, again, error)) << error.line << ": " << error.message;
      EXPECT_EQ(FormatRegistryText(again), written);
    }
  }
  EXPECT_GT(replayed, 0u);
}

// Keys far deeper or longer than a registry holds are refused at the line
// that names them, however deep; a tree built deep in memory is written and
// freed without recursion, and its text grows with the tree, not its square.
TEST(RegistryFidelity, DeepKeysAreBoundedAndNeverOverflowTheStack) {
  for (const std::size_t depth : {kMaxRegistryKeyDepth + 1, std::size_t{5000}, std::size_t{1000000}}) {
    SCOPED_TRACE(depth);
    std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE";
    for (std::size_t i = 1; i < depth; ++i) text += "\\a";
    text += "]\n\"V\"=dword:1\n";
    RegNode tree;
    RegParseError error;
    EXPECT_FALSE(ParseRegistryText(text, tree, error));
    EXPECT_EQ(error.line, 3u) << error.message;
  }
  {
    std::string text =
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + std::string(kMaxRegistryKeyPathUnits, 'n') + "]\n";
    RegNode tree;
    RegParseError error;
    EXPECT_FALSE(ParseRegistryText(text, tree, error));
    EXPECT_EQ(error.line, 3u);
  }
  std::wstring deepest = L"a";
  for (std::size_t i = 2; i < kMaxRegistryKeyDepth; ++i) deepest += L"\\a";
  std::vector<std::u16string> parts;
  EXPECT_TRUE(SplitRegistryPath(deepest, parts));
  EXPECT_FALSE(SplitRegistryPath(deepest + L"\\a", parts));

  constexpr std::size_t kLevels = 200000;
  {
    RegNode tree;
    RegNode* node = &tree.AddSubkey(kLocalMachineRootName);
    for (std::size_t i = 0; i < kLevels; ++i) node = &node->AddSubkey(u"k");
    node->SetValue(u"V", kRegDword, {1, 0, 0, 0});
    const std::string written = FormatRegistryText(tree);
    // One key line for the one key with a value: about 2 * 2 bytes per level.
    EXPECT_LT(written.size(), 8 * kLevels);
  }  // freed here
}

// One step costs a fixed number of file passes however many Today items or
// values there are: the work grows with the file, never with its square.
TEST(RegistryFidelity, OneStepReadsAndWritesTheFileOnceWhateverItsSize) {
  std::vector<RegistryFileCounters> costs;
  for (const int items : {3, 300}) {
    TestDevice device;
    std::string text = "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Today]\r\n\"Date\"=dword:00000001\r\n";
    for (int i = 0; i < items; ++i)
      text += "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Today\\Items\\Item" + std::to_string(i) +
              "]\r\n\"Enabled\"=dword:00000001\r\n";
    device.WriteRegistry(text);
    device.WriteFile(L"\\Windows\\CorvaneHomeSettings.xml", "v1");
    const RegistryFileCounters start = GetRegistryFileCounters();
    EXPECT_TRUE(StartEditing().ok());
    const RegistryFileCounters switchedOff = GetRegistryFileCounters();
    EXPECT_TRUE(CommitEditing().ok());
    EXPECT_TRUE(RestartHomeScreen().ok());
    const RegistryFileCounters end = GetRegistryFileCounters();
    costs.push_back({switchedOff.parses - start.parses, switchedOff.writes - start.writes});
    costs.push_back({end.parses - switchedOff.parses, end.writes - switchedOff.writes});

    RegistryKey item;
    std::uint32_t enabled = 0;
    ASSERT_EQ(
        item.OpenKey(kLocalMachine, L"Software\\Microsoft\\Today\\Items\\Item" + std::to_wstring(items - 1)),
        kRegSuccess);
    ASSERT_EQ(item.ReadDword(L"Enabled", enabled), kRegSuccess);
    EXPECT_EQ(enabled, 1u);
  }
  for (const auto& cost : costs) {
    EXPECT_LE(cost.parses, 1u);
    EXPECT_EQ(cost.writes, 1u);
  }
}
