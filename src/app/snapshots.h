#pragma once
// The safety net under every apply and restore: before they replace files,
// the files as they are (and the names that do not exist yet) are kept as a
// snapshot in \Program Files\Tilewright\Snapshots\, the last five of them.
// Undo puts the newest snapshot back as one set and removes it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/replacement_set.h"
#include "platform/result.h"

constexpr std::size_t kSnapshotsKept = 5;

std::wstring GetPathToSnapshotsFolder();
// Where an interrupted set of replacements is described until it is done.
std::wstring GetPathToReplacementManifest();

// What made a snapshot, kept in its index so that the history can say it.
// Snapshots from before it was kept read as kUnknown.
struct SnapshotCause {
  enum class Kind { kUnknown, kApplyTheme, kRestoreSettings, kRestoreTheme, kReplacePicture };
  Kind kind = Kind::kUnknown;
  std::wstring theme;    // for kApplyTheme
  std::wstring picture;  // for kReplacePicture: the device file
};
// "apply of Blue", "restore settings", "restore theme", "picture
// \Windows\hh_bg.png", "unknown".
std::wstring DescribeSnapshotCause(const SnapshotCause& cause);

// Keeps the present state of these host files (inside the device image): the
// content and attributes of those that exist, the absence of the others. The
// oldest snapshots beyond the last five are dropped.
// taken, when given, receives the snapshot's folder (for DropSnapshot).
Result TakeSnapshot(const std::vector<std::filesystem::path>& hostFiles,
                    std::filesystem::path* taken = nullptr, const SnapshotCause& cause = {});
// The same for files already looked at in this operation (nothing else
// changes them meanwhile): each costs one link.
Result TakeSnapshot(std::vector<FileBefore> files, std::filesystem::path* taken = nullptr,
                    const SnapshotCause& cause = {});

// Removes a snapshot so that a kill at any point leaves it whole or unusable,
// never half there: one rename takes it out of the numbered ones, then it is
// deleted (start-up deletes what a kill leaves). For a snapshot that is used
// up, or whose operation was refused before it changed anything.
void DropSnapshot(const std::filesystem::path& folder);

// A snapshot taken in steps, so that its links can be made on other threads
// while other work goes on (nothing else changes the files meanwhile):
// Begin sorts the files, keeps each once and makes the snapshot's folder;
// Link(k) for every k below Count(), on any thread; NoteAttributes for the
// files whose attributes were read later; Finish writes the index and drops
// the oldest snapshots. Destroyed unfinished, it removes its folder.
class SnapshotInProgress {
 public:
  SnapshotInProgress() = default;
  ~SnapshotInProgress();
  SnapshotInProgress(const SnapshotInProgress&) = delete;
  SnapshotInProgress& operator=(const SnapshotInProgress&) = delete;

  Result Begin(std::vector<FileBefore> files);
  std::size_t Count() const { return links_.size(); }
  void Link(std::size_t k);
  void NoteAttributes(const std::string& host, std::uint32_t attributes);
  // Recorded in the index by Finish.
  void SetCause(SnapshotCause cause) { cause_ = std::move(cause); }
  // The first link that failed, in path order, or the index that could not
  // be written.
  Result Finish();
  // The snapshot's folder, once begun.
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  struct Copy {
    std::size_t file = 0;  // in files_
    int folder = -1;
    std::size_t leaf = 0;
    int error = 0;
  };
  std::filesystem::path root_;
  std::filesystem::path folder_;
  std::vector<FileBefore> files_;
  std::vector<Copy> links_;
  std::vector<std::filesystem::path> createdFolders_;  // innermost first
  FolderHandles handles_;
  SnapshotCause cause_;
  int folderFd_ = -1;
  bool finished_ = true;
};

// Complete snapshots, oldest first.
std::vector<std::filesystem::path> ListSnapshots();

// Puts the newest snapshot back: every file it kept gets its content and
// attributes again, every file it found absent is deleted; then the snapshot
// is removed. Runs in an edit transaction, which it commits.
Result UndoLastSnapshot();

extern const wchar_t* const kNothingToUndoMessage;

// One kept snapshot as the history shows it.
struct SnapshotInfo {
  std::uint32_t number = 0;
  std::filesystem::path folder;
  std::int64_t taken = 0;  // seconds since 1970 (UTC), when its index was written
  SnapshotCause cause;
  std::size_t files = 0;  // files it gives back or deletes
};
// The complete snapshots, newest first.
std::vector<SnapshotInfo> ListSnapshotHistory();

// A kept copy and where it goes back, or a file that was absent.
struct SnapshotFile {
  std::filesystem::path target;
  std::filesystem::path copy;  // empty for a file that did not exist
  std::uint32_t attributes = 0;
};
// The files a snapshot keeps, from its index.
[[nodiscard]] Result ReadSnapshotFiles(const std::filesystem::path& folder, std::vector<SnapshotFile>* files);

// Puts the device back as it was before snapshot number: the newest snapshot
// is undone first, then the next, down to that one, each as UndoLastSnapshot
// does it. A step that fails stops the rest; the message says which step,
// why, and how the device is left (as the last completed step left it).
// undone, when given, receives the number of steps that completed.
Result UndoToSnapshot(std::uint32_t number, std::size_t* undone = nullptr);
// The question before UndoToSnapshot.
std::wstring UndoToQuestion(const SnapshotInfo& oldest, std::size_t steps);

// At start-up: finishes a set of replacements that an interrupted apply, restore
// or undo left (see ReplacementSet), and removes the temporaries and unfinished
// snapshots that interrupted runs left in the tool's folders and the Windows
// folder, and the rest of snapshots whose removal was interrupted.
Result RecoverInterruptedReplacement();

// The question before an undo, the same in the window and on the command line.
extern const wchar_t* const kUndoCaption;
extern const wchar_t* const kUndoQuestion;
