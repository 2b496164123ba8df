/*
 * Reads the old layout's snapshots: numbered folders under the Snapshots folder, each counted as
 * complete only once its index.txt exists. ListSnapshots and NumberedFolders find them,
 * ReadSnapshotFiles and ListSnapshotHistory parse the index, and DropSnapshot removes one by
 * renaming it to a ".dropped-" name before deleting it. At start-up, RecoverInterruptedReplacement
 * finishes the replacement manifest and clears temporaries, incomplete snapshots and the leftovers
 * of drops. Both listing and recovery leave a Snapshots folder that is reached through a link
 * untouched.
 */
#include "app/snapshots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <optional>
#include <sstream>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "platform/atomic_files.h"
#include "platform/device_image.h"
#include "platform/file_services.h"
#include "platform/host_files.h"
#include "platform/own_folders.h"
#include "platform/replacement_set.h"
#include "platform/services.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// ReadSnapshotFiles calls an index damaged unless its first line is exactly this;
// ListSnapshotHistory does not check it.
constexpr std::string_view kIndexHeader = "tilewright snapshot 1";
// A snapshot counts as complete once this file exists in its folder.
constexpr const char* kIndexName = "index.txt";
// A snapshot being removed: no longer numbered, so never listed or undone.
constexpr std::string_view kDroppedPrefix = ".dropped-";

// Empty when the device path has no host path; callers then list or clean nothing.
std::optional<fs::path> SnapshotsHost() { return ToHostPath(GetPathToSnapshotsFolder()); }

// Snapshot folders are numbered; the number orders them.
std::optional<std::uint32_t> SnapshotNumber(const fs::path& folder) {
  // A name that ParseUnsigned does not take, such as ".dropped-7", yields nothing, so that folder
  // is never treated as a snapshot.
  return ParseUnsigned(folder.filename().string());
}

// The result is sorted by the parsed number, not by name, so "7" comes before "12". An iteration
// error ends the loop and keeps what was found so far; entries that are not directories are
// skipped.
std::vector<fs::path> NumberedFolders(const fs::path& root) {
  std::vector<std::pair<std::uint32_t, fs::path>> numbered;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) continue;
    if (const auto number = SnapshotNumber(it->path())) numbered.emplace_back(*number, it->path());
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<fs::path> folders;
  for (auto& [number, path] : numbered) folders.push_back(std::move(path));
  return folders;
}

// This is only a test that the index exists; its content is not checked here.
bool IsComplete(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / kIndexName, ec);
}

// A '%' followed by two hex digits becomes one byte, so "Deep%20Blue" becomes "Deep Blue". Any
// other '%' is copied as it is.
std::string UnescapeField(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits on tabs. An empty line gives no fields, two tabs in a row give an empty field, and a
// trailing tab adds no empty last field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream split(line);
  for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
  return fields;
}

}  // namespace

// kUnknown, and any value outside the enum, falls through to "unknown".
std::wstring DescribeSnapshotCause(const SnapshotCause& cause) {
  switch (cause.kind) {
    case SnapshotCause::Kind::kApplyTheme:
      return L"apply of " + cause.theme;
    case SnapshotCause::Kind::kRestoreSettings:
      return L"restore settings";
    case SnapshotCause::Kind::kRestoreTheme:
      return L"restore theme";
    case SnapshotCause::Kind::kReplacePicture:
      return L"picture " + cause.picture;
    case SnapshotCause::Kind::kUnknown:
      break;
  }
  return L"unknown";
}

std::wstring GetPathToSnapshotsFolder() { return GetPathToProgramFolder() + L"\\Snapshots"; }

std::wstring GetPathToReplacementManifest() { return GetPathToProgramFolder() + L"\\Replacement.manifest"; }

std::vector<fs::path> ListSnapshots() {
  std::vector<fs::path> complete;
  const auto root = SnapshotsHost();
  // Reached through a link, its numbered folders may be anybody's: the
  // upgrade that takes snapshots into the history would remove their indexes.
  if (!root || PathReachedThroughLink(*root)) return complete;
  // Folders without an index are left out here; start-up removes them.
  for (fs::path& folder : NumberedFolders(*root)) {
    if (IsComplete(folder)) complete.push_back(std::move(folder));
  }
  return complete;
}

namespace {

void DropSnapshot(const fs::path& folder) {
  // Skips an entry whose folder was never set.
  if (folder.empty()) return;
  std::error_code ec;
  // For example "Snapshots/12" becomes "Snapshots/.dropped-12", which NumberedFolders cannot
  // parse, so the snapshot stops being listed as soon as the rename lands.
  const fs::path away = folder.parent_path() / (std::string(kDroppedPrefix) + folder.filename().string());
  // A leftover of the same name from a removal start-up could not finish.
  if (!RemoveOwnFolder(away)) fs::remove_all(away, ec);
  if (::rename(folder.c_str(), away.c_str()) != 0) {
    // Without the rename the index goes first: a snapshot without one is
    // never listed, whatever else of it a kill leaves.
    ::unlink((folder / kIndexName).c_str());
    fs::remove_all(folder, ec);
    return;
  }
  // Syncs the parent folder so that the rename is on disk before any content is deleted. If the
  // open fails, the sync is skipped.
  if (const int root = ::open(folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); root >= 0) {
    ::fsync(root);
    ::close(root);
  }
  // The mark goes last, so a kill part way leaves what start-up takes;
  // snapshots older than the mark go as they are.
  if (!RemoveOwnFolder(away)) fs::remove_all(away, ec);
}

}  // namespace

// Drops each snapshot on its own and reports nothing; a failure in one does not stop the rest.
void DropSnapshotFolders(const std::vector<SnapshotInfo>& snapshots) {
  for (const SnapshotInfo& info : snapshots) DropSnapshot(info.folder);
}

// Index lines are "file", copy name, attributes, encoded target; or "absent", encoded target.
// Other lines, such as "made", are ignored. A copy name containing '/' is refused so that the copy
// stays inside the folder. On a damaged line, files keeps the entries read before it.
Result ReadSnapshotFiles(const fs::path& folder, std::vector<SnapshotFile>* files) {
  files->clear();
  const ResultOr<std::string> text = ReadHostFile(folder / kIndexName, std::uintmax_t{64} << 20);
  if (!text) return text.result();
  const Result damaged = Result::Failed(L"cannot read the snapshot " + FromUtf8(folder.string()));
  std::istringstream in(*text);
  std::string line;
  std::getline(in, line);
  if (line != kIndexHeader) return damaged;
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = Fields(line);
    if (fields.size() == 4 && fields[0] == "file") {
      const auto target = DecodeHostPath(fields[3]);
      const auto attributes = ParseUnsigned(fields[2]);
      if (!target || !attributes || fields[1].find('/') != std::string::npos) return damaged;
      files->push_back({*target, folder / fields[1], *attributes});
    } else if (fields.size() == 2 && fields[0] == "absent") {
      const auto target = DecodeHostPath(fields[1]);
      if (!target) return damaged;
      files->push_back({*target, {}, 0});
    }
  }
  return Result::Ok();
}

std::vector<SnapshotInfo> ListSnapshotHistory() {
  std::vector<SnapshotInfo> history;
  for (const fs::path& folder : ListSnapshots()) {
    SnapshotInfo info;
    info.number = SnapshotNumber(folder).value_or(0);
    info.folder = folder;
    std::error_code ec;
    // taken stays 0 when the index's time cannot be read; file_clock::to_sys turns the file time
    // into seconds since 1970.
    const auto written = fs::last_write_time(folder / kIndexName, ec);
    if (!ec)
      info.taken = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::file_clock::to_sys(written).time_since_epoch())
                       .count();
    // An unreadable index still lists the snapshot, with no files counted and cause kUnknown. When
    // an index has several "made" lines, the last one wins.
    if (const auto text = ReadHostFile(folder / kIndexName, std::uintmax_t{64} << 20)) {
      std::istringstream in(*text);
      for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> fields = Fields(line);
        if (fields.empty()) continue;
        if (fields[0] == "file" || fields[0] == "absent") {
          ++info.files;
        } else if (fields[0] == "made" && fields.size() == 3 && fields[1] == "apply") {
          info.cause = {SnapshotCause::Kind::kApplyTheme, FromUtf8(UnescapeField(fields[2])), {}};
        } else if (fields[0] == "made" && fields.size() == 2 && fields[1] == "restore-settings") {
          info.cause = {SnapshotCause::Kind::kRestoreSettings, {}, {}};
        } else if (fields[0] == "made" && fields.size() == 2 && fields[1] == "restore-theme") {
          info.cause = {SnapshotCause::Kind::kRestoreTheme, {}, {}};
        } else if (fields[0] == "made" && fields.size() == 3 && fields[1] == "picture") {
          info.cause = {SnapshotCause::Kind::kReplacePicture, {}, FromUtf8(UnescapeField(fields[2]))};
        }
      }
    }
    history.push_back(std::move(info));
  }
  // NumberedFolders gives oldest first, so reversing gives newest first.
  std::reverse(history.begin(), history.end());
  return history;
}

Result RecoverInterruptedReplacement() {
  // Only the result of finishing the manifest is returned; the cleanup below runs even when that
  // fails.
  Result result = Result::Ok();
  if (const auto manifest = ToHostPath(GetPathToReplacementManifest()))
    result = FinishInterruptedReplacement(*manifest);
  for (const std::wstring& folder :
       {GetPathToWindowsFolder(), GetPathToProgramFolder(), GetPathToProgramFolder() + L"\\Themes"}) {
    if (const auto host = ToHostPath(folder)) RemoveStaleTemporaries(*host);
  }
  // The registry file's temporaries lie beside it; we hold the device lock,
  // so no writer of another run owns them.
  RemoveStaleTemporaries(CurrentDevice().Folder());
  // Reached through a link, the folder may be any folder of the device or
  // beyond, and its numbered folders the user's; and only what a snapshot
  // marked as its own goes.
  if (const auto root = SnapshotsHost(); root && !PathReachedThroughLink(*root)) {
    std::error_code ec;
    for (const fs::path& folder : NumberedFolders(*root)) {
      // Removal goes only through RemoveOwnFolder here, with no remove_all fallback.
      if (!IsComplete(folder)) RemoveOwnFolder(folder);
    }
    // Collected first, so the folder is not changed while it is being iterated.
    std::vector<fs::path> dropped;
    for (fs::directory_iterator it(*root, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string().starts_with(kDroppedPrefix)) dropped.push_back(it->path());
    }
    for (const fs::path& folder : dropped) RemoveOwnFolder(folder);
  }
  return result;
}
