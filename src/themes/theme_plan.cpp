/*
 * Decides, without changing anything, where each entry of a theme archive would be written on the
 * device and why the others are left out. PlanThemeApply reads the entry names, then reads and
 * parses the settings entry to collect the files it names. It builds ThemeTargets from the
 * installed home-screen files and those names, and resolves each target to a host path. It then
 * looks at what lies there on up to two threads and fills the plan's placements, folders and
 * skipped list. HomeScreenTargetTest is the gate every target must pass; IsHomeScreenTarget and
 * ThemeDestinationFor apply the same rules to one path.
 */
#include "themes/theme_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml2.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "app/file_locations.h"
#include "app/snapshots.h"
#include "platform/device_image.h"
#include "platform/device_path.h"
#include "platform/path_resolver.h"
#include "platform/replacement_set.h"
#include "platform/text.h"
#include "settings/settings_document.h"
#include "themes/theme_archive_file.h"
#include "themes/theme_file_set.h"
#include "themes/theme_plan.h"
#include "themes/zip_archive.h"

namespace fs = std::filesystem;

// Returned by PlanThemeApply when no entry name, links aside, contains the settings file name,
// "HH_" or "hh_".
const wchar_t* const kApplyWithoutSettingsMessage =
    L"Unable to find CorvaneHomeSettings.xml or a hh_* file in the selected theme.\nUnable to apply";

namespace {

constexpr std::wstring_view kSettingsLeaf = L"CorvaneHomeSettings.xml";

// The text after the last "." (the whole leaf when it holds none).
std::wstring_view LeafExtension(std::wstring_view leaf) {
  // Searching from the end makes "a.b.tsk" give "tsk".
  const std::size_t dot = leaf.rfind(L'.');
  return dot == std::wstring_view::npos ? leaf : leaf.substr(dot + 1);
}

bool StartsWithHomeScreenMark(std::wstring_view leaf) {
  // Only the two h's are folded: "HH_x" and "Hh_x" match, while "hh-x" and "hh" do not.
  return leaf.size() >= 3 && FoldCase(leaf[0]) == L'h' && FoldCase(leaf[1]) == L'h' && leaf[2] == L'_';
}

// The theme list reads previews under these same caps through ThemeZipLimits.
ZipLimits ThemeLimits() {
  ZipLimits limits;
  limits.maxEntries = 65535;
  limits.maxEntryBytes = kMaxThemeEntryBytes;
  limits.maxTotalBytes = kMaxThemeTotalBytes;
  return limits;
}

// The lookup rules, each answered by one hash lookup.
class ThemeTargets {
 public:
  // Keys are folded leaf names, and try_emplace keeps the first file of each key. When two
  // installed files share a leaf ignoring case, the earlier one in the list wins.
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

  // The rules are tried in this order, so an installed file beats a reference with the same name,
  // and both beat the Windows fallback. For example, "HH_Clock.png", neither installed nor named
  // by the settings, goes to the Windows folder, while "clock.png" gives "", meaning unplaced.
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
      return {name, kPreviewTooLarge, ThemeSkip::Kind::kTooLarge};
    return {name, L"the theme's preview picture, shown in the theme list", ThemeSkip::Kind::kPreview};
  }
  return {name,
          L"no home-screen file: a theme writes only hh_* and .tsk files and the files its settings name",
          ThemeSkip::Kind::kNotUsed};
}

}  // namespace

namespace {

// IsHomeScreenTarget for many paths: the fixed folders are folded once, and
// each path is simplified and folded once.
class HomeScreenTargetTest {
 public:
  // The folder keys are built once per instance, so PlanThemeApply makes one instance and tests
  // every installed file and target with it.
  HomeScreenTargetTest()
      : activeCopy_(DevicePathKey(GetPathToActiveThemeCopy())),
        program_(DevicePathKey(GetPathToProgramFolder())),
        windows_(DevicePathKey(GetPathToWindowsFolder())) {}

  // Order matters: the active copy passes before the program-folder exclusion is checked. When the
  // program folder is the root "\", every other path is excluded.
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
    // A path with no backslash gives npos, and npos + 1 wraps to 0, so the leaf is then the whole
    // path.
    const std::size_t slash = path.rfind(L'\\');
    const std::wstring_view leaf = path.substr(slash + 1);
    // A known home-screen name or an hh_ mark passes in any folder outside the program folder. A
    // .tsk file passes only directly in the Windows folder, for example "\Windows\a.tsk" but not
    // "\Windows\sub\a.tsk".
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

// Builds a fresh test, folding the three folders again, on every call.
bool IsHomeScreenTarget(std::wstring_view devicePath) { return HomeScreenTargetTest()(devicePath); }

std::wstring ThemeDestinationFor(const std::wstring& leaf, const std::vector<std::wstring>& installedFiles,
                                 const std::vector<std::wstring>& newReferences) {
  // A rule can name a place the gate refuses, for instance a referenced file inside the program
  // folder; such a leaf gets no destination.
  const std::wstring target = ThemeTargets(installedFiles, newReferences).For(leaf);
  if (target.empty() || !IsHomeScreenTarget(target)) return {};
  return target;
}

ZipLimits ThemeZipLimits() { return ThemeLimits(); }

Result PlanThemeApply(ZipReader& archive, std::wstring_view shownPath, ThemeApplyPlan* plan) {
  const std::wstring archiveText(shownPath);
  const std::size_t count = archive.EntryCount();
  // Every per-entry vector has count slots, so index i of leaves, looks and placements always
  // means archive entry i; link entries keep an empty leaf.
  plan->leaves.assign(count, {});
  bool settingsLike = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (archive.EntryIsLink(i)) continue;  // placed nowhere, see below
    const std::wstring name = archive.EntryName(i);
    // This tests the full entry name, folders included, so "hh_set/readme.txt" counts, unlike the
    // leaf-based rules below.
    settingsLike = settingsLike || Contains(name, L"CorvaneHomeSettings.xml") || Contains(name, L"HH_") ||
                   Contains(name, L"hh_");
    plan->leaves[i] = EntryLeaf(name);
    // When several entries hold a settings file, the last one wins.
    if (EqualsIgnoreCase(plan->leaves[i], kSettingsLeaf)) plan->settingsIndex = i;
  }
  if (!settingsLike) return Result::Failed(kApplyWithoutSettingsMessage);

  // The new settings are read and parsed in memory before anything changes.
  std::vector<std::wstring> outsideReferences;
  // An archive can be settings-like through an hh_ entry alone. Then themeSettings stays unset, no
  // references are collected, and only installed names and the hh_ and .tsk rules place entries.
  if (plan->settingsIndex) {
    std::string settingsBytes;
    if (Result read = archive.ReadEntry(*plan->settingsIndex, &settingsBytes); !read) return read;
    plan->themeSettings = std::move(settingsBytes);
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    // A document that parses but has no root element is refused as well.
    if (!ParseSettingsXml(doc, *plan->themeSettings) || doc.RootElement() == nullptr) {
      return Result::Failed(L"the theme's settings file " + archive.EntryName(*plan->settingsIndex) +
                            L" in " + archiveText +
                            L" is not a readable settings file. Nothing was changed.");
    }
    CollectThemeReferences(doc, &plan->newReferences, &outsideReferences);
  }
  // References outside the home-screen files are only reported; they do not stop the plan.
  for (const std::wstring& reference : outsideReferences)
    plan->skipped.push_back(
        {reference, L"the settings name it, but it is no home-screen file", ThemeSkip::Kind::kOutside});

  const HomeScreenTargetTest isHomeScreenTarget;
  // Installed files that fail the gate are dropped before the lookup maps are built, so an
  // installed name can never steer an entry to such a place.
  BuildThemeFileList(&plan->installedFiles, true);
  std::erase_if(plan->installedFiles,
                [&isHomeScreenTarget](const std::wstring& file) { return !isHomeScreenTarget(file); });
  const ThemeTargets targets(plan->installedFiles, plan->newReferences);

  // Every target resolved once, each folder listed once.
  DevicePathResolver resolver;
  const auto live = resolver.Resolve(GetPathToCorvaneHomeSettingsXmlFileActual());
  const auto activeCopy = resolver.Resolve(GetPathToActiveThemeCopy());
  const auto manifest = ToHostPath(GetPathToReplacementManifest());
  // Without these three paths the apply could write or record nothing, so the plan fails before
  // any entry is looked at.
  if (!live || !activeCopy || !manifest)
    return Result::Failed(L"cannot write the settings files of the device");
  plan->live = *live;
  plan->activeCopy = *activeCopy;
  plan->manifest = *manifest;
  plan->placements.assign(count, std::nullopt);
  // The two settings folders always come first; folderSet, keyed by host string, keeps each later
  // folder listed once.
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
    // Only home-screen targets get a host path. The others keep it empty and are reported below as
    // no home-screen file.
    if (look.homeScreen) look.host = resolver.ResolveText(look.target);
    // look.leaf receives the offset of the leaf within the host string, so fstatat can find the
    // file relative to the open folder handle.
    if (look.host) look.folder = folders.For(*look.host, &look.leaf);
  }
  const auto lookAt = [&looks](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      Look& look = looks[i];
      // AT_SYMLINK_NOFOLLOW reports a link itself; a missing file leaves before at 0, which is
      // neither a folder nor a link.
      struct stat st {};
      if (look.host && ::fstatat(look.folder, look.host->c_str() + look.leaf, &st, AT_SYMLINK_NOFOLLOW) == 0)
        look.before = st.st_mode;
    }
  };
  std::thread helper;
  // Each thread writes only its own half of looks, so no lock is needed. With count 1000 and the
  // threshold met, the helper takes entries 500 to 999 and this thread takes 0 to 499.
  if (count >= kTwoThreadPlacements && std::thread::hardware_concurrency() > 1) {
    try {
      helper = std::thread(lookAt, count / 2, count);
    } catch (const std::system_error&) {
      // One thread looks at them all.
    }
  }
  lookAt(0, helper.joinable() ? count / 2 : count);
  // Joined before the placement loop reads any before value.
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
    // Host paths use '/', so the parent is everything before the last one.
    std::string parent = native.substr(0, native.rfind('/'));
    // Looked at once per folder: the theme's files come in runs from a few.
    const auto [linked, fresh] = linkedFolders.try_emplace(parent, false);
    // FolderReachedThroughLink runs once per parent folder; later entries in the same folder reuse
    // its answer.
    if (fresh) linked->second = FolderReachedThroughLink(fs::path(native));
    if (linked->second) {
      plan->skipped.push_back({archive.EntryName(i),
                               L"it would go to " + target + L": " + kLinkedFolderReason,
                               ThemeSkip::Kind::kOutside});
      continue;
    }
    if (folderSet.insert(parent).second) plan->folders.push_back(fs::path(std::move(parent)));
    // The look's strings are moved out, since looks is not read again after this.
    plan->placements[i] = ThemePlacement{std::move(look.target), std::move(*look.host), look.before};
  }
  return Result::Ok();
}
