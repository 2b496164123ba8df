#pragma once
// The safety net under every apply and restore: before they replace files,
// the files as they are (and the names that do not exist yet) are kept as a
// snapshot in \Program Files\Tilewright\Snapshots\, the last five of them.
// Undo puts the newest snapshot back as one set and removes it.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/replacement_set.h"
#include "platform/result.h"

constexpr std::size_t kSnapshotsKept = 5;

std::wstring GetPathToSnapshotsFolder();
// Where an interrupted set of replacements is described until it is done.
std::wstring GetPathToReplacementManifest();

// Keeps the present state of these host files (inside the device image): the
// content and attributes of those that exist, the absence of the others. The
// oldest snapshots beyond the last five are dropped.
// taken, when given, receives the snapshot's folder (for DropSnapshot).
Result TakeSnapshot(const std::vector<std::filesystem::path>& hostFiles,
                    std::filesystem::path* taken = nullptr);
// The same for files already looked at in this operation (nothing else
// changes them meanwhile): each costs one link.
Result TakeSnapshot(std::vector<FileBefore> files, std::filesystem::path* taken = nullptr);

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

// At start-up: finishes a set of replacements that an interrupted apply, restore
// or undo left (see ReplacementSet), and removes the temporaries and unfinished
// snapshots that interrupted runs left in the tool's folders and the Windows
// folder, and the rest of snapshots whose removal was interrupted.
Result RecoverInterruptedReplacement();

// The question before an undo, the same in the window and on the command line.
extern const wchar_t* const kUndoCaption;
extern const wchar_t* const kUndoQuestion;
