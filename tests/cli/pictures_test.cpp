// pictures list and pictures set through the built tilewright-cli: the
// user's picture lands at the size and in the format of the one it replaces,
// through the same staged path as a theme, and a refusal changes nothing.

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/file_locations.h"
#include "cli_runner.h"
#include "platform/atomic_files.h"
#include "platform/host_files.h"
#include "platform/text.h"
#include "scoped_mount.h"
#include "test_device.h"
#include "themes/zip_archive.h"

namespace fs = std::filesystem;

namespace {

// The settings file the CLI reads. SetUp writes kPictureSettings into it, and the set test checks
// afterwards that it is still byte-identical.
const std::wstring kLive = L"\\Windows\\CorvaneHomeSettings.xml";
// SetUp gives the backup the same XML as the live file, so the two start out matching.
const std::wstring kBackup = L"\\Program Files\\Tilewright\\CorvaneHomeSettings-BACKUP.xml";

// A background that is not there yet, a tab strip and a photo frame that
// are, a folder and a link where pictures should be, and a picture among the
// tool's own files, named directly and through a linked folder.
const char* const kPictureSettings = R"(<?xml version="1.0" encoding="utf-8"?>
<CorvaneHome>
    <WidgetProperty>
        <LauncherWidget>
            <Property name="IDLAUNCHERWG_BACKGROUND" value="hh_launcher_bg.jpg"/>
        </LauncherWidget>
        <PhotoWidget>
            <Property name="IDPHOTOWG_FRAME" value="hh_photo.jpg"/>
        </PhotoWidget>
        <HomeWidget>
            <Property name="IDHOMEWG_ANALOGCLOCK_POS" value="10,20"/>
            <Property name="IDHOMEWG_CLOCK_FACE" value="\Windows\hh_dir.png"/>
            <Property name="IDHOMEWG_LINE1_IMAGE" value="\Windows\hh_link.png"/>
        </HomeWidget>
        <OwnWidget>
            <Property name="IDOWN_IMAGE" value="\Program Files\Tilewright\hh_own.png"/>
            <Property name="IDOWN_LINKED" value="\Windows\Linked\hh_own.png"/>
        </OwnWidget>
    </WidgetProperty>
    <Tabs>
        <Home enable="1"/>
    </Tabs>
    <ImageList path="\Windows">
        <Image name="hh_bg.png"/>
        <Image name="hh_tabbar.png"/>
    </ImageList>
</CorvaneHome>
)";

// Reads a fixture from the test data's pictures folder. A missing fixture becomes empty bytes
// rather than an error here, so the failure appears later as a wrong format or a mismatch.
std::string Fixture(const std::string& name) {
  return ReadHostFile(fs::path(TW_TEST_DATA_DIR) / "pictures" / name).value_or("");
}

// Every output check is a substring test, so an expected fragment need not match the whole output
// or its ordering.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// This is 16 << 20 = 16,777,216 bytes. The large-PNG test asserts that its source exceeds this, so
// a successful set proves the device-side read cap is not applied to --from files.
constexpr std::uintmax_t kMaxPictureFileBytesForTest = std::uintmax_t{16} << 20;

// An rfind at position 0 acts as starts-with, so only the leading signature bytes are compared and
// nothing is decoded. IsJpeg below works the same way.
bool IsPng(const std::string& bytes) { return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0; }
bool IsJpeg(const std::string& bytes) { return bytes.rfind("\xFF\xD8\xFF", 0) == 0; }

// Each test gets a fresh TestDevice plus two host paths beside it: outside_ for the escaping
// link's target and scratch_ for --from sources.
class Pictures : public testing::Test {
 protected:
  // The device holds real pictures (a PNG tab strip, a JPEG photo frame and a tool-owned PNG) and
  // several traps. There is a folder named hh_dir.png, a hh_link.png symlink leaving the image,
  // and \Windows\Linked as a directory link into the tool's own folder.
  void SetUp() override {
    device_.WriteFile(kLive, kPictureSettings);
    device_.WriteFile(kBackup, kPictureSettings);
    device_.WriteRegistry(kCliTestRegistry);
    device_.WriteFile(L"\\Windows\\hh_tabbar.png", Fixture("device.png"));  // PNG 60 x 40
    device_.WriteFile(L"\\Windows\\hh_photo.jpg", Fixture("device.jpg"));   // JPEG 120 x 90
    device_.WriteFile(L"\\Program Files\\Tilewright\\hh_own.png", Fixture("device.png"));
    device_.MakeFolder(L"\\Windows\\hh_dir.png");
    // Placed next to the device folder rather than inside it, so a write through hh_link.png would
    // land outside the image. A device folder named dev gives dev-outside.png beside it.
    outside_ = device_.Folder().parent_path() / (device_.Folder().filename().string() + "-outside.png");
    WriteHostFileForTest(outside_, Fixture("device.png"));
    fs::create_symlink(outside_, device_.Host(L"\\Windows\\hh_link.png"));
    fs::create_directory_symlink(device_.Host(L"\\Program Files\\Tilewright"),
                                 device_.Host(L"\\Windows\\Linked"));
    // Sources live in scratch_, outside the device tree, so DeviceTree comparisons never see them.
    for (const char* name : {"bands.png", "bands.jpg", "too-wide.png"})
      WriteHostFileForTest(Scratch(name), Fixture(name));
    // A .png name with text content, so the refusal must come from the bytes rather than the
    // extension.
    WriteHostFileForTest(Scratch("notes.png"), "these are notes, not a picture\n");
  }
  // The error_code overloads keep cleanup from throwing when a path is already gone.
  void TearDown() override {
    std::error_code ec;
    fs::remove(outside_, ec);
    fs::remove_all(scratch_, ec);
  }

  // ASSERT_TRUE in a void helper only returns from the helper on failure. The caller keeps
  // running, so a failed write shows up as a later mismatch.
  static void WriteHostFileForTest(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(WriteFileAtomically(path, bytes).ok()) << path;
  }
  // Files on "this computer", outside the device image.
  fs::path Scratch(const std::string& name) const { return scratch_ / name; }

  // Every command targets this fixture's device folder. Tests that must run under a prefix such as
  // strace call RunCliOn directly.
  CliRun Run(const std::vector<std::string>& args) { return RunCliOn(device_.Folder(), args); }
  // Only the JSON output is returned and the exit code is ignored, so callers rely on the
  // substring match to catch a failed listing.
  std::string List() { return Run({"pictures", "list", "--json"}).out; }

  TestDevice device_;
  fs::path outside_;
  // Members initialise in declaration order, so device_ is already constructed when its Folder()
  // is used here. A device folder named dev gives dev-host.
  fs::path scratch_ = device_.Folder().parent_path() / (device_.Folder().filename().string() + "-host");
};

// A missing picture lists an empty format and a 0 x 0 size. The tab strip shows file size 60 x 40
// against drawn size 240 x 36, and the photo frame, which the drawing does not place, reports
// drawn size 0 x 0. The hh_dir.png fragment has no leading brace and no format fields, so for the
// folder it pins only reference, existence, part and drawn size.
TEST_F(Pictures, ListGivesEachPictureItsFileFormatSizeAndPart) {
  const CliRun run = Run({"pictures", "list", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (
      const char* expected : {
          R"({"reference":"hh_bg.png","file":"\\Windows\\hh_bg.png","exists":false,"format":"","width":0,)"
          R"("height":0,"part":"home background","drawnWidth":240,"drawnHeight":268})",
          R"({"reference":"hh_tabbar.png","file":"\\Windows\\hh_tabbar.png","exists":true,"format":"png",)"
          R"("width":60,"height":40,"part":"tab strip","drawnWidth":240,"drawnHeight":36})",
          R"({"reference":"hh_photo.jpg","file":"\\Windows\\hh_photo.jpg","exists":true,"format":"jpeg",)"
          R"("width":120,"height":90,"part":"PhotoWidget IDPHOTOWG_FRAME","drawnWidth":0,"drawnHeight":0})",
          R"("reference":"\\Windows\\hh_dir.png","file":"\\Windows\\hh_dir.png","exists":false,)",
          R"("part":"Analog Clock","drawnWidth":120,"drawnHeight":120})",
          R"({"reference":"hh_launcher_bg.jpg","file":"\\Windows\\hh_launcher_bg.jpg","exists":false,)"
          R"("format":"","width":0,"height":0,"part":"launcher backdrop","drawnWidth":240,"drawnHeight":268})",
      })
    EXPECT_TRUE(Has(run.out, expected)) << expected << "\n" << run.out;

  // In text form, each line holds the reference, device path, "format WxH" or "missing", and part,
  // separated by tabs.
  const CliRun text = Run({"pictures", "list"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_TRUE(Has(text.out, "hh_tabbar.png\t\\Windows\\hh_tabbar.png\tpng 60x40\ttab strip\n")) << text.out;
  EXPECT_TRUE(Has(text.out, "hh_bg.png\t\\Windows\\hh_bg.png\tmissing\thome background\n")) << text.out;
}

// Each lands in the replaced picture's format at the size the home screen
// draws it at (the 60 x 40 tab strip is drawn 240 x 36); a part the drawing
// does not place keeps its file's size, and a missing picture takes the
// format its name says.
TEST_F(Pictures, SetWritesTheReplacedPicturesFormatAndSize) {
  // fit is passed straight to --fit. listed is a JSON fragment that the following list must
  // contain, and png picks which signature the written file must carry.
  struct Case {
    std::string reference, from, fit;
    std::wstring file;
    std::string listed;
    bool png;
  };
  // Case 1: a JPEG source on the PNG tab strip yields PNG at the drawn 240 x 36, not 60 x 40. Case
  // 2: a PNG source on the unplaced photo frame keeps JPEG 120 x 90. Case 3: a reference with
  // different case and a full path still resolves to \Windows\hh_bg.png and creates it at 240 x
  // 268. Case 4: a missing .jpg becomes JPEG from its name.
  const std::vector<Case> cases = {
      {"hh_tabbar.png", "bands.jpg", "cover", L"\\Windows\\hh_tabbar.png",
       R"("file":"\\Windows\\hh_tabbar.png","exists":true,"format":"png","width":240,"height":36)", true},
      {"hh_photo.jpg", "bands.png", "contain", L"\\Windows\\hh_photo.jpg",
       R"("file":"\\Windows\\hh_photo.jpg","exists":true,"format":"jpeg","width":120,"height":90)", false},
      {"\\windows\\HH_BG.PNG", "bands.png", "stretch", L"\\Windows\\hh_bg.png",
       R"("file":"\\Windows\\hh_bg.png","exists":true,"format":"png","width":240,"height":268)", true},
      {"hh_launcher_bg.jpg", "bands.png", "cover", L"\\Windows\\hh_launcher_bg.jpg",
       R"("file":"\\Windows\\hh_launcher_bg.jpg","exists":true,"format":"jpeg","width":240,"height":268)",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference + " from " + c.from);
    const CliRun run =
        Run({"pictures", "set", c.reference, "--from", Scratch(c.from).string(), "--fit", c.fit});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string written = device_.ReadFile(c.file);
    // This checks the format by signature; the size is checked through the listing on the next
    // line.
    EXPECT_TRUE(c.png ? IsPng(written) : IsJpeg(written));
    // The streamed List() runs a second listing only when the expectation fails.
    EXPECT_TRUE(Has(List(), c.listed)) << List();
  }
  // The settings were not touched.
  EXPECT_EQ(device_.ReadFile(kLive), kPictureSettings);
}

// Every refusal says why and leaves every file of the device as it was; the
// picture a link points at outside the device is not written either.
TEST_F(Pictures, RefusalsLeaveTheDeviceAsItWas) {
  // why is a fragment of the expected standard-error text.
  struct Case {
    std::vector<std::string> args;
    std::string why;
  };
  const std::string bands = Scratch("bands.png").string();
  // In order, the cases cover a non-picture source, dimensions over the limit, a missing source
  // and a directory source. They continue with an unknown reference, the settings file itself, a
  // tool-owned file, a folder target, a link escaping the image and a path through a linked
  // folder.
  const std::vector<Case> cases = {
      {{"hh_tabbar.png", "--from", Scratch("notes.png").string()}, "is not a PNG or JPEG picture"},
      {{"hh_tabbar.png", "--from", Scratch("too-wide.png").string()},
       "40000 x 8 pixels; pictures over 32768"},
      {{"hh_tabbar.png", "--from", Scratch("missing.png").string()},
       "missing.png: no such file or directory"},
      {{"hh_tabbar.png", "--from", scratch_.string()}, "is not a picture file"},
      {{"hh_nothing.png", "--from", bands}, "is no picture of the home-screen settings"},
      {{"CorvaneHomeSettings.xml", "--from", bands}, "is no picture of the home-screen settings"},
      {{"\\Program Files\\Tilewright\\hh_own.png", "--from", bands}, "which is no home-screen file"},
      {{"\\Windows\\hh_dir.png", "--from", bands}, "it is not a plain file"},
      {{"\\Windows\\hh_link.png", "--from", bands}, "outside the device"},
      {{"\\Windows\\Linked\\hh_own.png", "--from", bands}, "reached through a symbolic link"},
  };
  // One snapshot is compared after every case, so a partial write left by one case also fails
  // every case after it.
  const auto before = DeviceTree(device_.Folder());
  const std::string outsideBefore = ReadHostFile(outside_).value_or("<gone>");
  for (const Case& c : cases) {
    // Given the Case layout, args[0] is the reference and args[2] the --from path.
    SCOPED_TRACE(c.args[0] + " " + c.args[2]);
    std::vector<std::string> args = {"pictures", "set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun run = Run(args);
    // Refusals exit 1. The usage errors after the loop, an unknown --fit value and a missing
    // --from, exit 2.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Has(run.err, c.why)) << run.err;
    EXPECT_EQ(DeviceTree(device_.Folder()), before);
  }
  // outside_ is not part of DeviceTree, so the link's target is compared on its own.
  EXPECT_EQ(ReadHostFile(outside_).value_or("<gone>"), outsideBefore);
  EXPECT_EQ(Run({"pictures", "set", "hh_tabbar.png", "--from", bands, "--fit", "zoom"}).exitCode, 2);
  EXPECT_EQ(Run({"pictures", "set", "hh_tabbar.png"}).exitCode, 2);
  EXPECT_EQ(DeviceTree(device_.Folder()), before);
}

TEST_F(Pictures, AWindowsFolderThatCannotBeWrittenFailsAndChangesNothing) {
  const auto before = DeviceTree(device_.Folder());
  CliRun run;
  {
    // The set runs while the mount is held inside this block, and every check runs after the block
    // closes.
    TW_MOUNT_OR_SKIP(mounted, ScopedMount::ReadOnly(device_.Host(L"\\Windows")));
    run = Run({"pictures", "set", "hh_tabbar.png", "--from", Scratch("bands.png").string()});
  }
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "hh_tabbar.png")) << run.err;
  EXPECT_EQ(DeviceTree(device_.Folder()), before);
}

// A picture that is there but cannot be read is not taken for a missing one:
// set refuses with the system's reason rather than guess a size and format,
// and list says why instead of "no picture".
TEST_F(Pictures, AnExistingPictureThatCannotBeReadIsRefusedWithTheReason) {
  const std::string bands = Scratch("bands.png").string();
  const fs::path tabBar = device_.Host(L"\\Windows\\hh_tabbar.png");
  struct Case {
    const char* what;
    std::string prefix;  // runs the command under it
    std::string why;
  };
  std::vector<Case> cases;
  // -P limits the trace to the tab strip's path, and the inject makes each openat of it fail with
  // EIO. This case is added only where strace exists.
  if (HaveStrace())
    cases.push_back({"a read that fails",
                     kNoLeakCheck + "strace -f -qq -o /dev/null -P " + ShellQuote(tabBar.string()) +
                         " -e trace=openat -e inject=openat:error=EIO ",
                     "cannot read \\Windows\\hh_tabbar.png: input/output error"});
  // Pushed last on purpose, because its resize persists and the strace case must see the original
  // file.
  cases.push_back(
      {"a file over the size cap", "", "cannot read \\Windows\\hh_tabbar.png: it is larger than 16 MB"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This grows the file to 16,777,217 bytes, one byte over the cap.
    if (c.prefix.empty()) fs::resize_file(tabBar, (std::uintmax_t{16} << 20) + 1);
    const auto before = DeviceTree(device_.Folder());
    const CliRun run =
        RunCliOn(device_.Folder(), {"pictures", "set", "hh_tabbar.png", "--from", bands}, c.prefix);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(Has(run.err, c.why)) << run.err;
    EXPECT_TRUE(DeviceTree(device_.Folder()) == before) << "the device changed";
    // No undo entry may mention a picture, which shows the refusal kept no snapshot.
    EXPECT_FALSE(Has(Run({"undo", "--list"}).out, "picture")) << "a refusal kept a snapshot";

    // The listing runs under the same prefix, so the same failure appears in place of the format
    // column.
    const CliRun list = RunCliOn(device_.Folder(), {"pictures", "list"}, c.prefix);
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_TRUE(Has(list.out, "hh_tabbar.png\t\\Windows\\hh_tabbar.png\t" + c.why + "\ttab strip\n"))
        << list.out;
    const CliRun json = RunCliOn(device_.Folder(), {"pictures", "list", "--json"}, c.prefix);
    EXPECT_TRUE(
        Has(json.out, R"("part":"tab strip","drawnWidth":240,"drawnHeight":36,"unreadable":"cannot read )"))
        << json.out;
  }
}

// Undo gives back a replaced picture byte for byte, and takes away one that
// was not there before.
std::string BigEndian32(std::uint32_t value) {
  // The four bytes are emitted most significant first, as PNG lengths and CRCs require. The top
  // byte needs no mask because value is 32 bits.
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16 & 0xFF),
          static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}

// The length counts only data, not the type. The CRC-32 covers type plus data, and crc32(0, ...)
// starts a fresh checksum.
std::string PngChunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  return BigEndian32(static_cast<std::uint32_t>(data.size())) + body +
         BigEndian32(static_cast<std::uint32_t>(
             crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A 16-bit RGB PNG of noise, stored without compression: 36 MB for 6
// megapixels, as large as a camera's PNG and more than any home-screen file.
std::string LargeSixteenBitPng(std::uint32_t width, std::uint32_t height) {
  std::string raw;
  // Each row is one filter byte plus width * 6 bytes (three channels of two bytes). For 3000 x
  // 2000 that is 18,001 * 2,000 = 36,002,000 bytes.
  raw.reserve((std::size_t{width} * 6 + 1) * height);
  std::uint32_t noise = 1;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Filter type 0, meaning no filter, so the row bytes are stored as they are.
    raw += '\0';
    for (std::uint32_t x = 0; x < width * 6; ++x)
      raw += static_cast<char>((noise = noise * 1664525 + 1013904223) >> 24);
  }
  // compressBound gives the worst-case size and compress2 rewrites size with the real one. Stored
  // blocks add framing, so the output stays larger than the raw data.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), Z_NO_COMPRESSION);
  packed.resize(size);
  // The IHDR fields are width, height, bit depth 16 and colour type 2 (RGB), followed by
  // compression, filter and interlace all 0.
  const std::string header = BigEndian32(width) + BigEndian32(height) + std::string("\x10\x02\0\0\0", 5);
  return "\x89PNG\r\n\x1a\n" + PngChunk("IHDR", header) + PngChunk("IDAT", packed) + PngChunk("IEND", "");
}

// A camera's picture is taken, however large its file; a damaged one is
// refused in our words, with the decoder's folded in and nothing else on
// standard error.
TEST_F(Pictures, PhotosAreTakenAndDamagedOnesRefusedInOurWords) {
  WriteHostFileForTest(Scratch("large.png"), LargeSixteenBitPng(3000, 2000));
  // Guards the test's premise: without this, a successful set would not show that large sources
  // are accepted.
  ASSERT_GT(fs::file_size(Scratch("large.png")), kMaxPictureFileBytesForTest);
  const CliRun taken = Run({"pictures", "set", "hh_bg.png", "--from", Scratch("large.png").string()});
  ASSERT_EQ(taken.exitCode, 0) << taken.err;
  // Success must print nothing on standard error.
  EXPECT_EQ(taken.err, "");
  EXPECT_TRUE(IsPng(device_.ReadFile(L"\\Windows\\hh_bg.png")));

  const std::string jpeg = Fixture("bands.jpg");
  // Half of a valid JPEG, so the signature passes and the decoder then fails partway.
  WriteHostFileForTest(Scratch("half.jpg"), jpeg.substr(0, jpeg.size() / 2));
  const auto before = DeviceTree(device_.Folder());
  const CliRun refused = Run({"pictures", "set", "hh_tabbar.png", "--from", Scratch("half.jpg").string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(Has(refused.err, "half.jpg is cut short or damaged: its decoder says")) << refused.err;
  // Exactly one line: the first newline must be the last character.
  EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1) << refused.err;
  EXPECT_EQ(refused.err.rfind("tilewright-cli: ", 0), 0u) << refused.err;
  EXPECT_EQ(DeviceTree(device_.Folder()), before);
}

TEST_F(Pictures, UndoPutsBackWhatWasThere) {
  const std::string tabBar = device_.ReadFile(L"\\Windows\\hh_tabbar.png");
  // Two sets leave two snapshots, and undo takes the newest first.
  ASSERT_EQ(Run({"pictures", "set", "hh_tabbar.png", "--from", Scratch("bands.jpg").string()}).exitCode, 0);
  ASSERT_EQ(Run({"pictures", "set", "hh_bg.png", "--from", Scratch("bands.jpg").string()}).exitCode, 0);
  ASSERT_NE(device_.ReadFile(L"\\Windows\\hh_tabbar.png"), tabBar);
  ASSERT_TRUE(device_.Exists(L"\\Windows\\hh_bg.png"));
  const CliRun history = Run({"undo", "--list"});
  // The history must show a "2" field and the hh_bg.png picture entry.
  EXPECT_TRUE(Has(history.out, "2\t") &&
              Has(history.out, "picture \\Windows\\hh_bg.png\t\\Windows\\hh_bg.png\n"))
      << history.out;

  const CliRun first = Run({"--yes", "undo"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // The first undo removes hh_bg.png, which did not exist before, while the tab strip stays
  // replaced.
  EXPECT_FALSE(device_.Exists(L"\\Windows\\hh_bg.png"));
  EXPECT_NE(device_.ReadFile(L"\\Windows\\hh_tabbar.png"), tabBar);
  const CliRun second = Run({"--yes", "undo"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  // The second undo restores the original tab strip byte for byte.
  EXPECT_EQ(device_.ReadFile(L"\\Windows\\hh_tabbar.png"), tabBar);
}

// Matches on the last path component, case-insensitively, whatever folder the entry sits in. When
// the name has no separator, npos + 1 wraps to 0 and the whole name is used. The marker strings
// returned on failure show in the EXPECT_EQ output which step failed.
std::string ArchiveEntry(const std::wstring& archive, const std::wstring& leaf) {
  ZipReader reader;
  if (!reader.Open(archive)) return "<no archive>";
  for (std::size_t i = 0; i < reader.EntryCount(); ++i) {
    const std::wstring name = reader.EntryName(i);
    if (EqualsIgnoreCase(name.substr(name.find_last_of(L"\\/") + 1), leaf)) {
      std::string bytes;
      return reader.ReadEntry(i, &bytes) ? bytes : "<unreadable>";
    }
  }
  return "<no entry>";
}

TEST_F(Pictures, ExportAndThemeBackupCarryTheNewPicture) {
  // An export refuses a folder where a picture should be.
  fs::remove(device_.Host(L"\\Windows\\hh_dir.png"));
  // The PNG source lands as JPEG bytes in hh_photo.jpg. Both the exported theme and the theme
  // backup must then carry exactly these new bytes.
  ASSERT_EQ(Run({"pictures", "set", "hh_photo.jpg", "--from", Scratch("bands.png").string()}).exitCode, 0);
  const std::string photo = device_.ReadFile(L"\\Windows\\hh_photo.jpg");
  const CliRun exported = Run({"--yes", "themes", "export", "Mine"});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_EQ(ArchiveEntry(GetPathToThemesFolder() + L"\\Mine.vlrct", L"hh_photo.jpg"), photo);
  const CliRun backup = Run({"--yes", "backup", "theme"});
  ASSERT_EQ(backup.exitCode, 0) << backup.err;
  EXPECT_EQ(ArchiveEntry(GetPathToThemeBackupFile(), L"hh_photo.jpg"), photo);
}

}  // namespace
