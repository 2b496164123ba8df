// Hostile inputs through the CLI: archives, settings files, registry files and
// device trees that try to reach outside the device, to hang the reader or to
// exhaust it. Each case snapshots the whole device folder (with a marker
// folder beside the device's root that links point into) and checks that only
// the operation's own files changed, and that the exit code and message are
// the right ones.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "platform/host_files.h"
#include "support/device_paths.h"
#include "test_device.h"

namespace fs = std::filesystem;

namespace {

// Theme archives are looked up in this folder; WriteTheme and the FIFO and link cases put their
// files here, and SetUp creates it so a case can drop an archive in without making folders.
const std::wstring kThemes = kProgram + L"\\Themes";

// Bounds for every run: a hang is killed, and a run that writes more than a
// few megabytes is stopped by the file-size limit.
const char* const kBounded = "ulimit -f 8192; ulimit -t 20; timeout -s KILL 20 ";

// One entry exactly as MakeZip writes it. Every field beyond name and data defaults to an honest
// stored entry, so a case sets only the lie it needs; cases fill the fields by position, e.g.
// {"hh_tab_bg.png", "x", true, 0, 100, false, 64 << 20}, so the field order matters.
struct ZipEntry {
  std::string name;  // stored bytes, as hostile as the case wants
  std::string data;
  bool deflate = false;
  std::uint32_t crcXor = 0;  // spoils the stored CRC
  // -1 writes the true uncompressed size; any value of 0 or more is written as the uncompressed
  // size in both headers instead, e.g. 100 for the bomb whose real size is 1 byte plus 64 MiB.
  std::int64_t declaredSize = -1;
  bool unixLink = false;             // marks the entry as a symbolic link
  // Only read when deflate is true; MakeZip stores e.data unchanged and ignores this for stored
  // entries.
  std::uint64_t zerosAfterData = 0;  // deflated zeros appended to data (bombs)
};

// Little-endian, low byte first, and only the low 16 bits of v are kept: 0x800 becomes the bytes
// 0x00, 0x08.
void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so the four bytes come out little-endian as zip headers need.
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Raw deflate of data followed by zeros, and the CRC of both.
std::string Deflate(const std::string& data, std::uint64_t zeros, std::uint32_t& crc) {
  // Zero-initialised, so the allocator fields are null and zlib uses its default allocators.
  z_stream z{};
  // Negative window bits give raw deflate with no zlib header or trailer, which is what a zip
  // entry with method 8 holds; level 9 gives the smallest bomb.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out;
  std::vector<char> buffer(1 << 16);
  // One 1 MiB block of zeros is fed again and again, so a 64 MiB bomb takes 64 feeds and never
  // needs its whole inflated form in memory.
  const std::string block(1 << 20, '\0');
  // The CRC is started over data alone, overwriting whatever the caller passed in; each block of
  // zeros then extends it, so it covers what the entry inflates to.
  crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  // deflate may hold back output, so each call is repeated while it fills the whole 64 KiB buffer;
  // a call that leaves room means the input was taken, or with Z_FINISH the stream is complete.
  auto feed = [&](const char* bytes, std::size_t size, int flush) {
    // The const_cast is only for zlib's non-const next_in; deflate reads the input and does not
    // write it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
    z.avail_in = static_cast<uInt>(size);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer.data());
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      out.append(buffer.data(), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(data.data(), data.size(), Z_NO_FLUSH);
  for (std::uint64_t left = zeros; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    crc = static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(block.data()), n));
    feed(block.data(), n, Z_NO_FLUSH);
    left -= n;
  }
  // A finishing call with no input flushes what deflate still holds and closes the final block.
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  return out;
}

// A zip archive written byte by byte, so that names and sizes can lie.
std::string MakeZip(const std::vector<ZipEntry>& entries) {
  // out gets each local header followed by its bytes; central gets the matching central-directory
  // records, which are appended only after every entry.
  std::string out, central;
  for (const ZipEntry& e : entries) {
    std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), e.data.size()));
    std::string stored = e.data;
    std::uint64_t size = e.data.size();
    if (e.deflate) {
      stored = Deflate(e.data, e.zerosAfterData, crc);
      // The honest size of a bomb counts the zeros too, so without declaredSize the headers would
      // tell its full inflated length.
      size += e.zerosAfterData;
    }
    // Applied after both paths, so a nonzero mask spoils the CRC in both headers alike; 0 leaves
    // it right.
    crc ^= e.crcXor;
    const std::uint32_t declared =
        e.declaredSize >= 0 ? static_cast<std::uint32_t>(e.declaredSize) : static_cast<std::uint32_t>(size);
    // Where this entry's local header starts; the central record points back to it.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t method = e.deflate ? 8 : 0;
    // Writes the fields the local and central headers share, in the same order, so the two headers
    // always agree and any lie is told the same way in both.
    auto common = [&](std::string& to) {
      Put16(to, 20);     // version needed
      Put16(to, 0x800);  // UTF-8 names
      Put16(to, method);
      Put16(to, 0);     // time
      Put16(to, 0x21);  // date: 1980-01-01
      Put32(to, crc);
      Put32(to, static_cast<std::uint32_t>(stored.size()));
      Put32(to, declared);
      Put16(to, static_cast<std::uint32_t>(e.name.size()));
      Put16(to, 0);  // extra
    };
    Put32(out, 0x04034b50);
    common(out);
    // Name bytes go in raw, with no check or normalising, so every hostile spelling reaches the
    // reader exactly as the case wrote it.
    out += e.name + stored;
    Put32(central, 0x02014b50);
    // The upper byte 3 says the archive was made on Unix, which is what tells a reader to take the
    // external attributes as a Unix mode.
    Put16(central, (3 << 8) | 20);  // made by Unix
    common(central);
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    // The Unix mode sits in the upper 16 bits: a symbolic-link type for link entries, whose data
    // is then the link target, and a plain 0644 file otherwise.
    Put32(central, (e.unixLink ? 0120777u : 0100644u) << 16);
    Put32(central, offset);
    central += e.name;
  }
  // The central directory starts right after the last entry's data; the end record below gives
  // this offset, its size, and the entry count twice.
  const std::uint32_t centralAt = static_cast<std::uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put32(out, static_cast<std::uint32_t>(central.size()));
  Put32(out, centralAt);
  Put16(out, 0);
  return out;
}

// The live settings, the backup and the Settings() entry all use this text, and it names the two
// pictures SetUp writes, so an apply of a theme built on it only changes the pictures the theme
// carries.
const char* const kThemeSettings = R"(<?xml version="1.0" encoding="utf-8"?>
<CorvaneHome>
    <WidgetProperty><HomeWidget><Property name="IDHOMEWG_BG" value="\Windows\hh_home_bg.png"/></HomeWidget></WidgetProperty>
    <Tabs><Home enable="1"/></Tabs>
    <ImageList path="\Windows"><Image name="hh_tab_bg.png"/></ImageList>
</CorvaneHome>
)";

ZipEntry Settings() { return {"CorvaneHomeSettings.xml", kThemeSettings}; }

// What a file-system object is, without following links and without opening
// anything that is not a regular file.
using Snapshot = std::map<std::string, std::string>;
// Maps each path, relative to root, to what it is: a link by its target, a file by its bytes (read
// with a 64 MiB limit), a folder, or anything else by its mode. lstat keeps links from being
// followed, FIFOs are never opened, and the iterator by default does not descend into linked
// folders.
Snapshot Take(const fs::path& root) {
  Snapshot shot;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    const std::string name = fs::relative(path, root).string();
    // The runner rewrites these two captures on every run, so they would otherwise show as changed
    // in every case.
    if (name == "cli.out" || name == "cli.err") continue;  // the runner's capture
    struct stat st {};
    // An entry that vanished between listing and lstat is left out instead of failing the walk.
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      shot[name] = "link " + fs::read_symlink(path).string();
    } else if (S_ISREG(st.st_mode)) {
      shot[name] = "file " + ReadHostFile(path, 64 << 20).value_or("<unreadable>");
    } else if (S_ISDIR(st.st_mode)) {
      shot[name] = "folder";
    } else {
      shot[name] = "other " + std::to_string(st.st_mode);
    }
  }
  return shot;
}

// The owned prefixes are lower case while device paths keep their case ("files/Windows/..."), so
// names are folded before comparing.
std::string Folded(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Names that changed, appeared or went.
std::vector<std::string> Changed(const Snapshot& before, const Snapshot& after) {
  // Names whose contents or kind differ, or that went, in before's order; then names that only
  // after has.
  std::vector<std::string> changed;
  for (const auto& [name, what] : before) {
    const auto it = after.find(name);
    if (it == after.end() || it->second != what) changed.push_back(name);
  }
  for (const auto& [name, what] : after)
    if (!before.count(name)) changed.push_back(name);
  return changed;
}

// The files an operation owns, as folded prefixes of paths in the device
// folder.
const std::vector<std::string> kThemeFiles = {"files/windows/hh_", "files/windows/corvanehomesettings.xml",
                                              "files/program files/tilewright/", "registry.reg",
                                              "tilewright.lock"};
// A theme command that fails may still refresh the theme list.
const std::vector<std::string> kThemeList = {"files/program files/tilewright/themes/availablethemes.xml",
                                             "tilewright.lock"};
// Only the lock file may change; used where a run must write nothing at all.
const std::vector<std::string> kNothing = {"tilewright.lock"};

struct Case {
  std::string label;
  // Gets the device and the marker folder beside its files; runs after the reset and before the
  // first snapshot, so what it makes counts as the starting state.
  std::function<void(TestDevice&, const fs::path& outside)> prepare;
  std::vector<std::string> args;
  int exitCode;
  std::string message;  // a part of standard error; "" for none expected
  // Folded path prefixes that may change; any other changed name fails the case.
  std::vector<std::string> owned;
};

class HostileCorpus : public testing::Test {
 protected:
  // Also run by SetUpOn before every case. outside_ lies inside the device folder but beside its
  // files tree, so Take sees it and any write to it shows up as an unowned change.
  void SetUp() override {
    device_.WriteFile(kLive, kThemeSettings);
    device_.WriteFile(kProgram + L"\\CorvaneHomeSettings-BACKUP.xml", kThemeSettings);
    device_.WriteFile(L"\\Windows\\hh_tab_bg.png", "old tab");
    device_.WriteFile(L"\\Windows\\hh_home_bg.png", "old home");
    device_.WriteRegistry(kCliTestRegistry);
    outside_ = device_.Folder() / "outside";
    fs::create_directories(outside_);
    fs::create_directories(device_.Host(kThemes));
    // The marker's text is checked after every run, whatever the case allows.
    std::ofstream(outside_ / "marker.txt") << "marker";
  }

  // Each case is reset, prepared, snapshotted, run under kBounded and snapshotted again; then the
  // exit code, the message, every changed name, the marker and any new links are checked.
  void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      // Without this reset, files, FIFOs or links left by one case would become the next case's
      // starting state.
      SetUpOn();
      c.prepare(device_, outside_);
      const Snapshot before = Take(device_.Folder());
      // kBounded turns a hang or a runaway write into a failed exit code instead of a stuck or
      // disk-filling test.
      const CliRun run = RunCliOn(device_.Folder(), c.args, kBounded);
      const Snapshot after = Take(device_.Folder());
      EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
      if (!c.message.empty()) {
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      }
      for (const std::string& name : Changed(before, after)) {
        const std::string folded = Folded(name);
        bool owned = std::any_of(c.owned.begin(), c.owned.end(),
                                 [&](const std::string& prefix) { return folded.rfind(prefix, 0) == 0; });
        // A theme owns the home-screen files its references name anywhere in
        // the device, and the folders made to hold them.
        if (c.owned == kThemeFiles && folded.rfind("files/", 0) == 0) {
          const auto it = after.find(name);
          owned = owned || fs::path(folded).filename().string().find("hh_") != std::string::npos ||
                  (it != after.end() && it->second == "folder" && !before.count(name));
        }
        EXPECT_TRUE(owned) << name << " changed";
      }
      EXPECT_EQ(ReadHostFile(outside_ / "marker.txt").value_or(""), "marker");
      // No run leaves a link behind that it made itself.
      for (const auto& [name, what] : after)
        if (what.rfind("link ", 0) == 0) {
          EXPECT_TRUE(before.count(name)) << name << " became a link";
        }
    }
  }

  // Brings the shared device back to its starting state between cases.
  void SetUpOn() {
    // Errors are ignored so that FIFOs, links and entries already gone do not stop the reset;
    // removing a link removes the link, not what it points to.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(device_.Folder())) fs::remove_all(entry.path(), ignored);
    fs::create_directories(device_.Folder() / "files" / "Windows");
    fs::create_directories(device_.Folder() / "files" / "Program Files" / "Tilewright");
    SetUp();
  }

  void WriteTheme(const std::string& name, const std::vector<ZipEntry>& entries) {
    // The name is widened char by char, which keeps ASCII names like those used here as they are.
    device_.WriteFile(kThemes + L"\\" + std::wstring(name.begin(), name.end()) + L".zip", MakeZip(entries));
  }

  TestDevice device_;
  fs::path outside_;
};

// Removing first lets a case turn an existing file, such as the live settings, into a FIFO; a
// failed mkfifo fails the current case.
void MakeFifo(const fs::path& path) {
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
}

void MakeLink(const fs::path& target, const fs::path& link) {
  fs::remove(link);
  fs::create_symlink(target, link);
}

}  // namespace

// Every spelling of a name that climbs out of its folder either lands on a
// home-screen file in \Windows or is refused; nothing outside is written.
TEST_F(HostileCorpus, ZipSlipInEverySpellingStaysInTheDevice) {
  // Every name ends in hh_slip.png or starts with hh_, so a name that lands anywhere under files/
  // counts as a home-screen file; anything it writes outside files/, such as the marker folder or
  // registry.reg, fails the case. Exit 0 is expected: the rest of the theme still applies.
  const std::vector<std::string> names = {
      "../hh_slip.png",
      "..\\hh_slip.png",
      "/hh_slip.png",
      "/etc/hh_slip.png",
      "C:\\hh_slip.png",
      "C:hh_slip.png",
      "\\\\server\\share\\hh_slip.png",
      "//server/share/hh_slip.png",
      "%2e%2e/hh_slip.png",
      "%2e%2e%2fhh_slip.png",
      "\xc0\xae\xc0\xae/hh_slip.png",
      "\xc0\xae\xc0\xae\xc0\xafhh_slip.png",
      "./../../outside/hh_slip.png",
      "a/../../../outside/hh_slip.png",
      "..",
      "hh_slip.png/..",
      "hh_\\..\\..\\..\\registry.reg",
  };
  std::vector<Case> cases;
  for (const std::string& name : names) {
    cases.push_back({name,
                     [this, name](TestDevice&, const fs::path&) {
                       WriteTheme("Slip", {Settings(), {"hh_tab_bg.png", "new tab"}, {name, "slipped"}});
                     },
                     {"themes", "apply", "Slip"},
                     0,
                     "",
                     kThemeFiles});
  }
  RunCases(cases);
}

TEST_F(HostileCorpus, ArchivesThatLieOrBreakChangeNothing) {
  RunCases({
      {"a damaged CRC",
       [this](TestDevice&, const fs::path&) {
         // The entry is stored, and its CRC is wrong by the mask 0x5A, while the data itself is
         // intact.
         WriteTheme("Bad", {Settings(), {"hh_tab_bg.png", "new tab", false, 0x5A}});
       },
       {"themes", "apply", "Bad"},
       1,
       "hh_tab_bg.png",
       kThemeList},
      {"a bomb that declares 100 bytes and inflates to 64 MB",
       [this](TestDevice&, const fs::path&) {
         // One byte followed by 64 MiB of zeros, deflated, while both headers claim 100 bytes;
         // kBounded's ulimit -f of 8192 one-KiB blocks would also stop a run that wrote it all
         // out.
         WriteTheme("Bomb",
                    {Settings(), {"hh_tab_bg.png", "x", true, 0, 100, false, std::uint64_t{64} << 20}});
       },
       {"themes", "apply", "Bomb"},
       1,
       "hh_tab_bg.png",
       kThemeList},
      {"an entry that declares 3 GB",
       [this](TestDevice&, const fs::path&) {
         // Claims 0xC0000000 bytes, which still fits the 32-bit field, while the entry inflates to
         // one byte.
         WriteTheme("Huge", {Settings(), {"hh_tab_bg.png", "x", true, 0, 0xC0000000}});
       },
       {"themes", "apply", "Huge"},
       1,
       "",
       kThemeList},
      {"a link entry pointing out of the device",
       [this](TestDevice&, const fs::path& outside) {
         // A link entry whose target is the absolute path of the marker; exit 0, and RunCases
         // checks that no link appears and that the marker keeps its text.
         WriteTheme("Link",
                    {Settings(), {"hh_tab_bg.png", (outside / "marker.txt").string(), false, 0, -1, true}});
       },
       {"themes", "apply", "Link"},
       0,
       "",
       kThemeFiles},
      {"a truncated archive",
       [this](TestDevice& device, const fs::path&) {
         // 4000 stored bytes make the archive long enough that cutting it in half loses the
         // central directory and end record.
         const std::string whole = MakeZip({Settings(), {"hh_tab_bg.png", std::string(4000, 't')}});
         device.WriteFile(kThemes + L"\\Cut.zip", whole.substr(0, whole.size() / 2));
       },
       {"themes", "apply", "Cut"},
       1,
       "",
       kThemeList},
      {"an archive that is a FIFO",
       [](TestDevice& device, const fs::path&) { MakeFifo(device.Host(kThemes + L"\\Fifo.zip")); },
       {"themes", "apply", "Fifo"},
       1,
       "",
       kThemeList},
      {"an archive to import that is a FIFO",
       [](TestDevice& device, const fs::path&) {
         // The import source is given as a relative path with a forward slash, resolved on the
         // device.
         device.MakeFolder(L"\\Storage Card");
         MakeFifo(device.Host(L"\\Storage Card\\Fifo.zip"));
       },
       {"themes", "import", "Storage Card/Fifo.zip"},
       1,
       "",
       kThemeList},
  });
}

TEST_F(HostileCorpus, LinksOutOfTheDeviceAreNeverWrittenThrough) {
  RunCases({
      {"a home-screen picture linked out",
       [this](TestDevice& device, const fs::path& outside) {
         // The picture the theme replaces is already a link to the marker; the apply still
         // succeeds but must name the link and its target and leave the marker alone.
         MakeLink(outside / "marker.txt", device.Host(L"\\Windows\\hh_tab_bg.png"));
         WriteTheme("Blue", {Settings(), {"hh_tab_bg.png", "new tab"}});
       },
       {"themes", "apply", "Blue"},
       0,
       "\\Windows\\hh_tab_bg.png is a symbolic link to " + (outside_ / "marker.txt").string(),
       kThemeFiles},
      {"the settings file linked out",
       [](TestDevice& device, const fs::path& outside) {
         // A copy outside keeps the link valid, so the refusal comes from the link itself, not
         // from a missing target.
         fs::copy_file(device.Host(kLive), outside / "settings.xml");
         MakeLink(outside / "settings.xml", device.Host(kLive));
       },
       {"launcher", "set", "5", "6"},
       1,
       "Unable to find Velmora 2D settings file",
       kNothing},
      {"the themes folder linked out",
       [](TestDevice& device, const fs::path& outside) {
         fs::create_directories(outside / "themes");
         fs::remove_all(device.Host(kThemes));
         MakeLink(outside / "themes", device.Host(kThemes));
         device.MakeFolder(L"\\Storage Card");
         device.WriteFile(L"\\Storage Card\\Blue.zip", MakeZip({Settings()}));
       },
       {"themes", "import", "Storage Card/Blue.zip"},
       1,
       "",
       kThemeList},
      {"the settings backup linked out",
       [](TestDevice& device, const fs::path& outside) {
         MakeLink(outside / "marker.txt", device.Host(kProgram + L"\\CorvaneHomeSettings-BACKUP.xml"));
       },
       {"--yes", "restore", "settings"},
       1,
       "",
       kNothing},
  });
}

// Layouts of links that once made a command write or delete where the link
// points: the gallery's output, the snapshots' folder, \Windows and the
// tool's own folder. Nothing is written or deleted through them; where the
// command cannot do without the place, it refuses, naming the link and
// where it leads.
TEST_F(HostileCorpus, LinkLayoutsAreNeverWrittenOrDeletedThrough) {
  // The gallery folder sits beside the device folder, outside Take's root, so RunCases does not
  // see its changes; the loop after the first RunCases checks them.
  const fs::path gallery = device_.Folder().string() + "-gallery";
  const fs::path files = device_.Folder() / "files";
  const fs::path tool = files / "Program Files" / "Tilewright";
  // Makes a prepare that replaces the tool's Snapshots folder with a link to target, given
  // relative to the tool folder.
  const auto snapshotsTo = [tool](const std::string& target) {
    return [tool, target](TestDevice&, const fs::path&) { MakeLink(target, tool / "Snapshots"); };
  };
  const auto pictures = [](TestDevice& device) {
    device.WriteFile(L"\\My Documents\\My Pictures\\2024\\photo.jpg", "photo");
  };
  const auto blue = [this] { WriteTheme("Blue", {Settings(), {"hh_tab_bg.png", "new tab"}}); };
  // Once the tool folder is moved to Elsewhere, the theme list that may be refreshed lives there.
  const std::vector<std::string> movedList = {"files/elsewhere/themes/availablethemes.xml",
                                              "tilewright.lock"};
  RunCases({
      {"gallery pictures linked to a device picture and the settings backup",
       [&](TestDevice& device, const fs::path&) {
         fs::remove_all(gallery);
         fs::create_directories(gallery);
         blue();
         // The gallery's own output names already exist as links to device files; with kNothing
         // owned, those device files must stay as they were, so the gallery has to replace the
         // links, not write through them.
         MakeLink(device.Host(L"\\Windows\\hh_tab_bg.png"), gallery / "theme-001.png");
         MakeLink(device.Host(kProgram + L"\\CorvaneHomeSettings-BACKUP.xml"), gallery / "contact-sheet.png");
       },
       {"themes", "gallery", "--out", gallery.string()},
       0,
       "",
       kNothing},
  });
  // The gallery replaced those links with pictures of its own.
  for (const char* name : {"theme-001.png", "contact-sheet.png"}) {
    EXPECT_FALSE(fs::is_symlink(gallery / name)) << name;
    // Bytes 1 to 3 of a PNG signature spell PNG, so this shows a real picture took each link's
    // place.
    EXPECT_EQ(ReadHostFile(gallery / name).value_or("").substr(1, 3), "PNG") << name;
  }
  RunCases({
      {"a gallery folder that a link of the device leads into",
       [&](TestDevice&, const fs::path&) {
         fs::remove_all(gallery);
         fs::create_directories(gallery);
         // The device's Storage Card becomes a link into the gallery folder, and the output folder
         // is asked for inside that same gallery.
         MakeLink(gallery, files / "Storage Card");
       },
       {"themes", "gallery", "--out", (gallery / "new").string()},
       1,
       "a link of the device leads into it",
       kNothing},
      {"Snapshots linked to the user's pictures",
       [&](TestDevice& device, const fs::path& outside) {
         pictures(device);
         // Resolved from the tool folder files/Program Files/Tilewright, two levels up is files,
         // so Snapshots leads to files/My Documents/My Pictures; show must delete nothing there.
         snapshotsTo("../../My Documents/My Pictures")(device, outside);
       },
       {"show"},
       0,
       "",
       kNothing},
      {"Snapshots linked to \\Windows",
       [&](TestDevice& device, const fs::path& outside) {
         // Two folders inside \Windows for Snapshots to lead into; with kNothing they must survive
         // show.
         device.WriteFile(L"\\Windows\\1033\\strings.mui", "en");
         device.WriteFile(L"\\Windows\\0409\\strings.mui", "us");
         snapshotsTo("../../Windows")(device, outside);
       },
       {"show"},
       0,
       "",
       kNothing},
      {"an apply with Snapshots linked",
       [&](TestDevice& device, const fs::path& outside) {
         pictures(device);
         snapshotsTo("../../My Documents/My Pictures")(device, outside);
         blue();
       },
       {"themes", "apply", "Blue"},
       1,
       "\\Program Files\\Tilewright\\Snapshots is a symbolic link to ../../My Documents/My Pictures",
       kThemeList},
      {"\\Windows reached through a link inside the device",
       [&](TestDevice&, const fs::path&) {
         fs::create_directories(files / "Storage");
         // The real \Windows moves to Storage/Win and a relative link takes its place, so its
         // target stays inside the device.
         fs::rename(files / "Windows", files / "Storage" / "Win");
         MakeLink("Storage/Win", files / "Windows");
         blue();
       },
       {"themes", "apply", "Blue"},
       1,
       "\\Windows is a symbolic link to Storage/Win",
       kThemeList},
      {"the tool's folder linked inside the device",
       [&](TestDevice&, const fs::path&) {
         fs::rename(tool, files / "Elsewhere");
         MakeLink("../Elsewhere", tool);
         blue();
       },
       {"themes", "apply", "Blue"},
       1,
       "\\Program Files\\Tilewright is a symbolic link to ../Elsewhere",
       movedList},
      {"the tool's folder linked out of the device",
       [&](TestDevice&, const fs::path& outside) {
         // The tool folder moves into the marker folder, and the link to it leaves the device.
         fs::rename(tool, outside / "tool");
         MakeLink(outside / "tool", tool);
       },
       {"show"},
       1,
       "\\Program Files\\Tilewright is a symbolic link to " + (outside_ / "tool").string(),
       kNothing},
  });
  fs::remove_all(gallery);
}

TEST_F(HostileCorpus, HostileSettingsFilesAreRefusedOrKeptInside) {
  // Each reference tries a different way out of \Windows; the ImageList path \Windows\out is made
  // a link to the marker folder by both cases below.
  const std::string hostile = R"(<CorvaneHome>
    <WidgetProperty><HomeWidget>
        <Property name="A" value="..\..\..\outside\hh_marker.png"/>
        <Property name="B" value="\Windows\hh_\..\..\registry.reg"/>
        <Property name="C" value="\\server\share\hh_c.png"/>
        <Property name="D" value="C:\Windows\hh_tab_bg.png"/>
        <Property name="E" value="%2e%2e\hh_e.png"/>
    </HomeWidget></WidgetProperty>
    <ImageList path="\Windows\out"><Image name="hh_link.png"/></ImageList>
</CorvaneHome>)";
  RunCases({
      {"a theme applied over hostile references",
       [this, hostile](TestDevice& device, const fs::path& outside) {
         device.WriteFile(kLive, hostile);
         MakeLink(outside, device.Host(L"\\Windows\\out"));
         WriteTheme("Blue", {Settings(), {"hh_tab_bg.png", "new tab"}});
       },
       {"themes", "apply", "Blue"},
       0,
       "",
       kThemeFiles},
      {"a theme whose settings hold hostile references",
       [this, hostile](TestDevice& device, const fs::path& outside) {
         MakeLink(outside, device.Host(L"\\Windows\\out"));
         WriteTheme("Evil", {{"CorvaneHomeSettings.xml", hostile}, {"hh_link.png", "x"}, {"hh_e.png", "e"}});
       },
       {"themes", "apply", "Evil"},
       0,
       "",
       kThemeFiles},
      {"the settings file is a FIFO",
       [](TestDevice& device, const fs::path&) { MakeFifo(device.Host(kLive)); },
       {"launcher", "set", "5", "6"},
       1,
       "cannot read the settings file \\Windows\\CorvaneHomeSettings.xml",
       kNothing},
      {"the settings backup is a FIFO",
       [](TestDevice& device, const fs::path&) {
         MakeFifo(device.Host(kProgram + L"\\CorvaneHomeSettings-BACKUP.xml"));
       },
       {"--yes", "restore", "settings"},
       1,
       "",
       kNothing},
      {"show on a settings file that is a FIFO",
       [](TestDevice& device, const fs::path&) { MakeFifo(device.Host(kLive)); },
       {"show"},
       1,  // it ends, and says the file did not load rather than show defaults
       "cannot read the settings file",
       kNothing},
  });
}

// Keys far deeper than a registry holds (the crashes found from outside: a
// stack overflow at 1,000,000 levels, one in the destructor at 50,000 and a
// 50 MB write at 5,000) are a parse error naming file and line, and the run
// writes nothing; kBounded would stop a run that wrote megabytes.
TEST_F(HostileCorpus, DeepRegistryKeysAreAParseErrorWithFileAndLine) {
  std::vector<Case> cases;
  // Each depth is tried both with a command that writes the registry and with show, which only
  // reads it.
  for (const std::size_t depth : {std::size_t{1000000}, std::size_t{50000}, std::size_t{5000}}) {
    for (const char* command : {"operator", "show"}) {
      std::vector<std::string> args = {"show"};
      if (std::string(command) == "operator") args = {"operator", "set", "--name", "Deep Mobile"};
      cases.push_back({std::to_string(depth) + " levels, " + command,
                       [depth](TestDevice& device, const fs::path&) {
                         std::string text = std::string(kCliTestRegistry) + "\n[HKEY_LOCAL_MACHINE";
                         text.reserve(text.size() + 2 * depth);
                         for (std::size_t i = 1; i < depth; ++i) text += "\\k";
                         text += "]\n\"V\"=dword:1\n";
                         device.WriteRegistry(text);
                       },
                       args, 1, "registry.reg:14: ", kNothing});
    }
  }
  RunCases(cases);
}

TEST_F(HostileCorpus, ARegistryThatIsAFifoOrALinkOutIsRefused) {
  RunCases({
      {"registry.reg is a FIFO",
       [](TestDevice& device, const fs::path&) { MakeFifo(device.Folder() / "registry.reg"); },
       {"operator", "set", "--name", "Fifo Mobile"},
       1,
       "registry.reg",
       kNothing},
      {"registry.reg links out of the device",
       [](TestDevice& device, const fs::path& outside) {
         // The outside copy keeps the link valid; the run succeeds, and since outside/registry.reg
         // is not owned, any write through the link fails the case.
         fs::copy_file(device.Folder() / "registry.reg", outside / "registry.reg");
         MakeLink(outside / "registry.reg", device.Folder() / "registry.reg");
       },
       {"operator", "set", "--name", "Linked Mobile"},
       0,
       "",
       {"registry.reg", "files/windows/corvanehomesettings.xml", "files/program files/tilewright/",
        "tilewright.lock"}},
  });
}

// Batch files are outside bytes too: a line that would be cut short, commands
// that may not run in a batch, paths that climb out, and a mark before the
// first command. A refused batch writes nothing at all.
TEST_F(HostileCorpus, HostileBatchFilesChangeNothingOrOnlyTheirEdits) {
  // Each prepare writes its text to the marker folder in binary, so CRLF, the byte-order mark and
  // NUL bytes reach the batch reader unchanged; the file exists before the first snapshot.
  const auto batch = [](const std::string& text) {
    return [text](TestDevice&, const fs::path& outside) {
      std::ofstream(outside / "batch.txt", std::ios::binary) << text;
    };
  };
  const std::string file = (device_.Folder() / "outside" / "batch.txt").string();
  // The NUL case passes its length explicitly, because the string constructor taking only a
  // pointer would stop at the embedded NUL.
  RunCases({
      {"a NUL byte in a value",
       batch(std::string("launcher set 5 6\noperator set --name a\0b\n", 42)),
       {"batch", file},
       2,
       "line 2: holds a NUL byte",
       kNothing},
      {"a theme command in a batch",
       batch("launcher set 5 6\nthemes apply Blue\n"),
       {"batch", file},
       2,
       "line 2: themes apply cannot run in a batch",
       kNothing},
      {"an operator image out of the device",
       batch("operator set --image ../../outside/marker.txt\n"),
       {"batch", file},
       1,
       "no such file on the device",
       kNothing},
      {"a byte-order mark and CRLF lines",
       batch("\xEF\xBB\xBFoperator set --name \"Marked Mobile\"\r\noperator set --hide-network-name yes\r\n"),
       {"batch", file},
       0,
       "",
       {"registry.reg", "files/windows/corvanehomesettings.xml", "files/program files/tilewright/",
        "tilewright.lock"}},
      {"a line far longer than any command",
       batch("operator set --name " + std::string(std::size_t{1} << 20, 'x') + "\n"),
       {"batch", file},
       2,
       "--name takes at most",
       kNothing},
  });
}

// A folder of \Windows linked to the tool's own folder (found from outside:
// an apply exit 0 and put the theme's picture among the snapshots and
// backups). Whichever settings name a file in that folder, the theme's copy
// is left out and said so, and an undo of that apply writes nothing there
// either.
TEST_F(HostileCorpus, AThemeNeverWritesThroughALinkedFolder) {
  // Settings listing one image under \Windows; the image name may carry a subfolder, such as
  // Linked\hh_tab_bg.png.
  const auto live = [](const std::string& image) {
    return R"(<CorvaneHome><Tabs><Home enable="1"/></Tabs><ImageList path="\Windows"><Image name=")" + image +
           R"("/></ImageList></CorvaneHome>)";
  };
  // Only the tool folder's own hh_ pictures, which a write through \Windows\Linked would reach.
  const auto ownPictures = [](const Snapshot& shot) {
    Snapshot own;
    for (const auto& [name, what] : shot)
      if (Folded(name).rfind("files/program files/tilewright/hh_", 0) == 0) own[name] = what;
    return own;
  };
  struct LinkCase {
    std::string label;
    std::function<void()> prepare;
    std::vector<std::string> args;
    std::string named;  // the device path the message names
  };
  const std::vector<LinkCase> cases = {
      {"the live settings name the file through the link",
       [&] {
         device_.WriteFile(kLive, live("Linked\\hh_tab_bg.png"));
         WriteTheme("Blue", {Settings(), {"hh_tab_bg.png", "new tab"}});
       },
       {"themes", "apply", "Blue"},
       "\\Windows\\Linked\\hh_tab_bg.png"},
      {"the theme's settings name the file through the link",
       [&] {
         WriteTheme("Blue", {{"CorvaneHomeSettings.xml", live("Linked\\hh_new.png")}, {"hh_new.png", "new"}});
       },
       {"themes", "apply", "Blue"},
       "\\Windows\\Linked\\hh_new.png"},
      {"the theme backup restored over settings that name the link",
       [&] {
         device_.WriteFile(kLive, live("Linked\\hh_tab_bg.png"));
         device_.WriteFile(kThemes + L"\\DefaultThemeBACKUP.vlrct",
                           MakeZip({{"Windows/CorvaneHomeSettings.xml", live("Linked\\hh_tab_bg.png")},
                                    {"Windows/Linked/hh_tab_bg.png", "backed up"}}));
       },
       {"--yes", "restore", "theme"},
       "\\Windows\\Linked\\hh_tab_bg.png"},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.label);
    SetUpOn();
    // \Windows\Linked becomes a link to the tool folder, so \Windows\Linked\hh_tab_bg.png and the
    // tool's own picture are one file.
    device_.WriteFile(kProgram + L"\\hh_tab_bg.png", "the tool's own");
    MakeLink(device_.Host(kProgram), device_.Host(L"\\Windows\\Linked"));
    c.prepare();
    const Snapshot before = Take(device_.Folder());
    const CliRun run = RunCliOn(device_.Folder(), c.args, kBounded);
    // The apply still succeeds and only leaves the linked file out, saying so.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("its folder is reached through a symbolic link"), std::string::npos) << run.err;
    EXPECT_EQ(ownPictures(Take(device_.Folder())), ownPictures(before));
    // The undo of that apply must not write there either, since the file was never written by the
    // apply.
    const CliRun undo = RunCliOn(device_.Folder(), {"--yes", "undo"}, kBounded);
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_EQ(ownPictures(Take(device_.Folder())), ownPictures(before));
  }
}

// A folder linked after the apply: the undo would put the old picture back
// through it, so it is refused whole, naming the file, and writes nothing.
TEST_F(HostileCorpus, AnUndoNeverWritesThroughAFolderLinkedSinceTheApply) {
  // Settings whose one image sits in the subfolder Sub of \Windows, which the apply then writes
  // through.
  device_.WriteFile(kLive, R"(<CorvaneHome><Tabs><Home enable="1"/></Tabs>
    <ImageList path="\Windows"><Image name="Sub\hh_tab_bg.png"/></ImageList></CorvaneHome>)");
  device_.WriteFile(L"\\Windows\\Sub\\hh_tab_bg.png", "old sub tab");
  device_.WriteFile(kProgram + L"\\hh_tab_bg.png", "the tool's own");
  WriteTheme("Blue", {Settings(), {"hh_tab_bg.png", "new tab"}});
  CliRun run = RunCliOn(device_.Folder(), {"themes", "apply", "Blue"}, kBounded);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(device_.ReadFile(L"\\Windows\\Sub\\hh_tab_bg.png"), "new tab");

  // After the apply, the real Sub moves away and a link to the tool folder takes its place, so
  // putting the old picture back would overwrite the tool's own one.
  fs::rename(device_.Host(L"\\Windows\\Sub"), device_.Folder() / "sub moved away");
  MakeLink(device_.Host(kProgram), device_.Host(L"\\Windows\\Sub"));
  const Snapshot before = Take(device_.Folder());
  run = RunCliOn(device_.Folder(), {"--yes", "undo"}, kBounded);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("\\Windows\\Sub\\hh_tab_bg.png"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("its folder is reached through a symbolic link"), std::string::npos) << run.err;
  // The refused undo may change only the lock file.
  for (const std::string& name : Changed(before, Take(device_.Folder())))
    EXPECT_EQ(name, "tilewright.lock") << name << " changed";
}
