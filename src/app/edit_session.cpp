/*
 * Gathers one edit of the device and lands it all at once: registry writes collect in a
 * RegistryBatch and file replacements in a ReplacementSet kept through a manifest on the device. A
 * session is opened, optionally told the folders it will touch through PrepareFiles, staged into,
 * then ended by Commit (a new history step) or CommitMove (a jump to another history position),
 * both through Land. Land compares the settings working copy and the registry against what is
 * live, switches off the home screen, stages the new settings and registry text, records the step
 * or position, and commits the set under a CommitGuard. A session that never reaches done_ is
 * abandoned by its destructor.
 */
#include "app/edit_session.h"

#include <sys/stat.h>

#include <set>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "app/snapshots.h"
#include "platform/device_image.h"
#include "platform/host_files.h"
#include "platform/registry_text.h"
#include "platform/services.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// An empty path comes back when the manifest has no host path; lstat on it then fails, so a failed
// commit is not reported as unfinished.
fs::path GetPathToReplacementManifestHost() {
  return ToHostPath(GetPathToReplacementManifest()).value_or(fs::path());
}

}  // namespace

EditSession::EditSession(std::wstring made, Settings settings)
    : made_(std::move(made)), settings_(settings) {}

// An early return between Open and Commit lands here, dropping the batch and the staged files and,
// with kCommit, the working copy.
EditSession::~EditSession() {
  if (!done_) Abandon();
}

// Open returns before the batch exists when the working copy cannot be opened; the destructor then
// abandons the session.
Result EditSession::Open() {
  // Without a place for the manifest nothing can land; an edit that changes
  // nothing still ends well.
  if (const auto manifest = ToHostPath(GetPathToReplacementManifest()))
    files_ = std::make_unique<ReplacementSet>(*manifest);
  if (settings_ == Settings::kCommit) {
    if (Result opened = OpenWorkingCopy(); !opened) return opened;
  }
  registry_ = std::make_unique<RegistryBatch>(RegistryBatch::Locking::kAtCommit);
  return Result::Ok();
}

// The live settings folder, the device folder and the history folders are always added to the
// caller's folders. prepared_ is set even when Prepare fails, so Land does not prepare a second
// time.
Result EditSession::PrepareFiles(const std::vector<fs::path>& folders) {
  if (!files_) return Result::Failed(L"cannot write " + GetPathToReplacementManifest());
  std::vector<fs::path> all = folders;
  for (fs::path& folder : HistoryFolders()) all.push_back(std::move(folder));
  all.push_back(CurrentDevice().Folder());
  if (const auto live = ToHostPath(GetPathToCorvaneHomeSettingsXmlFileActual()))
    all.push_back(live->parent_path());
  prepared_ = true;
  return files_->Prepare(all);
}

// done_ goes first so the destructor does not abandon twice; keepWorkingCopy_ is set only when the
// settings could not be staged, so the user's edits survive.
void EditSession::Abandon() {
  done_ = true;
  if (registry_) registry_->Discard();
  registry_.reset();
  files_.reset();
  if (settings_ == Settings::kCommit && !keepWorkingCopy_) {
    // The working copy's failure to go is no news beside why the edit stopped.
    static_cast<void>(DiscardEditing());
  }
}

// Commit records a new step; CommitMove moves to move.to without recording one.
Result EditSession::Commit() { return Land(0, true); }

Result EditSession::CommitMove(const HistoryMove& move) { return Land(move.to, false); }

Result EditSession::Land(std::uint32_t position, bool recordStep) {
  if (!registry_) return Result::Failed(L"the edit was not opened");
  const std::vector<RegistryBatch::Change> changes = registry_->Changes();
  // No device is asked for where nothing was written.
  const fs::path registryFile = changes.empty() ? fs::path() : CurrentDevice().RegistryFile();

  // The settings file, when the working copy says something new.
  const std::wstring live = GetPathToCorvaneHomeSettingsXmlFileActual();
  const auto liveHost = ToHostPath(live);
  std::optional<std::string> newSettings;
  // The settings are compared only when the caller has not already staged the live file itself. A
  // working copy that cannot be read stops the commit, while a live file that cannot be read
  // counts as changed.
  if (settings_ == Settings::kCommit && IsEditOpen() && liveHost && (!files_ || !files_->Stages(*liveHost))) {
    const std::wstring working = GetPathToCorvaneHomeSettingsXmlFileWorking();
    const auto workingHost = ToHostPath(working);
    ResultOr<std::string> edited = workingHost
                                       ? ReadHostFile(*workingHost)
                                       : ResultOr<std::string>(Result::FromErrno(L"read", working, ENOENT));
    if (!edited) return edited.result();
    const ResultOr<std::string> before = ReadHostFile(*liveHost);
    if (!before || *before != *edited) newSettings = std::move(edited).value();
  }

  // The registry values the edit changed; the home screen's own switch-off is
  // no part of them.
  std::vector<StepValue> values;
  // Changes to any other file are skipped; if several name the registry file, the last one's diff
  // is kept.
  for (const RegistryBatch::Change& change : changes) {
    if (change.file != registryFile) continue;
    values = DiffRegistry(change.before.get(), *change.after);
  }

  // Only Commit stops here; CommitMove lands even with nothing to write, because the history
  // position must still move.
  if (recordStep && !newSettings && values.empty() && (!files_ || files_->Size() == 0)) {
    // Nothing changed: no switch-off, no step.
    registry_->Discard();
    done_ = true;
    files_.reset();
    if (settings_ == Settings::kCommit) return DiscardEditing();
    return Result::Ok();
  }

  if (!prepared_) {
    if (Result prepared = PrepareFiles({}); !prepared) return prepared;
  }
  {
    // The switch-off runs with the batch paused and after the values were diffed, so it does not
    // join the step's values.
    RegistryBatch::Pause pause(*registry_);
    if (Result off = SwitchOffHomeScreen(); !off) return off;
  }
  if (newSettings) {
    if (Result staged = files_->Stage(*liveHost, *newSettings); !staged) {
      // Nothing was changed; the edits wait in the working copy.
      keepWorkingCopy_ = true;
      return Result::Failed(staged.message() + L"\nThe changes are kept in " +
                            GetPathToCorvaneHomeSettingsXmlFileWorking() + L"." +
                            (values.empty() ? L"" : L"\nThe registry was not changed."));
    }
  }
  if (!values.empty()) {
    // Each changed registry tree is written out as text and staged like any other file, so it
    // lands together with the settings.
    for (const RegistryBatch::Change& change : registry_->Changes()) {
      if (change.file != registryFile) continue;
      std::string text;
      if (!WriteRegistryText(*change.after, [&text](std::string_view piece) {
            text.append(piece);
            return true;
          }))
        return Result::Failed(L"cannot write the registry");
      if (Result staged = files_->Stage(registryFile, text); !staged) return staged;
    }
  }
  // From here on the registry reaches the device only through the staged text.
  registry_->Discard();

  StagedStep staged;
  if (recordStep) {
    if (Result kept = StageStep(*files_, made_, std::move(values), registryFile, &staged); !kept) return kept;
  } else {
    if (Result moved = StagePosition(*files_, position); !moved) return moved;
  }

  Result committed = Result::Ok();
  {
    CommitGuard guard;
    committed = files_->Commit();
  }
  done_ = true;
  if (!committed) {
    // Renames that began are finished by the next start, with the step.
    struct stat st {};
    // A manifest still on disk after a failed commit means renames had begun.
    unfinished_ = ::lstat(GetPathToReplacementManifestHost().c_str(), &st) == 0;
    if (unfinished_)
      return Result::Failed(committed.message() +
                            L"\nWhat was begun is finished when Tilewright next starts.");
    return committed;
  }
  if (settings_ == Settings::kCommit) CloseCommittedWorkingCopy();
  // Moves leave landed_ at 0, since they record no step.
  landed_ = recordStep ? staged.number : 0;

  for (const Step& step : staged.dropped)
    notes_.push_back(L"step " + DescribeStep(step) + L", which was undone, can no longer be redone");
  // The history is pruned only after a successful commit, and every note, including the dropped
  // redo steps, is shown through the services.
  const std::vector<Step> pruned = PruneHistory();
  if (!pruned.empty()) {
    std::wstring text = L"the history keeps within its limits and dropped its oldest ";
    text += pruned.size() == 1 ? L"step: " : L"steps: ";
    for (std::size_t i = 0; i < pruned.size(); ++i) text += (i ? L", " : L"") + DescribeStep(pruned[i]);
    notes_.push_back(text);
  }
  for (const std::wstring& note : notes_) GetServices().ShowMessage(note);
  return Result::Ok();
}

// Nothing to do when no edit is open.
Result CommitOpenEdit(std::wstring made) {
  if (!IsEditOpen()) return Result::Ok();
  EditSession session(std::move(made));
  if (Result opened = session.Open(); !opened) return opened;
  return session.Commit();
}

// Runs with kLeave, so no working copy is opened or discarded. Every target is checked for a
// linked folder before anything is staged, so a refusal changes nothing. An empty after means the
// file did not exist at that point and is deleted. Undoing three steps 5 to 7 gives "undid 3
// steps, 5 to 7; the newest step in effect is 4".
Result UndoHistory(const HistoryMove& move, std::wstring* done) {
  EditSession session(L"", EditSession::Settings::kLeave);
  if (Result opened = session.Open(); !opened) return opened;
  std::vector<fs::path> folders;
  for (const StepFile& file : move.files) {
    // A folder linked since the step would take the old file somewhere else.
    if (FolderReachedThroughLink(file.target))
      return Result::Failed(L"cannot put back " + ShownHostPath(file.target) + L": " + kLinkedFolderReason +
                            L". Nothing was changed.");
    folders.push_back(file.target.parent_path());
  }
  if (Result prepared = session.PrepareFiles(folders); !prepared) return prepared;
  WaitCursor wait;
  for (const StepFile& file : move.files) {
    if (file.after.empty()) {
      session.Files().StageDeletion(file.target);
      continue;
    }
    const ResultOr<fs::path> object = CheckedObject(file.after);
    if (!object) return object.result();
    if (Result staged = session.Files().StageCopy(*object, file.target, file.afterAttributes); !staged)
      return staged;
  }
  if (!move.values.empty()) {
    if (Result put =
            UpdateRegistryFile(CurrentDevice().RegistryFile(),
                               [&move](RegNode& tree) { PutRegistryValues(tree, move.values, true); });
        !put)
      return put;
  }
  if (Result landed = session.CommitMove(move); !landed) return landed;
  if (done) {
    *done = std::wstring(move.undo ? L"undid " : L"redid ") +
            (move.crossed.size() == 1 ? L"step " : std::to_wstring(move.crossed.size()) + L" steps, ");
    if (move.crossed.size() == 1)
      *done += DescribeStep(move.crossed.front());
    else
      *done += std::to_wstring(move.crossed.front().number) + L" to " +
               std::to_wstring(move.crossed.back().number);
    *done += move.to == 0 ? L"; no step is in effect"
                          : L"; the newest step in effect is " + std::to_wstring(move.to);
  }
  return Result::Ok();
}

// Plans the move and applies it without asking for the description.
Result UndoLastStep() {
  HistoryMove move;
  if (Result planned = PlanHistoryMove(0, true, &move); !planned) return planned;
  return UndoHistory(move);
}
