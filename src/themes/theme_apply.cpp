#include "themes/theme_apply.h"

#include <filesystem>
#include <memory>
#include <optional>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "editors/launcher_grid.h"
#include "editors/tab_list.h"
#include "platform/device_image.h"
#include "platform/file_services.h"
#include "platform/services.h"
#include "platform/text.h"
#include "themes/theme_file_set.h"
#include "themes/theme_list.h"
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

std::wstring FirstWithFileName(const std::vector<std::wstring>& files, const std::wstring& leaf) {
  for (const std::wstring& file : files) {
    if (EqualsIgnoreCase(GetFileNamePart(file), leaf)) return file;
  }
  return {};
}

// Writes the entry over the target and gives a file that was there its
// attributes back, so read-only, hidden and system files are replaced and stay
// so. The target is resolved once: a path that leads out of the device image
// (a symbolic link, say) is left alone, its attributes included.
Result ExtractKeepingAttributes(ZipReader& archive, std::size_t index, const std::wstring& target) {
  const std::optional<fs::path> host = ToHostPath(target);
  if (!host) return Result::Ok();
  const std::uint32_t remembered = GetHostAttributes(*host);
  const bool existed = remembered != kInvalidAttributes;
  if (existed) SetHostAttributes(*host, kAttrNormal);
  std::error_code ec;
  // Extract creates the missing folders inside the image.
  Result result = fs::is_directory(host->parent_path(), ec) ? archive.ExtractToHost(index, *host)
                                                            : archive.Extract(index, target);
  if (existed) SetHostAttributes(*host, remembered);
  return result;
}

std::wstring ProgressText(std::wstring_view themeName, std::size_t index, std::size_t count,
                          const std::wstring& leaf) {
  return L"Applying theme: " + std::wstring(themeName) + L"\nFile " + std::to_wstring(index) + L" of " +
         std::to_wstring(count) + L"\n" + leaf;
}

}  // namespace

Result CheckThemeArchive(std::wstring_view archivePath) {
  ZipReader archive;
  if (Result opened = archive.Open(archivePath); !opened) return opened;
  for (std::size_t i = 0; i < archive.EntryCount(); ++i) {
    if (archive.EntryName(i).empty()) continue;  // never extracted
    if (Result checked = archive.Check(i); !checked) return checked;
  }
  return Result::Ok();
}

std::wstring GetPathToActiveThemeCopy() {
  return GetPathToProgramFolder() + L"\\CorvaneHomeSettings-ActiveTheme.xml";
}

std::wstring ThemeDestinationFor(const std::wstring& leaf, const std::vector<std::wstring>& installedFiles,
                                 const std::vector<std::wstring>& newReferences) {
  const bool plain = IsPlainLeaf(leaf);
  std::wstring target;
  if (EqualsIgnoreCase(leaf, kSettingsLeaf)) {
    target = GetPathToActiveThemeCopy();
  } else if (plain && EqualsIgnoreCase(LeafExtension(leaf), L"tsk")) {
    target = GetPathToWindowsFolder() + L"\\" + leaf;
  }
  if (target.empty()) target = FirstWithFileName(installedFiles, leaf);
  if (target.empty()) target = FirstWithFileName(newReferences, leaf);
  if (target.empty() && plain && StartsWithHomeScreenMark(leaf))
    target = GetPathToWindowsFolder() + L"\\" + leaf;
  // Settings files and archives come from anywhere: whatever they name, a
  // theme writes nothing outside the device image.
  if (!target.empty() && !ToHostPath(target)) return {};
  return target;
}

int ApplyTheme(std::wstring_view archivePath, std::wstring_view themeName) {
  if (!PathExists(archivePath)) return 0;
  if (const Result readable = CheckThemeArchive(archivePath); !readable) {
    GetServices().ShowMessage(readable.message());
    return -1;
  }
  if (!ArchiveHoldsHomeSettings(archivePath)) {
    GetServices().ShowMessage(kApplyWithoutSettingsMessage);
    return -1;
  }
  DeleteDeviceFile(GetPathToActiveThemeCopy());
  StartEditing();
  bool failed = false;
  const std::wstring working = GetPathToCorvaneHomeSettingsXmlFileWorking();
  {
    WaitCursor wait;
    int columns = 0;
    int rows = 0;
    ReadLauncherGrid(columns, rows);
    std::vector<TabRecord> tabs;
    ReadTabList(tabs);

    std::vector<std::wstring> installedFiles;
    BuildThemeFileList(&installedFiles, true);

    ZipReader archive;
    Result result = archive.Open(archivePath);
    const std::size_t count = archive.EntryCount();
    for (std::size_t i = 0; i < count && result; ++i) {
      if (EqualsIgnoreCase(EntryLeaf(archive.EntryName(i)), kSettingsLeaf))
        result = ExtractKeepingAttributes(archive, i, working);
    }

    std::vector<std::wstring> newReferences;
    CollectThemeFiles(&newReferences, working);

    std::unique_ptr<ProgressDialog> progress = GetServices().CreateProgress();
    if (progress)
      progress->StartProgress(L"Applying theme: " + std::wstring(themeName), 0, static_cast<int>(count));
    // The theme's files are put in place together, with one flush for all.
    StagedReplacement staging;
    archive.SetStaging(&staging);
    for (std::size_t i = 0; i < count; ++i) {
      const std::wstring leaf = EntryLeaf(archive.EntryName(i));
      const std::wstring target = ThemeDestinationFor(leaf, installedFiles, newReferences);
      if (target.empty()) continue;
      // Cancel is not offered: a theme half applied is worse than a slow one.
      if (progress) progress->UpdateProgress(ProgressText(themeName, i, count, leaf), static_cast<int>(i));
      if (result) result = ExtractKeepingAttributes(archive, i, target);
    }
    archive.SetStaging(nullptr);
    if (result) {
      staging.Commit();
    } else {
      GetServices().ShowMessage(result.message());
    }
    if (progress) progress->HideProgress();
    progress.reset();
    archive.Close();

    RelocateThemeReferences(&installedFiles, working);
    WriteLauncherGrid(columns, rows);
    WriteTabList(tabs);
    if (!result) failed = true;
  }
  CommitEditing();
  return failed ? -1 : 0;
}

int ApplyThemeByName(std::wstring_view themeName) { return ApplyTheme(FindThemePath(themeName), themeName); }
