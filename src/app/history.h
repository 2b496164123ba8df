#pragma once
// The history: every committed change is one numbered step that records what
// it changed (device files before and after, kept once by content in
// History\objects, and registry values before and after). A step's record and
// the history's position are written into the same replacement set as the
// change itself, so a step is listed exactly when its change landed: the
// set's commit, or the start-up that finishes it, publishes both; a set that
// never committed leaves neither. Steps above the position were undone and
// can be redone; a new step drops them. Numbers only grow.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry_store.h"
#include "platform/registry_tree.h"
#include "platform/replacement_set.h"
#include "platform/result.h"

std::wstring GetPathToHistoryFolder();

// A device file as one step found and left it: an object id (64 hex digits)
// and the attributes, or empty for a file that was absent.
struct StepFile {
  std::filesystem::path target;
  std::string before;
  std::uint32_t beforeAttributes = 0;
  std::string after;
  std::uint32_t afterAttributes = 0;
};

// A registry value: key from the root ("HKEY_LOCAL_MACHINE\Software\..."),
// absent before (added) or after (deleted). For a key made or removed,
// keyOnly, and before and after say only whether it was there.
struct StepValue {
  std::wstring key;
  std::wstring name;
  std::optional<RegValue> before;
  std::optional<RegValue> after;
  bool keyOnly = false;
};

struct Step {
  std::uint32_t number = 0;
  std::uint32_t parent = 0;
  std::int64_t time = 0;  // seconds since 1970, UTC
  std::wstring made;      // "apply of Midnight", "font set 3 --size 20"
  std::vector<StepFile> files;
  std::vector<StepValue> values;
  bool undone = false;  // above the position: redo puts it back
};

struct HistoryLimits {
  std::size_t steps = 1000;
  std::uint64_t bytes = std::uint64_t{256} << 20;
};

// Every step, oldest first; undone ones last.
ResultOr<std::vector<Step>> ReadHistory();
// The number of the newest step in effect (0 before the first).
ResultOr<std::uint32_t> ReadHistoryPosition();
ResultOr<HistoryLimits> ReadHistoryLimits();
Result WriteHistoryLimits(const HistoryLimits& limits);

// "\Windows\hh_bg.png", and "the registry" for its values: what a step
// touched, for lists.
std::vector<std::wstring> StepTouched(const Step& step, std::size_t most = 4);
std::wstring DescribeStep(const Step& step);  // "7 apply of Midnight"
std::wstring ShownHostPath(const std::filesystem::path& host);
std::wstring DescribeRegValue(const std::optional<RegValue>& value);

// The registry values that differ between two trees; the Today screen's own
// values, which every edit switches off and on again, are no part of it.
std::vector<StepValue> DiffRegistry(const RegNode* before, const RegNode& after);
// Sets (or deletes) each value in the tree: the after side or the before side.
void PutRegistryValues(RegNode& tree, const std::vector<StepValue>& values, bool after);

// Writing, for the edit session only. The device files staged in set (all but
// skip) and the registry values become a step: their contents are kept as
// objects now, and the step's record and the new position are staged into the
// set. A failure here has changed nothing on the device.
struct StagedStep {
  std::uint32_t number = 0;
  std::vector<Step> dropped;  // the undone steps the new one replaces
};
Result StageStep(ReplacementSet& set, const std::wstring& made, std::vector<StepValue> values,
                 const std::filesystem::path& skip, StagedStep* staged);
// The position moves (an undo or redo) with the set.
Result StagePosition(ReplacementSet& set, std::uint32_t position);
// The folders that StageStep and StagePosition write temporaries into.
std::vector<std::filesystem::path> HistoryFolders();
// After a step landed: the oldest steps beyond the limits go, then the
// objects no step names. What went, for the user to hear.
std::vector<Step> PruneHistory();

// The way from the position to another: the steps crossed, newest first for
// an undo, oldest first for a redo, and each file and value as it will be.
struct HistoryMove {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  bool undo = true;
  std::vector<Step> crossed;
  std::vector<StepFile> files;    // target, with the side to put in "after"
  std::vector<StepValue> values;  // the side to put in "after"
  // What changed since the history last wrote it: kept steps' values that
  // the move would drop, each with the step that wrote it.
  std::vector<std::wstring> changedSince;
};
Result PlanHistoryMove(std::uint32_t to, bool undo, HistoryMove* move);
// The question before a move: what changes, and what would be dropped.
std::wstring HistoryMoveQuestion(const HistoryMove& move);
// Where an object is kept, unchecked (for drawing what a step changed).
std::filesystem::path HistoryObjectPath(const std::string& id);
// The host path of an object, checked against its id: a copy that no longer
// holds what it was kept as is refused.
ResultOr<std::filesystem::path> CheckedObject(const std::string& id);

// At start-up, under the device lock, after unfinished sets were finished:
// removes the history's temporaries (only in its own marked folders, never
// through a link) and takes the snapshots of the old layout into the history.
Result RecoverHistory();

extern const wchar_t* const kUndoCaption;
extern const wchar_t* const kRedoCaption;
extern const wchar_t* const kNothingToUndoMessage;
extern const wchar_t* const kNothingToRedoMessage;
