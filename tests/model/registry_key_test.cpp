/*
 * Exercises RegistryKey, a registry of keys and typed values kept in a registry.reg text file in
 * the test device's folder, along with the text parser and formatter, the file check and
 * RegistryBatch. Most tests seed the file through the fixture's TestDevice and drive one or more
 * RegistryKey objects. They then check the outcome through fresh keys or through the file's raw
 * bytes and decoded text. Keys on the same path held by different objects, or by a forked process,
 * must see each other's writes and lose none. A corrupt file must make every later key operation
 * fail and must keep its bytes.
 */
#include "settings/registry_key.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host_files.h"
#include "platform/registry_store.h"
#include "platform/text.h"
#include "support/test_device.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Section header that seeds most tests: value lines appended after it belong to this key, and the
// CRLF ending matches the line ending the rewritten file is checked for.
const char* const kHome = "[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\Home]\r\n";

// Raw bytes of the registry file, or an empty string when it cannot be read. Unlike
// device.RegistryText() these include the FF FE byte order mark, so they serve for byte-for-byte
// before and after comparisons.
std::string RegistryBytes(const TestDevice& device) {
  return ReadHostFile(device.Folder() / "registry.reg").value_or("");
}

// Reads one raw value through a fresh key. Open and query failures are recorded as non-fatal
// expectations, so the caller still gets an empty vector and also reports its own mismatch. The
// type is written out only when a pointer is given.
Bytes Query(std::wstring_view keyPath, std::wstring_view name, std::uint32_t* type = nullptr) {
  RegistryKey key;
  EXPECT_EQ(key.OpenKey(kLocalMachine, keyPath), kRegSuccess);
  std::uint32_t t = 0;
  Bytes data;
  EXPECT_EQ(key.QueryValue(name, t, data), kRegSuccess) << "value " << ToUtf8(name);
  if (type) *type = t;
  return data;
}

// gtest builds a fresh fixture for each test, so each test gets its own TestDevice.
class RegistryKeyTest : public ::testing::Test {
 protected:
  TestDevice device;
};

// The typed reads' checks, one stored value per case.
TEST_F(RegistryKeyTest, ReadStringAndReadDwordCheckTypeSizeAndTerminator) {
  // Boundary strings: 259 characters plus the terminator fill a 260-unit buffer exactly, while 260
  // characters need 261 units and must report kRegMoreData.
  const std::string s259(259, 'x');
  const std::string s260(260, 'y');
  // One value per rule. The hex(1) entries give strings with an odd byte count, with no
  // terminator, and with no bytes at all. The hex(4) entries give a 2-byte and a 5-byte dword.
  // NumAsString is a 4-byte string that a dword read must still refuse.
  device.WriteRegistry(std::string(kHome) +
                       "\"Text\"=\"hello\"\r\n"
                       "\"Escaped\"=\"a\\\\b\\\"c\"\r\n"
                       "\"Expand\"=hex(2):41,00,42,00,00,00\r\n"
                       "\"Binary\"=hex:41,00,00,00\r\n"
                       "\"Number\"=dword:0000000a\r\n"
                       "\"Odd\"=hex(1):41,00,00\r\n"
                       "\"NoTerm\"=hex(1):41,00,42,00\r\n"
                       "\"Empty\"=hex(1):\r\n"
                       "\"NumAsString\"=hex(1):41,00,00,00\r\n"
                       "\"ShortNumber\"=hex(4):01,00\r\n"
                       "\"LongNumber\"=hex(4):01,00,00,00,00\r\n"
                       "\"S259\"=\"" +
                       s259 + "\"\r\n\"S260\"=\"" + s260 + "\"\r\n");
  RegistryKey key;
  ASSERT_EQ(key.OpenKey(kLocalMachine, L"\\Software\\Corvane\\Velmora2D\\Home"), kRegSuccess);

  // capacity goes in as the buffer size in characters; capacityOut and text are what ReadString
  // must leave behind, and they are checked even when it fails.
  struct StringCase {
    const wchar_t* name;
    std::uint32_t capacity;
    RegStatus status;
    std::uint32_t capacityOut;
    std::wstring text;
  };
  // Worked size: hello is 5 UTF-16 units plus a terminator, so success reports 6 and a capacity of
  // 5 gives kRegMoreData. Expand (type 2, A, B, terminator) reads as a string with 3, and Empty
  // has no bytes and reports 0. Every failing case leaves capacity 0 and the text emptied. TEXT
  // shows that names match without regard to case.
  const StringCase stringCases[] = {
      {L"Text", 260, kRegSuccess, 6, L"hello"},
      {L"TEXT", 6, kRegSuccess, 6, L"hello"},
      {L"Text", 5, kRegMoreData, 0, L""},
      {L"Escaped", 260, kRegSuccess, 6, L"a\\b\"c"},
      {L"Expand", 260, kRegSuccess, 3, L"AB"},
      {L"Binary", 260, kRegInvalidData, 0, L""},
      {L"Number", 260, kRegInvalidData, 0, L""},
      {L"Odd", 260, kRegInvalidData, 0, L""},
      {L"NoTerm", 260, kRegInvalidData, 0, L""},
      {L"Empty", 260, kRegSuccess, 0, L""},
      {L"S259", 260, kRegSuccess, 260, std::wstring(259, L'x')},
      {L"S260", 260, kRegMoreData, 0, L""},
      {L"Missing", 260, kRegNotFound, 0, L""},
  };
  for (const auto& c : stringCases) {
    SCOPED_TRACE(testing::Message() << "ReadString " << ToUtf8(c.name) << " capacity " << c.capacity);
    // Starts non-empty so each case proves that ReadString overwrites or clears the output,
    // failures included.
    std::wstring text = L"stale";
    std::uint32_t capacity = c.capacity;
    EXPECT_EQ(key.ReadString(c.name, text, capacity), c.status);
    EXPECT_EQ(capacity, c.capacityOut);
    EXPECT_EQ(text, c.text);
  }

  struct DwordCase {
    const wchar_t* name;
    RegStatus status;
  };
  // In these cases an over-long value reports its size whatever its type: the 5-byte dword and the
  // 12-byte Text string give kRegMoreData. A 4-byte string, a 4-byte binary and a 2-byte dword
  // give kRegInvalidData.
  const DwordCase dwordCases[] = {
      {L"NumAsString", kRegInvalidData}, {L"Binary", kRegInvalidData}, {L"ShortNumber", kRegInvalidData},
      {L"LongNumber", kRegMoreData},     {L"Text", kRegMoreData},      {L"Missing", kRegNotFound},
  };
  for (const auto& c : dwordCases) {
    SCOPED_TRACE(ToUtf8(c.name));
    std::uint32_t n = 0;
    EXPECT_EQ(key.ReadDword(c.name, n), c.status);
  }
  // The lowercase name still finds Number, and dword:0000000a reads as 10.
  std::uint32_t n = 0;
  EXPECT_EQ(key.ReadDword(L"number", n), kRegSuccess);
  EXPECT_EQ(n, 10u);
}

TEST_F(RegistryKeyTest, PathsIgnoreLeadingBackslashAndCaseAndEmptyPathIsRoot) {
  device.WriteRegistry(std::string(kHome) + "\"CustomerName\"=\"Op\"\r\n");
  // All three spellings name the same key: the leading backslash is optional and components match
  // without regard to case.
  for (const wchar_t* path : {L"\\Software\\Corvane\\Velmora2D\\Home", L"Software\\Corvane\\Velmora2D\\Home",
                              L"SOFTWARE\\corvane\\velmora2d\\HOME"}) {
    SCOPED_TRACE(ToUtf8(path));
    RegistryKey key;
    ASSERT_EQ(key.OpenKey(kLocalMachine, path), kRegSuccess);
    std::wstring text;
    std::uint32_t capacity = 260;
    EXPECT_EQ(key.ReadString(L"CustomerName", text, capacity), kRegSuccess);
    EXPECT_EQ(text, L"Op");
  }
  // An empty path opens the root itself. The root has exactly one subkey because the seeded file
  // holds only the Software branch, so index 1 is already past the end.
  RegistryKey root;
  ASSERT_EQ(root.OpenKey(kLocalMachine, L""), kRegSuccess);
  std::wstring name;
  EXPECT_EQ(root.EnumSubkey(0, name), kRegSuccess);
  EXPECT_EQ(name, L"Software");
  EXPECT_EQ(root.EnumSubkey(1, name), kRegNoMoreItems);
  // A doubled backslash makes an empty component, which OpenKey refuses, and the key stays closed.
  RegistryKey bad;
  EXPECT_NE(bad.OpenKey(kLocalMachine, L"Software\\\\Corvane"), kRegSuccess);
  EXPECT_FALSE(bad.IsOpen());
}

TEST_F(RegistryKeyTest, OpenKeyNeverCreatesAndCreateKeyPersistsAnEmptyKey) {
  fs::remove(device.Folder() / "registry.reg");  // a missing file is an empty registry
  const std::wstring path = L"\\Software\\Corvane\\Velmora2D\\Home";
  RegistryKey key;
  // Opening a key on an empty registry fails and must not create the file as a side effect.
  EXPECT_EQ(key.OpenKey(kLocalMachine, path), kRegNotFound);
  EXPECT_FALSE(key.IsOpen());
  EXPECT_FALSE(fs::exists(device.Folder() / "registry.reg"));

  // CreateKey makes the missing path and writes the file at once: no FlushKey comes before the
  // text check.
  ASSERT_EQ(key.CreateKey(kLocalMachine, path), kRegSuccess);
  EXPECT_NE(device.RegistryText().find("[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\Home]"),
            std::string::npos);
  RegistryKey again;
  ASSERT_EQ(again.OpenKey(kLocalMachine, L"Software\\Corvane\\Velmora2D\\Home"), kRegSuccess);
  std::wstring name;
  // The new key is empty: it has no subkeys, and the empty name, which addresses the default
  // value, is not found.
  EXPECT_EQ(again.EnumSubkey(0, name), kRegNoMoreItems);
  std::uint32_t type = 0;
  Bytes data;
  EXPECT_EQ(again.QueryValue(L"", type, data), kRegNotFound);
}

TEST_F(RegistryKeyTest, WritesStoreTypedDataAndAreSeenBeforeTheyAreSaved) {
  RegistryKey key;
  ASSERT_EQ(key.CreateKey(kLocalMachine, L"\\Software\\Corvane\\Velmora2D\\Home"), kRegSuccess);
  // The empty string is stored as just its 2-byte terminator, as checked below. A null pointer is
  // refused with kRegInvalidData and creates no value.
  EXPECT_EQ(key.WriteString(L"CustomerName", L""), kRegSuccess);
  EXPECT_EQ(key.WriteString(L"CustomerIcon", nullptr), kRegInvalidData);
  // The quotes and the backslash must be escaped in the file text, and the é must survive the
  // round trip.
  EXPECT_EQ(key.WriteString(L"SK1", L"Caf\u00e9 \"1\" \\x"), kRegSuccess);
  EXPECT_EQ(key.WriteDword(L"HideNetworkName", 0x01020304), kRegSuccess);

  // Seen through the same key before any flush.
  std::wstring text = L"stale";
  std::uint32_t capacity = 260;
  EXPECT_EQ(key.ReadString(L"CustomerName", text, capacity), kRegSuccess);
  EXPECT_EQ(text, L"");
  // A value written as an empty string reads back with capacity 1 for its terminator, unlike the
  // zero-byte Empty value of the read test, which reports 0.
  EXPECT_EQ(capacity, 1u);
  capacity = 260;
  EXPECT_EQ(key.ReadString(L"CustomerIcon", text, capacity), kRegNotFound);
  // No FlushKey is called on this key, yet the fresh keys below and the file text checked at the
  // end show every write.
  key.CloseKey();

  std::uint32_t type = 0;
  EXPECT_EQ(Query(L"Software\\Corvane\\Velmora2D\\Home", L"CustomerName", &type), (Bytes{0, 0}));
  EXPECT_EQ(type, kRegSz);
  // WriteDword stores the value little-endian: 0x01020304 becomes the bytes 04 03 02 01.
  EXPECT_EQ(Query(L"Software\\Corvane\\Velmora2D\\Home", L"HideNetworkName", &type), (Bytes{4, 3, 2, 1}));
  EXPECT_EQ(type, kRegDword);
  RegistryKey reread;
  ASSERT_EQ(reread.OpenKey(kLocalMachine, L"Software\\Corvane\\Velmora2D\\Home"), kRegSuccess);
  capacity = 260;
  EXPECT_EQ(reread.ReadString(L"sk1", text, capacity), kRegSuccess);
  EXPECT_EQ(text, L"Caf\u00e9 \"1\" \\x");
  // In the file text each quote is preceded by a backslash and the backslash is doubled, while the
  // é is written as itself.
  EXPECT_NE(device.RegistryText().find("\"SK1\"=\"Caf\u00e9 \\\"1\\\" \\\\x\""), std::string::npos);
}

TEST_F(RegistryKeyTest, ValueNamesMatchIgnoringCaseAndKeepTheirCase) {
  device.WriteRegistry(std::string(kHome) + "\"CustomerName\"=\"a\"\r\n");
  {
    RegistryKey key;
    ASSERT_EQ(key.OpenKey(kLocalMachine, L"Software\\Corvane\\Velmora2D\\Home"), kRegSuccess);
    // Writing under a differently cased name updates the existing value, and the file keeps the
    // stored spelling CustomerName. A new name is kept exactly as given.
    EXPECT_EQ(key.WriteString(L"CUSTOMERNAME", L"b"), kRegSuccess);
    EXPECT_EQ(key.WriteString(L"NewName", L"c"), kRegSuccess);
  }
  // The key has left scope without any FlushKey, yet the file already holds both writes.
  const std::string text = device.RegistryText();
  EXPECT_NE(text.find("\"CustomerName\"=\"b\""), std::string::npos) << text;
  EXPECT_EQ(text.find("CUSTOMERNAME"), std::string::npos);
  EXPECT_NE(text.find("\"NewName\"=\"c\""), std::string::npos);
}

TEST_F(RegistryKeyTest, ClosedKeyRefusesEveryOperation) {
  device.WriteRegistry(std::string(kHome) + "\"A\"=dword:00000001\r\n");
  const std::string before = RegistryBytes(device);
  RegistryKey key;
  ASSERT_EQ(key.OpenKey(kLocalMachine, L"Software\\Corvane\\Velmora2D\\Home"), kRegSuccess);
  // After CloseKey every operation must answer kRegInvalidHandle instead of reaching the store.
  key.CloseKey();
  std::uint32_t n = 0;
  std::wstring text;
  std::uint32_t capacity = 260;
  std::uint32_t type = 0;
  Bytes data;
  EXPECT_EQ(key.ReadDword(L"A", n), kRegInvalidHandle);
  EXPECT_EQ(key.ReadString(L"A", text, capacity), kRegInvalidHandle);
  // Even on this failure ReadString zeroes the capacity.
  EXPECT_EQ(capacity, 0u);
  EXPECT_EQ(key.WriteString(L"A", L"x"), kRegInvalidHandle);
  EXPECT_EQ(key.WriteDword(L"A", 2), kRegInvalidHandle);
  EXPECT_EQ(key.WriteValue(L"A", 3, {1}), kRegInvalidHandle);
  EXPECT_EQ(key.QueryValue(L"A", type, data), kRegInvalidHandle);
  EXPECT_EQ(key.DeleteSubkey(L"X"), kRegInvalidHandle);
  EXPECT_EQ(key.EnumSubkey(0, text), kRegInvalidHandle);
  EXPECT_EQ(key.FlushKey(), kRegInvalidHandle);
  // The closed key's attempted writes must leave the file's bytes identical.
  EXPECT_EQ(RegistryBytes(device), before);
}

TEST_F(RegistryKeyTest, DeleteSubkeyRemovesValuesAndSubkeysAndEnumKeepsStoredOrder) {
  // WIDGET's subkeys are stored in the order 3, 1, 2, and key 1 has its own subkey holding a
  // value.
  device.WriteRegistry(
      "[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\3]\r\n\"Face\"=\"Tahoma\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\1]\r\n\"Size\"=dword:0000000c\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\1\\Deeper]\r\n\"X\"=dword:"
      "00000001\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\2]\r\n");
  {
    RegistryKey widget;
    ASSERT_EQ(widget.OpenKey(kLocalMachine, L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET"), kRegSuccess);
    std::vector<std::wstring> names;
    std::wstring name;
    for (std::uint32_t i = 0; widget.EnumSubkey(i, name) == kRegSuccess; ++i) names.push_back(name);
    // Enumeration follows the stored order, not a sorted one.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"3", L"1", L"2"}));
    EXPECT_EQ(widget.EnumSubkey(3, name), kRegNoMoreItems);
  }
  RegistryKey root;
  ASSERT_EQ(root.OpenKey(kLocalMachine, L""), kRegSuccess);
  // DeleteSubkey takes a multi-component path relative to the open key and removes the key
  // together with its values and its Deeper subkey. A second delete and a name that never existed
  // both give kRegNotFound.
  EXPECT_EQ(root.DeleteSubkey(L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\1"), kRegSuccess);
  EXPECT_EQ(root.DeleteSubkey(L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\1"), kRegNotFound);
  EXPECT_EQ(root.DeleteSubkey(L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\9"), kRegNotFound);
  ASSERT_EQ(root.FlushKey(), kRegSuccess);

  RegistryKey gone;
  EXPECT_EQ(gone.OpenKey(kLocalMachine, L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\1"), kRegNotFound);
  EXPECT_EQ(gone.OpenKey(kLocalMachine, L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\1\\Deeper"),
            kRegNotFound);
  const std::string text = device.RegistryText();
  // After the flush, Size has gone with key 1, while siblings 3 and 2 and their contents remain.
  EXPECT_EQ(text.find("Size"), std::string::npos);
  EXPECT_NE(text.find("Tahoma"), std::string::npos);
  EXPECT_NE(text.find("WIDGET\\2]"), std::string::npos);
}

// Values the tool never writes itself must survive the store's rewrite intact.
TEST_F(RegistryKeyTest, RewriteKeepsEveryOtherValueByteForByte) {
  // Builds a 300-byte binary value in regedit's wrapped form. After every 20th byte the
  // comma-separated hex list continues with a backslash, CRLF and two spaces: byte 19 writes 13,
  // then the continuation, and byte 20 writes 14. Bytes wrap at 256, so byte 256 is 00 again, and
  // the last byte gets no trailing comma.
  std::string longBinary = "\"Long\"=hex:";
  Bytes longBytes;
  for (int i = 0; i < 300; ++i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02x", i & 0xFF);
    longBinary += buf;
    if (i != 299) longBinary += (i % 20 == 19) ? ",\\\r\n  " : ",";
    longBytes.push_back(static_cast<std::uint8_t>(i));
  }
  // The seeded file carries things the tool never writes. These are a comment line, a default
  // value (@), a multi-string, a qword, an arbitrary type number, data ill-formed for its type,
  // and a key in another hive.
  device.WriteRegistry(
      "; exported by hand\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"
      "@=\"default\"\r\n"
      "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
      "\"Qword\"=hex(b):01,02,03,04,05,06,07,08\r\n"
      "\"Odd type\"=hex(1234abcd):ff\r\n"
      "\"Empty binary\"=hex:\r\n"
      "\"Unterminated\"=hex(1):41,00\r\n"
      "\"Inner zero\"=hex(1):41,00,00,00,42,00,00,00\r\n"
      "\"Line\"=hex(1):41,00,0a,00,00,00\r\n"
      "\"Odd dword\"=hex(4):01,02,03\r\n"
      "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n" +
      longBinary +
      "\r\n\r\n"
      "[HKEY_CURRENT_USER\\Elsewhere]\r\n\"Kept\"=dword:00000007\r\n");
  struct Expected {
    const wchar_t* name;
    std::uint32_t type;
    Bytes data;
  };
  // The default value @ reads under the empty name. Each value keeps its type number and exact
  // bytes, even the unterminated string and the 3-byte dword that typed reads would refuse.
  const std::vector<Expected> expected = {
      {L"", 1, {'d', 0, 'e', 0, 'f', 0, 'a', 0, 'u', 0, 'l', 0, 't', 0, 0, 0}},
      {L"Multi", 7, {0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}},
      {L"Qword", 0xb, {1, 2, 3, 4, 5, 6, 7, 8}},
      {L"Odd type", 0x1234abcd, {0xff}},
      {L"Empty binary", 3, {}},
      {L"Unterminated", 1, {0x41, 0}},
      {L"Inner zero", 1, {0x41, 0, 0, 0, 0x42, 0, 0, 0}},
      {L"Line", 1, {0x41, 0, 0x0a, 0, 0, 0}},
      {L"Odd dword", 4, {1, 2, 3}},
      {L"Expand", 2, {0x25, 0, 0x41, 0, 0x25, 0, 0, 0}},
      {L"Long", 3, longBytes},
  };
  // Runs once on the seeded file and again after an unrelated write to Software\New has made the
  // store rewrite the file.
  const auto check = [&] {
    for (const auto& e : expected) {
      SCOPED_TRACE(ToUtf8(e.name));
      std::uint32_t type = 0;
      EXPECT_EQ(Query(L"Software\\Other", e.name, &type), e.data);
      EXPECT_EQ(type, e.type);
    }
  };
  check();
  {
    RegistryKey key;
    ASSERT_EQ(key.CreateKey(kLocalMachine, L"Software\\New"), kRegSuccess);
    ASSERT_EQ(key.WriteDword(L"N", 1), kRegSuccess);
    ASSERT_EQ(key.FlushKey(), kRegSuccess);
  }
  // The rewritten file is UTF-16LE with a byte order mark and a version 5.00 header followed by a
  // blank line. The other hive, the new value and the comment just before its key all appear in
  // it.
  const std::string written = RegistryBytes(device);
  ASSERT_GE(written.size(), 2u);
  EXPECT_EQ(written.substr(0, 2), "\xFF\xFE");
  const std::string text = device.RegistryText();
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\r\n\r\n", 0), 0u);
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Elsewhere]\r\n\"Kept\"=dword:00000007\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"N\"=dword:00000001\r\n"), std::string::npos);
  EXPECT_NE(text.find("; exported by hand\r\n[HKEY_LOCAL_MACHINE\\Software\\Other]"), std::string::npos);
  check();

  // What the store wrote parses back to the same tree, and writes the same text again.
  RegNode tree;
  RegParseError error;
  ASSERT_TRUE(ParseRegistryText(written, tree, error)) << error.line << ": " << error.message;
  // Equality covers every byte, so the byte order mark and the header also come back from the
  // formatter.
  EXPECT_EQ(FormatRegistryText(tree), written);
}

TEST(RegistryTextTest, ReadsTheFormsRegeditWrites) {
  // UTF-16LE with BOM, continuation lines, deletions, REGEDIT4 narrow strings.
  const std::u16string utf16 =
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_LOCAL_MACHINE\\A]\r\n"
      u"\"S\"=\"\u20ac\\\\\"\r\n"
      u"\"H\"=hex:01,\\\r\n  02,\\\r\n  03\r\n"
      u"\"Gone\"=dword:1\r\n"
      u"\"Gone\"=-\r\n"
      u"  ; indented comment\r\n"
      u"[HKEY_LOCAL_MACHINE\\A\\B]\r\n"
      u"[-HKEY_LOCAL_MACHINE\\A\\B]\r\n";
  // Encodes each UTF-16 unit low byte first after the FF FE mark; every character here is in the
  // basic plane, so each takes one unit.
  std::string bytes = "\xFF\xFE";
  for (char16_t u : utf16) bytes += static_cast<char>(u & 0xFF), bytes += static_cast<char>(u >> 8);
  RegNode tree;
  RegParseError error;
  ASSERT_TRUE(ParseRegistryText(bytes, tree, error)) << error.line << ": " << error.message;
  // The key was written as A, yet lowercase a finds it. B was added and then removed by its [-...]
  // line, and Gone was set and then deleted by =-, which leaves no subkeys and two values.
  const RegNode* a = FindLocalMachineKey(tree, {L"a"});
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->SubkeyCount(), 0u);
  ASSERT_EQ(a->Values().size(), 2u);
  // U+20AC is stored little-endian as AC 20, followed by the unescaped backslash and a 2-byte
  // terminator.
  EXPECT_EQ(a->FindValue(L"S")->Copy().data, (Bytes{0xac, 0x20, '\\', 0, 0, 0}));
  // The three continuation lines join into one 3-byte value, found by a lowercase name.
  EXPECT_EQ(a->FindValue(L"h")->Copy().data, (Bytes{1, 2, 3}));

  // In the REGEDIT4 form with bare LF endings, hex(2) bytes are narrow characters and are widened
  // to UTF-16LE when read.
  ASSERT_TRUE(ParseRegistryText("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"E\"=hex(2):41,42,00\n", tree, error))
      << error.message;
  EXPECT_EQ(FindLocalMachineKey(tree, {L"A"})->FindValue(L"E")->Copy().data, (Bytes{'A', 0, 'B', 0, 0, 0}));

  // Empty text parses to a tree whose local-machine root exists and is found with an empty path.
  ASSERT_TRUE(ParseRegistryText("", tree, error));
  EXPECT_NE(FindLocalMachineKey(tree, std::vector<std::u16string>{}), nullptr);
}

TEST(RegistryTextTest, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    std::size_t line;
    const char* message;
  };
  const Case cases[] = {
      {"Windows Registry Editor Version 4.00\n", 1, "expected \"Windows Registry Editor Version 5.00\""},
      {"\xEF\xBB\xBFWindows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\nnonsense\n", 4,
       "expected a key or value line"},
      {"REGEDIT4\n\"V\"=dword:1\n", 2, "value outside of a key"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=\"open\n", 3, "unterminated string"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=dword:123456789\n", 3, "invalid dword value"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=hex:01,zz\n", 3, "invalid hex bytes"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\n\"V\"=hex:01,\\\n\"W\"=dword:1\n", 4, "continued value line"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\\\A]\n", 2, "empty key name"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\n", 2, "expected \"]\""},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=\xff\n", 3, "not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RegNode tree;
    RegParseError error;
    EXPECT_FALSE(ParseRegistryText(c.text, tree, error));
    EXPECT_EQ(error.line, c.line);
    // Only a substring is required, so a message may carry more detail around it.
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
  }
}

TEST_F(RegistryKeyTest, CorruptFileIsReportedAndNeverOverwritten) {
  device.WriteRegistry(std::string(kHome) + "\"A\"=dword:00000001\r\n");
  RegistryKey before;
  ASSERT_EQ(before.OpenKey(kLocalMachine, L"Software\\Corvane\\Velmora2D\\Home"), kRegSuccess);
  // This key is opened and written to while the file still parses, and the check below still
  // passes.
  ASSERT_EQ(before.WriteDword(L"Pending", 5), kRegSuccess);
  EXPECT_TRUE(CheckRegistryFile().ok());

  // The file is corrupted while that key stays open.
  device.WriteRegistry(std::string(kHome) + "\"A\"=dword:00000001\r\nthis is not a value\r\n");
  const std::string corrupt = RegistryBytes(device);
  const std::string file = (device.Folder() / "registry.reg").string();
  // The check's message names the file path and the line of the bad entry.
  EXPECT_EQ(CheckRegistryFile().message(), FromUtf8(file + ":5: expected a key or value line"));

  // Once the file no longer parses, writes and flushes through the key that is already open fail
  // with kRegStoreFailure, and so do new opens and creates. The file keeps its corrupt bytes, so
  // the earlier Pending value never lands in it.
  EXPECT_EQ(before.WriteDword(L"B", 2), kRegStoreFailure);
  EXPECT_EQ(before.FlushKey(), kRegStoreFailure);
  before.CloseKey();
  RegistryKey key;
  EXPECT_EQ(key.OpenKey(kLocalMachine, L"Software\\Corvane\\Velmora2D\\Home"), kRegStoreFailure);
  EXPECT_EQ(key.CreateKey(kLocalMachine, L"Software\\New"), kRegStoreFailure);
  EXPECT_FALSE(key.IsOpen());
  EXPECT_EQ(RegistryBytes(device), corrupt);
}

TEST_F(RegistryKeyTest, TwoWritersOfOneFileLoseNothing) {
  device.WriteRegistry(std::string(kHome) + "\"Old\"=dword:00000001\r\n");
  RegistryKey first;
  RegistryKey second;
  RegistryKey third;
  ASSERT_EQ(first.OpenKey(kLocalMachine, L"Software\\Corvane\\Velmora2D\\Home"), kRegSuccess);
  ASSERT_EQ(second.OpenKey(kLocalMachine, L"\\Software\\Corvane\\Velmora2D\\Home"), kRegSuccess);
  // Two keys on one path spelled differently and a third on another path, each given its own
  // write.
  ASSERT_EQ(third.CreateKey(kLocalMachine, L"Software\\Microsoft\\Today"), kRegSuccess);
  ASSERT_EQ(first.WriteString(L"SK1", L"left"), kRegSuccess);
  ASSERT_EQ(second.WriteString(L"SK2", L"right"), kRegSuccess);
  ASSERT_EQ(third.WriteDword(L"Date", 0), kRegSuccess);
  // The second flush must keep the first key's SK1, and the third key, only closed and never
  // flushed, must still have Date stored.
  ASSERT_EQ(first.FlushKey(), kRegSuccess);
  ASSERT_EQ(second.FlushKey(), kRegSuccess);
  third.CloseKey();

  RegistryKey check;
  ASSERT_EQ(check.OpenKey(kLocalMachine, L"Software\\Corvane\\Velmora2D\\Home"), kRegSuccess);
  std::wstring text;
  std::uint32_t capacity = 260;
  EXPECT_EQ(check.ReadString(L"SK1", text, capacity), kRegSuccess);
  EXPECT_EQ(text, L"left");
  capacity = 260;
  EXPECT_EQ(check.ReadString(L"SK2", text, capacity), kRegSuccess);
  EXPECT_EQ(text, L"right");
  std::uint32_t n = 0;
  EXPECT_EQ(check.ReadDword(L"Old", n), kRegSuccess);
  // OpenKey on a key that is already open reopens it on the new path.
  ASSERT_EQ(check.OpenKey(kLocalMachine, L"Software\\Microsoft\\Today"), kRegSuccess);
  EXPECT_EQ(check.ReadDword(L"Date", n), kRegSuccess);
}

TEST_F(RegistryKeyTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kRounds = 30;
  // Each round opens the key, writes one uniquely named dword and flushes, so both processes flush
  // the same key many times while the other runs.
  const auto writeRounds = [](const wchar_t* prefix) {
    for (int i = 0; i < kRounds; ++i) {
      RegistryKey key;
      if (key.CreateKey(kLocalMachine, L"Software\\Shared") != kRegSuccess) return false;
      if (key.WriteDword(prefix + std::to_wstring(i), static_cast<std::uint32_t>(i)) != kRegSuccess)
        return false;
      if (key.FlushKey() != kRegSuccess) return false;
    }
    return true;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves with _exit, so it runs no test teardown or exit handlers of the copied
  // process. Its status is 0 only if all its rounds succeeded.
  if (child == 0) ::_exit(writeRounds(L"child") ? 0 : 1);
  const bool parentOk = writeRounds(L"parent");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(parentOk);

  RegistryKey key;
  ASSERT_EQ(key.OpenKey(kLocalMachine, L"Software\\Shared"), kRegSuccess);
  // All 60 values must be present: no flush from one process may drop a value written by the
  // other.
  for (int i = 0; i < kRounds; ++i) {
    for (const wchar_t* prefix : {L"child", L"parent"}) {
      std::uint32_t n = 0;
      EXPECT_EQ(key.ReadDword(prefix + std::to_wstring(i), n), kRegSuccess) << ToUtf8(prefix) << i;
      EXPECT_EQ(n, static_cast<std::uint32_t>(i));
    }
  }
}

}  // namespace

namespace {

// A discarded batch writes nothing, nor does one left without a commit (an
// early return or an exception on the way). A batch that locks only at its commit
// keeps its changes in memory while a write made during a pause reaches the
// file at once, and its commit keeps both.
TEST_F(RegistryKeyTest, BatchesAreDiscardedWholeAndKeepWritesMadeWhilePaused) {
  device.WriteRegistry(std::string(kHome) + "\"A\"=dword:00000001\r\n");
  const std::string original = RegistryBytes(device);
  // Each write and read opens a fresh key, so it sees what the store shows at that moment, with or
  // without a batch in force.
  const auto write = [](const wchar_t* name, std::uint32_t value) {
    RegistryKey key;
    ASSERT_EQ(key.OpenKey(kLocalMachine, L"\\Software\\Corvane\\Velmora2D\\Home"), kRegSuccess);
    ASSERT_EQ(key.WriteDword(name, value), kRegSuccess);
  };
  // 0xDEAD marks a failed open or read; no check expects it.
  const auto read = [](const wchar_t* name) {
    RegistryKey key;
    std::uint32_t value = 0;
    if (key.OpenKey(kLocalMachine, L"\\Software\\Corvane\\Velmora2D\\Home") != kRegSuccess ||
        key.ReadDword(name, value) != kRegSuccess)
      return 0xDEADu;
    return value;
  };

  // In both locking modes a write made under the batch is seen by later reads until Discard drops
  // it.
  for (const auto locking : {RegistryBatch::Locking::kFromFirstChange, RegistryBatch::Locking::kAtCommit}) {
    RegistryBatch batch(locking);
    write(L"A", 2);
    EXPECT_EQ(read(L"A"), 2u);
    batch.Discard();
  }
  // A batch that goes out of scope without Commit discards its changes in the same way.
  for (const auto locking : {RegistryBatch::Locking::kFromFirstChange, RegistryBatch::Locking::kAtCommit}) {
    RegistryBatch batch(locking);
    write(L"A", 2);
  }
  // After both loops the file holds exactly the seeded bytes.
  EXPECT_EQ(RegistryBytes(device), original);
  EXPECT_EQ(read(L"A"), 1u);

  {
    RegistryBatch batch(RegistryBatch::Locking::kAtCommit);
    write(L"A", 3);
    {
      // While the batch is paused, reads see the file without A=3, and the write of B goes
      // straight to the file.
      RegistryBatch::Pause pause(batch);
      write(L"B", 4);
      EXPECT_EQ(read(L"A"), 1u);  // the file, without the batch's change
      EXPECT_EQ(read(L"B"), 4u);
    }
    // With the pause over, reads see the batch's A=3 together with the B written during the pause.
    EXPECT_EQ(read(L"A"), 3u);
    EXPECT_EQ(read(L"B"), 4u);
    ASSERT_TRUE(batch.Commit());
  }
  EXPECT_EQ(read(L"A"), 3u);
  EXPECT_EQ(read(L"B"), 4u);

  // The batch changes a copy of the tree the store already holds, so a pause
  // that reads and writes the file, as a switch-off does, parses no second
  // tree: a single edit holds one tree of a large registry, not two.
  device.WriteRegistry(std::string(kHome) + "\"A\"=dword:00000001\r\n");
  // Counts file parses across one whole edit: the batch write, a read and a write during the
  // pause, and the commit.
  const RegistryFileCounters start = GetRegistryFileCounters();
  {
    RegistryBatch batch(RegistryBatch::Locking::kAtCommit);
    write(L"A", 5);
    {
      RegistryBatch::Pause pause(batch);
      EXPECT_EQ(read(L"A"), 1u);
      write(L"B", 6);
    }
    EXPECT_EQ(read(L"A"), 5u);
    ASSERT_TRUE(batch.Commit());
  }
  // The whole block parses the file exactly once.
  EXPECT_EQ(GetRegistryFileCounters().parses - start.parses, 1u);
  EXPECT_EQ(read(L"A"), 5u);
  EXPECT_EQ(read(L"B"), 6u);
}

}  // namespace
