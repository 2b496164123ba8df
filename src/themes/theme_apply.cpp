#include "themes/theme_apply.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "app/snapshots.h"
#include "editors/launcher_grid.h"
#include "editors/tab_list.h"
#include "platform/atomic_files.h"
#include "platform/device_image.h"
#include "platform/device_path.h"
#include "platform/file_services.h"
#include "platform/host_files.h"
#include "platform/replacement_set.h"
#include "platform/services.h"
#include "platform/text.h"
#include "settings/settings_document.h"
#include "themes/theme_archive_file.h"
#include "themes/theme_file_set.h"
#include "themes/theme_list.h"
#include "themes/theme_plan.h"
#include "themes/zip_archive.h"

namespace {

std::wstring ProgressText(std::wstring_view themeName, std::size_t index, std::size_t count,
                          const std::wstring& leaf) {
  return L"Applying theme: " + std::wstring(themeName) + L"\nFile " + std::to_wstring(index) + L" of " +
         std::to_wstring(count) + L"\n" + leaf;
}

// Reads every entry and writes each placed one as a temporary beside its
// target, and keeps the files it replaces in the undo snapshot. Two threads
// take the entries in turn, each with its own decoder, and then the
// snapshot's links; the set takes the files in entry order afterwards, so
// the set, the snapshot and the first failure reported are those of one
// thread doing it all in order.
Result StageEntries(const ZipReader& archive, ThemeApplyPlan& plan, std::wstring_view themeName,
                    ProgressDialog* progress, ReplacementSet& set, SnapshotInProgress& snapshot) {
  const std::size_t count = archive.EntryCount();
  std::vector<std::optional<ReplacementSet::Pending>> pending(count);
  std::vector<FileBefore> replaced;
  for (std::size_t i = 0; i < count; ++i) {
    if (!plan.placements[i] || (plan.settingsIndex && i == *plan.settingsIndex)) continue;
    pending[i].emplace();
    if (Result reserved = set.Reserve(std::move(plan.placements[i]->host), std::nullopt,
                                      plan.placements[i]->before, &*pending[i]);
        !reserved)
      return reserved;
    // The attributes follow once staging has read them.
    replaced.push_back({pending[i]->target, plan.placements[i]->before});
  }
  const std::size_t placed = replaced.size();
  replaced.push_back(LookAtHostFile(plan.live));
  replaced.push_back(LookAtHostFile(plan.activeCopy));
  if (Result begun = snapshot.Begin(std::move(replaced)); !begun) return begun;

  std::vector<Result> readFailures(count);
  std::atomic<std::size_t> nextEntry{0};
  std::atomic<std::size_t> nextLink{0};
  std::atomic<bool> stop{false};
  const auto stageEntries = [&](bool mainThread) {
    ZipReader::Decoder decoder;
    std::string bytes;
    // A taken entry is always finished: see below.
    while (!stop.load()) {
      const std::size_t i = nextEntry.fetch_add(1);
      if (i >= count) break;
      // Cancel is not offered: a theme half applied is worse than a slow one.
      if (mainThread && progress && (plan.placements[i] || (plan.settingsIndex && i == *plan.settingsIndex)))
        progress->UpdateProgress(ProgressText(themeName, i, count, plan.leaves[i]), static_cast<int>(i));
      if (plan.settingsIndex && i == *plan.settingsIndex) continue;  // read while planning
      // Entries that go nowhere are read too: a damaged one means a damaged
      // archive, refused before anything changes.
      if (Result read = archive.ReadEntry(i, &bytes, &decoder); !read) {
        readFailures[i] = std::move(read);
        stop = true;
        continue;
      }
      if (!pending[i]) continue;
      ReplacementSet::WriteTemporary(*pending[i], bytes);
      if (pending[i]->error != 0) stop = true;
    }
  };
  // A failed link stops nothing: the snapshot reports it only when every
  // entry was staged, as it would after staging them all.
  const auto linkSnapshot = [&] {
    while (!stop.load()) {
      const std::size_t k = nextLink.fetch_add(1);
      if (k >= snapshot.Count()) break;
      snapshot.Link(k);
    }
  };
  std::thread helper;
  bool helperOutOfMemory = false;
  if (placed >= kTwoThreadPlacements && std::thread::hardware_concurrency() > 1) {
    try {
      // The links go into the snapshot's folder while the other thread
      // creates temporaries in the targets' folders: each holds another
      // folder's lock.
      helper = std::thread([&linkSnapshot, &stageEntries, &stop, &helperOutOfMemory] {
        try {
          linkSnapshot();
          stageEntries(false);
        } catch (const std::bad_alloc&) {
          helperOutOfMemory = true;
          stop = true;
        }
      });
    } catch (const std::system_error&) {
      // One thread does it all.
    }
  }
  stageEntries(true);
  linkSnapshot();
  if (helper.joinable()) helper.join();

  // Every temporary written goes into the set, so that a failure removes it.
  // Entries are taken in increasing order, so every one before the first
  // that failed was taken, and each taken one was finished.
  Result result = Result::Ok();
  for (std::size_t i = 0; i < count; ++i) {
    if (result && !readFailures[i]) result = std::move(readFailures[i]);
    if (!pending[i] || !pending[i]->written) continue;
    if (pending[i]->error == 0) snapshot.NoteAttributes(pending[i]->target, pending[i]->beforeAttributes);
    if (Result adopted = set.Adopt(std::move(*pending[i])); result && !adopted) result = std::move(adopted);
  }
  if (result && helperOutOfMemory) result = Result::Failed(L"cannot apply the theme: out of memory");

  return result;
}

}  // namespace

Result ApplyTheme(std::wstring_view archivePath, std::wstring_view themeName,
                  std::vector<std::wstring>* skipped, const SnapshotCause* cause) {
  const std::wstring archiveText(archivePath);
  if (!PathExists(archivePath)) return Result::Failed(L"cannot find the theme archive " + archiveText);
  if (!IsRegularArchiveFile(archivePath))
    return Result::Failed(L"cannot read the theme archive " + archiveText + L": it is not a regular file");

  ZipReader archive;
  // The reader says why an archive cannot be read: damaged, past a cap, or
  // an entry in a method it cannot decode.
  if (Result opened = archive.Open(archivePath, ThemeZipLimits()); !opened) return opened;

  WaitCursor wait;
  // The user's grid and tab order, from one reading of the live settings.
  int columns = 0;
  int rows = 0;
  std::vector<TabRecord> tabs;
  if (const auto live = SettingsDocument::Open(GetPathToCorvaneHomeSettingsXmlFileActual())) {
    ReadLauncherGrid((*live)->Doc(), columns, rows);
    ReadTabList((*live)->Doc(), tabs);
  }
  ThemeApplyPlan plan;
  if (Result planned = PlanThemeApply(archive, archivePath, &plan); !planned) return planned;
  if (skipped) {
    // What was to be written outside the home-screen files, and links;
    // entries no rule places are no news to the caller.
    for (const ThemeSkip& skip : plan.skipped)
      if (skip.Named()) skipped->push_back(skip.what + L": " + skip.why);
  }
  const std::size_t count = archive.EntryCount();

  ReplacementSet set(plan.manifest);
  if (Result prepared = set.Prepare(plan.folders); !prepared) return prepared;
  SnapshotInProgress snapshot;
  snapshot.SetCause(cause ? *cause
                          : SnapshotCause{SnapshotCause::Kind::kApplyTheme, std::wstring(themeName), {}});
  {
    std::unique_ptr<ProgressDialog> progress = GetServices().CreateProgress();
    if (progress)
      progress->StartProgress(L"Applying theme: " + std::wstring(themeName), 0, static_cast<int>(count));
    if (Result staged = StageEntries(archive, plan, themeName, progress.get(), set, snapshot); !staged)
      return staged;
    if (progress) progress->HideProgress();
  }
  archive.Close();
  if (Result kept = snapshot.Finish(); !kept) return kept;
  // Until the set is committed nothing was replaced: a refusal takes its
  // snapshot with it, or undo would put back what never changed.
  if (Result started = StartEditing(); !started) {
    DropSnapshot(snapshot.Folder());
    return started;
  }
  const std::wstring working = GetPathToCorvaneHomeSettingsXmlFileWorking();
  const auto workingHost = ToHostPath(working);
  Result result = workingHost ? Result::Ok() : Result::Failed(L"cannot write " + working);
  if (result && plan.themeSettings) result = WriteFileAtomically(*workingHost, *plan.themeSettings, working);
  // The references, the user's grid and tab order go into the working copy
  // in one load and one save.
  std::unique_ptr<SettingsDocument> document;
  if (result) result = SettingsDocument::Load(working, &document);
  if (result) {
    RelocateThemeReferences(plan.installedFiles, document->Doc());
    // A grid the live file did not give is not carried over (and not
    // reported); a theme without a launcher grid has none to take the user's.
    if (CheckLauncherGrid(columns, rows)) ApplyLauncherGrid(document->Doc(), columns, rows);
    if (!tabs.empty()) ApplyTabList(document->Doc(), tabs);
    result = document->Save();
  }
  std::string newSettings;
  if (result) {
    ResultOr<std::string> read = ReadHostFile(*workingHost, kMaxSettingsFileBytes);
    if (read)
      newSettings = std::move(read).value();
    else
      result = Result::FromErrno(L"read", working, errno);  // the device path, with the failed step's reason
  }
  if (result) result = set.Stage(plan.live, newSettings);
  if (result) {
    // The active-theme copy is replaced with the rest, never deleted first.
    if (plan.themeSettings)
      result = set.Stage(plan.activeCopy, *plan.themeSettings);
    else
      set.StageDeletion(plan.activeCopy);
  }
  const bool replacing = static_cast<bool>(result);
  if (result) result = set.Commit();
  if (!result) {
    // A commit that failed part way is finished by the next start: its
    // snapshot stays.
    if (!replacing) DropSnapshot(snapshot.Folder());
    // The working copy goes back to the live settings (or goes), so no later
    // commit installs half of this apply.
    if (!CopyDeviceFile(GetPathToCorvaneHomeSettingsXmlFileActual(), working))
      static_cast<void>(RemoveDeviceFileIfPresent(working));
    return result;
  }
  return CommitEditing();
}

Result ApplyThemeByName(std::wstring_view themeName, std::vector<std::wstring>* skipped) {
  const std::wstring path = FindThemePath(themeName);
  if (path.empty()) return Result::Failed(L"there is no theme named \"" + std::wstring(themeName) + L"\"");
  return ApplyTheme(path, themeName, skipped);
}
