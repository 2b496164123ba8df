/*
 * Records and reads a device's baseline: its registry plus a SHA-256 manifest of its files.
 * ScanDeviceFiles walks DEVICE/files without following links, turns host names into backslash
 * device paths, hashes each regular file and sorts the records ignoring case. WriteBaseline stages
 * registry.reg and files.txt in a temporary sibling folder, and ReplaceFolder swaps that folder
 * in. ReadBaseline parses both back, checking every manifest line and rejecting a path listed
 * twice in different case. Staging, folder replacement and exclusive file copying are shared with
 * other features.
 */
#include "features/device_baseline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <system_error>

#include "app/file_locations.h"
#include "platform/host_attributes.h"
#include "platform/host_files.h"
#include "platform/sha256.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kManifestHeader = "Tilewright baseline files 1";

// Ties ignoring case fall back to an exact comparison, so "A.txt" and "a.txt" end up adjacent in a
// fixed order.
bool LessIgnoringCase(const FileRecord& a, const FileRecord& b) {
  const int order = CompareIgnoreCase(a.path, b.path);
  return order != 0 ? order < 0 : a.path < b.path;
}

// Opens a regular file without following a link at its last step; -1 for
// anything else (a FIFO would block a plain open).
int OpenRegularFile(const fs::path& path) {
  // O_NOFOLLOW refuses a link at the last step, and O_NONBLOCK lets a FIFO open without waiting.
  // fstat on the open descriptor then checks the type of what was actually opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

Result ScanFolder(const fs::path& host, const std::wstring& devicePath, FileManifest& files,
                  std::vector<std::wstring>& skipped) {
  // The root call passes an empty devicePath, so top-level children become "\name".
  const ResultOr<std::vector<std::string>> names = ListHostFolderSorted(host, HostName(host));
  if (!names) return names.result();
  for (const auto& name : *names) {
    const fs::path child = host / name;
    const std::wstring wide = FromUtf8(name);
    const std::wstring childPath = devicePath + L"\\" + wide;
    // A name that is not valid UTF-8 or not a phone name is listed in skipped rather than failing
    // the scan.
    if (!IsValidUtf8(name) || !IsPhoneFileName(wide)) {
      skipped.push_back(childPath + L" (a name the phone cannot hold)");
      continue;
    }
    if (IsKeptFromPhone(childPath)) continue;
    struct stat st {};
    // lstat classifies a link itself, so a linked folder is not descended into.
    if (::lstat(child.c_str(), &st) != 0) return Result::FromErrno(L"read", HostName(child), errno);
    if (S_ISDIR(st.st_mode)) {
      Result scanned = ScanFolder(child, childPath, files, skipped);
      if (!scanned) return scanned;
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      skipped.push_back(childPath + (S_ISLNK(st.st_mode) ? L" (a symbolic link)" : L" (not a regular file)"));
      continue;
    }
    const int fd = OpenRegularFile(child);
    if (fd < 0) return Result::FromErrno(L"read", HostName(child), errno);
    const std::optional<std::string> hash = Sha256OfDescriptor(fd);
    // errno is saved before close can overwrite it.
    const int readError = errno;
    ::close(fd);
    if (!hash) return Result::FromErrno(L"read", HostName(child), readError);
    // The size comes from the lstat taken before the file was opened.
    files.push_back({childPath, *hash, static_cast<std::uint64_t>(st.st_size), child});
  }
  return Result::Ok();
}

bool ValidManifestPath(std::wstring_view path) {
  // For "\Windows\hh_bg.png", the loop checks "Windows" and then "hh_bg.png", and returns true.
  // "\" alone, "\a\\b" and "\a\" fail, on length or on an empty component.
  if (path.size() < 2 || path[0] != L'\\') return false;
  size_t start = 1;
  while (true) {
    const size_t end = path.find(L'\\', start);
    if (!IsPhoneFileName(path.substr(start, end == std::wstring_view::npos ? end : end - start)))
      return false;
    if (end == std::wstring_view::npos) return true;
    start = end + 1;
  }
}

Result SyncFolderTree(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Result::FromErrno(L"open", HostName(folder), errno);
  // syncfs flushes the whole file system holding folder, which covers every file written into the
  // tree without opening each one.
  const int rc = ::syncfs(fd);
  const int error = errno;
  ::close(fd);
  if (rc != 0) return Result::FromErrno(L"flush", HostName(folder), error);
  return Result::Ok();
}

Result WriteNewFile(const fs::path& path, std::string_view bytes) {
  // O_EXCL means an existing file is never overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Result::FromErrno(L"write", HostName(path), errno);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 is reported as ENOSPC, so the Result always carries an error code.
      const int error = n < 0 ? errno : ENOSPC;
      ::close(fd);
      return Result::FromErrno(L"write", HostName(path), error);
    }
    done += static_cast<size_t>(n);
  }
  // close can report write errors that were deferred, so its result is checked.
  if (::close(fd) != 0) return Result::FromErrno(L"write", HostName(path), errno);
  return Result::Ok();
}

}  // namespace

fs::path BaselineFolder(const fs::path& device) { return device / "baseline"; }

bool IsPhoneFileName(std::wstring_view name) {
  // For example "a:b" and "x?" are rejected, as are tab and other control characters.
  if (name.empty() || name == L"." || name == L"..") return false;
  for (wchar_t c : name)
    if (c < 0x20 || c == 0x7F || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos)
      return false;
  return true;
}

bool IsKeptFromPhone(std::wstring_view devicePath) {
  // Matches the program folder itself, or a path below it at a backslash boundary, ignoring case.
  // With program folder P, "P\x" is kept from the phone but "Px" is not.
  const std::wstring program = GetPathToProgramFolder();
  if (EqualsIgnoreCase(devicePath, program) ||
      (devicePath.size() > program.size() && devicePath[program.size()] == L'\\' &&
       EqualsIgnoreCase(devicePath.substr(0, program.size()), program)))
    return true;
  // Temporary names have a last component starting with "." that contains ".tw-", like the staging
  // folders MakeStagingFolder makes.
  const size_t slash = devicePath.rfind(L'\\');
  const std::wstring_view name = slash == std::wstring_view::npos ? devicePath : devicePath.substr(slash + 1);
  return StartsWith(name, L".") && Contains(name, L".tw-");
}

Result ScanDeviceFiles(const fs::path& filesRoot, FileManifest& files, std::vector<std::wstring>& skipped) {
  // files is cleared, but skipped is only appended to.
  files.clear();
  Result scanned = ScanFolder(filesRoot, L"", files, skipped);
  if (!scanned) return scanned;
  // Sorting gives the order FileManifest promises.
  std::sort(files.begin(), files.end(), LessIgnoringCase);
  return Result::Ok();
}

Result MakeStagingFolder(const fs::path& target, fs::path& staged) {
  // The folder is placed beside target, so later renames stay within one file system. Its
  // ".tw-stage-" name also counts as temporary for IsKeptFromPhone.
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string pattern = (parent / ".tw-stage-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return Result::FromErrno(L"create a folder in", HostName(parent), errno);
  staged = pattern;
  return Result::Ok();
}

Result ReplaceFolder(const fs::path& staged, const fs::path& target) {
  std::error_code ec;
  // Flushing before the swap puts the new content on disk before it appears under target's name.
  Result synced = SyncFolderTree(staged);
  if (!synced) {
    fs::remove_all(staged, ec);
    return synced;
  }
  struct stat st {};
  const bool exists = ::lstat(target.c_str(), &st) == 0;
  // rename can take over a missing name or replace an empty directory directly.
  if (!exists || (S_ISDIR(st.st_mode) && fs::is_empty(target, ec) && !ec)) {
    if (::rename(staged.c_str(), target.c_str()) != 0) {
      const int error = errno;
      fs::remove_all(staged, ec);
      return Result::FromErrno(L"create", HostName(target), error);
    }
  } else if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    fs::remove_all(staged, ec);  // now the old folder
  } else {
    // No atomic exchange here: move the old folder aside first.
    fs::path aside;
    // aside is a fresh empty folder, which rename of target can replace.
    Result made = MakeStagingFolder(target, aside);
    if (!made || ::rename(target.c_str(), aside.c_str()) != 0) {
      const int error = errno;
      fs::remove_all(staged, ec);
      if (made) fs::remove_all(aside, ec);
      return Result::FromErrno(L"replace", HostName(target), error);
    }
    if (::rename(staged.c_str(), target.c_str()) != 0) {
      const int error = errno;
      // Tries to move the old folder back to target before discarding staged.
      if (::rename(aside.c_str(), target.c_str()) != 0) fs::remove_all(aside, ec);
      fs::remove_all(staged, ec);
      return Result::FromErrno(L"replace", HostName(target), error);
    }
    fs::remove_all(aside, ec);
  }
  // Flushing the parent makes the renames themselves durable.
  return SyncFolderTree(target.has_parent_path() ? target.parent_path() : fs::path("."));
}

Result WriteBaseline(const fs::path& device, const RegNode& registry, const FileManifest& files) {
  fs::path staged;
  Result made = MakeStagingFolder(BaselineFolder(device), staged);
  if (!made) return made;
  // The first line is the header. Each following line is HASH, SIZE and PATH joined by tabs, such
  // as a 64-hex-digit hash, then 1234, then \Windows\hh_bg.png.
  std::string manifest(kManifestHeader);
  manifest += "\n";
  for (const auto& file : files)
    manifest += file.sha256 + "\t" + std::to_string(file.size) + "\t" + ToUtf8(file.path) + "\n";
  // files.txt is written only if registry.reg succeeded. Either failure removes the whole staging
  // folder.
  Result written = WriteNewFile(staged / "registry.reg", FormatRegistryText(registry));
  if (written) written = WriteNewFile(staged / "files.txt", manifest);
  if (!written) {
    std::error_code ec;
    fs::remove_all(staged, ec);
    return written;
  }
  return ReplaceFolder(staged, BaselineFolder(device));
}

Result ReadBaseline(const fs::path& device, RegNode& registry, FileManifest& files) {
  const fs::path folder = BaselineFolder(device);
  std::error_code ec;
  // A missing baseline is Declined, not Failed, and the message tells how to get one.
  if (!fs::is_directory(folder, ec))
    return Result::Declined(L"the device " + HostName(device) +
                            L" has no baseline: import it from the phone's exports, or record one with "
                            L"\"device baseline\"");
  const fs::path registryFile = folder / "registry.reg";
  const fs::path manifestFile = folder / "files.txt";
  const ResultOr<std::string> registryText = ReadHostFile(registryFile);
  if (!registryText) return registryText.result();
  RegParseError parseError;
  if (!ParseRegistryText(*registryText, registry, parseError))
    return Result::Failed(HostName(registryFile) + L":" + std::to_wstring(parseError.line) + L": " +
                          FromUtf8(parseError.message));
  const ResultOr<std::string> manifest = ReadHostFile(manifestFile);
  if (!manifest) return manifest.result();
  files.clear();
  std::istringstream lines(*manifest);
  std::string line;
  size_t number = 0;
  const auto bad = [&](const wchar_t* what) {
    return Result::Failed(HostName(manifestFile) + L":" + std::to_wstring(number) + L": " + what);
  };
  while (std::getline(lines, line)) {
    ++number;
    if (number == 1) {
      if (line != kManifestHeader) return bad(L"not a baseline file list");
      continue;
    }
    const size_t tab1 = line.find('\t');
    // The second tab is searched for only when a first one exists.
    const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) return bad(L"expected HASH, SIZE and PATH separated by tabs");
    FileRecord record;
    record.sha256 = line.substr(0, tab1);
    const std::string size = line.substr(tab1 + 1, tab2 - tab1 - 1);
    // The path is the rest of the line. An extra tab there fails ValidManifestPath, because
    // IsPhoneFileName rejects characters below 0x20.
    record.path = FromUtf8(line.substr(tab2 + 1));
    // A SHA-256 in lowercase hex is exactly 64 characters.
    if (record.sha256.size() != 64 ||
        record.sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
      return bad(L"invalid hash");
    // At most 19 digits keeps stoull from overflowing: 9999999999999999999 is below 2^64, which is
    // about 1.8 * 10^19.
    if (size.empty() || size.size() > 19 || size.find_first_not_of("0123456789") != std::string::npos)
      return bad(L"invalid size");
    record.size = std::stoull(size);
    if (!IsValidUtf8(line.substr(tab2 + 1)) || !ValidManifestPath(record.path)) return bad(L"invalid path");
    files.push_back(std::move(record));
  }
  // number is 0 only for a file with no lines at all. A header alone gives an empty, valid list.
  if (number == 0) return bad(L"empty file list");
  std::sort(files.begin(), files.end(), LessIgnoringCase);
  // After sorting ignoring case, paths equal ignoring case sit next to each other, so one adjacent
  // pass finds any duplicate.
  const auto duplicate = std::adjacent_find(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return EqualsIgnoreCase(a.path, b.path);
  });
  if (duplicate != files.end())
    return Result::Failed(HostName(manifestFile) + L": " + duplicate->path + L" is listed twice");
  return Result::Ok();
}

std::wstring HostName(const fs::path& path) { return FromUtf8(path.string()); }

// Components are compared exactly without normalising. With root "/a/b", "/a/b/c" is inside,
// "/a/bc" is not ("bc" differs from "b"), and "/a" is not (it ends early).
bool IsInsideHostFolder(const fs::path& candidate, const fs::path& root) {
  auto c = candidate.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++c)
    if (c == candidate.end() || *c != *r) return false;
  return true;
}

Result ReadCurrentDevice(const fs::path& device, std::shared_ptr<const RegNode>& registry,
                         FileManifest& files) {
  // registry is replaced only when loading succeeds.
  auto loaded = LoadRegistryFile(device / "registry.reg");
  if (!loaded) return loaded.result();
  registry = std::move(loaded).value();
  // Links and special files never go to the phone; they are simply not listed.
  std::vector<std::wstring> skipped;
  return ScanDeviceFiles(device / "files", files, skipped);
}

Result RecordBaseline(const fs::path& device) {
  std::shared_ptr<const RegNode> registry;
  FileManifest files;
  if (Result read = ReadCurrentDevice(device, registry, files); !read) return read;
  return WriteBaseline(device, *registry, files);
}

Result CopyNewFile(const fs::path& sourcePath, const fs::path& target) {
  // The same open flags as OpenRegularFile, for the same reasons.
  const int in = ::open(sourcePath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return Result::FromErrno(L"read", HostName(sourcePath), errno);
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    // fstat may have succeeded on a non-regular file and left no errno, so EINVAL is reported
    // instead.
    return Result::FromErrno(L"read", HostName(sourcePath), EINVAL);
  }
  // O_EXCL keeps an existing target from being overwritten.
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return Result::FromErrno(L"write", HostName(target), error);
  }
  Result result = Result::Ok();
  char buffer[1 << 16];
  while (result.ok()) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result = Result::FromErrno(L"read", HostName(sourcePath), errno);
      break;
    }
    if (got == 0) break;
    // Writes until the chunk is fully out. A failure breaks this loop with result set, and that
    // also ends the outer loop.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        result = Result::FromErrno(L"write", HostName(target), put < 0 ? errno : ENOSPC);
        break;
      }
      done += put;
    }
  }
  // The source's access and modification times are applied only after a complete copy.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (result.ok()) ::futimens(out, times);
  // A close error is reported only when nothing failed earlier.
  if (::close(out) != 0 && result.ok()) result = Result::FromErrno(L"write", HostName(target), errno);
  ::close(in);
  // Read-only, hidden and system come along, as a copy on the phone keeps them.
  if (result.ok()) {
    // Attributes are copied only when they differ from normal and could be read.
    const std::uint32_t attributes = GetHostAttributes(sourcePath);
    if (attributes != kAttrNormal && attributes != kInvalidAttributes) SetHostAttributes(target, attributes);
  }
  return result;
}
