#pragma once
// The undo snapshots of the old layout (\Program Files\Tilewright\Snapshots\,
// one numbered folder per apply or restore, with an index), read so that the
// history can take them in; and the start-up that finishes an interrupted
// set of replacements.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/replacement_set.h"
#include "platform/result.h"

std::wstring GetPathToSnapshotsFolder();
// Where an interrupted set of replacements is described until it is done.
std::wstring GetPathToReplacementManifest();

// What made a snapshot, as its index says. Snapshots from before it was kept
// read as kUnknown.
struct SnapshotCause {
  enum class Kind { kUnknown, kApplyTheme, kRestoreSettings, kRestoreTheme, kReplacePicture };
  Kind kind = Kind::kUnknown;
  std::wstring theme;    // for kApplyTheme
  std::wstring picture;  // for kReplacePicture: the device file
};
// "apply of Blue", "restore settings", "restore theme", "picture
// \Windows\hh_bg.png", "unknown".
std::wstring DescribeSnapshotCause(const SnapshotCause& cause);

// Complete snapshots, oldest first.
std::vector<std::filesystem::path> ListSnapshots();

// One kept snapshot.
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

// Removes snapshots so that a kill at any point leaves each whole or
// unusable: one rename takes it out of the numbered ones, then it is deleted
// (start-up deletes what a kill leaves).
void DropSnapshotFolders(const std::vector<SnapshotInfo>& snapshots);

// At start-up: finishes a set of replacements that an interrupted change left
// (see ReplacementSet), and removes the temporaries and unfinished snapshots
// that interrupted runs left in the tool's folders and the Windows folder,
// and the rest of snapshots whose removal was interrupted.
Result RecoverInterruptedReplacement();
