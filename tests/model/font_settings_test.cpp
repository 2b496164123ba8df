/*
 * Tests how one font purpose's seven registry values (face, size, alignment, color, bold, italic
 * and rectangle) are read into a FontRecord and written back. A read stops at the first missing or
 * mistyped value, leaves the later ones in their reset state and marks the record as default. A
 * write leaves an untouched default record alone, deletes the key of a touched default one, and
 * writes all seven values for a record with its own settings. The color and alignment text helpers
 * are covered with edge cases.
 */
#include "editors/font_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "platform/text.h"
#include "settings/registry_key.h"
#include "support/test_device.h"

namespace {

const std::wstring kTitleKey = L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\0";
constexpr const char* kTitleKeyHeader =
    "[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\0]\r\n";
constexpr const char* kAllSeven =
    "\"Face\"=\"Tahoma\"\r\n\"Size\"=dword:0000000c\r\n\"Fmt\"=dword:00000001\r\n\"Clr\"=\"10,20,30\"\r\n"
    "\"Bold\"=dword:00000001\r\n\"Italic\"=dword:00000000\r\n\"Rc\"=\"1,2,3,4\"\r\n";

bool KeyExists(std::wstring_view path) {
  RegistryKey key;
  return key.OpenKey(kLocalMachine, path) == kRegSuccess;
}

std::optional<std::wstring> StoredString(std::wstring_view path, std::wstring_view name) {
  RegistryKey key;
  if (key.OpenKey(kLocalMachine, path) != kRegSuccess) return std::nullopt;
  std::wstring text;
  // A capacity of 4096, far above any value these tests store.
  std::uint32_t capacity = 4096;
  if (key.ReadString(name, text, capacity) != kRegSuccess) return std::nullopt;
  return text;
}

std::optional<std::uint32_t> StoredDword(std::wstring_view path, std::wstring_view name) {
  RegistryKey key;
  if (key.OpenKey(kLocalMachine, path) != kRegSuccess) return std::nullopt;
  std::uint32_t value = 0;
  if (key.ReadDword(name, value) != kRegSuccess) return std::nullopt;
  return value;
}

// A record for purpose 0, the home tab title, before any values are read.
FontRecord TitleRecord() {
  FontRecord record;
  record.displayName = kFontPurposes[0].displayName;
  record.keyPath = kTitleKey;
  return record;
}

// The values a read leaves when the key is missing or incomplete: default state, color
// "255,255,255", bold and italic off, and a zero rectangle.
void ExpectResetValues(const FontRecord& r) {
  EXPECT_TRUE(r.useDefault);
  EXPECT_EQ(r.clr, L"255,255,255");
  EXPECT_EQ(r.bold, 0u);
  EXPECT_EQ(r.italic, 0u);
  EXPECT_EQ(r.rc, L"0,0,0,0");
}

TEST(FontSettingsTest, PurposeKeysAreDistinctAndNoneLiesBelowAnother) {
  // Deleting one purpose's key in its default state must never take another with it.
  std::set<std::wstring> folded;
  for (const FontPurpose& a : kFontPurposes) {
    // Compares case-folded paths, so two purposes that differ only in case count as the same key.
    // The inner check also rejects any key that lies below another purpose's key.
    EXPECT_TRUE(folded.insert(FoldCase(a.keyPath)).second) << ToUtf8(a.keyPath);
    for (const FontPurpose& b : kFontPurposes)
      EXPECT_FALSE(StartsWith(FoldCase(b.keyPath), FoldCase(a.keyPath) + L"\\")) << ToUtf8(b.keyPath);
  }
  // The home screen's spellings, which name its real keys.
  EXPECT_STREQ(kFontPurposes[6].displayName, L"Home Tabe Appointment Description");
  EXPECT_TRUE(Contains(kFontPurposes[11].keyPath, L"\\HIGHTEMPRATURE\\LargeView"));
  EXPECT_TRUE(Contains(kFontPurposes[12].keyPath, L"\\LOWTEMPRATURE\\LargeView"));
}

TEST(FontSettingsTest, CompleteKeyReadsExactlyItsValues) {
  TestDevice device;
  device.WriteRegistry(std::string(kTitleKeyHeader) + kAllSeven);
  FontRecord r = TitleRecord();
  ReadFontRecord(r);
  EXPECT_FALSE(r.useDefault);
  EXPECT_EQ(r.face, L"Tahoma");
  EXPECT_EQ(r.size, 12u);
  EXPECT_EQ(r.fmt, 1u);
  EXPECT_EQ(r.clr, L"10,20,30");
  EXPECT_EQ(r.bold, 1u);
  EXPECT_EQ(r.italic, 0u);
  EXPECT_EQ(r.rc, L"1,2,3,4");
  EXPECT_EQ(r.displayName, L"Home Tab Title Text");

  // A later read of a missing key resets everything the first read filled.
  device.WriteRegistry("");
  ReadFontRecord(r);
  ExpectResetValues(r);
  EXPECT_EQ(r.face, L"");
  EXPECT_EQ(r.size, 0u);
  // A missing key also resets face, size and alignment, which an incomplete key can keep.
  EXPECT_EQ(r.fmt, kFontAlignDefault);
}

TEST(FontSettingsTest, ReadStopsAtTheFirstMissingOrMistypedValue) {
  struct Case {
    const char* values;
    const wchar_t* face;
    std::uint32_t size, fmt;
  };
  // Case 1 lacks only Clr, so Face, Size and Fmt survive. Case 2 stores Size as a string, so Size
  // and the values after it reset (size 0, fmt 3) even though Fmt is valid. Case 3 lacks Face, so
  // nothing is kept. In every case useDefault ends up true.
  const Case cases[] = {
      {"\"Face\"=\"Arial\"\r\n\"Size\"=dword:00000009\r\n\"Fmt\"=dword:00000002\r\n", L"Arial", 9, 2},
      {"\"Face\"=\"Arial\"\r\n\"Size\"=\"9\"\r\n\"Fmt\"=dword:00000002\r\n\"Clr\"=\"1,1,1\"\r\n", L"Arial", 0,
       3},
      {"\"Size\"=dword:00000009\r\n\"Fmt\"=dword:00000002\r\n", L"", 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    TestDevice device;
    device.WriteRegistry(std::string(kTitleKeyHeader) + c.values);
    FontRecord r = TitleRecord();
    ReadFontRecord(r);
    ExpectResetValues(r);
    EXPECT_EQ(r.face, c.face);
    EXPECT_EQ(r.size, c.size);
    EXPECT_EQ(r.fmt, c.fmt);
  }
}

TEST(FontSettingsTest, OwnSettingsOnAnIncompleteKeyWriteAllSevenValues) {
  TestDevice device;
  device.WriteRegistry(std::string(kTitleKeyHeader) +
                       "\"Face\"=\"Arial\"\r\n\"Size\"=dword:00000009\r\n\"Fmt\"=dword:00000002\r\n");
  FontRecord r = TitleRecord();
  ReadFontRecord(r);
  // Switching to own settings and marking the record touched makes the write fill the four missing
  // values from the reset state read above.
  r.useDefault = false;
  r.touched = true;
  EXPECT_TRUE(WriteFontRecord(r).ok());
  EXPECT_EQ(StoredString(kTitleKey, L"Face"), L"Arial");
  EXPECT_EQ(StoredDword(kTitleKey, L"Size"), 9u);
  EXPECT_EQ(StoredDword(kTitleKey, L"Fmt"), 2u);
  EXPECT_EQ(StoredString(kTitleKey, L"Clr"), L"255,255,255");
  EXPECT_EQ(StoredDword(kTitleKey, L"Bold"), 0u);
  EXPECT_EQ(StoredDword(kTitleKey, L"Italic"), 0u);
  EXPECT_EQ(StoredString(kTitleKey, L"Rc"), L"0,0,0,0");
  // All seven values are now present, so the record reads as own settings again.
  ReadFontRecord(r);
  EXPECT_FALSE(r.useDefault);
}

TEST(FontSettingsTest, UnknownAlignmentIsShownAsDefaultAndStoredBack) {
  TestDevice device;
  std::string values = kAllSeven;
  // The 20-character "Fmt"=dword:00000001 pair is swapped for code 7, which no alignment name has.
  values.replace(values.find("\"Fmt\"=dword:00000001"), 20, "\"Fmt\"=dword:00000007");
  device.WriteRegistry(std::string(kTitleKeyHeader) + values);
  FontRecord r = TitleRecord();
  ReadFontRecord(r);
  EXPECT_EQ(r.fmt, 7u);
  // Only the text falls back to "<Default>"; the stored code 7 survives a write unchanged.
  EXPECT_EQ(FontAlignmentText(r.fmt), L"<Default>");
  EXPECT_TRUE(WriteFontRecord(r).ok());
  EXPECT_EQ(StoredDword(kTitleKey, L"Fmt"), 7u);
}

TEST(FontSettingsTest, DefaultStateDeletesOnlyItsOwnKey) {
  TestDevice device;
  // Purposes 5 and 6 use the sibling keys HOME\DATE\0 and HOME\DATE\1 written below, which share a
  // prefix, so deleting one must leave the other with its values.
  const std::wstring timeKey = kFontPurposes[5].keyPath;
  const std::wstring descriptionKey = kFontPurposes[6].keyPath;
  device.WriteRegistry(
      "[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\HOME\\DATE\\0]\r\n" +
      std::string(kAllSeven) +
      "\r\n[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\HOME\\DATE\\1]\r\n" + kAllSeven);
  FontRecord r;
  r.keyPath = timeKey;
  ReadFontRecord(r);
  r.useDefault = true;
  r.touched = true;
  EXPECT_TRUE(WriteFontRecord(r).ok());
  EXPECT_FALSE(KeyExists(timeKey));
  EXPECT_TRUE(KeyExists(descriptionKey));
  EXPECT_EQ(StoredString(descriptionKey, L"Rc"), L"1,2,3,4");

  const std::string before = device.RegistryText();
  EXPECT_TRUE(WriteFontRecord(r).ok());  // the key is already gone
  // Deleting a key that is already absent still succeeds and leaves the registry text unchanged.
  EXPECT_EQ(device.RegistryText(), before);
}

TEST(FontSettingsTest, UntouchedIncompleteKeyIsKeptAndTouchedOneDeleted) {
  TestDevice device;
  device.WriteRegistry(std::string(kTitleKeyHeader) + "\"Face\"=\"Arial\"\r\n");
  FontRecord r = TitleRecord();
  ReadFontRecord(r);
  // With only Face present, the read marks the record default; left untouched, the write keeps the
  // partial key as it is.
  ASSERT_TRUE(r.useDefault);
  EXPECT_TRUE(WriteFontRecord(r).ok());
  EXPECT_EQ(StoredString(kTitleKey, L"Face"), L"Arial");

  r.touched = true;  // the user chose the default state
  EXPECT_TRUE(WriteFontRecord(r).ok());
  EXPECT_FALSE(KeyExists(kTitleKey));
}

TEST(FontSettingsTest, OwnSettingsCreateAMissingKey) {
  TestDevice device;
  // There is no key at all; own settings with a face and size create it, and reading back gives
  // own settings with those values.
  FontRecord r = TitleRecord();
  ReadFontRecord(r);
  r.useDefault = false;
  r.touched = true;
  r.face = L"Tahoma";
  r.size = 10;
  EXPECT_TRUE(WriteFontRecord(r).ok());
  FontRecord back = TitleRecord();
  ReadFontRecord(back);
  EXPECT_FALSE(back.useDefault);
  EXPECT_EQ(back.face, L"Tahoma");
  EXPECT_EQ(back.size, 10u);
}

TEST(FontSettingsTest, StoringAnUnchangedListCreatesNoKey) {
  TestDevice device;
  device.WriteRegistry(std::string(kTitleKeyHeader) + kAllSeven);
  // Only the title key is complete, so only record 0 reads as own settings.
  std::vector<FontRecord> list = BuildFontList();
  ASSERT_EQ(list.size(), kFontPurposes.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].displayName, kFontPurposes[i].displayName);
    EXPECT_EQ(list[i].keyPath, kFontPurposes[i].keyPath);
    EXPECT_EQ(list[i].useDefault, i != 0);
  }
  // The records come straight from the read and none is touched, so no default key is created and
  // the title keeps the values it had.
  for (const FontRecord& r : list) EXPECT_TRUE(WriteFontRecord(r).ok());
  for (std::size_t i = 1; i < list.size(); ++i) EXPECT_FALSE(KeyExists(list[i].keyPath)) << i;
  FontRecord title = TitleRecord();
  ReadFontRecord(title);
  EXPECT_FALSE(title.useDefault);
  EXPECT_EQ(title.clr, L"10,20,30");
  EXPECT_EQ(title.rc, L"1,2,3,4");
}

TEST(FontSettingsTest, ColorTextParsesLikeTheLeadingIntegerRule) {
  struct Case {
    const wchar_t* text;
    int r, g, b;
  };
  // Red is the leading integer of the whole text, but only when a comma exists. Green is the one
  // after the first comma, but only when a second comma exists. Blue is the one after the second
  // comma, or else the leading integer of the whole text: "255,128" gives 255,0,255 and "200"
  // gives 0,0,200. Leading blanks and signs are accepted and trailing text is ignored. Values are
  // not clamped to 255, a fourth part is ignored, and an overflow stops at 2147483647.
  const Case cases[] = {
      {L"255,128,0", 255, 128, 0}, {L"0,0,0", 0, 0, 0},
      {L"200", 0, 0, 200},         {L"", 0, 0, 0},
      {L" 12,\t-3,+7", 12, -3, 7}, {L"300, 9x,-5", 300, 9, -5},
      {L"255,128", 255, 0, 255},  // no second comma: blue from the whole text
      {L"12,", 12, 0, 12},         {L"a,b,c", 0, 0, 0},
      {L"1,2,3,4", 1, 2, 3},       {L"99999999999,0,0", 2147483647, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    int r = -1, g = -1, b = -1;
    ParseFontColor(c.text, r, g, b);
    EXPECT_EQ(r, c.r);
    EXPECT_EQ(g, c.g);
    EXPECT_EQ(b, c.b);
  }
  EXPECT_EQ(FormatFontColor(255, 128, 0), L"255,128,0");
  // Formatting writes the three integers as given, negatives included.
  EXPECT_EQ(FormatFontColor(-1, 0, 7), L"-1,0,7");
}

TEST(FontSettingsTest, AlignmentTextsAndCodes) {
  const std::pair<std::uint32_t, const wchar_t*> known[] = {
      {0, L"Left"}, {1, L"Center"}, {2, L"Right"}, {3, L"<Default>"}};
  // Codes 0 to 3 map to these texts and back. An unknown code shows as "<Default>", and an empty
  // or unknown text maps to kFontAlignDefault.
  for (const auto& [code, text] : known) {
    EXPECT_EQ(FontAlignmentText(code), text);
    EXPECT_EQ(FontAlignmentCode(text), code);
  }
  EXPECT_EQ(FontAlignmentText(7), L"<Default>");
  EXPECT_EQ(FontAlignmentCode(L""), kFontAlignDefault);
  EXPECT_EQ(FontAlignmentCode(L"Justify"), kFontAlignDefault);
}

}  // namespace
