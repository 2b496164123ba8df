#pragma once
// One edit session: the only way a change reaches the device. Settings edits
// go into the working copy, registry writes wait in a batch, device files are
// staged in a replacement set; Commit switches the home screen off and lands
// all of them with the history's step in one set, so the change and its step
// land whole or not at all, whatever ends the run. Single command-line edits,
// a batch, the window's OK and Apply, a theme apply, a restore, a picture and
// an undo or redo all go through it.

#include <memory>
#include <string>
#include <vector>

#include "app/history.h"
#include "platform/registry_store.h"
#include "platform/replacement_set.h"
#include "platform/result.h"

class EditSession {
 public:
  enum class Settings {
    kCommit,  // the working copy replaces the live file (when it differs)
    kLeave,   // the working copy stays open for a later commit (a page's Apply)
  };
  // made: what the history calls the step ("font set 3 --size 20").
  explicit EditSession(std::wstring made, Settings settings = Settings::kCommit);
  // Without a commit: the staged files and the registry writes are dropped.
  ~EditSession();
  EditSession(const EditSession&) = delete;
  EditSession& operator=(const EditSession&) = delete;

  // Opens the working copy (unless kLeave) and gathers registry writes from
  // here on. Call on the thread that writes.
  Result Open();
  // For device files; Prepare is called with the folders given and the
  // history's.
  Result PrepareFiles(const std::vector<std::filesystem::path>& folders);
  ReplacementSet& Files() { return *files_; }
  void SetMade(std::wstring made) { made_ = std::move(made); }

  // Lands everything as one step. Ok with nothing to do when nothing changed.
  Result Commit();
  // Lands a move of the history (an undo or redo) planned by PlanHistoryMove.
  Result CommitMove(const HistoryMove& move);
  // Drops what was gathered; the working copy goes too (unless kLeave, or
  // the settings file could not be staged: then it keeps the edits).
  void Abandon();

  // The step that landed (0 when none) and what the history dropped for it.
  std::uint32_t Landed() const { return landed_; }
  // A commit that failed part way: the next start finishes it.
  bool Unfinished() const { return unfinished_; }
  const std::vector<std::wstring>& Notes() const { return notes_; }

 private:
  Result Land(std::uint32_t position, bool recordStep);

  std::wstring made_;
  Settings settings_;
  std::unique_ptr<RegistryBatch> registry_;
  std::unique_ptr<ReplacementSet> files_;
  bool prepared_ = false;
  bool done_ = false;
  bool unfinished_ = false;
  bool keepWorkingCopy_ = false;
  std::uint32_t landed_ = 0;
  std::vector<std::wstring> notes_;
};

// Commits what a page's Apply left in the working copy, as the step
// "window: Apply"; Ok when no transaction is open.
Result CommitOpenEdit(std::wstring made = L"window: Apply");

// The history's moves, as the command line and the Restore page run them
// after asking (HistoryMoveQuestion). "undid 2 steps: ..." on success.
Result UndoHistory(const HistoryMove& move, std::wstring* done = nullptr);
// Undoes the newest step in effect without asking.
Result UndoLastStep();
