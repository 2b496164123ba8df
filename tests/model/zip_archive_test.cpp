#include "themes/zip_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/text.h"
#include "support/test_device.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteAll(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// Bytes that deflate cannot shrink much, so big entries span many buffers.
std::string NoiseBytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

using Contents = std::map<std::wstring, std::string>;

Contents ReadEverything(ZipReader& reader) {
  Contents contents;
  for (std::size_t i = 0; i < reader.EntryCount(); ++i) {
    std::string bytes = "<unreadable>";
    EXPECT_TRUE(reader.ReadEntry(i, &bytes)) << ToUtf8(reader.EntryName(i));
    contents[reader.EntryName(i)] = bytes;
  }
  return contents;
}

// Every regular file below a folder, relative, with "/" between parts.
std::set<std::string> FilesBelow(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), folder).generic_string());
  }
  return files;
}

std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void Put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A stored entry as an archiver leaves it: the host that made it (0 DOS,
// 3 Unix) and the external attributes, where folder and link marks live.
// The rest builds the shapes that crafted archives take.
struct RawEntry {
  std::string name;
  std::string data;
  unsigned host = 3;
  std::uint32_t external = 0100644u << 16;
  std::string comment = {};    // in the list of entries, after the name
  std::string localName = {};  // the local header's, when it is not the name
  int sharesHeaderOf = -1;     // no bytes of its own: the list points at that entry's header
  bool nested = false;         // its header and data sit inside the previous entry's data
};

enum class RawEnd {
  kClassic,
  kZip64Full,            // zip64 records, every classic field 0xFFFF or 0xFFFFFFFF
  kEncryptedListing,     // the same, with the list of entries encrypted
  kSplit,                // a classic record on the second disk
  kZip64CountsDisagree,  // zip64: 1 entry on this disk, 2^64-1 in all
  kZip64RecordMissing,   // a full classic record and a locator pointing at nothing
};

// An archive written byte by byte, for the shapes no tool here writes on
// demand.
std::string RawZip(const std::vector<RawEntry>& entries, RawEnd end = RawEnd::kClassic) {
  auto local = [](const RawEntry& e, const std::string& data) {
    std::string out;
    Put(out, 0x04034b50, 4);
    Put(out, 20, 2);
    Put(out, 0, 2);
    Put(out, 0, 2);
    Put(out, 0, 2);
    Put(out, 0x21, 2);
    Put(out, Crc32(data), 4);
    Put(out, data.size(), 4);
    Put(out, data.size(), 4);
    const std::string& name = e.localName.empty() ? e.name : e.localName;
    Put(out, name.size(), 2);
    Put(out, 0, 2);
    return out + name + data;
  };
  // A nested entry's bytes become the end of the previous entry's data.
  std::vector<std::string> data(entries.size());
  for (std::size_t i = entries.size(); i-- > 0;) {
    data[i] = entries[i].data + data[i];
    if (entries[i].nested && i > 0) data[i - 1] = local(entries[i], data[i]);
  }
  std::string out;
  std::string central;
  std::vector<std::uint64_t> offsets(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RawEntry& e = entries[i];
    if (e.sharesHeaderOf >= 0) {
      offsets[i] = offsets[static_cast<std::size_t>(e.sharesHeaderOf)];
    } else if (e.nested) {
      const RawEntry& outer = entries[i - 1];
      offsets[i] = offsets[i - 1] + 30 + (outer.localName.empty() ? outer.name : outer.localName).size() +
                   outer.data.size();
    } else {
      offsets[i] = out.size();
      out += local(e, data[i]);
    }
    const std::string& bytes =
        e.sharesHeaderOf >= 0 ? data[static_cast<std::size_t>(e.sharesHeaderOf)] : data[i];
    Put(central, 0x02014b50, 4);
    Put(central, (e.host << 8) | 20, 2);
    Put(central, 20, 2);  // version needed
    Put(central, 0, 2);   // flags
    Put(central, 0, 2);   // stored
    Put(central, 0, 2);
    Put(central, 0x21, 2);  // 1980-01-01
    Put(central, Crc32(bytes), 4);
    Put(central, bytes.size(), 4);
    Put(central, bytes.size(), 4);
    Put(central, e.name.size(), 2);
    Put(central, 0, 2);  // extra
    Put(central, e.comment.size(), 2);
    Put(central, 0, 2);  // disk
    Put(central, 0, 2);  // internal attributes
    Put(central, e.external, 4);
    Put(central, offsets[i], 4);
    central += e.name + e.comment;
  }
  const std::uint64_t centralAt = out.size();
  if (end == RawEnd::kEncryptedListing) {
    for (char& c : central) c = static_cast<char>(c ^ 0x5A);
  }
  out += central;
  if (end != RawEnd::kClassic && end != RawEnd::kSplit) {
    const std::uint64_t recordAt = out.size();
    if (end != RawEnd::kZip64RecordMissing) {
      Put(out, 0x06064b50, 4);
      Put(out, 44, 8);
      Put(out, 45, 2);                                          // made by
      Put(out, end == RawEnd::kEncryptedListing ? 62 : 45, 2);  // needed: 6.2 encrypts the listing
      Put(out, 0, 4);
      Put(out, 0, 4);
      Put(out, end == RawEnd::kZip64CountsDisagree ? 1 : entries.size(), 8);
      Put(out, end == RawEnd::kZip64CountsDisagree ? ~std::uint64_t{0} : entries.size(), 8);
      Put(out, central.size(), 8);
      Put(out, centralAt, 8);
    }
    Put(out, 0x07064b50, 4);
    Put(out, 0, 4);
    Put(out, recordAt, 8);
    Put(out, 1, 4);
    Put(out, 0x06054b50, 4);
    Put(out, 0xFFFF, 2);
    Put(out, 0xFFFF, 2);
    Put(out, 0xFFFF, 2);
    Put(out, 0xFFFF, 2);
    Put(out, 0xFFFFFFFFu, 4);
    Put(out, 0xFFFFFFFFu, 4);
    Put(out, 0, 2);
    return out;
  }
  Put(out, 0x06054b50, 4);
  Put(out, end == RawEnd::kSplit ? 1 : 0, 2);
  Put(out, 0, 2);
  Put(out, entries.size(), 2);
  Put(out, entries.size(), 2);
  Put(out, central.size(), 4);
  Put(out, centralAt, 4);
  Put(out, 0, 2);
  return out;
}

class ZipArchiveTest : public ::testing::Test {
 protected:
  // Runs a Python script with arguments and answers what it printed; a failing
  // script fails the test.
  std::string Python(const std::string& script, const std::string& arguments = "") {
    const fs::path file = device.Folder() / "script.py";
    const fs::path output = device.Folder() / "script.out";
    WriteAll(file, script);
    // The system interpreter starts far faster than a version manager's shim.
    const std::string interpreter = fs::exists("/usr/bin/python3") ? "/usr/bin/python3 " : "python3 ";
    const int status =
        std::system((interpreter + Quote(file) + " " + arguments + " > " + Quote(output)).c_str());
    EXPECT_EQ(status, 0) << script;
    std::string printed = ReadAll(output);
    fs::remove(file);
    fs::remove(output);
    return printed;
  }

  // A fixture archive from Python's zipfile: (name, content, stored?) triples.
  fs::path PythonArchive(const std::wstring& deviceName, const std::string& entriesLiteral) {
    const fs::path path = device.Host(deviceName);
    fs::create_directories(path.parent_path());
    Python(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for name, data, stored in " +
            entriesLiteral +
            ":\n"
            "        z.writestr(name, data, zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED)\n",
        Quote(path));
    return path;
  }

  TestDevice device;
};

TEST(ZipEntryNameTest, CleanUpAndLeafRules) {
  struct Case {
    const wchar_t* stored;
    const wchar_t* cleaned;
    bool plainLeaf;
  };
  const Case cases[] = {
      {L"Windows/CorvaneHomeSettings.xml", L"Windows/CorvaneHomeSettings.xml", true},
      {L"/Windows/hh_bg.png", L"Windows/hh_bg.png", true},
      {L"//\\/x.tsk", L"x.tsk", true},
      {L"C:\\Windows\\hh_a.png", L"Windows/hh_a.png", true},  // "\\" separates folders, as on Windows
      {L"pictures\\hh_bg.png", L"pictures/hh_bg.png", true},
      {L"\\\\server\\share\\hh_s.png", L"server/share/hh_s.png", true},
      {L"pictures\\..", L"pictures/..", false},
      {L"c:/Windows/hh_a.png", L"Windows/hh_a.png", true},
      {L"1:/x", L"1:/x", true},  // not a drive letter
      {L"../../evil.tsk", L"evil.tsk", true},
      {L"a/b/../../../../etc/passwd", L"etc/passwd", true},
      {L"a\\..\\b\\..\\c.tsk", L"c.tsk", true},
      {L"a/..\\b", L"b", true},
      {L"a\\../b", L"b", true},
      {L"C:/../D:\\..\\x", L"x", true},
      {L"..\\x.tsk", L"../x.tsk", false},  // a relative part the reader leaves
      {L"../x.tsk", L"../x.tsk", false},
      {L"theme/..", L"theme/..", false},
      {L"theme/.", L"theme/.", false},
      {L"folder/", L"folder/", false},
      {L"/", L"", false},
      {L"", L"", false},
      {L"a..b/..c", L"a..b/..c", true},
  };
  for (const Case& c : cases) {
    const std::wstring cleaned = CleanZipEntryName(c.stored);
    EXPECT_EQ(cleaned, c.cleaned) << ToUtf8(c.stored);
    EXPECT_EQ(IsPlainLeaf(EntryLeaf(cleaned)), c.plainLeaf) << ToUtf8(c.stored);
  }
  EXPECT_EQ(EntryLeaf(L"a/b/hh_x.png"), L"hh_x.png");
  EXPECT_EQ(EntryLeaf(L"hh_x.png"), L"hh_x.png");
  EXPECT_EQ(EntryLeaf(L"a\\b/c\\hh_x.png"), L"hh_x.png");
}

TEST(ZipEntryNameTest, DecodesUtf8OrCodePage437) {
  struct Case {
    std::string stored;
    bool utf8Flag;
    std::wstring expected;
  };
  const Case cases[] = {
      {"plain.png", false, L"plain.png"},           {"\xC3\xBC.png", true, L"\u00FC.png"},
      {"\xC3\xBC.png", false, L"\u00FC.png"},        // valid UTF-8 without the flag
      {"\x81\xE1.png", false, L"\u00FC\u00DF.png"},  // CP437 u-umlaut, sharp s
      {"\x81\xE1.png", true, L"\uFFFD\uFFFD.png"},   // the flag wins; bad bytes never crash
      {"\xB0\xFF", false, L"\u2591\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeZipEntryName(c.stored, c.utf8Flag), c.expected) << c.stored;
}

TEST_F(ZipArchiveTest, ReadsArchivesFromEveryProducer) {
  const fs::path stage = device.Folder() / "stage";
  const Contents expected = {
      {L"a.txt", "alpha\n"},
      {L"e.dat", ""},
      {L"sub/b.bin", NoiseBytes(700 * 1024)},
      {L"sub/deeper/c.xml", std::string(5000, 'x')},
  };
  for (const auto& [name, bytes] : expected) WriteAll(stage / ToUtf8(name), bytes);
  fs::create_directories(device.Host(L"\\Themes"));

  const fs::path infoZip = device.Host(L"\\Themes\\infozip.zip");
  ASSERT_EQ(std::system(("cd " + Quote(stage) + " && zip -q -r -D -6 " + Quote(infoZip) + " .").c_str()), 0);

  // Written to a pipe, so every entry carries a data descriptor; the big one is stored.
  const fs::path python = device.Host(L"\\Themes\\python.vlrct");
  Python(
      "import os, subprocess, sys, zipfile\n"
      "cat = subprocess.Popen(['cat'], stdin=subprocess.PIPE, stdout=open(sys.argv[2], 'wb'))\n"
      "with zipfile.ZipFile(cat.stdin, 'w') as z:\n"
      "    for root, dirs, files in os.walk(sys.argv[1]):\n"
      "        for f in files:\n"
      "            full = os.path.join(root, f)\n"
      "            method = zipfile.ZIP_STORED if f.endswith('.bin') else zipfile.ZIP_DEFLATED\n"
      "            with open(full, 'rb') as src:\n"
      "                z.writestr(os.path.relpath(full, sys.argv[1]), src.read(), method)\n"
      "cat.stdin.close()\n"
      "assert cat.wait() == 0\n",
      Quote(stage) + " " + Quote(python));

  {
    ZipWriter writer;
    ASSERT_TRUE(writer.Create(L"\\Themes\\own.zip"));
    for (const auto& [name, bytes] : expected) ASSERT_TRUE(writer.AddHostFile(name, stage / ToUtf8(name)));
    ASSERT_TRUE(writer.Close());
  }

  for (const wchar_t* archive : {L"\\Themes\\infozip.zip", L"\\Themes\\python.vlrct", L"\\Themes\\own.zip"}) {
    SCOPED_TRACE(ToUtf8(archive));
    ZipReader reader;
    ASSERT_TRUE(reader.Open(archive));
    EXPECT_EQ(ReadEverything(reader), expected);
    // Extraction streams the big entry through the buffer into the device.
    for (std::size_t i = 0; i < reader.EntryCount(); ++i) {
      if (reader.EntryName(i) == L"sub/b.bin") {
        ASSERT_TRUE(reader.Extract(i, L"\\Windows\\b.bin"));
      }
    }
    EXPECT_EQ(device.ReadFile(L"\\Windows\\b.bin"), expected.at(L"sub/b.bin"));
  }
}

// What archivers write besides files: folder entries (by name, by the DOS
// folder mark alone, by a Unix or 7-Zip folder mode) are left out, "\"
// separates folders, links stay listed and marked, and zip64 end records
// that fill the classic one with 0xFFFF open. Each case is the fault found
// from outside: folders refused, "\" names unplaced, links written, zip64
// and an encrypted listing called split.
TEST_F(ZipArchiveTest, ArchiverShapesGiveTheirFilesAndMarkTheirLinks) {
  const RawEntry picture{"pictures/hh_bg.png", "background"};
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
    RawEnd end;
    Contents expected;             // by cleaned name
    std::set<std::wstring> links;  // names marked as links
    const char* refusal;           // a part of the message when it does not open
  };
  const Case cases[] = {
      {"folder entries of every kind",
       {{"pictures/", ""},
        {"pictures\\", "", 0, 0x10},
        {"Pictures", "", 0, 0x10},                      // only the DOS folder mark
        {"unixdir", "", 3, 040755u << 16},              // only the Unix folder mode
        {"sevenzip", "", 0, (040755u << 16) | 0x8010},  // 7-Zip's Unix extension
        picture,
        {"archived.png", "not a folder", 0, 0x10}},  // data: the mark alone makes no folder
       RawEnd::kClassic,
       {{L"pictures/hh_bg.png", "background"}, {L"archived.png", "not a folder"}},
       {},
       nullptr},
      {"backslash separators",
       {{"pictures\\hh_bg.png", "background", 0, 0x20}, {"a\\b\\..\\..\\..\\hh_up.png", "up", 0, 0x20}},
       RawEnd::kClassic,
       {{L"pictures/hh_bg.png", "background"}, {L"hh_up.png", "up"}},
       {},
       nullptr},
      {"a link made by zip -y and one by 7-Zip",
       {picture,
        {"pictures/hh_link.png", "hh_bg.png", 3, 0120777u << 16},
        {"hh_7z.png", "/etc/passwd", 0, (0120777u << 16) | 0x8020}},
       RawEnd::kClassic,
       {{L"pictures/hh_bg.png", "background"},
        {L"pictures/hh_link.png", "hh_bg.png"},
        {L"hh_7z.png", "/etc/passwd"}},
       {L"pictures/hh_link.png", L"hh_7z.png"},
       nullptr},
      {"zip64 records behind a classic record of 0xFFFF",
       {picture},
       RawEnd::kZip64Full,
       {{L"pictures/hh_bg.png", "background"}},
       {},
       nullptr},
      {"an encrypted list of entries",
       {picture},
       RawEnd::kEncryptedListing,
       {},
       {},
       "its list of entries is encrypted"},
      {"a second disk of a split archive",
       {picture},
       RawEnd::kSplit,
       {},
       {},
       "it is split over several files"},
      // Bytes of a comment that look like a zip64 locator are no locator
      // while the classic record holds the true values.
      {"a zip64 locator's signature by chance",
       {{"pictures/hh_bg.png", "background", 3, 0100644u << 16,
         std::string("PK\x06\x07", 4) + std::string(12, '\0') + std::string("\x01\0\0\0", 4)}},
       RawEnd::kClassic,
       {{L"pictures/hh_bg.png", "background"}},
       {},
       nullptr},
      {"a full classic record and no zip64 record",
       {picture},
       RawEnd::kZip64RecordMissing,
       {},
       {},
       "its zip64 end record is missing"},
      {"entry counts that disagree",
       {picture},
       RawEnd::kZip64CountsDisagree,
       {},
       {},
       "its end record's entry counts disagree (1 on this disk, 18,446,744,073,709,551,615 in all)"},
  };
  fs::create_directories(device.Host(L"\\Themes"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(device.Host(L"\\Themes\\shape.zip"), RawZip(c.entries, c.end));
    ZipReader reader;
    const Result opened = reader.Open(L"\\Themes\\shape.zip");
    if (c.refusal != nullptr) {
      EXPECT_FALSE(opened);
      EXPECT_NE(ToUtf8(opened.message()).find(c.refusal), std::string::npos) << ToUtf8(opened.message());
      // Only a split archive is called split.
      EXPECT_EQ(ToUtf8(opened.message()).find("split") == std::string::npos,
                std::string(c.refusal).find("split") == std::string::npos);
      continue;
    }
    ASSERT_TRUE(opened) << ToUtf8(opened.message());
    EXPECT_EQ(ReadEverything(reader), c.expected);
    std::set<std::wstring> links;
    for (std::size_t i = 0; i < reader.EntryCount(); ++i)
      if (reader.EntryIsLink(i)) links.insert(reader.EntryName(i));
    EXPECT_EQ(links, c.links);
  }
}

// What a check lists must be what an unzip writes: an entry whose local
// header names another file, or whose data holds or shares another entry's
// bytes (the zip bomb's overlap), is refused when read, naming both.
TEST_F(ZipArchiveTest, EntriesThatShowOneFileAndWriteAnotherAreRefused) {
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
    const char* refusal;
  };
  const std::string longName = "pictures/" + std::string(600, 'n') + "/hh_b.png";
  RawEntry renamed{"hh_b.png", "bee"};
  renamed.localName = "hh_a.png";
  RawEntry renamedLong{longName, "bee"};
  renamedLong.localName = longName.substr(0, longName.size() - 5) + "c.png";
  RawEntry shared{"hh_b.png", ""};
  shared.sharesHeaderOf = 0;
  RawEntry nested{"hh_b.png", "inner"};
  nested.nested = true;
  const Case cases[] = {
      {"local and listed names differ",
       {{"hh_x.png", "x"}, renamed},
       "its list of entries names an entry hh_b.png whose own header names it hh_a.png"},
      {"names differing past the first read", {renamedLong}, "whose own header names it pictures/nnn"},
      {"two listed entries on one header",
       {{"hh_a.png", "shared bytes"}, shared},
       "the entries hh_a.png and hh_b.png share bytes"},
      {"an entry inside another's data",
       {{"hh_a.png", "outer"}, nested},
       "the entries hh_a.png and hh_b.png share bytes"},
  };
  fs::create_directories(device.Host(L"\\Themes"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(device.Host(L"\\Themes\\crafted.zip"), RawZip(c.entries));
    ZipReader reader;
    ASSERT_TRUE(reader.Open(L"\\Themes\\crafted.zip"));
    std::string refusals;
    for (std::size_t i = 0; i < reader.EntryCount(); ++i) {
      if (Result read = reader.Check(i); !read) refusals += ToUtf8(read.message()) + "\n";
    }
    EXPECT_NE(refusals.find(c.refusal), std::string::npos) << refusals;
  }
  // The same shapes made honestly read whole.
  WriteAll(device.Host(L"\\Themes\\honest.zip"),
           RawZip({{"hh_a.png", "outer"}, {"hh_b.png", "bee"}, {longName, "long"}, {"hh_e.png", ""}}));
  ZipReader reader;
  ASSERT_TRUE(reader.Open(L"\\Themes\\honest.zip"));
  for (std::size_t i = 0; i < reader.EntryCount(); ++i) EXPECT_TRUE(reader.Check(i)) << i;
}

TEST_F(ZipArchiveTest, EntriesReadWhateverTheLengthOfTheirLocalHeaders) {
  // The reader takes a header and the start of its data in one read, on a
  // guess at the header's length; extra fields around and far past the guess
  // must not shift the data it hands out.
  const Contents expected = {
      {L"small.bin", "0123456789"},
      {L"text.txt", std::string(3000, 'q')},
      {L"big.bin", NoiseBytes(300 * 1024)},
      {L"empty", ""},
  };
  for (const auto& [name, bytes] : expected) WriteAll(device.Folder() / ToUtf8(name), bytes);
  const fs::path path = device.Host(L"\\Themes\\extra.zip");
  fs::create_directories(path.parent_path());
  for (const int extra : {0, 400, 520, 600, 65000}) {
    SCOPED_TRACE(extra);
    Python(
        "import struct, sys, zipfile\n"
        "extra = int(sys.argv[2])\n"
        "field = struct.pack('<HH', 0xCAFE, extra - 4) + bytes(extra - 4) if extra else b''\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for name in ['small.bin', 'text.txt', 'big.bin', 'empty']:\n"
        "        info = zipfile.ZipInfo(name)\n"
        "        info.compress_type = zipfile.ZIP_DEFLATED if name == 'text.txt' else zipfile.ZIP_STORED\n"
        "        info.extra = field\n"
        "        z.writestr(info, open(sys.argv[3] + '/' + name, 'rb').read())\n",
        Quote(path) + " " + std::to_string(extra) + " " + Quote(device.Folder()));
    ZipReader reader;
    ASSERT_TRUE(reader.Open(L"\\Themes\\extra.zip"));
    EXPECT_EQ(ReadEverything(reader), expected);
  }
}

TEST_F(ZipArchiveTest, WrittenArchivePassesOtherToolsWithNamesDatesAndModes) {
  device.WriteFile(L"\\Windows\\CorvaneHomeSettings.xml", kSampleSettingsXml);
  device.WriteFile(L"\\Storage Card\\T\\hh_\u00FCber \u540D.png", NoiseBytes(300 * 1024));
  std::tm local{};
  local.tm_year = 2021 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 4;
  local.tm_hour = 5;
  local.tm_min = 6;
  local.tm_sec = 8;
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, device.Host(L"\\Windows\\CorvaneHomeSettings.xml").c_str(), times, 0), 0);

  {
    ZipWriter writer;
    ASSERT_TRUE(writer.Create(L"\\Themes\\..\\Program Files\\Tilewright\\backup.vlrct"));
    ASSERT_TRUE(writer.Add(L"/Windows/CorvaneHomeSettings.xml", L"\\Windows\\CorvaneHomeSettings.xml"));
    ASSERT_TRUE(writer.Add(L"/Storage Card/T/hh_\u00FCber \u540D.png",
                           L"\\storage card\\t\\HH_\u00FCBER \u540D.PNG"));
    ASSERT_TRUE(writer.AddBytes(L"empty", ""));
    ASSERT_TRUE(writer.Close());
  }
  const fs::path archive = device.Host(L"\\Program Files\\Tilewright\\backup.vlrct");
  EXPECT_EQ(std::system(("unzip -t -qq " + Quote(archive)).c_str()), 0);

  const std::string report = Python(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1]) as z:\n"
      "    assert z.testzip() is None\n"
      "    for i in z.infolist():\n"
      "        print(i.filename, i.flag_bits & 0x800, i.create_system, oct(i.external_attr >> 16),\n"
      "              i.compress_type, i.date_time if i.filename.endswith('.xml') else '', sep='|')\n",
      Quote(archive));
  EXPECT_EQ(report,
            "/Windows/CorvaneHomeSettings.xml|0|3|0o100644|8|(2021, 3, 4, 5, 6, 8)\n"
            "/Storage Card/T/hh_\xC3\xBC"
            "ber \xE5\x90\x8D.png|2048|3|0o100644|8|\n"
            "empty|0|3|0o100644|8|\n");

  ZipReader reader;
  ASSERT_TRUE(reader.Open(L"\\Program Files\\Tilewright\\backup.vlrct"));
  ASSERT_EQ(reader.EntryCount(), 3u);
  EXPECT_EQ(reader.EntryName(0), L"Windows/CorvaneHomeSettings.xml");
  EXPECT_EQ(reader.EntryName(1), L"Storage Card/T/hh_\u00FCber \u540D.png");
  std::string bytes;
  EXPECT_TRUE(reader.ReadEntry(1, &bytes));
  EXPECT_EQ(bytes, NoiseBytes(300 * 1024));
}

// Small entries are packed on other threads and large ones streamed; mixed,
// they must still land in the order they were added, each with its own data.
TEST_F(ZipArchiveTest, WriterKeepsTheOrderOfPackedAndStreamedEntries) {
  std::vector<std::pair<std::wstring, std::string>> entries;
  for (int i = 0; i < 40; ++i) {
    const std::size_t size = i == 7 || i == 30 ? (5u << 20) + 123 : static_cast<std::size_t>(i) * 997;
    entries.emplace_back(L"hh_" + std::to_wstring(i) + L".bin", NoiseBytes(size) + std::to_string(i));
  }
  device.MakeFolder(L"\\Themes");
  {
    ZipWriter writer;
    ASSERT_TRUE(writer.Create(L"\\Themes\\mixed.zip"));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& [name, bytes] = entries[i];
      if (i % 2) {
        ASSERT_TRUE(writer.AddBytes(name, bytes));
      } else {
        device.WriteFile(L"\\Windows\\" + name, bytes);
        ASSERT_TRUE(writer.Add(name, L"\\Windows\\" + name));
      }
    }
    ASSERT_TRUE(writer.Close());
  }
  EXPECT_EQ(std::system(("unzip -t -qq " + Quote(device.Host(L"\\Themes\\mixed.zip"))).c_str()), 0);
  ZipReader reader;
  ASSERT_TRUE(reader.Open(L"\\Themes\\mixed.zip"));
  ASSERT_EQ(reader.EntryCount(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(reader.EntryName(i), entries[i].first);
    std::string bytes;
    EXPECT_TRUE(reader.ReadEntry(i, &bytes));
    EXPECT_EQ(bytes, entries[i].second) << i;
  }
}

TEST_F(ZipArchiveTest, WriterLeavesOutWhatItCannotTakeAndReplacesTheTargetOnlyOnClose) {
  device.WriteFile(L"\\Windows\\hh_a.png", "A");
  device.WriteFile(L"\\Themes\\out.zip", "old archive");
  ZipWriter writer;
  EXPECT_FALSE(writer.Create(L"\\No Such Folder\\x.zip"));
  ASSERT_TRUE(writer.Create(L"\\Themes\\out.zip", ZipWriterLimits{3, 4096}));
  EXPECT_TRUE(writer.Add(L"hh_a.png", L"\\Windows\\hh_a.png"));
  EXPECT_FALSE(writer.Add(L"missing.png", L"\\Windows\\missing.png"));
  EXPECT_FALSE(writer.Add(L"folder", L"\\Windows"));
  EXPECT_FALSE(writer.AddBytes(L"big", NoiseBytes(5000)));  // over the size cap
  EXPECT_FALSE(writer.AddBytes(std::wstring(L"nul\0name", 8), "x"));
  EXPECT_TRUE(writer.AddBytes(L"b", "B"));
  EXPECT_TRUE(writer.AddBytes(L"c", "C"));
  EXPECT_FALSE(writer.AddBytes(L"d", "D"));  // over the entry cap
  EXPECT_EQ(device.ReadFile(L"\\Themes\\out.zip"), "old archive");
  ASSERT_TRUE(writer.Close());
  EXPECT_EQ(FilesBelow(device.Host(L"\\Themes")), std::set<std::string>{"out.zip"});

  ZipReader reader;
  ASSERT_TRUE(reader.Open(L"\\Themes\\out.zip"));
  EXPECT_EQ(ReadEverything(reader), (Contents{{L"hh_a.png", "A"}, {L"b", "B"}, {L"c", "C"}}));

  // An empty archive is still an archive.
  ASSERT_TRUE(writer.Create(L"\\Themes\\empty.zip"));
  ASSERT_TRUE(writer.Close());
  ASSERT_TRUE(reader.Open(L"\\Themes\\empty.zip"));
  EXPECT_EQ(reader.EntryCount(), 0u);
  Python("import sys, zipfile\nassert zipfile.ZipFile(sys.argv[1]).namelist() == []\n",
         Quote(device.Host(L"\\Themes\\empty.zip")));

  // A read-only target is refused, as the phone refuses to overwrite it.
  ASSERT_EQ(::chmod(device.Host(L"\\Themes\\empty.zip").c_str(), 0444), 0);
  EXPECT_FALSE(writer.Create(L"\\Themes\\empty.zip"));
}

TEST_F(ZipArchiveTest, CodePage437NamesMatchPython) {
  // A name of all 128 high bytes, without the UTF-8 flag: not valid UTF-8.
  const fs::path archive = device.Host(L"\\Themes\\cp437.zip");
  fs::create_directories(archive.parent_path());
  const std::string expected = Python(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    z.writestr('X' * 128, 'data')\n"
      "raw = open(sys.argv[1], 'rb').read().replace(b'X' * 128, bytes(range(0x80, 0x100)))\n"
      "open(sys.argv[1], 'wb').write(raw)\n"
      "name = zipfile.ZipFile(sys.argv[1]).namelist()[0]\n"
      "sys.stdout.buffer.write(name.encode('utf-8'))\n",
      Quote(archive));
  ZipReader reader;
  ASSERT_TRUE(reader.Open(L"\\Themes\\cp437.zip"));
  ASSERT_EQ(reader.EntryCount(), 1u);
  EXPECT_EQ(reader.EntryName(0), FromUtf8(expected));
  std::string bytes;
  EXPECT_TRUE(reader.ReadEntry(0, &bytes));
  EXPECT_EQ(bytes, "data");
}

TEST_F(ZipArchiveTest, HostileNamesWriteNothingOutsideTheirTargets) {
  PythonArchive(L"\\Themes\\hostile.zip",
                "[('../../escape1.tsk', 'e1', 0), ('..\\\\..\\\\escape2.tsk', 'e2', 0),"
                " ('/etc/abs.tsk', 'abs', 1), ('C:\\\\Windows\\\\drive.tsk', 'drive', 0),"
                " ('a/../../../x/dotdot.tsk', 'dd', 0), ('..\\\\x.tsk', 'rel', 0),"
                " ('theme/..', 'dots', 0), ('theme/', '', 0), ('ok/hh_fine.png', 'fine', 0),"
                " ('evilZname.tsk/../../hh_nul.png', 'nul', 1)]");
  // Python will not write a NUL into a name; patch it in (local and central header).
  const fs::path archive = device.Host(L"\\Themes\\hostile.zip");
  std::string raw = ReadAll(archive);
  for (std::size_t at = raw.find("evilZname"); at != std::string::npos; at = raw.find("evilZname", at + 1))
    raw[at + 4] = '\0';
  WriteAll(archive, raw);

  // A symbolic link that leads out of the device must not be followed.
  const fs::path outside = device.Folder() / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink("../../outside", device.Host(L"\\Windows\\link"));

  ZipReader reader;
  ASSERT_TRUE(reader.Open(L"\\Themes\\hostile.zip"));
  ASSERT_EQ(reader.EntryCount(), 9u);  // the folder entry "theme/" is no file
  EXPECT_EQ(reader.EntryName(8), L"");
  EXPECT_FALSE(reader.Extract(8, L"\\Windows\\nul.png"));
  EXPECT_FALSE(reader.ReadEntry(8, nullptr));

  // The placement rule of the theme code: only plain leaves go into a folder.
  for (std::size_t i = 0; i < reader.EntryCount(); ++i) {
    const std::wstring leaf = EntryLeaf(reader.EntryName(i));
    if (IsPlainLeaf(leaf)) {
      EXPECT_TRUE(reader.Extract(i, L"\\Windows\\" + leaf)) << ToUtf8(leaf);
    }
  }
  // Targets that try to climb stay at the root or fail.
  EXPECT_TRUE(reader.Extract(0, L"\\..\\..\\..\\climb.tsk"));
  EXPECT_FALSE(reader.Extract(0, L"\\Windows\\link\\linked.tsk"));
  EXPECT_FALSE(reader.Extract(0, L"\\Windows\\link\\new\\linked.tsk"));

  EXPECT_EQ(FilesBelow(device.Folder()), (std::set<std::string>{
                                             "registry.reg",
                                             "files/Themes/hostile.zip",
                                             "files/Windows/escape1.tsk",
                                             "files/Windows/escape2.tsk",
                                             "files/Windows/drive.tsk",
                                             "files/Windows/abs.tsk",
                                             "files/Windows/dotdot.tsk",
                                             "files/Windows/hh_fine.png",
                                             "files/climb.tsk",
                                         }));
  EXPECT_EQ(device.ReadFile(L"\\Windows\\escape2.tsk"), "e2");
  EXPECT_FALSE(fs::exists(device.Folder().parent_path() / "escape1.tsk"));
  EXPECT_FALSE(fs::exists(device.Folder().parent_path() / "climb.tsk"));
}

TEST_F(ZipArchiveTest, DamagedOrOversizedEntriesLeaveTheTargetUntouched) {
  const std::string payload = "0123456789abcdefghijklmnopqrstuvwxyz";
  struct Case {
    const char* what;
    bool stored;
    bool flipDataByte;
    std::uint32_t declaredSize;  // written into both headers; 0 keeps the true size
    ZipLimits limits;
    const char* refusedAtOpen;  // a part of the message, when the archive does not open
    const char* refusedAtRead;
  };
  const Case cases[] = {
      {"flipped data byte", true, true, 0, {}, nullptr, "hh_x.png is damaged (its checksum does not match)"},
      {"huge declared size",
       false,
       false,
       0xFFFFFFF0u,
       {},
       "hh_x.png unpacks to 4,096 MB, and a theme file may be at most 32 MB",
       nullptr},
      {"declared size past the real data",
       true,
       false,
       1000,
       {},
       nullptr,
       "hh_x.png is damaged (it does not unpack to its recorded size)"},
      {"declared size short of the real data",
       false,
       false,
       3,
       {},
       nullptr,
       "hh_x.png is damaged (it does not unpack to its recorded size)"},
      {"entry over the size cap", false, false, 0, ZipLimits{65535, 20, 1000}, "a theme file may be at most",
       nullptr},
      {"entry over the total cap", true, false, 0, ZipLimits{65535, 1000, 30},
       "the most a theme may hold in all", nullptr},
  };
  const std::string pristine[2] = {
      ReadAll(PythonArchive(L"\\Themes\\deflated.zip", "[('hh_x.png', '" + payload + "', 0)]")),
      ReadAll(PythonArchive(L"\\Themes\\stored.zip", "[('hh_x.png', '" + payload + "', 1)]")),
  };
  const fs::path archive = device.Host(L"\\Themes\\damaged.zip");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string raw = pristine[c.stored ? 1 : 0];
    const std::size_t local = raw.find("PK\x03\x04");
    const std::size_t central = raw.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    auto put32 = [&raw](std::size_t at, std::uint32_t value) {
      for (std::size_t i = 0; i < 4; ++i) raw[at + i] = static_cast<char>(value >> (8 * i));
    };
    if (c.flipDataByte) raw[local + 30 + 9 + 5] ^= 0x20;  // fixed header, name, no extra field
    if (c.declaredSize != 0) {
      put32(local + 22, c.declaredSize);
      put32(central + 24, c.declaredSize);
    }
    WriteAll(archive, raw);

    device.WriteFile(L"\\Windows\\hh_x.png", "old");
    ZipReader reader;
    const Result opened = reader.Open(L"\\Themes\\damaged.zip", c.limits);
    if (c.refusedAtOpen != nullptr) {
      EXPECT_FALSE(opened);
      EXPECT_NE(ToUtf8(opened.message()).find(c.refusedAtOpen), std::string::npos)
          << ToUtf8(opened.message());
      EXPECT_EQ(reader.EntryCount(), 0u);
    } else {
      ASSERT_TRUE(opened) << ToUtf8(opened.message());
      const Result extracted = reader.Extract(0, L"\\Windows\\hh_x.png");
      EXPECT_FALSE(extracted);
      EXPECT_NE(ToUtf8(extracted.message()).find(c.refusedAtRead), std::string::npos)
          << ToUtf8(extracted.message());
      EXPECT_FALSE(reader.Extract(0, L"\\Windows\\new\\hh_x.png"));
      EXPECT_FALSE(reader.ReadEntry(0, nullptr));
      EXPECT_FALSE(reader.Check(0));
    }
    EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_x.png"), "old");
    EXPECT_FALSE(device.Exists(L"\\Windows\\new\\hh_x.png"));
    EXPECT_EQ(FilesBelow(device.Host(L"\\Windows")), std::set<std::string>{"hh_x.png"});
  }
}

TEST_F(ZipArchiveTest, CapsAndFailedOpensSayWhy) {
  PythonArchive(L"\\Themes\\four.zip", "[(n, 'x' * 100, 0) for n in ('a', 'b', 'c', 'd')]");
  ::mkfifo(device.Host(L"\\Themes\\fifo.zip").c_str(), 0644);
  device.WriteFile(L"\\Themes\\not-a-zip.zip", "PK but not really");
  // Past 65,535 entries the count lives in zip64 records.
  PythonArchive(
      L"\\Themes\\huge.zip",
      "[('CorvaneHomeSettings.xml', '<CorvaneHome/>', 0)] + [('f%d' % i, '', 1) for i in range(69999)]");
  struct Case {
    const wchar_t* archive;
    ZipLimits limits;
    const char* message;
  };
  const Case cases[] = {
      {L"\\Themes\\four.zip", ZipLimits{3, 1000, 1000},
       "cannot read \\Themes\\four.zip: it holds 4 entries, and a theme archive may hold at most 3"},
      {L"\\Themes\\four.zip", ZipLimits{4, 1000, 399}, "more than 1 MB, the most a theme may hold in all"},
      {L"\\Themes\\huge.zip",
       {},
       "cannot read \\Themes\\huge.zip: it holds 70,000 entries, and a theme archive may hold at most "
       "65,535"},
      {L"\\Themes\\missing.zip", {}, "cannot read \\Themes\\missing.zip: "},
      // A FIFO would block a plain open forever.
      {L"\\Themes\\fifo.zip", {}, "cannot read \\Themes\\fifo.zip: it is not a regular file"},
      {L"\\Themes\\not-a-zip.zip", {}, "cannot read \\Themes\\not-a-zip.zip: it is not a zip archive"},
  };
  ZipReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.archive));
    const Result opened = reader.Open(c.archive, c.limits);
    EXPECT_FALSE(opened);
    EXPECT_NE(ToUtf8(opened.message()).find(c.message), std::string::npos) << ToUtf8(opened.message());
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.EntryCount(), 0u);
    EXPECT_EQ(reader.EntryName(0), L"");
    EXPECT_FALSE(reader.Extract(0, L"\\Windows\\a"));
    EXPECT_FALSE(reader.ReadEntry(0, nullptr));
  }
  EXPECT_TRUE(FilesBelow(device.Host(L"\\Windows")).empty());

  // The caps are inclusive; the total counts declared sizes once, so every
  // entry can be read more than once.
  ASSERT_TRUE(reader.Open(L"\\Themes\\four.zip", ZipLimits{4, 100, 400}));
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(reader.Check(i));
  }
  EXPECT_FALSE(reader.Extract(4, L"\\Windows\\e"));
}

TEST_F(ZipArchiveTest, ExtractCreatesFoldersAndRefusesReadOnlyTargets) {
  PythonArchive(L"\\Themes\\t.zip", "[('hh_clock.png', 'new', 0)]");
  ZipReader reader;
  ASSERT_TRUE(reader.Open(L"\\Themes\\t.zip"));

  ASSERT_TRUE(reader.Extract(0, L"\\Storage Card\\T\\deep\\hh_clock.png"));
  EXPECT_EQ(device.ReadFile(L"\\Storage Card\\T\\deep\\hh_clock.png"), "new");
  // Existing folders are found ignoring case, as on the phone.
  ASSERT_TRUE(reader.Extract(0, L"\\STORAGE CARD\\t\\Deep\\hh_clock2.png"));
  EXPECT_EQ(FilesBelow(device.Host(L"\\Storage Card")),
            (std::set<std::string>{"T/deep/hh_clock.png", "T/deep/hh_clock2.png"}));

  device.WriteFile(L"\\Windows\\hh_clock.png", "old");
  ASSERT_EQ(::chmod(device.Host(L"\\Windows\\hh_clock.png").c_str(), 0444), 0);
  EXPECT_FALSE(reader.Extract(0, L"\\Windows\\hh_clock.png"));
  EXPECT_EQ(device.ReadFile(L"\\Windows\\hh_clock.png"), "old");
  EXPECT_FALSE(reader.Extract(0, L"\\Windows"));  // a folder is never replaced
  EXPECT_FALSE(reader.Extract(0, L"\\Windows\\hh_clock.png\\inside.png"));
}

}  // namespace
