/*
 * Builds a new device folder from a phone's registry exports and a plain copy of its files. The
 * exports are parsed in order into one tree, whose HKLM root is folded into the full one, and the
 * keys and values are counted into the report. FolderCopy then copies the files into a staging
 * folder, settling names that differ only in case and symbolic links. registry.reg and a baseline
 * of the staged files follow, ReportMissing checks the staged image, and only then does the
 * staging folder replace device.
 */
#include "features/device_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <system_error>

#include "features/device_baseline.h"
#include "platform/atomic_files.h"
#include "platform/device_image.h"
#include "platform/host_files.h"
#include "platform/registry_store.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

struct SourceEntry {
  std::string name;
  fs::path open;  // what to read: the entry, or the file a link inside the copy points to
  bool folder = false;
  // The modification time, which Newer uses to choose between files whose names differ only in
  // case; for a link, it is the target's time.
  struct timespec modified {};
};

// Of names that differ only in case, the phone's spelling is likelier the one
// with small letters (a FAT copy shouts "WINDOWS"); then the first by bytes.
bool PreferredName(const std::string& a, const std::string& b) {
  const auto hasLower = [](const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  };
  // Example: "Windows" beats "WINDOWS" because it has small letters. "Readme" and "ReadMe" both
  // have them, so byte order picks "ReadMe".
  if (hasLower(a) != hasLower(b)) return hasLower(a);
  return a < b;
}

// Sort order that puts the newest file first, falling back to the preferred spelling when the
// times are equal to the nanosecond.
bool Newer(const SourceEntry& a, const SourceEntry& b) {
  if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
  if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec > b.modified.tv_nsec;
  return PreferredName(a.name, b.name);
}

// Copies one or more host folders into a single target, treating entries whose names fold to the
// same case as one phone entry. Each entry left out or merged adds a note, and each copied file
// adds to the file count.
class FolderCopy {
 public:
  FolderCopy(fs::path root, ImportReport& report) : root_(std::move(root)), report_(report) {}

  Result Copy(const std::vector<fs::path>& sources, const fs::path& target, const std::wstring& devicePath) {
    std::map<std::wstring, std::vector<SourceEntry>> groups;  // by folded name: a stable order
    for (const auto& source : sources) {
      Result listed = List(source, devicePath, groups);
      if (!listed) return listed;
    }
    for (auto& [folded, entries] : groups) {
      std::vector<SourceEntry> folders, files;
      for (auto& e : entries) (e.folder ? folders : files).push_back(e);
      // Within a group a folder wins over files. All its case variants are merged into one folder
      // under the preferred spelling by a single recursive Copy over their paths, and the files
      // are dropped.
      if (!folders.empty()) {
        std::sort(folders.begin(), folders.end(),
                  [](const SourceEntry& a, const SourceEntry& b) { return PreferredName(a.name, b.name); });
        const std::wstring childPath = devicePath + L"\\" + FromUtf8(folders.front().name);
        if (folders.size() > 1)
          Note(childPath + L": " + std::to_wstring(folders.size()) +
               L" folders whose names differ only in case were merged");
        for (const auto& f : files)
          Note(devicePath + L"\\" + FromUtf8(f.name) + L": left out, a folder has the same name");
        const fs::path child = target / folders.front().name;
        if (::mkdir(child.c_str(), 0755) != 0)
          return Result::FromErrno(L"create the folder", HostName(child), errno);
        std::vector<fs::path> paths;
        for (const auto& f : folders) paths.push_back(f.open);
        Result copied = Copy(paths, child, childPath);
        if (!copied) return copied;
        continue;
      }
      std::sort(files.begin(), files.end(), Newer);
      const SourceEntry& kept = files.front();
      for (size_t i = 1; i < files.size(); ++i)
        Note(devicePath + L"\\" + FromUtf8(files[i].name) +
             L": left out, its name differs only in case from " + FromUtf8(kept.name) + L", which is newer");
      Result copied = CopyNewFile(kept.open, target / kept.name);
      if (!copied) return copied;
      ++report_.files;
    }
    return Result::Ok();
  }

 private:
  void Note(std::wstring text) { report_.notes.push_back(std::move(text)); }

  // Lists one source folder and adds what the phone can hold to groups under its case-folded name.
  // A name that is not valid UTF-8 is noted by its host path, since its wide form may not read.
  Result List(const fs::path& source, const std::wstring& devicePath,
              std::map<std::wstring, std::vector<SourceEntry>>& groups) {
    const ResultOr<std::vector<std::string>> names = ListHostFolderSorted(source, HostName(source));
    if (!names) return names.result();
    for (const auto& name : *names) {
      const fs::path path = source / name;
      const std::wstring wide = FromUtf8(name);
      const std::wstring shown = devicePath + L"\\" + wide;
      if (!IsValidUtf8(name) || !IsPhoneFileName(wide)) {
        Note(HostName(path) + L": left out, the phone cannot hold this name");
        continue;
      }
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) return Result::FromErrno(L"read", HostName(path), errno);
      SourceEntry entry{name, path, false, st.st_mtim};
      // A link is kept only when it resolves to a regular file inside root_, which
      // ImportPhoneExports passes canonical like the resolved target. The entry is then opened and
      // dated by the target. stat follows links, so a link to a folder is refused too.
      if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const fs::path target = fs::canonical(path, ec);
        if (ec) {
          Note(shown + L": left out, a symbolic link that leads nowhere");
          continue;
        }
        if (!IsInsideHostFolder(target, root_)) {
          Note(shown + L": left out, a symbolic link to a place outside the copy");
          continue;
        }
        if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
          Note(shown + L": left out, a symbolic link to something other than a file");
          continue;
        }
        entry.open = target;
        entry.modified = st.st_mtim;
      } else if (S_ISDIR(st.st_mode)) {
        entry.folder = true;
      } else if (!S_ISREG(st.st_mode)) {
        Note(shown + L": left out, not a regular file");
        continue;
      }
      groups[FoldCase(wide)].push_back(std::move(entry));
    }
    return Result::Ok();
  }

  fs::path root_;
  ImportReport& report_;
};

// Counts every key below node, but not node itself, together with those keys' values. Example:
// root, then A, then B holding two values, counts 2 keys and 2 values.
void CountRegistry(const RegNode& node, ImportReport& report) {
  for (std::size_t i = 0; i < node.SubkeyCount(); ++i) {
    ++report.keys;
    report.values += node.Subkey(i).Values().size();
    CountRegistry(node.Subkey(i), report);
  }
}

// Later keys of the same name win, as a second import would.
void MergeInto(RegNode& into, const RegNode& from) {
  for (const auto& v : from.Values()) into.SetValue(v.Name(), v.Type(), v.Data());
  for (std::size_t i = 0; i < from.SubkeyCount(); ++i)
    MergeInto(into.AddSubkey(from.Subkey(i).Name()), from.Subkey(i));
}

// "HKLM" is the short name some phone registry editors write.
void MergeShortRootNames(RegNode& tree) {
  // The short root is merged into the full one and then removed, so everything imported under HKLM
  // ends up under the full root name.
  const RegNode* shortRoot = tree.FindSubkey(std::u16string_view(u"HKLM"));
  if (!shortRoot) return;
  MergeInto(tree.AddSubkey(kLocalMachineRootName), *shortRoot);
  tree.RemoveSubkey(u"HKLM");
}

// True when the folder holds a file ending in .ttf, .otf or .ttc in any case. The name must be
// longer than the extension, so a bare ".ttf" does not count. An unreadable folder counts as
// having none.
bool HasFontFiles(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::wstring name = FromUtf8(it->path().filename().string());
    for (std::wstring_view extension : {L".ttf", L".otf", L".ttc"})
      if (name.size() > extension.size() &&
          EqualsIgnoreCase(std::wstring_view(name).substr(name.size() - extension.size()), extension))
        return true;
  }
  return false;
}

void ReportMissing(const fs::path& staged, const RegNode& tree, const PhoneExports& exports,
                   ImportReport& report) {
  const ResultOr<DeviceImage> image = DeviceImage::Open(staged);
  if (!image) return;  // the import itself reports the folder
  const auto exists = [&](std::wstring_view path) {
    const auto host = image->HostPath(path);
    std::error_code ec;
    return host && fs::exists(*host, ec);
  };
  // Each check looks at the staged folder that is about to become the device. A finding only goes
  // into the report; it never fails the import.
  if (!exists(L"\\Windows\\CorvaneHomeSettings.xml")) {
    std::wstring text =
        L"the settings file \\Windows\\CorvaneHomeSettings.xml: Tilewright will not start on this device "
        L"until "
        L"it is copied to files/Windows in the device folder";
    std::error_code ec;
    // The extra hint appears when the files folder given holds the settings file at its top, the
    // sign that it was the Windows folder itself.
    if (!exports.filesFolder.empty() && fs::exists(exports.filesFolder / "CorvaneHomeSettings.xml", ec))
      text +=
          L" (the copy holds it at its top: give --files the folder that holds Windows, not Windows itself)";
    report.missing.push_back(text);
  }
  if (!FindLocalMachineKey(tree, {L"Software", L"Microsoft", L"Today", L"Items"}))
    report.missing.push_back(
        L"the Today items (HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Today\\Items): the home screen cannot be "
        L"switched off and on around an edit");
  const auto windows = image->HostPath(L"\\Windows");
  if (!windows || !HasFontFiles(*windows))
    report.missing.push_back(
        L"the fonts folder (font files in \\Windows): the Fonts page offers only the home screen's default");
}

}  // namespace

Result ImportPhoneExports(const PhoneExports& exports, const fs::path& device, ImportReport& report) {
  report = ImportReport();
  std::error_code ec;
  struct stat st {};
  // lstat rather than stat: a link named device is refused even when it leads to an empty folder.
  if (::lstat(device.c_str(), &st) == 0 && (!S_ISDIR(st.st_mode) || !fs::is_empty(device, ec)))
    return Result::Failed(HostName(device) + L" already exists; import into a new folder");

  RegNode tree;
  // The local-machine root exists before any file is parsed, so it is present even when no export
  // creates it.
  tree.AddSubkey(kLocalMachineRootName);
  for (const auto& file : exports.registryFiles) {
    const ResultOr<std::string> bytes = ReadHostFile(file);
    if (!bytes) return bytes.result();
    RegParseError error;
    std::vector<RegParseError> skipped;
    // A file that cannot be parsed fails the import as file:line: message, with the line left out
    // when error.line is 0. Lines that are only skipped are collected, and parsing goes on.
    if (!ImportRegistryText(*bytes, tree, error, skipped))
      return Result::Failed(HostName(file) + L":" + (error.line ? std::to_wstring(error.line) + L":" : L"") +
                            L" " + FromUtf8(error.message));
    for (const RegParseError& line : skipped)
      report.skippedLines.push_back({HostName(file), line.line, FromUtf8(line.message)});
  }
  MergeShortRootNames(tree);
  CountRegistry(tree, report);

  fs::path root;
  if (!exports.filesFolder.empty()) {
    if (!fs::is_directory(exports.filesFolder, ec))
      return Result::Failed(HostName(exports.filesFolder) + L" is not a folder");
    root = fs::canonical(exports.filesFolder, ec);
    if (ec) return Result::FromErrno(L"read", HostName(exports.filesFolder), ec.value());
  }

  fs::path staged;
  Result made = MakeStagingFolder(device, staged);
  if (!made) return made;
  const auto fail = [&](Result result) {
    fs::remove_all(staged, ec);
    return result;
  };
  if (::mkdir((staged / "files").c_str(), 0755) != 0)
    return fail(Result::FromErrno(L"create the folder", HostName(staged / "files"), errno));
  if (!root.empty()) {
    FolderCopy copy(root, report);
    // The copy starts at the root with an empty device path, so children get paths such as
    // \Windows.
    Result copied = copy.Copy({root}, staged / "files", L"");
    if (!copied) return fail(copied);
  }
  if (!WriteFileAtomically(staged / "registry.reg", FormatRegistryText(tree)))
    return fail(Result::FromErrno(L"write", HostName(device / "registry.reg"), errno));

  FileManifest files;
  std::vector<std::wstring> skipped;
  Result scanned = ScanDeviceFiles(staged / "files", files, skipped);
  if (!scanned) return fail(scanned);
  // The baseline is made from the staged files as copied, so later changes are measured against
  // exactly what the import produced.
  Result baseline = WriteBaseline(staged, tree, files);
  if (!baseline) return fail(baseline);
  ReportMissing(staged, tree, exports, report);
  return ReplaceFolder(staged, device);
}
