#include "platform/file_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/device_image.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDosAttrName = "user.DOSATTRIB";
constexpr std::uint32_t kKeptInXattr = kAttrHidden | kAttrSystem;

std::uint32_t ReadDosXattr(const char* path) {
  char buf[32] = {};
  const ssize_t n = ::getxattr(path, kDosAttrName, buf, sizeof buf - 1);
  if (n <= 0) return 0;
  return static_cast<std::uint32_t>(std::strtoul(buf, nullptr, 0)) & kKeptInXattr;
}

// getxattrat (Linux 6.13) reads the attribute by a name within a folder held
// open instead of walking the whole path; older kernels and filters that
// refuse it fall back to the path.
#ifdef SYS_getxattrat
constexpr long kGetXattrAt = SYS_getxattrat;
#else
constexpr long kGetXattrAt = 464;  // the same number on every architecture
#endif
std::atomic<bool> getXattrAtMissing{false};

std::uint32_t ReadDosXattrAt(int folder, const char* leaf, const char* path) {
  char buf[32] = {};
  if (folder != AT_FDCWD && !getXattrAtMissing.load(std::memory_order_relaxed)) {
    struct {
      std::uint64_t value;
      std::uint32_t size;
      std::uint32_t flags;
    } args{reinterpret_cast<std::uintptr_t>(buf), sizeof buf - 1, 0};
    const long n = ::syscall(kGetXattrAt, folder, leaf, 0, kDosAttrName, &args, sizeof args);
    if (n > 0) return static_cast<std::uint32_t>(std::strtoul(buf, nullptr, 0)) & kKeptInXattr;
    if (n == 0 || errno == ENODATA || errno == ENOTSUP || errno == ENOENT) return 0;
    if (errno == ENOSYS || errno == EPERM || errno == EINVAL)
      getXattrAtMissing.store(true, std::memory_order_relaxed);
  }
  return ReadDosXattr(path);
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool IsReadOnlyFile(const fs::path& host) {
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

}  // namespace

// Best effort, as the renames it follows have already happened: a folder that
// cannot be opened or flushed leaves them to the file system's own writeback.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// ---- atomic writer -------------------------------------------------------

bool IsTemporaryFileName(std::string_view name) {
  constexpr std::string_view kPrefix = ".tw-";
  if (name.size() != kPrefix.size() + 6 || name.substr(0, kPrefix.size()) != kPrefix) return false;
  for (const char c : name.substr(kPrefix.size())) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool IsTemporaryFileName(std::wstring_view name) {
  return name.size() < 16 && IsTemporaryFileName(std::string_view(ToUtf8(name)));
}

std::size_t RemoveStaleTemporaries(const fs::path& folder) {
  std::size_t removed = 0;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return 0;
  while (dirent* e = ::readdir(d)) {
    if (!IsTemporaryFileName(std::string_view(e->d_name))) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

int CreateTemporaryBeside(const fs::path& target, std::string* temp) {
  // Never the target's name in it: a scan for hh_ files or archives must not
  // take a temporary left by an interrupted run for the file it was to become.
  const std::string pattern = (target.parent_path() / ".tw-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) *temp = name.data();
  return fd;
}

int CreateTemporaryBeside(const fs::path& target, std::string* temp, mode_t mode) {
  const std::string& native = target.native();
  const std::size_t slash = native.rfind('/');
  return CreateTemporaryIn(
      AT_FDCWD, std::string_view(native).substr(0, slash == std::string::npos ? 0 : slash + 1), temp, mode);
}

int CreateTemporaryIn(int folder, std::string_view folderPath, std::string* temp, mode_t mode) {
  // Names from a per-process random start and a counter: no entropy call per
  // file, and O_EXCL settles the rare clash.
  static const std::uint64_t seed = std::random_device{}() * 0x9E3779B97F4A7C15ull ^ std::random_device{}();
  static std::atomic<std::uint64_t> counter{0};
  constexpr char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string path;
  path.reserve(folderPath.size() + 10);
  path.append(folderPath).append(".tw-XXXXXX");
  const std::size_t at = path.size() - 6;
  const char* name = folder == AT_FDCWD ? path.c_str() : path.c_str() + folderPath.size();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t bits = seed + 0x9E3779B97F4A7C15ull * ++counter;  // splitmix64
    bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9ull;
    bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBull;
    bits ^= bits >> 31;
    for (std::size_t i = 0; i < 6; ++i, bits /= 62) path[at + i] = kLetters[bits % 62];
    const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      *temp = std::move(path);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

std::optional<mode_t> CurrentUmask() {
  // umask() can only be read by setting it, which races with other threads.
  const ResultOr<std::string> status = ReadHostFile("/proc/self/status", 1 << 16);
  if (!status) return std::nullopt;
  const std::size_t at = status->find("\nUmask:");
  if (at == std::string::npos) return std::nullopt;
  return static_cast<mode_t>(std::strtoul(status->c_str() + at + 7, nullptr, 8) & 0777);
}

bool ReplaceWithTemporary(const std::string& temp, const fs::path& target) {
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = fd >= 0 && ::fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (fd >= 0) ::close(fd);
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    errno = error;
    return false;
  }
  SyncFolder(target.parent_path());
  return true;
}

AtomicFileWriter::AtomicFileWriter(const fs::path& target, StagedReplacement* staging)
    : target_(target), staging_(staging) {
  fd_ = CreateTemporaryBeside(target, &temp_);
  if (fd_ < 0) error_ = errno;
}

AtomicFileWriter::~AtomicFileWriter() { Abort(); }

bool AtomicFileWriter::Write(const void* data, size_t size) {
  if (fd_ < 0 || failed_) return false;
  if (!WriteAll(fd_, static_cast<const char*>(data), size)) {
    failed_ = true;
    error_ = errno;
  }
  return !failed_;
}

bool AtomicFileWriter::Commit(mode_t mode) {
  if (fd_ < 0 || failed_) {
    Abort();
    return false;
  }
  // Data that does not fit often shows only when the file is flushed or closed.
  bool ok = ::fchmod(fd_, mode) == 0;
  if (!ok) error_ = errno;
  if (::close(fd_) != 0 && ok) {
    ok = false;
    error_ = errno;
  }
  fd_ = -1;
  if (!ok) {
    Abort();
    return false;
  }
  if (staging_) {
    staging_->Add(std::move(temp_), target_);
    temp_.clear();
    return true;
  }
  const std::string temp = std::move(temp_);
  temp_.clear();
  if (!ReplaceWithTemporary(temp, target_)) {
    error_ = errno;
    return false;
  }
  return true;
}

void AtomicFileWriter::Abort() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

StagedReplacement::~StagedReplacement() {
  for (const auto& item : items_) ::unlink(item.temp.c_str());
}

void StagedReplacement::Add(std::string temp, fs::path target) {
  items_.push_back({std::move(temp), std::move(target)});
}

bool StagedReplacement::Commit() {
  if (items_.empty()) return true;
  bool ok = true;
  const int folder = ::open(items_.front().target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || ::syncfs(folder) != 0) {
    // Without the one flush, fall back to one per file.
    for (const auto& item : items_) {
      const int fd = ::open(item.temp.c_str(), O_RDONLY | O_CLOEXEC);
      ok = fd >= 0 && ::fsync(fd) == 0 && ok;
      if (fd >= 0) ::close(fd);
    }
  }
  if (folder >= 0) ::close(folder);
  std::vector<fs::path> folders;
  for (const auto& item : items_) {
    const std::uint32_t attributes = GetHostAttributes(item.target);
    if (::rename(item.temp.c_str(), item.target.c_str()) != 0) {
      ::unlink(item.temp.c_str());
      ok = false;
      continue;
    }
    if (attributes != kInvalidAttributes) SetHostAttributes(item.target, attributes);
    if (std::find(folders.begin(), folders.end(), item.target.parent_path()) == folders.end())
      folders.push_back(item.target.parent_path());
  }
  items_.clear();
  for (const auto& f : folders) SyncFolder(f);
  return ok;
}

// ---- host helpers --------------------------------------------------------

namespace {

std::wstring Shown(std::wstring_view shown, const fs::path& host) {
  return shown.empty() ? FromUtf8(host.string()) : std::wstring(shown);
}

}  // namespace

Result WriteFileAtomically(const fs::path& target, std::string_view bytes, std::wstring_view shownAs) {
  struct stat st {};
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  AtomicFileWriter writer(target);
  if (writer.Write(bytes.data(), bytes.size()) && writer.Commit(mode)) return Result::Ok();
  return Result::FromErrno(L"write", Shown(shownAs, target), writer.Error());
}

Result CopyHostFileAtomically(const fs::path& source, const fs::path& target, std::wstring_view shownSource,
                              std::wstring_view shownTarget) {
  const auto readFailure = [&](int error) {
    return Result::FromErrno(L"read", Shown(shownSource, source), error);
  };
  // O_NONBLOCK: a FIFO in the source's place is refused instead of waited on.
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return readFailure(errno);
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    const int error = errno;
    ::close(in);
    return readFailure(error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(in);
    if (S_ISDIR(st.st_mode)) return readFailure(EISDIR);
    return Result::Failed(L"cannot read " + Shown(shownSource, source) + L": it is not a regular file");
  }
  AtomicFileWriter writer(target);
  std::vector<char> buffer(1 << 18);
  int readError = 0;
  bool ok = writer.IsOpen();
  while (ok) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      readError = errno;
      ok = false;
    }
    if (n <= 0) break;
    ok = writer.Write(buffer.data(), static_cast<size_t>(n));
  }
  ::close(in);
  if (readError != 0) return readFailure(readError);
  const std::uint32_t hiddenSystem = ReadDosXattr(source.c_str());
  if (!ok || !writer.Commit(st.st_mode & 07777))
    return Result::FromErrno(L"write", Shown(shownTarget, target), writer.Error());
  // The copy carries the source's attributes, as the phone's copy does.
  if (hiddenSystem) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", hiddenSystem);
    ::setxattr(target.c_str(), kDosAttrName, text, std::strlen(text), 0);
  }
  return Result::Ok();
}

ResultOr<std::string> ReadHostFile(const fs::path& path, std::uintmax_t maxBytes) {
  const std::wstring shown = FromUtf8(path.string());
  const auto tooLarge = [&] {
    errno = EFBIG;
    return Result::Failed(L"cannot read " + shown + L": it is larger than " + std::to_wstring(maxBytes) +
                          L" bytes");
  };
  // O_NONBLOCK: a FIFO is refused below instead of waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Result::FromErrno(L"read", shown, errno);
  // Closing keeps the errno of the step that failed, which callers may name.
  const auto closeKeepingErrno = [fd] {
    const int error = errno;
    ::close(fd);
    errno = error;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    closeKeepingErrno();
    return Result::FromErrno(L"read", shown, errno);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return Result::Failed(L"cannot read " + shown + L": it is not a plain file");
  }
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return tooLarge();
  }
  std::string data;
  data.reserve(static_cast<size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      closeKeepingErrno();
      return Result::FromErrno(L"read", shown, errno);
    }
    if (n == 0) break;
    if (data.size() + static_cast<size_t>(n) > maxBytes) {
      ::close(fd);
      return tooLarge();
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

std::uint32_t GetHostAttributes(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return kInvalidAttributes;
  return GetHostAttributes(path, st.st_mode);
}

std::uint32_t GetHostAttributes(const fs::path& path, mode_t mode) {
  return GetHostAttributesAt(AT_FDCWD, path.c_str(), path.c_str(), mode);
}

std::uint32_t GetHostAttributesAt(int folder, const char* leaf, const char* path, mode_t mode) {
  std::uint32_t attributes = ReadDosXattrAt(folder, leaf, path);
  if (S_ISDIR(mode)) attributes |= kAttrDirectory;
  if ((mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  return attributes ? attributes : kAttrNormal;
}

bool SetHostAttributes(const fs::path& path, std::uint32_t attributes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  mode = (attributes & kAttrReadOnly) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  if (mode != (st.st_mode & 07777) && ::chmod(path.c_str(), mode) != 0) return false;
  const std::uint32_t hiddenSystem = attributes & kKeptInXattr;
  if (hiddenSystem) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", hiddenSystem);
    // Where the file system has no user attributes, hidden and system are lost.
    ::setxattr(path.c_str(), kDosAttrName, text, std::strlen(text), 0);
  } else {
    ::removexattr(path.c_str(), kDosAttrName);
  }
  return true;
}

// ---- device services -----------------------------------------------------

std::optional<FindEntry> FindFile(std::wstring_view path) {
  if (path.empty()) return std::nullopt;  // as the phone's find-first: no name, nothing found
  const auto host = ToHostPath(path);
  if (!host) return std::nullopt;
  const std::uint32_t attributes = GetHostAttributes(*host);
  if (attributes == kInvalidAttributes) return std::nullopt;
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
    const bool link = e->d_type == DT_LNK || e->d_type == DT_UNKNOWN;
    if (link) {
      // Links that lead out of the image are not part of the device.
      std::error_code ec;
      const fs::path target = fs::weakly_canonical(entry, ec);
      const auto rel = target.lexically_relative(root);
      if (ec || rel.empty() || *rel.begin() == "..") continue;
    }
    std::uint32_t attributes = kAttrNormal;
    if (withAttributes || link) {
      attributes = GetHostAttributes(entry);
      if (attributes == kInvalidAttributes) continue;
    }
    entries.push_back({FromUtf8(name), attributes});
  }
  ::closedir(d);
  std::sort(entries.begin(), entries.end(),
            [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace

std::vector<FindEntry> FindFiles(std::wstring_view folder) { return ListFolder(folder, true); }

std::vector<std::wstring> FindFileNames(std::wstring_view folder) {
  std::vector<std::wstring> names;
  for (FindEntry& entry : ListFolder(folder, false)) names.push_back(std::move(entry.name));
  return names;
}

std::uint32_t GetDeviceFileAttributes(std::wstring_view path) {
  const auto host = ToHostPath(path);
  return host ? GetHostAttributes(*host) : kInvalidAttributes;
}

bool SetDeviceFileAttributes(std::wstring_view path, std::uint32_t attributes) {
  const auto host = ToHostPath(path);
  return host && SetHostAttributes(*host, attributes);
}

Result CopyDeviceFile(std::wstring_view source, std::wstring_view target) {
  const auto from = ToHostPath(source);
  if (!from) return Result::FromErrno(L"read", source, ENOENT);
  const auto to = ToHostPath(target);
  if (!to) return Result::FromErrno(L"write", target, ENOENT);
  std::error_code ec;
  if (fs::is_directory(*to, ec)) return Result::FromErrno(L"write", target, EISDIR);
  if (IsReadOnlyFile(*to))
    return Result::Failed(L"cannot write " + std::wstring(target) + L": the file is read-only");
  if (!fs::is_directory(to->parent_path(), ec)) return Result::FromErrno(L"write", target, ENOENT);
  return CopyHostFileAtomically(*from, *to, source, target);
}

Result DeleteDeviceFile(std::wstring_view path) {
  const auto host = ToHostPath(path);
  if (!host) return Result::FromErrno(L"delete", path, ENOENT);
  struct stat st {};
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
  if (::lstat(host->c_str(), &st) != 0 && errno == ENOENT) return Result::Ok();
  SetHostAttributes(*host, kAttrNormal);
  return DeleteDeviceFile(path);
}

Result CreateDeviceFolder(std::wstring_view path) {
  const auto host = ToHostPath(path);
  if (!host) return Result::FromErrno(L"create the folder", path, ENOENT);
  if (::mkdir(host->c_str(), 0755) != 0) return Result::FromErrno(L"create the folder", path, errno);
  return Result::Ok();
}

std::wstring PlatformProgramFilePath() { return L"\\Program Files\\Tilewright\\Tilewright.exe"; }

std::wstring PlatformWindowsFolderPath() { return L"\\Windows"; }

ResultOr<std::vector<std::string>> ListHostFolderSorted(const fs::path& folder, std::wstring_view shownAs) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return Result::FromErrno(L"read the folder", shownAs, errno);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;
  ::closedir(dir);
  // A folder read that stops early would pass for a shorter folder.
  if (error != 0) return Result::FromErrno(L"read the folder", shownAs, error);
  std::sort(names.begin(), names.end());
  return names;
}
