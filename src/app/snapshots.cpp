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

const wchar_t* const kNothingToUndoMessage = L"There is nothing to undo: no snapshot was kept.";
const wchar_t* const kUndoCaption = L"Undo Changes?";
const wchar_t* const kUndoQuestion =
    L"This will put back the Velmora 2D files as they were before the last theme or restore.\n"
    L"Would you like to continue?";

namespace {

constexpr std::string_view kIndexHeader = "tilewright snapshot 1";
constexpr const char* kIndexName = "index.txt";
// A snapshot being removed: no longer numbered, so never listed or undone.
constexpr std::string_view kDroppedPrefix = ".dropped-";

std::optional<fs::path> SnapshotsHost() { return ToHostPath(GetPathToSnapshotsFolder()); }

// Snapshot folders are numbered; the number orders them.
std::optional<std::uint32_t> SnapshotNumber(const fs::path& folder) {
  return ParseUnsigned(folder.filename().string());
}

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

bool IsComplete(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / kIndexName, ec);
}

// A theme's name in an index line: tab, line ends and "%" escaped.
std::string EscapeField(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\t' || c == '\n' || c == '\r' || c == '%') {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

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

std::string CauseLine(const SnapshotCause& cause) {
  switch (cause.kind) {
    case SnapshotCause::Kind::kApplyTheme:
      return "made\tapply\t" + EscapeField(ToUtf8(cause.theme)) + "\n";
    case SnapshotCause::Kind::kRestoreSettings:
      return "made\trestore-settings\n";
    case SnapshotCause::Kind::kRestoreTheme:
      return "made\trestore-theme\n";
    case SnapshotCause::Kind::kReplacePicture:
      return "made\tpicture\t" + EscapeField(ToUtf8(cause.picture)) + "\n";
    case SnapshotCause::Kind::kUnknown:
      break;
  }
  return "";
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream split(line);
  for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
  return fields;
}

std::wstring Shown(const fs::path& host) {
  std::string text = host.lexically_relative(CurrentDevice().FilesRoot()).string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return L"\\" + FromUtf8(text);
}

}  // namespace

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
  if (!root) return complete;
  for (fs::path& folder : NumberedFolders(*root)) {
    if (IsComplete(folder)) complete.push_back(std::move(folder));
  }
  return complete;
}

Result TakeSnapshot(const std::vector<fs::path>& hostFiles, fs::path* taken, const SnapshotCause& cause) {
  std::vector<FileBefore> files;
  files.reserve(hostFiles.size());
  for (const fs::path& file : hostFiles) files.push_back(LookAtHostFile(file));
  return TakeSnapshot(std::move(files), taken, cause);
}

Result TakeSnapshot(std::vector<FileBefore> files, fs::path* taken, const SnapshotCause& cause) {
  SnapshotInProgress snapshot;
  snapshot.SetCause(cause);
  if (Result begun = snapshot.Begin(std::move(files)); !begun) return begun;
  for (std::size_t k = 0; k < snapshot.Count(); ++k) snapshot.Link(k);
  Result finished = snapshot.Finish();
  if (finished && taken) *taken = snapshot.Folder();
  return finished;
}

void DropSnapshot(const fs::path& folder) {
  if (folder.empty()) return;
  std::error_code ec;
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
  if (const int root = ::open(folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); root >= 0) {
    ::fsync(root);
    ::close(root);
  }
  // The mark goes last, so a kill part way leaves what start-up takes;
  // snapshots older than the mark go as they are.
  if (!RemoveOwnFolder(away)) fs::remove_all(away, ec);
}

SnapshotInProgress::~SnapshotInProgress() {
  if (folderFd_ >= 0) ::close(folderFd_);
  if (finished_) return;
  std::error_code ec;
  if (!folder_.empty()) fs::remove_all(folder_, ec);
  for (const fs::path& folder : createdFolders_) ::rmdir(folder.c_str());
}

Result SnapshotInProgress::Begin(std::vector<FileBefore> files) {
  const auto root = SnapshotsHost();
  if (!root)
    return Result::Failed(L"cannot keep a snapshot: " + GetPathToSnapshotsFolder() + L" is not usable");
  finished_ = false;
  std::error_code ec;
  // A snapshot given up leaves no trace, not even the folders made for it.
  for (fs::path missing = *root;
       !missing.empty() && missing != missing.parent_path() && !fs::exists(fs::symlink_status(missing, ec));
       missing = missing.parent_path())
    createdFolders_.push_back(missing);
  fs::create_directories(*root, ec);
  if (ec) return Result::FromErrno(L"create", GetPathToSnapshotsFolder(), ec.value());
  std::vector<fs::path> existing = NumberedFolders(*root);
  const std::uint32_t number = existing.empty() ? 1 : *SnapshotNumber(existing.back()) + 1;
  char name[16];
  std::snprintf(name, sizeof name, "%06u", static_cast<unsigned>(number));
  root_ = *root;
  folder_ = *root / name;
  if (::mkdir(folder_.c_str(), 0755) != 0) {
    const int error = errno;
    folder_.clear();
    return Result::FromErrno(L"create", Shown(*root / name), error);
  }
  if (Result marked = MarkOwnFolder(folder_); !marked) {
    ::rmdir(folder_.c_str());
    folder_.clear();
    return marked;
  }
  folderFd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);

  // In path order, each once: the same files give the same snapshot,
  // whatever order the archive that replaces them lists its entries in.
  const auto byPath = [](const FileBefore& a, const FileBefore& b) { return a.host < b.host; };
  std::sort(files.begin(), files.end(), byPath);
  files.erase(std::unique(files.begin(), files.end(),
                          [](const FileBefore& a, const FileBefore& b) { return a.host == b.host; }),
              files.end());
  files_ = std::move(files);
  for (std::size_t i = 0; i < files_.size(); ++i) {
    // Nothing replaces what is not a file either.
    if (!S_ISREG(files_[i].mode)) continue;
    Copy copy{i};
    copy.folder = handles_.For(files_[i].host, &copy.leaf);
    links_.push_back(copy);
  }
  return Result::Ok();
}

void SnapshotInProgress::Link(std::size_t k) {
  Copy& copy = links_[k];
  const std::string& host = files_[copy.file].host;
  char name[24];
  std::snprintf(name, sizeof name, "f%zu", k);
  // A second link costs nothing and stays as it was: files are only ever
  // replaced by renaming a new file over them, never written in place.
  if (folderFd_ >= 0 && ::linkat(copy.folder, host.c_str() + copy.leaf, folderFd_, name, 0) == 0) return;
  if (!CopyHostFileAtomically(fs::path(host), folder_ / name)) copy.error = errno != 0 ? errno : EIO;
}

void SnapshotInProgress::NoteAttributes(const std::string& host, std::uint32_t attributes) {
  const auto it = std::lower_bound(files_.begin(), files_.end(), host,
                                   [](const FileBefore& a, const std::string& b) { return a.host < b; });
  if (it != files_.end() && it->host == host) it->attributes = attributes;
}

Result SnapshotInProgress::Finish() {
  std::ostringstream index;
  index << kIndexHeader << '\n';
  // Older readers skip lines they do not know. The time is the index's own:
  // it is written once, here, so the same files give the same snapshot.
  index << CauseLine(cause_);
  std::size_t k = 0;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const FileBefore& file = files_[i];
    if (file.mode == 0) {
      index << "absent\t" << EncodeHostPath(file.host) << '\n';
      continue;
    }
    if (!S_ISREG(file.mode)) continue;
    const Copy& copy = links_[k];
    if (copy.error != 0) return Result::FromErrno(L"keep a snapshot of", Shown(file.host), copy.error);
    index << "file\tf" << k++ << '\t' << file.attributes << '\t' << EncodeHostPath(file.host) << '\n';
  }
  if (!WriteFileAtomically(folder_ / kIndexName, index.str()))
    return Result::FromErrno(L"write", Shown(folder_ / kIndexName), errno);
  finished_ = true;
  // The oldest go, and any that an interruption left without an index.
  std::error_code ec;
  std::vector<fs::path> complete;
  for (const fs::path& other : NumberedFolders(root_)) {
    if (IsComplete(other))
      complete.push_back(other);
    else
      RemoveOwnFolder(other);
  }
  for (std::size_t i = 0; i + kSnapshotsKept < complete.size(); ++i) DropSnapshot(complete[i]);
  return Result::Ok();
}

Result ReadSnapshotFiles(const fs::path& folder, std::vector<SnapshotFile>* files) {
  files->clear();
  const ResultOr<std::string> text = ReadHostFile(folder / kIndexName, std::uintmax_t{64} << 20);
  if (!text) return text.result();
  const Result damaged = Result::Failed(L"cannot read the snapshot " + Shown(folder));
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
    const auto written = fs::last_write_time(folder / kIndexName, ec);
    if (!ec)
      info.taken = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::file_clock::to_sys(written).time_since_epoch())
                       .count();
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
  std::reverse(history.begin(), history.end());
  return history;
}

Result UndoLastSnapshot() {
  const std::vector<fs::path> snapshots = ListSnapshots();
  if (snapshots.empty()) return Result::Failed(kNothingToUndoMessage);
  const fs::path& folder = snapshots.back();
  const auto manifest = ToHostPath(GetPathToReplacementManifest());
  if (!manifest) return Result::Failed(L"cannot write " + GetPathToReplacementManifest());

  std::vector<SnapshotFile> kept;
  if (Result read = ReadSnapshotFiles(folder, &kept); !read) return read;
  struct Kept {
    fs::path copy;
    std::uint32_t attributes = 0;
    fs::path target;
  };
  std::vector<Kept> files;
  std::vector<fs::path> absent;
  for (SnapshotFile& file : kept) {
    if (file.copy.empty())
      absent.push_back(std::move(file.target));
    else
      files.push_back({std::move(file.copy), file.attributes, std::move(file.target)});
  }

  // A folder linked since the snapshot was taken would take the old file
  // somewhere else, such as among the tool's own files: the whole undo is
  // refused and the snapshot stays for when the link is gone.
  std::vector<fs::path> targets = absent;
  for (const Kept& file : files) targets.push_back(file.target);
  for (const fs::path& target : targets)
    if (FolderReachedThroughLink(target))
      return Result::Failed(L"cannot put back " + Shown(target) + L": " + kLinkedFolderReason +
                            L". Nothing was undone.");

  WaitCursor wait;
  Result result = Result::Ok();
  {
    ReplacementSet set(*manifest);
    std::vector<fs::path> folders;
    for (const Kept& file : files) folders.push_back(file.target.parent_path());
    result = set.Prepare(folders);
    for (const Kept& file : files) {
      if (!result) break;
      result = set.StageCopy(file.copy, file.target, file.attributes);
    }
    for (const fs::path& target : absent) set.StageDeletion(target);
    // Staging wrote only temporaries: a snapshot that cannot be given back is
    // refused before anything, the home screen included, is switched off.
    if (result) result = StartEditing();
    if (result) result = set.Commit();
  }
  // The transaction commits the working copy over the live file: it must hold
  // what the snapshot gave back.
  const std::wstring working = GetPathToCorvaneHomeSettingsXmlFileWorking();
  if (result && !CopyDeviceFile(GetPathToCorvaneHomeSettingsXmlFileActual(), working)) {
    // Without it the commit would put the undone settings back; with no
    // working copy it leaves the live file as the snapshot gave it.
    result = RemoveDeviceFileIfPresent(working);
  }
  if (Result committed = CommitEditing(); result && !committed) result = committed;
  if (!result) return result;
  DropSnapshot(folder);
  return Result::Ok();
}

Result UndoToSnapshot(std::uint32_t number, std::size_t* undone) {
  std::size_t done = 0;
  if (undone) *undone = 0;
  const std::vector<SnapshotInfo> history = ListSnapshotHistory();
  if (history.empty()) return Result::Failed(kNothingToUndoMessage);
  const auto target = std::find_if(history.begin(), history.end(),
                                   [number](const SnapshotInfo& info) { return info.number == number; });
  if (target == history.end()) {
    std::wstring kept;
    for (const SnapshotInfo& info : history)
      kept += (kept.empty() ? L"" : L", ") + std::to_wstring(info.number);
    return Result::Failed(L"there is no snapshot " + std::to_wstring(number) + L" (kept: " + kept + L")");
  }
  const std::size_t steps = static_cast<std::size_t>(target - history.begin()) + 1;
  for (std::size_t i = 0; i < steps; ++i) {
    const SnapshotInfo& step = history[i];
    // Only this run changes the snapshots, but a step's undo must be the one
    // listed: anything else would undo out of order.
    const std::vector<fs::path> now = ListSnapshots();
    Result result = now.empty() || SnapshotNumber(now.back()) != step.number
                        ? Result::Failed(L"the newest snapshot is no longer " + std::to_wstring(step.number))
                        : UndoLastSnapshot();
    if (result) {
      ++done;
      if (undone) *undone = done;
      continue;
    }
    std::wstring where = L"undo to snapshot " + std::to_wstring(number) + L" stopped at step " +
                         std::to_wstring(i + 1) + L" of " + std::to_wstring(steps) + L", snapshot " +
                         std::to_wstring(step.number) + L" (" + DescribeSnapshotCause(step.cause) + L"): " +
                         result.message() + L". ";
    std::error_code ec;
    const auto manifest = ToHostPath(GetPathToReplacementManifest());
    const bool interrupted = manifest && fs::exists(*manifest, ec);
    if (done == 0)
      where += L"Nothing was undone";
    else
      where += L"The device is as it was before snapshot " + std::to_wstring(history[i - 1].number) +
               L" (steps 1 to " + std::to_wstring(done) + L" were undone)";
    if (interrupted)
      where += L"; the files of snapshot " + std::to_wstring(step.number) +
               L" that were being put back are finished or rolled back at the next start";
    where += L"; snapshots " + std::to_wstring(number) + L" to " + std::to_wstring(step.number) +
             L" are still kept.";
    return Result::Failed(where);
  }
  return Result::Ok();
}

std::wstring UndoToQuestion(const SnapshotInfo& oldest, std::size_t steps) {
  return L"This will put back the Velmora 2D files as they were before snapshot " +
         std::to_wstring(oldest.number) + L" (" + DescribeSnapshotCause(oldest.cause) + L"), undoing " +
         (steps == 1 ? std::wstring(L"it") : L"it and the " + std::to_wstring(steps - 1) + L" later ones") +
         L".\nWould you like to continue?";
}

Result RecoverInterruptedReplacement() {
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
      if (!IsComplete(folder)) RemoveOwnFolder(folder);
    }
    std::vector<fs::path> dropped;
    for (fs::directory_iterator it(*root, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string().starts_with(kDroppedPrefix)) dropped.push_back(it->path());
    }
    for (const fs::path& folder : dropped) RemoveOwnFolder(folder);
  }
  return result;
}
