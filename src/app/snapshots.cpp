#include "app/snapshots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sstream>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "platform/device_image.h"
#include "platform/file_services.h"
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
  return ParseCount(folder.filename().string());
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

std::wstring Shown(const fs::path& host) {
  std::string text = host.lexically_relative(CurrentDevice().FilesRoot()).string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return L"\\" + FromUtf8(text);
}

}  // namespace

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

Result TakeSnapshot(const std::vector<fs::path>& hostFiles, fs::path* taken) {
  std::vector<FileBefore> files;
  files.reserve(hostFiles.size());
  for (const fs::path& file : hostFiles) files.push_back(LookAtHostFile(file));
  return TakeSnapshot(std::move(files), taken);
}

Result TakeSnapshot(std::vector<FileBefore> files, fs::path* taken) {
  SnapshotInProgress snapshot;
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
  fs::remove_all(away, ec);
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
  fs::remove_all(away, ec);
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
      fs::remove_all(other, ec);
  }
  for (std::size_t i = 0; i + kSnapshotsKept < complete.size(); ++i) DropSnapshot(complete[i]);
  return Result::Ok();
}

Result UndoLastSnapshot() {
  const std::vector<fs::path> snapshots = ListSnapshots();
  if (snapshots.empty()) return Result::Failed(kNothingToUndoMessage);
  const fs::path& folder = snapshots.back();
  const std::optional<std::string> text = ReadHostFile(folder / kIndexName, std::uintmax_t{64} << 20);
  if (!text) return Result::FromErrno(L"read", Shown(folder / kIndexName), errno);
  const auto manifest = ToHostPath(GetPathToReplacementManifest());
  if (!manifest) return Result::Failed(L"cannot write " + GetPathToReplacementManifest());

  struct Kept {
    fs::path copy;
    std::uint32_t attributes = 0;
    fs::path target;
  };
  std::vector<Kept> files;
  std::vector<fs::path> absent;
  std::istringstream in(*text);
  std::string line;
  std::getline(in, line);
  if (line != kIndexHeader) return Result::Failed(L"cannot read the snapshot " + Shown(folder));
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() == 4 && fields[0] == "file") {
      const auto target = DecodeHostPath(fields[3]);
      const auto attributes = ParseCount(fields[2]);
      if (!target || !attributes || fields[1].find('/') != std::string::npos)
        return Result::Failed(L"cannot read the snapshot " + Shown(folder));
      files.push_back({folder / fields[1], *attributes, *target});
    } else if (fields.size() == 2 && fields[0] == "absent") {
      const auto target = DecodeHostPath(fields[1]);
      if (!target) return Result::Failed(L"cannot read the snapshot " + Shown(folder));
      absent.push_back(*target);
    }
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
  if (const auto root = SnapshotsHost()) {
    std::error_code ec;
    for (const fs::path& folder : NumberedFolders(*root)) {
      if (!IsComplete(folder)) fs::remove_all(folder, ec);
    }
    std::vector<fs::path> dropped;
    for (fs::directory_iterator it(*root, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string().starts_with(kDroppedPrefix)) dropped.push_back(it->path());
    }
    for (const fs::path& folder : dropped) fs::remove_all(folder, ec);
  }
  return result;
}
