#include "themes/theme_apply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml2.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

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
#include "platform/path_resolver.h"
#include "platform/replacement_set.h"
#include "platform/services.h"
#include "platform/text.h"
#include "settings/settings_document.h"
#include "themes/theme_archive_file.h"
#include "themes/theme_file_set.h"
#include "themes/theme_list.h"
#include "themes/theme_plan.h"
#include "themes/zip_archive.h"

namespace fs = std::filesystem;

const wchar_t* const kApplyWithoutSettingsMessage =
    L"Unable to find CorvaneHomeSettings.xml or a hh_* file in the selected theme.\nUnable to apply";

namespace {

constexpr std::wstring_view kSettingsLeaf = L"CorvaneHomeSettings.xml";

// The text after the last "." (the whole leaf when it holds none).
std::wstring_view LeafExtension(std::wstring_view leaf) {
  const std::size_t dot = leaf.rfind(L'.');
  return dot == std::wstring_view::npos ? leaf : leaf.substr(dot + 1);
}

bool StartsWithHomeScreenMark(std::wstring_view leaf) {
  return leaf.size() >= 3 && FoldCase(leaf[0]) == L'h' && FoldCase(leaf[1]) == L'h' && leaf[2] == L'_';
}

ZipLimits ThemeLimits() {
  ZipLimits limits;
  limits.maxEntries = 65535;
  limits.maxEntryBytes = kMaxThemeEntryBytes;
  limits.maxTotalBytes = kMaxThemeTotalBytes;
  return limits;
}

std::wstring ProgressText(std::wstring_view themeName, std::size_t index, std::size_t count,
                          const std::wstring& leaf) {
  return L"Applying theme: " + std::wstring(themeName) + L"\nFile " + std::to_wstring(index) + L" of " +
         std::to_wstring(count) + L"\n" + leaf;
}

// The lookup rules, each answered by one hash lookup.
class ThemeTargets {
 public:
  ThemeTargets(const std::vector<std::wstring>& installedFiles,
               const std::vector<std::wstring>& newReferences)
      : activeCopy_(GetPathToActiveThemeCopy()), windows_(GetPathToWindowsFolder()) {
    installed_.reserve(installedFiles.size());
    references_.reserve(newReferences.size());
    for (const std::wstring& file : installedFiles)
      installed_.try_emplace(FoldCase(GetFileNamePart(file)), file);
    for (const std::wstring& file : newReferences)
      references_.try_emplace(FoldCase(GetFileNamePart(file)), file);
  }

  std::wstring For(const std::wstring& leaf) const {
    const bool plain = IsPlainLeaf(leaf);
    if (EqualsIgnoreCase(leaf, kSettingsLeaf)) return activeCopy_;
    if (plain && EqualsIgnoreCase(LeafExtension(leaf), L"tsk")) return windows_ + L"\\" + leaf;
    const std::wstring folded = FoldCase(leaf);
    if (const auto it = installed_.find(folded); it != installed_.end()) return it->second;
    if (const auto it = references_.find(folded); it != references_.end()) return it->second;
    if (plain && StartsWithHomeScreenMark(leaf)) return windows_ + L"\\" + leaf;
    return {};
  }

 private:
  std::wstring activeCopy_;
  std::wstring windows_;
  std::unordered_map<std::wstring, std::wstring> installed_;
  std::unordered_map<std::wstring, std::wstring> references_;
};

// Why an entry that no rule places is left out.
ThemeSkip UnplacedEntry(const ZipReader& archive, std::size_t index, const std::wstring& leaf) {
  const std::wstring name = archive.EntryName(index);
  if (!IsPlainLeaf(leaf))
    return {name, L"its name is not a plain file name, so it is written nowhere",
            ThemeSkip::Kind::kHostileName};
  if (EqualsIgnoreCase(leaf, L"preview.jpg") || EqualsIgnoreCase(leaf, L"preview.jpeg")) {
    if (archive.EntrySize(index) > kMaxPreviewEntryBytes)
      return {name, L"the preview picture is larger than 4 MB, so the theme list shows none",
              ThemeSkip::Kind::kTooLarge};
    return {name, L"the theme's preview picture, shown in the theme list", ThemeSkip::Kind::kPreview};
  }
  return {name,
          L"no home-screen file: a theme writes only hh_* and .tsk files and the files its settings name",
          ThemeSkip::Kind::kNotUsed};
}

}  // namespace

std::wstring GetPathToActiveThemeCopy() {
  return GetPathToProgramFolder() + L"\\CorvaneHomeSettings-ActiveTheme.xml";
}

namespace {

// IsHomeScreenTarget for many paths: the fixed folders are folded once, and
// each path is simplified and folded once.
class HomeScreenTargetTest {
 public:
  HomeScreenTargetTest()
      : activeCopy_(DevicePathKey(GetPathToActiveThemeCopy())),
        program_(DevicePathKey(GetPathToProgramFolder())),
        windows_(DevicePathKey(GetPathToWindowsFolder())) {}

  bool operator()(std::wstring_view devicePath) const {
    // Compared ignoring case against the folded folders, which folding the
    // simplified path first would give too, without a folded copy per path.
    const std::wstring simple = SimplifyDevicePath(devicePath);
    const std::wstring_view path = simple;
    if (EqualsIgnoreCase(path, activeCopy_)) return true;
    // The tool's own files (backups, the theme list, snapshots) are never a
    // theme's, whatever they are named.
    if (program_ == L"\\" || EqualsIgnoreCase(path, program_) ||
        (path.size() > program_.size() && EqualsIgnoreCase(path.substr(0, program_.size()), program_) &&
         path[program_.size()] == L'\\'))
      return false;
    const std::size_t slash = path.rfind(L'\\');
    const std::wstring_view leaf = path.substr(slash + 1);
    if (IsHomeScreenFileName(leaf) || StartsWithHomeScreenMark(leaf)) return true;
    // A file directly in the root has no parent folder to be Windows.
    return EqualsIgnoreCase(LeafExtension(leaf), L"tsk") && slash != 0 &&
           EqualsIgnoreCase(path.substr(0, slash), windows_);
  }

 private:
  std::wstring activeCopy_;
  std::wstring program_;
  std::wstring windows_;
};

}  // namespace

bool IsHomeScreenTarget(std::wstring_view devicePath) { return HomeScreenTargetTest()(devicePath); }

std::wstring ThemeDestinationFor(const std::wstring& leaf, const std::vector<std::wstring>& installedFiles,
                                 const std::vector<std::wstring>& newReferences) {
  const std::wstring target = ThemeTargets(installedFiles, newReferences).For(leaf);
  if (target.empty() || !IsHomeScreenTarget(target)) return {};
  return target;
}

ZipLimits ThemeZipLimits() { return ThemeLimits(); }

namespace {

// Files this many or more are looked at, read and written on two threads.
constexpr std::size_t kTwoThreadPlacements = 64;

}  // namespace

Result PlanThemeApply(ZipReader& archive, std::wstring_view shownPath, ThemeApplyPlan* plan) {
  const std::wstring archiveText(shownPath);
  const std::size_t count = archive.EntryCount();
  plan->leaves.assign(count, {});
  bool settingsLike = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (archive.EntryIsLink(i)) continue;  // placed nowhere, see below
    const std::wstring name = archive.EntryName(i);
    settingsLike = settingsLike || Contains(name, L"CorvaneHomeSettings.xml") || Contains(name, L"HH_") ||
                   Contains(name, L"hh_");
    plan->leaves[i] = EntryLeaf(name);
    // When several entries hold a settings file, the last one wins.
    if (EqualsIgnoreCase(plan->leaves[i], kSettingsLeaf)) plan->settingsIndex = i;
  }
  if (!settingsLike) return Result::Failed(kApplyWithoutSettingsMessage);

  // The new settings are read and parsed in memory before anything changes.
  std::vector<std::wstring> outsideReferences;
  if (plan->settingsIndex) {
    std::string settingsBytes;
    if (Result read = archive.ReadEntry(*plan->settingsIndex, &settingsBytes); !read) return read;
    plan->themeSettings = std::move(settingsBytes);
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (!ParseSettingsXml(doc, *plan->themeSettings) || doc.RootElement() == nullptr) {
      return Result::Failed(L"the theme's settings file " + archive.EntryName(*plan->settingsIndex) +
                            L" in " + archiveText +
                            L" is not a readable settings file. Nothing was changed.");
    }
    CollectThemeReferences(doc, &plan->newReferences, &outsideReferences);
  }
  for (const std::wstring& reference : outsideReferences)
    plan->skipped.push_back(
        {reference, L"the settings name it, but it is no home-screen file", ThemeSkip::Kind::kOutside});

  const HomeScreenTargetTest isHomeScreenTarget;
  BuildThemeFileList(&plan->installedFiles, true);
  std::erase_if(plan->installedFiles,
                [&isHomeScreenTarget](const std::wstring& file) { return !isHomeScreenTarget(file); });
  const ThemeTargets targets(plan->installedFiles, plan->newReferences);

  // Every target resolved once, each folder listed once.
  DevicePathResolver resolver;
  const auto live = resolver.Resolve(GetPathToCorvaneHomeSettingsXmlFileActual());
  const auto activeCopy = resolver.Resolve(GetPathToActiveThemeCopy());
  const auto manifest = ToHostPath(GetPathToReplacementManifest());
  if (!live || !activeCopy || !manifest)
    return Result::Failed(L"cannot write the settings files of the device");
  plan->live = *live;
  plan->activeCopy = *activeCopy;
  plan->manifest = *manifest;
  plan->placements.assign(count, std::nullopt);
  plan->folders = {live->parent_path(), activeCopy->parent_path()};
  std::unordered_set<std::string> folderSet = {plan->folders[0].string(), plan->folders[1].string()};
  // Each target resolved in entry order, then looked at on two threads (one
  // look per target serves the whole apply: staging and the snapshot take
  // the mode found here), then placed in entry order.
  struct Look {
    std::wstring target;
    std::optional<std::string> host;
    int folder = AT_FDCWD;
    std::size_t leaf = 0;
    mode_t before = 0;
    bool homeScreen = false;
  };
  std::vector<Look> looks(count);
  FolderHandles folders;
  for (std::size_t i = 0; i < count; ++i) {
    const std::wstring& leaf = plan->leaves[i];
    if (archive.EntryIsLink(i) || EqualsIgnoreCase(leaf, kSettingsLeaf)) continue;
    Look& look = looks[i];
    look.target = targets.For(leaf);
    if (look.target.empty()) continue;
    look.homeScreen = isHomeScreenTarget(look.target);
    if (look.homeScreen) look.host = resolver.ResolveText(look.target);
    if (look.host) look.folder = folders.For(*look.host, &look.leaf);
  }
  const auto lookAt = [&looks](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      Look& look = looks[i];
      struct stat st {};
      if (look.host && ::fstatat(look.folder, look.host->c_str() + look.leaf, &st, AT_SYMLINK_NOFOLLOW) == 0)
        look.before = st.st_mode;
    }
  };
  std::thread helper;
  if (count >= kTwoThreadPlacements && std::thread::hardware_concurrency() > 1) {
    try {
      helper = std::thread(lookAt, count / 2, count);
    } catch (const std::system_error&) {
      // One thread looks at them all.
    }
  }
  lookAt(0, helper.joinable() ? count / 2 : count);
  if (helper.joinable()) helper.join();

  std::unordered_map<std::string, bool> linkedFolders;
  for (std::size_t i = 0; i < count; ++i) {
    // Writing a link's target text over a picture would spoil it, and making
    // the link could lead out of the device: it is left out, and said so.
    if (archive.EntryIsLink(i)) {
      plan->skipped.push_back({archive.EntryName(i), L"it is a symbolic link, which an apply never writes",
                               ThemeSkip::Kind::kLink});
      continue;
    }
    const std::wstring& leaf = plan->leaves[i];
    if (EqualsIgnoreCase(leaf, kSettingsLeaf)) continue;
    Look& look = looks[i];
    const std::wstring& target = look.target;
    if (target.empty()) {
      plan->skipped.push_back(UnplacedEntry(archive, i, leaf));
      continue;
    }
    std::error_code ec;
    if (!look.host || S_ISDIR(look.before) ||
        (S_ISLNK(look.before) && fs::is_directory(fs::path(*look.host), ec))) {
      plan->skipped.push_back({archive.EntryName(i),
                               look.homeScreen
                                   ? L"it would go to " + target + L", which is a folder on the device"
                                   : L"it would go to " + target + L", which is no home-screen file",
                               ThemeSkip::Kind::kOutside});
      continue;
    }
    const std::string& native = *look.host;
    std::string parent = native.substr(0, native.rfind('/'));
    // Looked at once per folder: the theme's files come in runs from a few.
    const auto [linked, fresh] = linkedFolders.try_emplace(parent, false);
    if (fresh) linked->second = FolderReachedThroughLink(fs::path(native));
    if (linked->second) {
      plan->skipped.push_back({archive.EntryName(i),
                               L"it would go to " + target + L": " + kLinkedFolderReason,
                               ThemeSkip::Kind::kOutside});
      continue;
    }
    if (folderSet.insert(parent).second) plan->folders.push_back(fs::path(std::move(parent)));
    plan->placements[i] = ThemePlacement{std::move(look.target), std::move(*look.host), look.before};
  }
  return Result::Ok();
}

namespace {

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
  if (Result opened = archive.Open(archivePath, ThemeLimits()); !opened) return opened;

  WaitCursor wait;
  int columns = 0;
  int rows = 0;
  ReadLauncherGrid(columns, rows);
  std::vector<TabRecord> tabs;
  ReadTabList(tabs);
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
  if (result) result = RelocateThemeReferences(&plan.installedFiles, working);
  // A grid the live file did not give is not carried over (and not reported).
  if (result && CheckLauncherGrid(columns, rows)) {
    // A theme without a launcher grid has none to take the user's.
    Result grid = WriteLauncherGrid(columns, rows);
    if (!grid && grid.message() != kNoLauncherGridMessage) result = grid;
  }
  if (result && !tabs.empty()) result = WriteTabList(tabs);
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
