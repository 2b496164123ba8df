// The theme gallery: a card for every installed theme and every archive named
// on this computer, a broken one included, as a page that fetches and runs
// nothing, and JSON; the device stays byte for byte as it was.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "platform/atomic_files.h"
#include "platform/host_files.h"
#include "test_device.h"

namespace fs = std::filesystem;

namespace {

const std::wstring kThemes = L"\\Program Files\\Tilewright\\Themes";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Bitwise reflected CRC-32 as PNG chunks need it: `0u - (crc & 1u)` is all ones when the low bit
// is set and zero otherwise, so the polynomial is XORed in only for odd values, with no branch.
std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Big-endian, most significant byte first, because PNG stores lengths, sizes and CRCs that way;
// for example, 8 becomes the bytes 00 00 00 08.
std::string Be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// A width x height PNG of one colour, its pixels in a stored (uncompressed)
// zlib stream: a real picture without an image library.
std::string SolidPng(unsigned width, unsigned height, unsigned char r, unsigned char g, unsigned char b) {
  // Each scanline is a filter-type byte of 0 (none) and then width RGB triples, so an 8 x 8 image
  // gives 8 * (1 + 24) = 200 raw bytes.
  std::string raw;
  for (unsigned y = 0; y < height; ++y) {
    raw += '\0';
    for (unsigned x = 0; x < width; ++x)
      raw += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
  }
  // A zlib header followed by deflate "stored" blocks, which need no compressor.
  std::string zlib = "\x78\x01";
  // A stored block holds at most 65535 bytes. The `at == 0` clause makes an empty image still emit
  // one final, empty block.
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    // Block header byte: 1 marks the last block (BFINAL) and 0 a block with more to follow; the
    // block type stays 0, meaning stored.
    zlib += static_cast<char>(at + n >= raw.size() ? 1 : 0);
    // LEN and its ones' complement NLEN, both little-endian as deflate requires, unlike the PNG
    // fields.
    zlib += {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8), static_cast<char>(~n & 0xFF),
             static_cast<char>((~n >> 8) & 0xFF)};
    zlib += raw.substr(at, n);
  }
  // Adler-32 over the uncompressed bytes, modulo 65521, appended big-endian as the zlib trailer.
  std::uint32_t a = 1, bsum = 0;
  for (const unsigned char c : raw) {
    a = (a + c) % 65521;
    bsum = (bsum + a) % 65521;
  }
  zlib += Be32((bsum << 16) | a);
  const auto chunk = [](const std::string& type, const std::string& data) {
    return Be32(static_cast<std::uint32_t>(data.size())) + type + data + Be32(Crc32(type + data));
  };
  // PNG signature, then IHDR with bit depth 8 and colour type 2 (RGB, no interlace), one IDAT with
  // the zlib stream, and an empty IEND.
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         chunk("IHDR", Be32(width) + Be32(height) + std::string("\x08\x02\x00\x00\x00", 5)) +
         chunk("IDAT", zlib) + chunk("IEND", "");
}

// The same, compressed: a photo-sized picture in a few kilobytes.
std::string PackedSolidPng(unsigned width, unsigned height) {
  std::string raw;
  // Every byte of every row is 0x60, so the data compresses well: 4000 x 3000 gives 3000 * (1 +
  // 12000) = 36,003,000 raw bytes.
  for (unsigned y = 0; y < height; ++y) raw += '\0' + std::string(std::size_t{width} * 3, '\x60');
  // compressBound sizes the buffer for the worst case; compress sets `size` to the real length,
  // and the resize trims to it.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(size);
  const auto chunk = [](const std::string& type, const std::string& data) {
    return Be32(static_cast<std::uint32_t>(data.size())) + type + data + Be32(Crc32(type + data));
  };
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         chunk("IHDR", Be32(width) + Be32(height) + std::string("\x08\x02\x00\x00\x00", 5)) +
         chunk("IDAT", packed) + chunk("IEND", "");
}

// A theme settings file whose ImageList names hh_bg.png, the background the Clean archive carries,
// so that archive is a complete theme.
const char* const kThemeSettings = R"(<CorvaneHome>
    <WidgetProperty>
        <HomeWidget>
            <Property name="IDHOMEWG_CLOCKBTN_POS" value="30,40"/>
        </HomeWidget>
    </WidgetProperty>
    <ImageList path="\Windows">
        <Image name="hh_bg.png"/>
    </ImageList>
    <Tabs>
        <Home enable="1"/>
    </Tabs>
</CorvaneHome>
)";

std::string ReadText(const fs::path& path) { return ReadHostFile(path).value_or(""); }

// The card of the theme named (escaped as the page writes it).
std::string CardOf(const std::string& page, const std::string& name) {
  // `name` must already be HTML-escaped, because it is matched against the page text.
  const std::size_t title = page.find("<h2>" + name + "</h2>");
  // Empty means no card has that title; the tests assert on that.
  if (title == std::string::npos) return "";
  // A card runs from its title to the next element whose class starts with "card", or to the end
  // of the page for the last card.
  const std::size_t end = page.find("<div class=\"card", title);
  return page.substr(title, end == std::string::npos ? std::string::npos : end - title);
}

class Gallery : public testing::Test {
 protected:
  // Builds three installed archives. Clean has settings, background and preview. Hostile is Clean
  // plus an entry whose path climbs out of the folder. Plain has no settings file.
  void SetUp() override {
    device_.WriteFile(L"\\Windows\\CorvaneHomeSettings.xml", kSampleSettingsXml);
    device_.WriteFile(L"\\Windows\\op.png", SolidPng(4, 4, 0, 0, 255));
    device_.WriteRegistry(kCliTestRegistry);
    const ArchiveEntries clean = {{L"CorvaneHomeSettings.xml", kThemeSettings},
                                  {L"hh_bg.png", SolidPng(8, 8, 200, 30, 30)},
                                  {L"preview.jpg", SolidPng(30, 40, 20, 200, 20)}};
    device_.WriteArchive(kThemes + L"\\Clean.zip", clean);
    ArchiveEntries hostile = clean;
    hostile.push_back({L"..\\evil.tsk", "x"});
    device_.WriteArchive(kThemes + L"\\Hostile.zip", hostile);
    device_.WriteArchive(kThemes + L"\\Plain.zip", {{L"readme.txt", "no theme"}});
    // The first run registers these and writes its own files.
    EXPECT_EQ(RunCliOn(device_.Folder(), {"themes", "list"}).exitCode, 0);
    // Copied in later: not registered yet, and the gallery must not register it.
    device_.WriteArchive(kThemes + L"\\Later.vlrct", clean);

    // The host files are in a sibling of the device folder, so they lie outside the device image
    // the gallery must leave untouched.
    host_ = device_.Folder().string() + "-host";
    fs::create_directories(host_ / "folder");
    const fs::path copy = device_.Host(kThemes + L"\\Clean.zip");
    // Sun is a byte copy of the installed Clean archive, found only through the --host folder.
    fs::copy_file(copy, host_ / "folder" / "Sun.zip");
    // Its name holds <, >, &, " and ', so the page must escape all five; it is passed as a single
    // --host file, not found in a folder.
    fs::copy_file(copy, host_ / "Tag<b>&\"x'.zip");
    // Starts with the "PK" of a zip but is not one: it should be listed and refused, not skipped.
    ASSERT_TRUE(WriteFileAtomically(host_ / "folder" / "Broken.zip", "PK but not an archive"));
    ASSERT_TRUE(WriteFileAtomically(host_ / "folder" / "notes.txt", "not a theme"));
    // The output is another sibling of the device folder; TearDown removes it with the host
    // folder.
    out_ = device_.Folder().string() + "-gallery";
  }
  void TearDown() override {
    fs::remove_all(host_);
    fs::remove_all(out_);
  }
  CliRun MakeGallery(const std::vector<std::string>& extra = {}) {
    // Both --host forms at once: a folder, whose archives are picked and whose notes.txt is
    // ignored, and one archive named directly.
    std::vector<std::string> args = {"themes", "gallery",
                                     "--out",  out_.string(),
                                     "--host", (host_ / "folder").string(),
                                     "--host", (host_ / "Tag<b>&\"x'.zip").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCliOn(device_.Folder(), args);
  }

  TestDevice device_;
  fs::path host_;
  fs::path out_;
};

TEST_F(Gallery, ShowsEveryThemeWithItsVerdictAndLeavesTheDeviceAsItWas) {
  // Snapshot of the whole device image, compared after the run to show the gallery wrote nothing
  // there.
  const auto before = DeviceTree(device_.Folder());
  const CliRun run = MakeGallery();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(DeviceTree(device_.Folder()) == before) << "the gallery changed the device";

  const std::string page = ReadText(out_ / "index.html");
  // Seven cards: the four installed archives (Later included although never registered), Sun and
  // Broken from the folder, and the named Tag file.
  const struct {
    std::string name;  // as the page writes it
    std::string verdict;
  } cards[] = {
      {"Clean", "<p class=\"verdict\">applies cleanly</p>"},
      {"Hostile", "<p class=\"verdict\">leaves out 1 entry: ../evil.tsk: "},
      {"Plain", "<p class=\"verdict\">refused: "},
      {"Later", "<p class=\"verdict\">applies cleanly</p>"},
      {"Sun", "<p class=\"verdict\">applies cleanly</p>"},
      {"Broken", "<p class=\"verdict\">refused: cannot read " + (host_ / "folder" / "Broken.zip").string()},
      {"Tag&lt;b&gt;&amp;&quot;x&#39;", "<p class=\"verdict\">applies cleanly</p>"},
  };
  for (const auto& card : cards) {
    SCOPED_TRACE(card.name);
    const std::string html = CardOf(page, card.name);
    ASSERT_FALSE(html.empty()) << page;
    EXPECT_TRUE(Has(html, card.verdict)) << html;
    // Every card, the refused ones included, states its byte size and entry count.
    EXPECT_TRUE(std::regex_search(html, std::regex("[0-9]+ bytes, [0-9]+ entr"))) << html;
    // Plain has no settings and Broken cannot be read, so only these two lack both pictures.
    const bool drawn = card.name != "Plain" && card.name != "Broken";
    EXPECT_EQ(Has(html, "alt=\"The home screen with"), drawn) << html;
    EXPECT_EQ(Has(html, "alt=\"The theme's own preview picture\""), drawn) << html;
  }
  EXPECT_FALSE(Has(page, "notes")) << "only archives are shown";
  EXPECT_FALSE(Has(page, "Tag<b>")) << "names are escaped";
  // "//" also rules out protocol-relative URLs, so the page references no network resource.
  for (const char* never : {"<script", "http:", "https:", "//"}) EXPECT_FALSE(Has(page, never)) << never;

  // Every picture is ours: named by us, in the folder, a PNG, and shown.
  std::set<std::string> names;
  // Lists the whole output folder, so any unexpected file fails the name pattern below.
  for (const auto& entry : fs::directory_iterator(out_)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names.count("contact-sheet.png"), 1u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    if (name == "index.html") continue;
    // Three-digit numbering as the gallery assigns it; any other name would be a file the gallery
    // did not name itself.
    EXPECT_TRUE(
        std::regex_match(name, std::regex("contact-sheet\\.png|theme-[0-9]{3}(\\.png|-preview\\.jpg)")));
    // The drawings are PNG; the themes' own pictures, photos, are JPEG.
    EXPECT_EQ(ReadText(out_ / name).substr(0, 3), name.find("-preview") != std::string::npos
                                                      ? std::string("\xFF\xD8\xFF")
                                                      : std::string("\x89PN"));
    if (name != "contact-sheet.png") {
      EXPECT_TRUE(Has(page, "src=\"" + name + "\""));
    }
  }
  // index.html, the contact sheet, and a drawing plus a preview for each of Clean, Hostile, Later,
  // Sun and Tag: 1 + 1 + 10 = 12.
  EXPECT_EQ(names.size(), 1 + 1 + 2 * 5u) << "five drawn themes, each with its own picture";
}

TEST_F(Gallery, JsonGivesOneObjectPerTheme) {
  const CliRun run = MakeGallery({"--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Kept beside, not inside, the output folder, so the file does not mix with the gallery's own
  // files.
  const fs::path json = out_.string() + ".json";
  ASSERT_TRUE(WriteFileAtomically(json, run.out));
  // Parses stdout as one JSON object per line. Seven lines with seven distinct names show there is
  // no duplicate and no omission. Entries is 3 for Clean's three files and 0 for the unreadable
  // Broken.
  const std::string script =
      "import json,sys\n"
      "t=[json.loads(l) for l in open(sys.argv[1])]\n"
      "d={x['name']:x for x in t}\n"
      "assert len(t)==7 and len(d)==7, t\n"
      "c=d['Clean']\n"
      "assert c['origin']=='installed' and c['verdict']=='clean' and c['reason'] is None, c\n"
      "assert c['drawing'].endswith('.png') and c['preview'].endswith('-preview.jpg') and c['entries']==3, "
      "c\n"
      "h=d['Hostile']\n"
      "assert h['verdict']=='leaves-out' and h['leftOut']==1 and 'evil.tsk' in h['reason'], h\n"
      "b=d['Broken']\n"
      "assert b['origin']=='host' and b['verdict']=='refused' and b['drawing'] is None, b\n"
      "assert b['line'].startswith('refused: cannot read') and b['entries']==0, b\n"
      "assert d['Plain']['verdict']=='refused' and d['Plain']['drawing'] is None\n"
      "assert d['Tag<b>&\"x\\'']['origin']=='host'\n"
      "assert all(x['size']>0 for x in t)\n";
  // Exit status 0 means python3 ran and every assert held; a failing assert exits nonzero and the
  // test prints the raw output.
  EXPECT_EQ(std::system(("python3 -c " + ShellQuote(script) + " " + ShellQuote(json.string())).c_str()), 0)
      << run.out;
  fs::remove(json);
}

// How far it is, as the settle wait tells it: on a terminal, cleared at the
// end; never into a pipe.
TEST_F(Gallery, ProgressShowsOnATerminalOnly) {
  // No --host, so only the four installed archives count, which is why the progress reaches "4 of
  // 4".
  const std::string command = ShellQuote(CliPath()) + " --device " + ShellQuote(device_.Folder().string()) +
                              " --settle-ms 0 themes gallery --out " + ShellQuote(out_.string());
  // script(1) runs the command on a pseudo-terminal, so the CLI sees a terminal on stdout; stderr
  // is merged so the progress line is captured too.
  const CliRun terminal =
      RunShell("script -qefc " + ShellQuote(command + " 2>&1") + " /dev/null", device_.Folder());
  ASSERT_EQ(terminal.exitCode, 0) << terminal.out << terminal.err;
  EXPECT_TRUE(Has(terminal.out, "drawing theme 4 of 4")) << terminal.out;
  // Carriage return then the ANSI erase-to-end-of-line sequence: the progress line is wiped before
  // the results are printed.
  EXPECT_TRUE(Has(terminal.out, "\r\033[K")) << "the line is not cleared";

  // In a subshell, so that the runner's redirections do not take cat's input.
  const CliRun pipe = RunShell("(" + command + " 2>&1 | cat)", device_.Folder());
  ASSERT_EQ(pipe.exitCode, 0);
  // Through a pipe there is no terminal, so no progress text appears; the tab-separated result
  // lines still do.
  EXPECT_FALSE(Has(pipe.out, "theme 1 of")) << pipe.out;
  EXPECT_TRUE(Has(pipe.out, "Clean\tapplies cleanly\n")) << pipe.out;
}

// Refused before anything is written: the gallery would change the device it
// shows, or has nowhere to go.
TEST_F(Gallery, RefusesAFolderInsideTheDeviceOrNone) {
  const auto before = DeviceTree(device_.Folder());
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string says;
  } cases[] = {
      {{"themes", "gallery", "--out", (device_.Folder() / "files" / "g").string()},
       1,
       "inside the device image"},
      {{"themes", "gallery"}, 2, "needs --out DIR"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunCliOn(device_.Folder(), c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(Has(run.err, c.says)) << run.err;
  }
  // The device is unchanged even after the failed runs, so the refusals happen before anything is
  // written.
  EXPECT_TRUE(DeviceTree(device_.Folder()) == before);
}

// What a user of a theme chooser expects: cards in the window's order, the
// applied theme marked, the sheet leading to the cards, both pictures
// captioned, a photo-sized preview written at the size shown, a preview too
// large named as the theme check names it without stopping the drawing, one
// line a theme, and a reused folder left with this run's files only.
TEST_F(Gallery, ReadsAsAThemeChooserDoes) {
  // Compresses to a few kilobytes, yet the gallery must scale it down to 480 wide.
  const std::string big = PackedSolidPng(4000, 3000);
  std::string own = kThemeSettings;
  // Photo's settings differ from Clean's, so the applied marker can match only Photo.
  own.replace(own.find("30,40"), 5, "31,41");
  device_.WriteArchive(kThemes + L"\\Photo.zip", {{L"CorvaneHomeSettings.xml", own}, {L"preview.jpg", big}});
  device_.WriteArchive(kThemes + L"\\Huge.zip", {{L"CorvaneHomeSettings.xml", kThemeSettings},
                                                 {L"hh_bg.png", SolidPng(8, 8, 1, 2, 3)},
                                                 {L"preview.jpg", std::string(std::size_t{17} << 20, 'x')}});
  // Registers the two new archives before Photo is applied; --yes answers the apply prompt.
  ASSERT_EQ(RunCliOn(device_.Folder(), {"themes", "list"}).exitCode, 0);
  ASSERT_EQ(RunCliOn(device_.Folder(), {"--yes", "themes", "apply", "Photo"}).exitCode, 0);
  // A newline in the file name; the output line shows it as a space so each theme keeps one line.
  fs::copy_file(host_ / "folder" / "Sun.zip", host_ / "Two\nLines.zip");
  fs::create_directories(out_);
  // Leftovers that look like earlier gallery output; they must be removed, while mine.txt, not
  // matching the pattern, must survive.
  for (const char* stale : {"theme-099.png", "theme-050-preview.jpg"})
    ASSERT_TRUE(WriteFileAtomically(out_ / stale, "stale"));
  ASSERT_TRUE(WriteFileAtomically(out_ / "mine.txt", "the user's"));
  const fs::path target = device_.Host(L"\\Windows\\op.png");
  const std::string targetBefore = ReadText(target);
  // A link named like gallery output and pointing into the device. The link must go, and op.png
  // must keep its bytes.
  fs::create_symlink(target, out_ / "theme-098.png");

  const CliRun run = RunCliOn(device_.Folder(), {"themes", "gallery", "--out", out_.string(), "--host",
                                                 (host_ / "Two\nLines.zip").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string page = ReadText(out_ / "index.html");

  std::vector<std::size_t> at;
  for (const char* name : {"Clean", "Hostile", "Huge", "Later", "Photo", "Plain"})
    at.push_back(page.find("<h2>" + std::string(name) + "</h2>"));
  // npos is the largest size_t, so once the list is sorted a missing title could only be last;
  // checking the last shows all six were found.
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos) << page;

  EXPECT_TRUE(Has(CardOf(page, "Photo"), "applied: the device's home screen uses its settings"));
  EXPECT_FALSE(Has(CardOf(page, "Clean"), "applied:"));
  EXPECT_TRUE(std::regex_search(run.out, std::regex("\nPhoto\t[^\n]*\t\\(applied\\)\n"))) << run.out;
  // The first and last "(applied)" coincide, so exactly one line carries it.
  EXPECT_EQ(run.out.find("(applied)"), run.out.rfind("(applied)")) << run.out;
  EXPECT_TRUE(Has(run.out, "Two Lines\tapplies cleanly\n")) << run.out;

  EXPECT_TRUE(Has(page, "<img src=\"contact-sheet.png\" usemap=\"#sheet\"")) << page;
  // The contact sheet is an image map whose rectangles link to the cards' anchors.
  EXPECT_TRUE(std::regex_search(
      page, std::regex(R"(<area shape="rect" coords="[0-9]+,[0-9]+,[0-9]+,[0-9]+" href="#theme-001")")));
  EXPECT_TRUE(Has(page, "id=\"theme-001\"")) << page;
  EXPECT_TRUE(
      Has(CardOf(page, "Clean"), "<figcaption>The home screen as applying it would leave it</figcaption>"));
  EXPECT_TRUE(Has(CardOf(page, "Clean"), "<figcaption>The theme's own preview picture</figcaption>"));

  // The 4000 x 3000 preview: written 480 wide, in a few dozen kilobytes.
  const std::string photo = CardOf(page, "Photo");
  const std::smatch found = [&] {
    std::smatch m;
    std::regex_search(photo, m, std::regex(R"re(src="(theme-[0-9]+-preview\.jpg)")re"));
    return m;
  }();
  // Two groups, the whole match and the captured file name, mean a preview src was found.
  ASSERT_EQ(found.size(), 2u) << photo;
  const std::string jpeg = ReadText(out_ / found[1].str());
  EXPECT_LT(jpeg.size(), 100'000u);
  // The SOF0 marker: after it come a 2-byte length and 1-byte precision, then height at offsets
  // 5–6 and width at 7–8, big-endian.
  const std::size_t frame = jpeg.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  EXPECT_EQ((static_cast<unsigned char>(jpeg[frame + 7]) << 8) | static_cast<unsigned char>(jpeg[frame + 8]),
            480);

  const std::string huge = CardOf(page, "Huge");
  EXPECT_TRUE(Has(huge, "alt=\"The home screen with Huge\"")) << huge;
  // The oversized preview is reported in the card while the home screen drawing is still made.
  EXPECT_TRUE(Has(huge, "not shown: the preview picture is larger than 4 MB, so the theme list shows none"))
      << huge;

  for (const char* gone : {"theme-099.png", "theme-050-preview.jpg", "theme-098.png"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(out_ / gone))) << gone;
  EXPECT_EQ(ReadText(out_ / "mine.txt"), "the user's");
  EXPECT_EQ(ReadText(target), targetBefore);

  const CliRun missing = RunCliOn(device_.Folder(), {"themes", "gallery", "--out", out_.string(), "--host",
                                                     (host_ / "nonexistent.zip").string()});
  // A --host path that does not exist fails the whole run with status 1 and names the path.
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(Has(missing.err, (host_ / "nonexistent.zip").string() + ": no such file or directory"))
      << missing.err;
}

}  // namespace
