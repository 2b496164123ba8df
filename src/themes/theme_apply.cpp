#include "themes/theme_apply.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "app/edit_session.h"
#include "app/edit_transaction.h"
#include "app/file_locations.h"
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
// target. Two threads take the entries in turn, each with its own decoder;
// the set takes the files in entry order afterwards, so the set and the first
// failure reported are those of one thread doing it all in order.
Result StageEntries(const ZipReader& archive, ThemeApplyPlan& plan, std::wstring_view themeName,
                    ProgressDialog* progress, ReplacementSet& set) {
  const std::size_t count = archive.EntryCount();
  std::vector<std::optional<ReplacementSet::Pending>> pending(count);
  std::size_t placed = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!plan.placements[i] || (plan.settingsIndex && i == *plan.settingsIndex)) continue;
    pending[i].emplace();
    if (Result reserved = set.Reserve(std::move(plan.placements[i]->host), std::nullopt,
                                      plan.placements[i]->before, &*pending[i]);
        !reserved)
      return reserved;
    ++placed;
  }

  std::vector<Result> readFailures(count);
  std::atomic<std::size_t> nextEntry{0};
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
  std::thread helper;
  bool helperOutOfMemory = false;
  if (placed >= kTwoThreadPlacements && std::thread::hardware_concurrency() > 1) {
    try {
      helper = std::thread([&stageEntries, &stop, &helperOutOfMemory] {
        try {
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
  if (helper.joinable()) helper.join();

  // Every temporary written goes into the set, so that a failure removes it.
  // Entries are taken in increasing order, so every one before the first
  // that failed was taken, and each taken one was finished.
  Result result = Result::Ok();
  for (std::size_t i = 0; i < count; ++i) {
    if (result && !readFailures[i]) result = std::move(readFailures[i]);
    if (!pending[i] || !pending[i]->written) continue;
    if (Result adopted = set.Adopt(std::move(*pending[i])); result && !adopted) result = std::move(adopted);
  }
  if (result && helperOutOfMemory) result = Result::Failed(L"cannot apply the theme: out of memory");

  return result;
}

}  // namespace

Result ApplyTheme(std::wstring_view archivePath, std::wstring_view themeName,
                  std::vector<std::wstring>* skipped, std::wstring_view made) {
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

  EditSession session(made.empty() ? L"apply of " + std::wstring(themeName) : std::wstring(made));
  if (Result opened = session.Open(); !opened) return opened;
  if (Result prepared = session.PrepareFiles(plan.folders); !prepared) return prepared;
  ReplacementSet& set = session.Files();
  {
    std::unique_ptr<ProgressDialog> progress = GetServices().CreateProgress();
    if (progress)
      progress->StartProgress(L"Applying theme: " + std::wstring(themeName), 0, static_cast<int>(count));
    if (Result staged = StageEntries(archive, plan, themeName, progress.get(), set); !staged) return staged;
    if (progress) progress->HideProgress();
  }
  archive.Close();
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
  // The session lands the files, the settings and the history's step as
  // one; a refusal leaves the working copy as the live settings were.
  if (result) result = session.Commit();
  return result;
}

Result ApplyThemeByName(std::wstring_view themeName, std::vector<std::wstring>* skipped) {
  const std::wstring path = FindThemePath(themeName);
  if (path.empty()) return Result::Failed(L"there is no theme named \"" + std::wstring(themeName) + L"\"");
  return ApplyTheme(path, themeName, skipped);
}
