/*
 * Implements device import, changes, package and baseline, and the dry run that runs any command
 * on a throwaway copy of a device. Each command checks its own options in Run, throws UsageError
 * or Refusal for bad input or a device that will not open, and reports a failed Result through
 * Finish. ChangesJson renders a DeviceChanges as the JSON that changes, package and the dry run
 * all print. RunOnCopyAndReport copies the device under its lock into a fresh temporary folder,
 * records a baseline there and runs the command. It then prints what changed, adding the tool's
 * own folder by comparing file stamps taken before and after.
 */
#include "cli/device_commands.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <sstream>
#include <tuple>

#include "app/edit_transaction.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "cli/json.h"
#include "features/device_baseline.h"
#include "features/device_changes.h"
#include "features/device_import.h"
#include "features/device_package.h"
#include "features/device_setup.h"
#include "platform/device_image.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

int Report(const Result& result) { return Finish(result); }

// Type 4 with exactly four bytes is read little-endian as a number, so 10 27 00 00 gives 10000.
// Types 1 and 2 with an even byte count are read as little-endian UTF-16, with one trailing NUL
// dropped, and returned as a JSON string. Anything else, odd-length text included, becomes
// lowercase hex: AB 01 gives "ab01".
std::string ValueData(const ValueChange& value) {
  const auto& d = value.data;
  if (value.type == 4 && d.size() == 4)
    return std::to_string(d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24));
  if ((value.type == 1 || value.type == 2) && d.size() % 2 == 0) {
    std::u16string units;
    for (size_t i = 0; i + 1 < d.size(); i += 2) units += static_cast<char16_t>(d[i] | (d[i + 1] << 8));
    if (!units.empty() && units.back() == 0) units.pop_back();
    return JsonString(FromUtf16(units));
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (auto byte : d) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return JsonString(hex);
}

// The text always ends in "]}\n". DevicePackageCommand inserts fields two characters before the
// end and the dry run inserts a brace one before it, so this ending must not change. Deleted
// values carry only a name and a change.
std::string ChangesJson(const DeviceChanges& changes) {
  std::ostringstream out;
  out << "{\"registry\":[";
  for (size_t i = 0; i < changes.keys.size(); ++i) {
    const KeyChange& key = changes.keys[i];
    out << (i ? "," : "") << "{\"key\":" << JsonString(key.path)
        << ",\"change\":" << JsonString(ChangeKindName(key.kind)) << ",\"values\":[";
    for (size_t v = 0; v < key.values.size(); ++v) {
      const ValueChange& value = key.values[v];
      out << (v ? "," : "") << "{\"name\":" << JsonString(value.name)
          << ",\"change\":" << JsonString(ChangeKindName(value.kind));
      if (value.kind != ChangeKind::kDeleted)
        out << ",\"type\":" << value.type << ",\"data\":" << ValueData(value);
      out << "}";
    }
    out << "]}";
  }
  out << "],\"files\":[";
  for (size_t i = 0; i < changes.files.size(); ++i)
    out << (i ? "," : "") << "{\"path\":" << JsonString(changes.files[i].path)
        << ",\"change\":" << JsonString(ChangeKindName(changes.files[i].kind)) << "}";
  out << "]}\n";
  return out.str();
}

class DeviceImport : public Command {
 public:
  // files_ and to_ are kept so that Run can use count() to tell an option left out from one given
  // empty. allow_extra_args(false) limits each --registry to the one word after it, so more files
  // need the option again.
  void Define(CLI::App& app) override {
    app.add_option("--registry", registries_)->allow_extra_args(false);
    files_ = app.add_option("--files", filesText_);
    to_ = app.add_option("--to", toText_);
    app.add_flag("--json", json_);
  }
  int Run(const CommandContext& context) override {
    // The image to fill is named by --to, so a global --device is refused instead of being
    // ignored.
    if (context.device) throw UsageError{"device import takes --to DEVICE, not --device"};
    if (!to_->count() || toText_.empty()) throw UsageError{"device import needs --to DEVICE"};
    if (registries_.empty() && !files_->count())
      throw UsageError{"device import needs --registry FILE.reg, --files DIR, or both"};
    PhoneExports exports;
    for (const std::string& file : registries_) {
      if (file.empty()) throw UsageError{"--registry needs a value"};
      exports.registryFiles.push_back(file);
    }
    if (files_->count()) {
      if (filesText_.empty()) throw UsageError{"--files needs a value"};
      exports.filesFolder = filesText_;
    }
    const fs::path to = toText_;
    ImportReport report;
    const Result imported = ImportPhoneExports(exports, to, report);
    // Each skipped line is news whether or not the import went on.
    for (const SkippedRegistryLine& line : report.skippedLines)
      PrintError(line.file + L":" + std::to_wstring(line.line) + L": skipped: " + line.why);
    if (!imported) return Report(imported);
    // The fields come out in a fixed order, as in
    // {"device":"/d","files":3,"keys":2,"values":5,"skippedLines":[],"notes":[],"missing":[]} on
    // one line.
    if (json_) {
      std::ostringstream out;
      out << "{\"device\":" << JsonString(to.string()) << ",\"files\":" << report.files
          << ",\"keys\":" << report.keys << ",\"values\":" << report.values << ",\"skippedLines\":[";
      for (std::size_t i = 0; i < report.skippedLines.size(); ++i) {
        const SkippedRegistryLine& line = report.skippedLines[i];
        out << (i ? "," : "") << "{\"file\":" << JsonString(line.file) << ",\"line\":" << line.line
            << ",\"reason\":" << JsonString(line.why) << "}";
      }
      const auto list = [&out](const char* name, const std::vector<std::wstring>& items) {
        out << ",\"" << name << "\":[";
        for (std::size_t i = 0; i < items.size(); ++i) out << (i ? "," : "") << JsonString(items[i]);
        out << "]";
      };
      list("notes", report.notes);
      list("missing", report.missing);
      out << "}\n";
      std::cout << out.str();
      return kExitOk;
    }
    std::cout << "Imported " << report.files << " files and " << report.values << " registry values in "
              << report.keys << " keys into " << to.string() << "; they are its baseline.\n";
    for (const auto& note : report.notes) std::cout << "Note: " << ToUtf8(note) << "\n";
    for (const auto& missing : report.missing) std::cout << "Missing: " << ToUtf8(missing) << "\n";
    return kExitOk;
  }

 private:
  std::vector<std::string> registries_;
  std::string filesText_, toText_;
  bool json_ = false;
  CLI::Option* files_ = nullptr;
  CLI::Option* to_ = nullptr;
};

// The device image, checked, for the commands that read or mark it as a whole.
fs::path OpenDeviceFolder(const CommandContext& context) {
  // The image is opened only to check it and is then dropped. Only the folder is returned, so a
  // folder that is not a readable image is refused before any work starts.
  const ResultOr<fs::path> folder = ChooseDeviceFolder(context.device);
  if (!folder) throw Refusal{ToUtf8(folder.message())};
  if (const ResultOr<DeviceImage> image = DeviceImage::Open(*folder); !image)
    throw Refusal{ToUtf8(image.message())};
  return *folder;
}

class DeviceChangesCommand : public Command {
 public:
  void Define(CLI::App& app) override {
    out_ = app.add_option("--out", outText_);
    app.add_flag("--json", json_);
  }
  int Run(const CommandContext& context) override {
    // With --out, the changes are written to the folder and, with --json, also printed. Without
    // --out, --json is required, and the changes are only computed and printed.
    if (out_->count() && outText_.empty()) throw UsageError{"--out needs one folder"};
    if (!out_->count() && !json_) throw UsageError{"device changes needs --out DIR (or --json)"};
    const fs::path folder = OpenDeviceFolder(context);
    DeviceChanges changes;
    const Result written = out_->count() ? WriteChangesFolder(folder, fs::path(outText_), changes)
                                         : ComputeDeviceChanges(folder, changes);
    if (!written) return Report(written);
    if (json_) std::cout << ChangesJson(changes);
    return kExitOk;
  }

 private:
  std::string outText_;
  bool json_ = false;
  CLI::Option* out_ = nullptr;
};

class DevicePackageCommand : public Command {
 public:
  void Define(CLI::App& app) override {
    app.add_option("--out", outText_);
    app.add_flag("--json", json_);
  }
  int Run(const CommandContext& context) override {
    // --out has no Option pointer here, so an option left out and one given empty both arrive as
    // an empty string and get the same message.
    if (outText_.empty()) throw UsageError{"device package needs --out FILE.cab"};
    const fs::path folder = OpenDeviceFolder(context);
    DeviceChanges changes;
    CabinetPlan plan;
    const Result written = WriteDevicePackage(folder, fs::path(outText_), changes, plan);
    // What stays behind is news whether or not a cabinet came of it.
    for (const PackageOmission& left : plan.omitted)
      PrintError(L"not in the cabinet: " + left.what + L": " + left.why);
    if (!written) return Report(written);
    if (json_) {
      std::string json = ChangesJson(changes);
      std::ostringstream out;
      out << ",\"cabinet\":" << JsonString(outText_) << ",\"cabinetFiles\":" << plan.files.size()
          << ",\"cabinetValues\":" << plan.values << ",\"omitted\":[";
      for (std::size_t i = 0; i < plan.omitted.size(); ++i)
        out << (i ? "," : "") << "{\"what\":" << JsonString(plan.omitted[i].what)
            << ",\"reason\":" << JsonString(plan.omitted[i].why) << "}";
      out << "]";
      // Inserting two characters before the end places the cabinet fields inside the outer object,
      // after the files array and before the final "}\n".
      json.insert(json.size() - 2, out.str());
      std::cout << json;
      return kExitOk;
    }
    std::cout << "Wrote " << outText_ << " with " << plan.files.size() << " files and " << plan.values
              << " registry values";
    if (!plan.omitted.empty())
      std::cout << "; " << plan.omitted.size() << " changes are not in it (README.txt lists them)";
    std::cout << ".\n";
    return kExitOk;
  }

 private:
  std::string outText_;
  bool json_ = false;
};

class DeviceBaseline : public Command {
 public:
  void Define(CLI::App&) override {}
  int Run(const CommandContext& context) override {
    return Report(RecordBaseline(OpenDeviceFolder(context)));
  }
};

}  // namespace

void AddDeviceCommands(std::vector<CommandInfo>& commands) {
  const auto own = CommandKind::kNoDevice;
  commands.push_back(
      {"device import", "--registry FILE.reg [--registry MORE.reg ...] --files DIR --to DEVICE [--json]",
       "make a new device image from a phone's registry exports (whole or partial, applied in order) and a "
       "copy of its folders (DIR stands for \\); lines regedit would skip are skipped and named with file "
       "and line; says what is missing; the import becomes the baseline",
       own, Make<DeviceImport>()});
  commands.push_back(
      {"device changes", "--out DIR [--json]",
       "write what changed since the baseline: DIR/changes.reg for a registry editor, DIR/files with the "
       "changed and added files, DIR/README.txt with what to copy and delete on the phone; --json also "
       "prints the changes as a list (without --out only the list)",
       own, Make<DeviceChangesCommand>()});
  commands.push_back(
      {"device package", "--out FILE.cab [--json]",
       "write what changed since the baseline as one cabinet the phone installs by itself (tap it; Remove "
       "Programs takes it off again), with README.txt beside it; what a cabinet cannot carry (deletions, "
       "expandable strings, names outside ASCII, paths too long) is listed there, on standard error and in "
       "--json",
       own, Make<DevicePackageCommand>()});
  commands.push_back({"device baseline", "",
                      "take the device as it is now as the baseline: changes are counted from here", own,
                      Make<DeviceBaseline>()});
}

namespace {

// The copy is taken under the device lock, so that it never catches a run
// halfway through its writes.
Result CopyUnderLock(const fs::path& device, const fs::path& copy, std::error_code& ec) {
  // Once the image opens, the lock is released and the current device cleared on every path. The
  // returned Result covers only the lock; a copy failure is left in ec for the caller.
  const ResultOr<DeviceImage> image = DeviceImage::Open(device);
  if (!image) return image.result();
  SetCurrentDevice(&*image);
  Result locked = LockDevice();
  if (locked) {
    // Links are copied as links: a link out of the device stays one, and the
    // dry run follows it no further than a real run would.
    fs::create_directory(copy, ec);
    // Each copy step runs only if the one before it left ec clear.
    if (!ec)
      fs::copy(device / "files", copy / "files",
               fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (!ec) fs::copy_file(device / "registry.reg", copy / "registry.reg", ec);
  }
  ReleaseDeviceLock();
  SetCurrentDevice(nullptr);
  return locked;
}

// The tool's own folder never goes back to the phone, so the device's changes
// leave it out; a dry run names the writes there all the same. A file is
// known by its size, time and inode: every write replaces a file by a rename.
using FileStamps = std::map<std::wstring, std::tuple<std::uintmax_t, std::int64_t, std::uint64_t>>;

// Finds files/Program Files/Tilewright, matching each name without regard to case. If either
// folder is missing or is not a real directory (a link to one does not count), no stamps are
// taken. Each non-directory below it is keyed by its device path, so copy/files/Program
// Files/Tilewright/a.txt becomes \Program Files\Tilewright\a.txt.
FileStamps StampToolFolder(const fs::path& copy) {
  FileStamps stamps;
  const fs::path files = copy / "files";
  fs::path folder = files;
  std::error_code ec;
  for (const std::wstring_view part :
       {std::wstring_view(L"Program Files"), std::wstring_view(L"Tilewright")}) {
    fs::path found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (EqualsIgnoreCase(FromUtf8(it->path().filename().string()), part)) found = it->path();
    if (found.empty() || !fs::is_directory(fs::symlink_status(found, ec))) return stamps;
    folder = found;
  }
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    std::string relative = it->path().lexically_relative(files).string();
    std::replace(relative.begin(), relative.end(), '/', '\\');
    std::wstring path = L"\\" + FromUtf8(relative);
    // An undo snapshot is one change, not one per file it keeps.
    const std::wstring snapshots = L"\\Snapshots\\";
    // Everything inside a snapshot's folder becomes one entry for that folder with an empty stamp,
    // so \Program Files\Tilewright\Snapshots\s1\x.reg is kept as \Program
    // Files\Tilewright\Snapshots\s1. A file lying directly in Snapshots has no further backslash
    // and is stamped like any other.
    if (const std::size_t at = FoldCase(path).find(FoldCase(snapshots)); at != std::wstring::npos) {
      const std::size_t folderEnd = path.find(L'\\', at + snapshots.size());
      if (folderEnd != std::wstring::npos) {
        stamps[path.substr(0, folderEnd)] = {};
        continue;
      }
    }
    stamps[path] = {static_cast<std::uintmax_t>(st.st_size),
                    static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                    static_cast<std::uint64_t>(st.st_ino)};
  }
  return stamps;
}

// A path found only after the run is added, a path in both with a different stamp is changed, and
// a path found only before is deleted. A snapshot's stamp never differs, so it shows only as added
// or deleted.
void AddToolFolderChanges(const FileStamps& before, const FileStamps& after, DeviceChanges& changes) {
  for (const auto& [path, stamp] : after) {
    const auto was = before.find(path);
    if (was == before.end())
      changes.files.push_back({ChangeKind::kAdded, path, {}});
    else if (was->second != stamp)
      changes.files.push_back({ChangeKind::kChanged, path, {}});
  }
  for (const auto& [path, stamp] : before)
    if (!after.contains(path)) changes.files.push_back({ChangeKind::kDeleted, path, {}});
}

}  // namespace

namespace {

constexpr std::string_view kDryRunPrefix = "tilewright-dry-run-";
constexpr const char* kDryRunOwner = "owner.lock";

// A dry run holds a lock in its copy's folder while it lives, so a copy
// whose lock can be taken was left by a run that was killed. One without a
// lock file (killed before it made one) goes once it is a minute old.
void RemoveAbandonedDryRuns(const fs::path& temp) {
  std::error_code ec;
  std::vector<fs::path> abandoned;
  for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with(kDryRunPrefix)) continue;
    struct stat st {};
    // Only real directories owned by this user are considered: a link is not followed, and other
    // users' runs are left alone.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const int lock = ::open((it->path() / kDryRunOwner).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (lock < 0) {
      // Any open error other than a missing file leaves the folder in place. So does a missing
      // lock file in a folder changed within the last 60 seconds.
      if (errno == ENOENT && st.st_mtime + 60 < ::time(nullptr)) abandoned.push_back(it->path());
      continue;
    }
    // A lock that can be taken has no living holder. Closing the descriptor lets the lock go
    // again.
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0) abandoned.push_back(it->path());
    ::close(lock);
  }
  // Folders are removed only after the scan, so the directory is not changed while it is being
  // iterated.
  for (const fs::path& folder : abandoned) fs::remove_all(folder, ec);
}

}  // namespace

// mkdtemp replaces the six X's and creates the folder, so each run gets its own scratch folder.
int RunOnCopyAndReport(const fs::path& device, const std::function<int(const fs::path& copy)>& run) {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  RemoveAbandonedDryRuns(temp);
  std::string pattern = (temp / (std::string(kDryRunPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    PrintError("cannot make a folder for the dry run: " + std::string(std::strerror(errno)));
    return kExitRefused;
  }
  const fs::path scratch(pattern);
  // Held until the process ends, however it ends.
  const int owner = ::open((scratch / kDryRunOwner).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // If the lock file cannot be made, the run goes on unlocked. Later cleanups then remove the
  // folder once it has gone a minute unchanged.
  if (owner >= 0) static_cast<void>(::flock(owner, LOCK_EX));
  const fs::path copy = scratch / "device";
  // Locking and copying fail separately: a lock that was taken, with a copy error left in ec,
  // still fails here.
  Result baseline = CopyUnderLock(device, copy, ec);
  if (baseline && ec)
    baseline = Result::Failed(L"cannot copy the device for the dry run: " + FromUtf8(ec.message()));
  // The copy's baseline is reset to its starting state, so the report holds only what the command
  // changes, not what was already pending on the device.
  if (baseline) baseline = RecordBaseline(copy);
  // kExitRefused stands unless the command runs. After that, the command's own code is kept unless
  // the comparison fails.
  int exitCode = kExitRefused;
  if (!baseline) {
    PrintError(baseline.message());
  } else {
    const FileStamps toolBefore = StampToolFolder(copy);
    exitCode = run(copy);
    DeviceChanges changes;
    Result compared = ComputeDeviceChanges(copy, changes);
    if (compared) AddToolFolderChanges(toolBefore, StampToolFolder(copy), changes);
    if (!compared) {
      PrintError(compared.message());
      exitCode = kExitRefused;
    } else if (JsonErrors()) {
      // A command asked for --json: a script reads one JSON object per line.
      std::string json = ChangesJson(changes);
      // Inserting "}" before the final newline nests the changes on one line, as
      // {"dryRun":{"registry":[...],"files":[...]}}.
      std::cout << "{\"dryRun\":" << json.insert(json.size() - 1, "}");
    } else {
      std::cout << "Dry run: nothing was changed. The command would change:\n";
      for (const KeyChange& key : changes.keys) {
        // A key with no value changes is listed as a key. Each value is listed by key and name,
        // and the unnamed value appears as (default).
        if (key.values.empty())
          std::cout << "  registry key " << ToUtf8(key.path) << ": " << ToUtf8(ChangeKindName(key.kind))
                    << "\n";
        for (const ValueChange& value : key.values)
          std::cout << "  registry " << ToUtf8(key.path) << "\\"
                    << (value.name.empty() ? "(default)" : ToUtf8(value.name)) << ": "
                    << ToUtf8(ChangeKindName(value.kind)) << "\n";
      }
      for (const FileChange& file : changes.files)
        std::cout << "  file " << ToUtf8(file.path) << ": " << ToUtf8(ChangeKindName(file.kind)) << "\n";
      if (changes.Empty()) std::cout << "  nothing\n";
    }
  }
  // The folder is removed before the lock is let go, so another run's cleanup cannot take the lock
  // while the folder still exists.
  fs::remove_all(scratch, ec);
  if (owner >= 0) ::close(owner);
  return exitCode;
}
