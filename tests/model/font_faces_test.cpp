/*
 * Builds font files byte by byte to test reading family names from a font's name table, for both a
 * single font and a collection of fonts. Damaged or truncated data must be rejected. Also tests
 * listing, and looking up, the faces of the font files installed in \Windows.
 */
#include "editors/font_faces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "support/test_device.h"

namespace {

// Big-endian writers: U16 emits the high byte then the low byte, so U16(0x1234) gives bytes 12 34,
// and U32 emits the high 16 bits then the low 16 bits.
std::string U16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string U32(unsigned v) { return U16(v >> 16) + U16(v & 0xFFFF); }

struct NameRecord {
  unsigned platform, encoding, language, nameId;
  std::string bytes;
};

// Widens each ASCII character to a big-endian 16-bit unit, the form used for the platform 3
// records below.
std::string Utf16Be(const std::string& ascii) {
  std::string out;
  for (const char c : ascii) out += U16(static_cast<unsigned char>(c));
  return out;
}

// A name table with these records.
std::string NameTable(const std::vector<NameRecord>& records) {
  // A 6-byte header of three 16-bit fields, then 12-byte records. The last header field is where
  // the strings begin, 6 + 12 per record, so two records put their strings at 6 + 24 = 30. Each
  // record's string offset counts from that start.
  std::string table = U16(0) + U16(static_cast<unsigned>(records.size())) +
                      U16(static_cast<unsigned>(6 + 12 * records.size()));
  std::string strings;
  for (const NameRecord& r : records) {
    table += U16(r.platform) + U16(r.encoding) + U16(r.language) + U16(r.nameId) +
             U16(static_cast<unsigned>(r.bytes.size())) + U16(static_cast<unsigned>(strings.size()));
    strings += r.bytes;
  }
  return table + strings;
}

// One font at offset base of a file: its table directory with one name table.
std::string Font(unsigned base, const std::string& nameTable) {
  // A 12-byte header with one table, then a 16-byte record for "name" whose offset is base + 28,
  // the point right after those 28 bytes where the name table follows. Base is the font's position
  // in the whole file, so the offset stays correct inside a collection.
  return U32(0x00010000) + U16(1) + U16(16) + U16(0) + U16(0) + "name" + U32(0) + U32(base + 28) +
         U32(static_cast<unsigned>(nameTable.size())) + nameTable;
}

TEST(FontFaces, FamiliesComeFromTheNameTable) {
  const std::string english = Font(0, NameTable({{1, 0, 0, 1, "Mac Name"},
                                                 {3, 1, 0x407, 1, Utf16Be("Deutsch")},
                                                 {3, 1, 0x409, 1, Utf16Be("Tilde Sans")},
                                                 {3, 1, 0x409, 16, Utf16Be("Tilde")}}));
  // Only the platform 3 English records count here, so the Mac and German names are left out. A
  // font whose only record is on platform 1 still yields that name.
  EXPECT_EQ(FontFileFamilies(english), (std::vector<std::wstring>{L"Tilde", L"Tilde Sans"}));
  EXPECT_EQ(FontFileFamilies(Font(0, NameTable({{1, 0, 0, 1, "Mac Only"}}))),
            std::vector<std::wstring>{L"Mac Only"});

  // A collection: each font's family once.
  const std::string first = Font(20, NameTable({{3, 1, 0x409, 1, Utf16Be("One")}}));
  const std::string second =
      Font(20 + static_cast<unsigned>(first.size()),
           NameTable({{3, 1, 0x409, 1, Utf16Be("Two")}, {3, 1, 0x409, 16, Utf16Be("one")}}));
  // A 20-byte collection header with two offsets, so the first font begins at 20 and the second
  // right after it. The second font's "one" matches "One" when case is ignored and is dropped.
  const std::string collection = "ttcf" + U32(0x00010000) + U32(2) + U32(20) +
                                 U32(20 + static_cast<unsigned>(first.size())) + first + second;
  EXPECT_EQ(FontFileFamilies(collection), (std::vector<std::wstring>{L"One", L"Two"}));
}

TEST(FontFaces, DamagedFilesGiveNoFaces) {
  const std::string good = Font(0, NameTable({{3, 1, 0x409, 1, Utf16Be("Good")}}));
  ASSERT_EQ(FontFileFamilies(good).size(), 1u);
  // Every prefix shorter than the full file, from empty up to one byte short, must give no
  // families.
  for (std::size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_TRUE(FontFileFamilies(good.substr(0, cut)).empty()) << cut;
  EXPECT_TRUE(FontFileFamilies("not a font at all").empty());
  // Counts and offsets far beyond the file.
  EXPECT_TRUE(FontFileFamilies("ttcf" + U32(0x00010000) + U32(0xFFFFFFFF) + U32(0xFFFFFFF0)).empty());
  std::string wild = good;
  // Byte 5 is the low byte of the table count that follows the 4-byte version, so this turns a
  // count of 1 into 255 and the directory runs past the end of the file.
  wild[5] = '\xFF';  // 255 tables claimed
  EXPECT_TRUE(FontFileFamilies(wild).empty());
}

TEST(FontFaces, InstalledFacesAreFoundIgnoringCase) {
  TestDevice device;
  device.WriteFile(L"\\Windows\\tilde.TTF", Font(0, NameTable({{3, 1, 0x409, 1, Utf16Be("Tilde Sans")}})));
  device.WriteFile(L"\\Windows\\again.otf", Font(0, NameTable({{3, 1, 0x409, 1, Utf16Be("TILDE SANS")}})));
  // The broken file is skipped, and the .txt file is not read as a font even though its content is
  // one; the .TTF extension matches regardless of case.
  device.WriteFile(L"\\Windows\\broken.ttf", "broken");
  device.WriteFile(L"\\Windows\\other.txt",
                   Font(0, NameTable({{3, 1, 0x409, 1, Utf16Be("Not A Font File")}})));
  // One face for the two files that spell it differently, as one of them does.
  const std::vector<std::wstring> faces = InstalledFontFaces();
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_TRUE(faces[0] == L"Tilde Sans" || faces[0] == L"TILDE SANS") << ToUtf8(faces[0]);
  // Lookup compares whole names ignoring case and answers with the listed spelling, so a prefix
  // such as "Tilde" finds nothing.
  EXPECT_EQ(FindInstalledFontFace(L"tilde sans"), std::optional<std::wstring>(faces[0]));
  EXPECT_EQ(FindInstalledFontFace(L"Tilde"), std::nullopt);
}

}  // namespace
