/*
 * Builds a ThemeCheck report without writing anything. Both entry points open the archive, by
 * device path or by host path, and pass it to CheckOpenArchive. CheckOpenArchive records each
 * entry's declared size, CRC and read-back result. It takes its plan from PlanThemeApply and
 * derives from it the settings result, the references, the skips and the writes. ThemeCheckVerdict
 * then reduces the filled report to the first reason it would not apply cleanly.
 */
#include "themes/theme_check.h"

#include <sys/stat.h>

#include <map>
#include <optional>
#include <unordered_set>

#include "app/file_locations.h"
#include "platform/device_path.h"
#include "platform/text.h"
#include "settings/settings_document.h"
#include "themes/theme_archive_file.h"
#include "themes/theme_plan.h"
#include "themes/zip_archive.h"

namespace fs = std::filesystem;

namespace {

bool IsSettingsLikeName(const std::wstring& name) {
  return Contains(name, L"CorvaneHomeSettings.xml") || Contains(name, L"HH_") || Contains(name, L"hh_");
}

// A write keeps the current size when a regular file already sits at host. A removal of nothing is
// dropped, so writes lists only changes.
void AddWrite(ThemeCheck* check, const std::wstring& devicePath, const fs::path& host, std::uint64_t size,
              bool removes = false) {
  ThemeWriteReport write;
  write.devicePath = devicePath;
  write.size = size;
  write.removes = removes;
  struct stat st {};
  if (::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    write.exists = true;
    write.currentSize = static_cast<std::uint64_t>(st.st_size);
  }
  // A removal of a file that is not there changes nothing.
  if (removes && !write.exists) return;
  check->writes.push_back(std::move(write));
}

Result CheckOpenArchive(ZipReader& archive, ThemeCheck* check) {
  const std::size_t count = archive.EntryCount();
  for (std::size_t i = 0; i < count; ++i) {
    ThemeEntryReport entry;
    entry.name = archive.EntryName(i);
    entry.size = archive.EntrySize(i);
    entry.crc = archive.EntryCrc(i);
    entry.read = archive.Check(i);
    check->settingsLike = check->settingsLike || IsSettingsLikeName(entry.name);
    check->entries.push_back(std::move(entry));
  }

  ThemeApplyPlan plan;
  check->applies = PlanThemeApply(archive, check->archive, &plan);
  if (plan.settingsIndex) {
    check->settingsEntry = archive.EntryName(*plan.settingsIndex);
    // A settings entry that fails its read-back keeps that failure as the settings result; only an
    // entry that reads whole is parsed.
    if (!check->entries[*plan.settingsIndex].read) {
      check->settings = check->entries[*plan.settingsIndex].read;
    } else if (plan.themeSettings) {
      tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
      const Result parsed = ParseSettingsXml(doc, *plan.themeSettings);
      // A parse that succeeds but yields no root element is refused too; the parser's message is
      // added only when parsing itself failed.
      if (!parsed || doc.RootElement() == nullptr) {
        check->settings = Result::Failed(check->settingsEntry + L" is not a readable settings file" +
                                         (parsed ? L"" : L": " + parsed.message()));
      }
    }
  }
  // The apply reads every entry before it changes anything, so a damaged
  // entry anywhere stops it.
  if (check->applies) {
    for (const ThemeEntryReport& entry : check->entries) {
      if (!entry.read) {
        check->applies = entry.read;
        break;
      }
    }
  }

  std::unordered_set<std::wstring> leaves;
  // References are matched by leaf with case folded, since entries are placed by leaf:
  // \Windows\hh_a.png counts as held when any planned leaf folds to hh_a.png.
  for (const std::wstring& leaf : plan.leaves) leaves.insert(FoldCase(leaf));
  for (const std::wstring& reference : plan.newReferences)
    check->references.push_back({reference, leaves.count(FoldCase(GetFileNamePart(reference))) > 0});
  check->skipped = plan.skipped;

  if (check->applies) {
    // Several entries with one target: the last is written.
    std::map<std::wstring, std::size_t> lastByTarget;
    std::vector<std::wstring> order;
    for (std::size_t i = 0; i < plan.placements.size(); ++i) {
      if (!plan.placements[i]) continue;
      const std::wstring key = FoldCase(plan.placements[i]->devicePath);
      // insert_or_assign returns true only for a target's first occurrence. The order list
      // therefore keeps the order in which targets were first seen, while the map keeps the last
      // index. Placements 0 and 2 aimed at one path give one write, listed at 0's position and
      // sized from entry 2.
      if (lastByTarget.insert_or_assign(key, i).second) order.push_back(key);
    }
    if (plan.themeSettings)
      AddWrite(check, GetPathToCorvaneHomeSettingsXmlFileActual(), plan.live, plan.themeSettings->size());
    for (const std::wstring& key : order) {
      const std::size_t i = lastByTarget[key];
      AddWrite(check, plan.placements[i]->devicePath, plan.placements[i]->host, archive.EntrySize(i));
    }
    // An archive without settings still lists the active-theme copy, as a removal, when that copy
    // exists.
    if (plan.themeSettings)
      AddWrite(check, GetPathToActiveThemeCopy(), plan.activeCopy, plan.themeSettings->size());
    else
      AddWrite(check, GetPathToActiveThemeCopy(), plan.activeCopy, 0, true);
  }
  return ThemeCheckVerdict(*check);
}

}  // namespace

Result ThemeCheckVerdict(const ThemeCheck& check) {
  // The tests run in a fixed order, so the reason given is the earliest one: unreadable, refused,
  // a problem skip, then a reference with no matching entry.
  if (!check.readable) return check.readable;
  if (!check.applies) return check.applies;
  for (const ThemeSkip& skip : check.skipped) {
    if (skip.IsProblem()) return Result::Failed(skip.what + L": " + skip.why);
  }
  for (const ThemeReferenceReport& reference : check.references) {
    if (!reference.inArchive)
      return Result::Failed(L"the settings name " + reference.path + L", which the archive does not hold");
  }
  return Result::Ok();
}

Result CheckThemeArchive(std::wstring_view devicePath, ThemeCheck* check) {
  check->archive = std::wstring(devicePath);
  if (!PathExists(devicePath)) {
    check->readable = Result::Failed(L"cannot find the theme archive " + check->archive);
  } else if (!IsRegularArchiveFile(devicePath)) {
    check->readable =
        Result::Failed(L"cannot read the theme archive " + check->archive + L": it is not a regular file");
  } else {
    ZipReader archive;
    check->readable = archive.Open(devicePath, ThemeZipLimits());
    if (check->readable) return CheckOpenArchive(archive, check);
  }
  // When opening fails, applies takes the same failure, so a caller that reads only applies still
  // sees it.
  check->applies = check->readable;
  return check->readable;
}

Result CheckHostThemeArchive(const fs::path& hostPath, ThemeCheck* check, std::wstring_view shown) {
  check->archive = shown.empty() ? FromUtf8(hostPath.string()) : std::wstring(shown);
  ZipReader archive;
  check->readable = archive.OpenHost(hostPath, ThemeZipLimits(), check->archive);
  if (check->readable) return CheckOpenArchive(archive, check);
  check->applies = check->readable;
  return check->readable;
}
