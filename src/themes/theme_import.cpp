/*
 * Brings theme archives into the Themes folder. An archive already on the device is checked in
 * place and then registered. A host file is first copied into a temporary file beside the Themes
 * folder, and that copy is checked, moved to a free name and registered. Both paths use the theme
 * check, so an import is refused for the same reasons an apply would be. The refusal puts the
 * check's reason on an extra line under a fixed message.
 */
#include "themes/theme_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/file_locations.h"
#include "platform/atomic_files.h"
#include "platform/device_image.h"
#include "platform/device_path.h"
#include "platform/file_services.h"
#include "platform/services.h"
#include "platform/text.h"
#include "themes/theme_archive_file.h"
#include "themes/theme_list.h"
#include "themes/theme_plan.h"
#include "themes/zip_archive.h"
#include "themes/zip_names.h"

namespace fs = std::filesystem;

const wchar_t* const kImportWithoutSettingsMessage =
    L"Unable to find CorvaneHomeSettings.xml or a hh_* file in the selected archive.\nAborting import.";
const wchar_t* const kImportRefusedMessage =
    L"The selected archive cannot be applied as a theme.\nAborting import.";

namespace {

// An archive's raw size stays close to its entries' sizes, which a theme caps.
constexpr std::uint64_t kMaxHostArchiveBytes = kMaxThemeTotalBytes + (std::uint64_t{16} << 20);

// The fixed refusal and, on one more line, the reason the check found.
std::wstring RefusalFor(const ThemeCheck& check) {
  // Only an archive that opened but has no settings-like entry gets the no-settings text with its
  // entry count. Every other refusal gets the general text and the reason from applies, which
  // equals readable's reason when opening failed.
  if (check.readable && !check.settingsLike) {
    return std::wstring(kImportWithoutSettingsMessage) + L"\nNone of its " +
           std::to_wstring(check.entries.size()) +
           L" entries is named CorvaneHomeSettings.xml or has hh_ or HH_ in its name.";
  }
  return std::wstring(kImportRefusedMessage) + L"\n" + check.applies.message();
}

// The archive's name made fit for the device: the part before the first "."
// (as the list names themes), characters the phone refuses replaced.
std::wstring DeviceBaseName(const fs::path& hostFile) {
  std::wstring base = FromUtf8(hostFile.filename().string());
  // The name is cut at the first dot: "my.theme.zip" becomes "my", and ".zip" becomes empty and
  // falls back to "Theme".
  base = base.substr(0, base.find(L'.'));
  for (wchar_t& c : base) {
    // These are the characters a theme name may not hold; here each one is replaced by an
    // underscore rather than refused.
    if (c < 0x20 || c == 0x7F || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos)
      c = L'_';
  }
  while (!base.empty() && base.back() == L' ') base.pop_back();
  // An empty base, a base over 64 characters or the backup's name becomes "Theme".
  if (base.empty() || base.size() > 64 || EqualsIgnoreCase(base, L"DefaultThemeBACKUP")) base = L"Theme";
  return base;
}

std::wstring DeviceExtension(const fs::path& hostFile) {
  const std::wstring ext = FromUtf8(hostFile.extension().string());
  // Only .zip and .vlrct keep their extension, in its own case; anything else becomes .vlrct.
  if (EqualsIgnoreCase(ext, L".zip") || EqualsIgnoreCase(ext, L".vlrct")) return ext;
  return L".vlrct";
}

// Streams the source into the temporary file; the source must be a regular
// file no larger than a theme can be.
Result CopyInto(const fs::path& source, int out, const std::wstring& shown) {
  // O_NONBLOCK keeps open from waiting on a FIFO before fstat can reject it. Type and size are
  // read from the open descriptor, so the file tested is the file read.
  const int in = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return Result::FromErrno(L"read", shown, errno);
  struct stat st {};
  Result result;
  if (::fstat(in, &st) != 0) {
    result = Result::FromErrno(L"read", shown, errno);
  } else if (!S_ISREG(st.st_mode)) {
    result = Result::Failed(L"cannot read " + shown + L": it is not a regular file");
  } else if (static_cast<std::uint64_t>(st.st_size) > kMaxHostArchiveBytes) {
    result =
        Result::Failed(L"cannot import " + shown + L": it is larger than a theme archive may be (272 MB)");
  } else {
    char buffer[1 << 16];
    std::uint64_t total = 0;
    for (;;) {
      const ssize_t got = ::read(in, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        result = Result::FromErrno(L"read", shown, errno);
        break;
      }
      if (got == 0) break;
      total += static_cast<std::uint64_t>(got);
      // The cap is checked again while reading, because the file may grow after fstat.
      if (total > kMaxHostArchiveBytes) {
        result = Result::Failed(L"cannot import " + shown + L": it grew while it was read");
        break;
      }
      // A write may take fewer bytes than asked, so the loop continues until done reaches got. A
      // write error leaves both loops through the check below.
      for (ssize_t done = 0; done < got;) {
        const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
          result = Result::FromErrno(L"write", GetPathToThemesFolder(), errno);
          break;
        }
        done += put;
      }
      if (!result) break;
    }
  }
  ::close(in);
  return result;
}

}  // namespace

Result ImportThemeArchive(std::wstring_view archivePath) {
  if (!PathExists(archivePath)) return Result::FromErrno(L"read", archivePath, ENOENT);
  if (const std::optional<FindEntry> entry = FindFile(archivePath); entry && entry->IsFolder())
    return Result::Failed(std::wstring(archivePath) +
                          L" is a folder: choose a theme archive file (.vlrct or .zip)");
  ThemeCheck check;
  static_cast<void>(CheckThemeArchive(archivePath, &check));
  // Only what an apply would refuse stops an import from the device; the
  // rest is for the check to report.
  if (!check.applies) return Result::Failed(RefusalFor(check));
  return RegisterThemeArchive(archivePath);
}

Result ImportHostThemeArchive(const fs::path& hostFile, HostImportReport* report) {
  const std::wstring shown = FromUtf8(hostFile.string());
  if (Result made = EnsureThemesFolder(); !made) return made;
  const std::wstring themesFolder = GetPathToThemesFolder();
  const std::optional<fs::path> themesHost = ToHostPath(themesFolder);
  if (!themesHost) return Result::Failed(L"cannot write " + themesFolder);

  // The copy is what gets checked, so the file cannot change between the
  // check and the import.
  std::string temp;
  const int out = CreateTemporaryBeside(*themesHost / "archive", &temp);
  if (out < 0) return Result::FromErrno(L"write", themesFolder, errno);
  Result copied = CopyInto(hostFile, out, shown);
  // A failing close can lose buffered data, so it turns a successful copy into a failure; a copy
  // failure already set is kept.
  if (::close(out) != 0 && copied) copied = Result::FromErrno(L"write", themesFolder, errno);
  if (!copied) {
    ::unlink(temp.c_str());
    return copied;
  }
  // The copy is checked under the user's file name, so the messages name that file.
  const Result verdict = CheckHostThemeArchive(temp, &report->check, shown);
  if (!verdict) {
    ::unlink(temp.c_str());
    return Result::Failed(L"cannot import " + shown + L": " + verdict.message());
  }

  const std::wstring base = DeviceBaseName(hostFile);
  const std::wstring ext = DeviceExtension(hostFile);
  std::wstring target = themesFolder + L"\\" + base + ext;
  // The first free name is taken: Blue.vlrct, then Blue-1.vlrct, Blue-2.vlrct and so on.
  for (int n = 1; PathExists(target); ++n)
    target = themesFolder + L"\\" + base + L"-" + std::to_wstring(n) + ext;
  const std::optional<fs::path> targetHost = ToHostPath(target);
  if (!targetHost) {
    ::unlink(temp.c_str());
    return Result::Failed(L"cannot write " + target);
  }
  ::chmod(temp.c_str(), 0644);
  if (!ReplaceWithTemporary(temp, *targetHost)) return Result::FromErrno(L"write", target, errno);
  report->archivePath = target;

  // When the archive cannot be registered, it is removed from the Themes folder so that a later
  // refresh does not list it.
  if (Result registered = RegisterThemeArchive(target); !registered) {
    // Left in the Themes folder, the next refresh would list it all the same.
    if (::unlink(targetHost->c_str()) != 0)
      return Result::Failed(registered.message() + L"\n" +
                            Result::FromErrno(L"remove", target, errno).message());
    report->archivePath.clear();
    return Result::Failed(registered.message() + L"\nNothing was imported.");
  }
  std::vector<ThemeEntry> entries;
  const Result listed = RefreshThemeEntries(&entries);
  // themeName stays empty when the refreshed list has no entry for the target; the refresh result
  // is returned either way.
  for (const ThemeEntry& entry : entries) {
    if (SameDevicePath(entry.path, target)) report->themeName = entry.name;
  }
  return listed;
}
