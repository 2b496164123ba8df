/*
 * Checks a theme name and exports the current home-screen look as NAME.vlrct in the Themes folder.
 * The export lists the installed theme's files and packs the live settings file under the fixed
 * settings entry name. Every other home-screen file is packed flat under its leaf, followed by the
 * optional preview. The archive is then registered, and the refreshed list supplies the name it
 * was given. An archive that cannot be registered is deleted again, so the folder and the list
 * stay in step.
 */
#include "themes/theme_export.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <unordered_map>

#include "app/file_locations.h"
#include "platform/device_image.h"
#include "platform/device_path.h"
#include "platform/text.h"
#include "themes/theme_file_set.h"
#include "themes/theme_list.h"
#include "themes/theme_plan.h"
#include "themes/zip_archive.h"
#include "themes/zip_names.h"

namespace fs = std::filesystem;

namespace {

constexpr std::wstring_view kBackupBaseName = L"DefaultThemeBACKUP";
constexpr std::size_t kMaxThemeNameLength = 64;

// The bare name is joined without any check, so it must have passed CheckThemeExportName first.
std::wstring ArchivePathFor(std::wstring_view name) {
  return GetPathToThemesFolder() + L"\\" + std::wstring(name) + L".vlrct";
}

}  // namespace

Result CheckThemeExportName(std::wstring_view name) {
  const std::wstring text(name);
  const std::wstring quoted = L"\"" + text + L"\"";
  if (text.empty()) return Result::Failed(L"a theme needs a name");
  if (text.size() > kMaxThemeNameLength)
    return Result::Failed(L"the theme name " + quoted + L" is longer than 64 characters");
  for (const wchar_t c : text) {
    if (c < 0x20 || c == 0x7F || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos)
      return Result::Failed(L"the theme name " + quoted +
                            L" is not a plain file name: it may not hold \\ / : * ? \" < > | or control "
                            L"characters");
    // A dot is refused separately from the other characters: "Blue.v2" would be listed as "Blue".
    if (c == L'.')
      return Result::Failed(L"the theme name " + quoted +
                            L" holds a \".\"; the theme list would name the theme after the part before it");
  }
  if (text.front() == L' ' || text.back() == L' ')
    return Result::Failed(L"the theme name " + quoted + L" begins or ends with a space");
  if (!IsPlainLeaf(text + L".vlrct"))
    return Result::Failed(L"the theme name " + quoted + L" is not a plain file name");
  // The comparison ignores case, so "defaultthemebackup" is refused as well.
  if (EqualsIgnoreCase(text, kBackupBaseName))
    return Result::Failed(L"the name " + quoted + L" belongs to the theme backup; choose another name");
  const std::wstring target = ArchivePathFor(text);
  if (PathExists(target))
    return Result::Failed(L"the Themes folder already holds " + GetFileNamePart(target) +
                          L"; choose another name or remove that theme first");
  return Result::Ok();
}

Result ExportCurrentTheme(std::wstring_view name, std::string_view previewJpeg, ThemeExportReport* report) {
  if (Result valid = CheckThemeExportName(name); !valid) return valid;
  const std::wstring settingsPath = GetPathToCorvaneHomeSettingsXmlFileActual();
  if (Result made = EnsureThemesFolder(); !made) return made;
  const std::wstring target = ArchivePathFor(name);
  report->archivePath = target;

  // The installed theme as the apply and the backup see it; the apply puts an
  // entry back by its leaf, so each leaf is packed once, flat.
  std::vector<std::wstring> installed;
  BuildThemeFileList(&installed, true);
  std::vector<std::wstring> files = {settingsPath};
  std::unordered_map<std::wstring, std::wstring> byLeaf;
  for (const std::wstring& file : installed) {
    // The live settings file is skipped here because files already starts with it, which keeps it
    // at index 0 for the packing loop.
    if (SameDevicePath(file, settingsPath)) continue;
    if (!IsHomeScreenTarget(file)) {
      report->leftOut.push_back(file + L": no home-screen file");
      continue;
    }
    const std::wstring leaf = GetFileNamePart(file);
    // Files are keyed on the folded leaf, so the first file of each name wins. A later path with
    // the same leaf is reported as left out. It is dropped without a report when it is the same
    // device path spelled differently.
    const auto [it, added] = byLeaf.try_emplace(FoldCase(leaf), file);
    if (!added) {
      if (!SameDevicePath(it->second, file))
        report->leftOut.push_back(file + L": an apply puts one file per name back, and " + it->second +
                                  L" has the same name");
      continue;
    }
    if (!PathExists(file)) {
      report->leftOut.push_back(file + L": the settings name it, but it is missing on the device");
      // A missing file frees its leaf again, so a later file of that name can still be packed.
      byLeaf.erase(FoldCase(leaf));
      continue;
    }
    files.push_back(file);
  }

  ZipWriter writer;
  if (Result created = writer.Create(target); !created) return created;
  if (Result added = writer.Add(L"CorvaneHomeSettings.xml", settingsPath); !added) return added;
  // Index 0 is the settings file, which is already stored under its fixed entry name.
  for (std::size_t i = 1; i < files.size(); ++i) {
    if (Result added = writer.Add(GetFileNamePart(files[i]), files[i]); !added) return added;
  }
  if (!previewJpeg.empty()) {
    if (Result added = writer.AddBytes(L"preview.jpg", previewJpeg); !added) return added;
  }
  if (Result closed = writer.Close(); !closed) return closed;
  report->files = std::move(files);

  if (Result registered = RegisterThemeArchive(target); !registered) {
    // Left in the Themes folder, the next refresh would list it all the same.
    const std::optional<fs::path> host = ToHostPath(target);
    // When the unregistered archive cannot be removed, both failures are reported; errno is read
    // only when a host path was found.
    if (!host || ::unlink(host->c_str()) != 0) {
      return Result::Failed(L"the theme was saved as " + target + L" but could not be added to the list: " +
                            registered.message() + L"\n" +
                            Result::FromErrno(L"remove", target, host ? errno : ENOENT).message());
    }
    report->files.clear();
    report->archivePath.clear();
    return Result::Failed(registered.message() + L"\nNothing was exported.");
  }
  std::vector<ThemeEntry> entries;
  const Result listed = RefreshThemeEntries(&entries);
  // The refreshed entries are scanned before the refresh result is looked at. A failed refresh is
  // returned as it is; otherwise the given name fills in when the list has no entry for the
  // target.
  for (const ThemeEntry& entry : entries) {
    if (SameDevicePath(entry.path, target)) report->themeName = entry.name;
  }
  if (!listed) return listed;
  if (report->themeName.empty()) report->themeName = std::wstring(name);
  return Result::Ok();
}
