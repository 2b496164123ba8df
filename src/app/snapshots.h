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
Result TakeSnapshot(const std::vector<std::filesystem::path>& hostFiles);
// The same for files already looked at in this operation (nothing else
// changes them meanwhile): each costs one link.
Result TakeSnapshot(std::vector<FileBefore> files);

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
// folder.
Result RecoverInterruptedReplacement();

// The question before an undo, the same in the window and on the command line.
extern const wchar_t* const kUndoCaption;
extern const wchar_t* const kUndoQuestion;
