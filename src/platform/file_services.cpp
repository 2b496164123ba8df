/*
 * Maps device paths into the current device image through ToHostPath and carries out the phone's
 * file operations on the host paths it gives. The Result-returning operations name the device path
 * on failure, and a path that does not map counts as missing (ENOENT). FindFile and the listings
 * simply find nothing for such a path. Attributes go through host_attributes, so read-only is the
 * owner's write bit, and it is checked before any overwrite or delete. Folder listings drop
 * temporary names, names that are not UTF-8, and links whose targets lead out of the image.
 */
#include "platform/file_services.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/atomic_files.h"
#include "platform/device_image.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// True only when stat succeeds and the owner write bit is clear, so a missing file is not
// read-only and callers go on to the real operation and its own error.
bool IsReadOnlyFile(const fs::path& host) {
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

// Device paths accept both separators, so "\a/b" splits into "a" and "b".
bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::optional<FindEntry> FindFile(std::wstring_view path) {
  if (path.empty()) return std::nullopt;  // as the phone's find-first: no name, nothing found
  const auto host = ToHostPath(path);
  if (!host) return std::nullopt;
  const std::uint32_t attributes = GetHostAttributes(*host);
  if (attributes == kInvalidAttributes) return std::nullopt;
  // The image root has no device name of its own, so its entry gets an empty name rather than the
  // root folder's host name.
  const std::string name = *host == CurrentDevice().FilesRoot() ? std::string() : host->filename().string();
  return FindEntry{FromUtf8(name), attributes};
}

namespace {

// A folder's entries as FindFiles gives them; attributes are read only when
// asked for (or to see whether a link leads anywhere).
std::vector<FindEntry> ListFolder(std::wstring_view folder, bool withAttributes) {
  std::vector<FindEntry> entries;
  const auto host = ToHostPath(folder);
  if (!host) return entries;
  DIR* d = ::opendir(host->c_str());
  if (!d) return entries;
  NoteFolderRead();
  const fs::path& root = CurrentDevice().FilesRoot();
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || !IsValidUtf8(name) || IsTemporaryFileName(std::string_view(name)))
      continue;
    const fs::path entry = *host / name;
    // DT_UNKNOWN is treated as a possible link because some file systems leave d_type unset; such
    // entries take the slower check below.
    const bool link = e->d_type == DT_LNK || e->d_type == DT_UNKNOWN;
    if (link) {
      // Links that lead out of the image are not part of the device.
      std::error_code ec;
      const fs::path target = fs::weakly_canonical(entry, ec);
      const auto rel = target.lexically_relative(root);
      // An error, an empty relative path, or one starting with ".." means the resolved target is
      // not under the root; e.g. root /img and target /etc/x give "../etc/x", which is skipped.
      if (ec || rel.empty() || *rel.begin() == "..") continue;
    }
    // Without attributes requested, plain entries read as normal even when they are folders or
    // read-only.
    std::uint32_t attributes = kAttrNormal;
    if (withAttributes || link) {
      attributes = GetHostAttributes(entry);
      // An entry that vanished since readdir, or a link that leads nowhere, is left out.
      if (attributes == kInvalidAttributes) continue;
    }
    entries.push_back({FromUtf8(name), attributes});
  }
  ::closedir(d);
  // Sorted by the wide device names, not by host byte order.
  std::sort(entries.begin(), entries.end(),
            [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace

std::vector<FindEntry> FindFiles(std::wstring_view folder) { return ListFolder(folder, true); }

std::vector<std::wstring> FindFileNames(std::wstring_view folder) {
  std::vector<std::wstring> names;
  // Only entries that may be links have their attributes read here.
  for (FindEntry& entry : ListFolder(folder, false)) names.push_back(std::move(entry.name));
  return names;
}

std::uint32_t GetDeviceFileAttributes(std::wstring_view path) {
  const auto host = ToHostPath(path);
  return host ? GetHostAttributes(*host) : kInvalidAttributes;
}

bool SetDeviceFileAttributes(std::wstring_view path, std::uint32_t attributes) {
  const auto host = ToHostPath(path);
  // False both for a path that does not map and for a host change that fails.
  return host && SetHostAttributes(*host, attributes);
}

Result CopyDeviceFile(std::wstring_view source, std::wstring_view target) {
  const auto from = ToHostPath(source);
  // An unmappable source or target is reported as ENOENT, as a missing file would be.
  if (!from) return Result::FromErrno(L"read", source, ENOENT);
  const auto to = ToHostPath(target);
  if (!to) return Result::FromErrno(L"write", target, ENOENT);
  std::error_code ec;
  // A folder target fails with EISDIR even when it is read-only, because this check comes first.
  if (fs::is_directory(*to, ec)) return Result::FromErrno(L"write", target, EISDIR);
  if (IsReadOnlyFile(*to))
    return Result::Failed(L"cannot write " + std::wstring(target) + L": the file is read-only");
  // No parent is created here; a missing parent fails as ENOENT.
  if (!fs::is_directory(to->parent_path(), ec)) return Result::FromErrno(L"write", target, ENOENT);
  return CopyHostFileAtomically(*from, *to, source, target);
}

Result DeleteDeviceFile(std::wstring_view path) {
  const auto host = ToHostPath(path);
  if (!host) return Result::FromErrno(L"delete", path, ENOENT);
  struct stat st {};
  // lstat judges a link as itself: a link to a folder is unlinked, not refused as a folder.
  if (::lstat(host->c_str(), &st) != 0) return Result::FromErrno(L"delete", path, errno);
  if (S_ISDIR(st.st_mode)) return Result::FromErrno(L"delete", path, EISDIR);
  if (IsReadOnlyFile(*host))
    return Result::Failed(L"cannot delete " + std::wstring(path) + L": the file is read-only");
  if (::unlink(host->c_str()) != 0) return Result::FromErrno(L"delete", path, errno);
  return Result::Ok();
}

Result RemoveDeviceFileIfPresent(std::wstring_view path) {
  const auto host = ToHostPath(path);
  if (!host) return Result::Ok();
  struct stat st {};
  // Only a definite ENOENT counts as absent; any other lstat failure goes on to DeleteDeviceFile,
  // which reports it.
  if (::lstat(host->c_str(), &st) != 0 && errno == ENOENT) return Result::Ok();
  // Clearing read-only first lets DeleteDeviceFile remove a file it would otherwise refuse; a
  // failure here is ignored because the delete reports its own.
  SetHostAttributes(*host, kAttrNormal);
  return DeleteDeviceFile(path);
}

Result CreateDeviceFolder(std::wstring_view path) {
  const auto host = ToHostPath(path);
  if (!host) return Result::FromErrno(L"create the folder", path, ENOENT);
  if (::mkdir(host->c_str(), 0755) != 0) return Result::FromErrno(L"create the folder", path, errno);
  return Result::Ok();
}

Result CreateDeviceParentFolders(std::wstring_view devicePath) {
  std::wstring prefix;
  std::size_t start = 0;
  for (;;) {
    while (start < devicePath.size() && IsSeparator(devicePath[start])) ++start;
    std::size_t end = start;
    while (end < devicePath.size() && !IsSeparator(devicePath[end])) ++end;
    // Example: "\a\\b\c.txt" creates "\a", then "\a\b", and stops at "c.txt"; a trailing
    // separator, as in "\a\b\", makes "\a\b" the last folder created.
    if (end >= devicePath.size()) return Result::Ok();  // the last component is the file itself
    prefix += L'\\';
    prefix.append(devicePath.substr(start, end - start));
    start = end;
    const std::optional<fs::path> host = ToHostPath(prefix);
    if (!host) return Result::Failed(L"cannot create " + prefix + L": it is outside the device");
    std::error_code ec;
    // Existing folders are walked past, so a second call creates nothing.
    if (fs::is_directory(*host, ec)) continue;
    // A false result with the path now a folder means another creator made it first, which counts
    // as success.
    if (!fs::create_directory(*host, ec) && !fs::is_directory(*host, ec))
      return Result::FromErrno(L"create", prefix, ec.value());
  }
}

// Fixed device paths, not looked up in the image.
std::wstring PlatformProgramFilePath() { return L"\\Program Files\\Tilewright\\Tilewright.exe"; }

std::wstring PlatformWindowsFolderPath() { return L"\\Windows"; }
