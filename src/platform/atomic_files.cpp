/*
 * Writes host files so they are replaced whole. A temporary named ".tw-" plus six letters or
 * digits is created beside the target, filled, flushed and renamed over it, and then the folder is
 * flushed. AtomicFileWriter holds the temporary's descriptor and name from construction until one
 * of two things happens: Commit hands them to ReplaceWithTemporary, or Abort (also run by the
 * destructor) closes and removes them. WriteFileAtomically and CopyHostFileAtomically drive that
 * writer and turn its saved errno into a Result. Because the name form is fixed,
 * IsTemporaryFileName and RemoveStaleTemporaries can find temporaries that an interrupted run left
 * behind.
 */
#include "platform/atomic_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <random>

#include "platform/host_attributes.h"
#include "platform/host_files.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// Loops because write may take only part of the buffer or be interrupted by a signal. EINTR
// retries the same chunk; any other error returns false with errno still set, for the caller to
// save.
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

// An empty shown name falls back to the host path, converted from UTF-8.
std::wstring Shown(std::wstring_view shown, const fs::path& host) {
  return shown.empty() ? FromUtf8(host.string()) : std::wstring(shown);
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

// ".tw-a1B2c3" has 10 characters and matches; ".tw-a1B2c" and ".tw-a1B2c_" do not. The unsigned
// char cast keeps isalnum defined for bytes above 127.
bool IsTemporaryFileName(std::string_view name) {
  constexpr std::string_view kPrefix = ".tw-";
  if (name.size() != kPrefix.size() + 6 || name.substr(0, kPrefix.size()) != kPrefix) return false;
  for (const char c : name.substr(kPrefix.size())) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A name of 16 or more wide characters converts to at least 16 bytes, never the 10 needed, so it
// is rejected before the UTF-8 conversion.
bool IsTemporaryFileName(std::wstring_view name) {
  return name.size() < 16 && IsTemporaryFileName(std::string_view(ToUtf8(name)));
}

std::size_t RemoveStaleTemporaries(const fs::path& folder) {
  std::size_t removed = 0;
  DIR* d = ::opendir(folder.c_str());
  // A folder that cannot be opened counts as holding none; the total covers only entries actually
  // unlinked.
  if (!d) return 0;
  while (dirent* e = ::readdir(d)) {
    if (!IsTemporaryFileName(std::string_view(e->d_name))) continue;
    struct stat st {};
    // The entry is looked at without following links and relative to the open folder, so only a
    // regular file of that name is removed, never a link, its target or a folder.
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
  // mkostemp rewrites the six X's in place, so the name goes into a writable, NUL-terminated
  // buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemp creates the file with mode 0600; Commit's fchmod gives it its final mode. *temp is
  // set only on success.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) *temp = name.data();
  return fd;
}

int CreateTemporaryBeside(const fs::path& target, std::string* temp, mode_t mode) {
  const std::string& native = target.native();
  // Keeps the folder part with its trailing slash: "/a/b.txt" gives "/a/" and "/x" gives "/". A
  // bare "b.txt" gives "", which with AT_FDCWD opens in the current folder.
  const std::size_t slash = native.rfind('/');
  return CreateTemporaryIn(
      AT_FDCWD, std::string_view(native).substr(0, slash == std::string::npos ? 0 : slash + 1), temp, mode);
}

int CreateTemporaryIn(int folder, std::string_view folderPath, std::string* temp, mode_t mode) {
  // Names from a per-process random start and a counter: no entropy call per
  // file, and O_EXCL settles the rare clash.
  static const std::uint64_t seed = std::random_device{}() * 0x9E3779B97F4A7C15ull ^ std::random_device{}();
  // Shared by all threads; each atomic increment is a distinct value, so concurrent callers draw
  // different names from the same seed.
  static std::atomic<std::uint64_t> counter{0};
  constexpr char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string path;
  // Reserving exactly the final length means no append reallocates, so name, taken from c_str()
  // below, stays valid while its letters are rewritten in place.
  path.reserve(folderPath.size() + 10);
  path.append(folderPath).append(".tw-XXXXXX");
  const std::size_t at = path.size() - 6;
  // With a folder descriptor, openat gets only the ".tw-XXXXXX" part, relative to that folder;
  // with AT_FDCWD it gets the whole path.
  const char* name = folder == AT_FDCWD ? path.c_str() : path.c_str() + folderPath.size();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t bits = seed + 0x9E3779B97F4A7C15ull * ++counter;  // splitmix64
    bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9ull;
    bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBull;
    bits ^= bits >> 31;
    // Six base-62 digits from the low end of the mixed value. For example, bits 63 gives '1' (63 %
    // 62), then '1' (63 / 62 = 1), then '0' four times: "110000".
    for (std::size_t i = 0; i < 6; ++i, bits /= 62) path[at + i] = kLetters[bits % 62];
    // The mode passed here is reduced by the umask. O_EXCL makes an existing name fail with EEXIST
    // instead of opening it.
    const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      *temp = std::move(path);
      return fd;
    }
    // Any other failure, such as a missing folder or no permission, ends at once with openat's
    // errno.
    if (errno != EEXIST) return -1;
  }
  // After 100 clashes in a row, the caller sees EEXIST.
  errno = EEXIST;
  return -1;
}

std::optional<mode_t> CurrentUmask() {
  // umask() can only be read by setting it, which races with other threads.
  const ResultOr<std::string> status = ReadHostFile("/proc/self/status", 1 << 16);
  // Nothing when the status file cannot be read (at most 64 KiB of it is read) or holds no Umask
  // line.
  if (!status) return std::nullopt;
  const std::size_t at = status->find("\nUmask:");
  if (at == std::string::npos) return std::nullopt;
  // "\nUmask:" is 7 characters. strtoul skips the blank that follows and reads octal, so "\t0022"
  // gives 022.
  return static_cast<mode_t>(std::strtoul(status->c_str() + at + 7, nullptr, 8) & 0777);
}

// The mode a new file gets: 0666 less the umask, read without changing it.
mode_t NewFileMode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind(..., 0) == 0 tests that the line starts with "Umask:". Umask 0027 gives 0666 & ~0027 =
    // 0640.
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
  }
  // Without that line, the mask is read by setting it to 022 and putting it straight back.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~mask;
}

// The phone refuses to overwrite a read-only file; a folder is never replaced.
Result CheckReplaceable(const fs::path& target, std::wstring_view shown) {
  std::error_code ec;
  // fs::status follows links, so a link to a folder counts as a folder. A status that cannot be
  // read is not "exists", so the target counts as absent.
  const fs::file_status status = fs::status(target, ec);
  if (!fs::exists(status)) return Result::Ok();
  if (fs::is_directory(status))
    return Result::Failed(L"cannot replace " + std::wstring(shown) + L": it is a folder");
  if ((GetHostAttributes(target) & kAttrReadOnly) != 0)
    return Result::Failed(L"cannot replace " + std::wstring(shown) + L": it is read-only");
  return Result::Ok();
}

bool ReplaceWithTemporary(const std::string& temp, const fs::path& target) {
  // The temporary is reopened by name to flush its data, so the data is on disk before the rename
  // makes it the target.
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = fd >= 0 && ::fsync(fd) == 0;
  // Keeps the first failing step's errno, because close and unlink below may change errno.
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
  // Reached only after a successful rename, so that the new directory entry itself gets flushed.
  SyncFolder(target.parent_path());
  return true;
}

AtomicFileWriter::AtomicFileWriter(const fs::path& target) : target_(target) {
  fd_ = CreateTemporaryBeside(target, &temp_);
  // Without a temporary, fd_ stays -1, so every later Write and Commit fails and Error() reports
  // this errno.
  if (fd_ < 0) error_ = errno;
}

// After Commit, fd_ is -1 and temp_ is empty, so this removes nothing.
AtomicFileWriter::~AtomicFileWriter() { Abort(); }

bool AtomicFileWriter::Write(const void* data, size_t size) {
  // failed_ is sticky: after one failed write nothing more is written, and error_ keeps that first
  // errno.
  if (fd_ < 0 || failed_) return false;
  if (!WriteAll(fd_, static_cast<const char*>(data), size)) {
    failed_ = true;
    error_ = errno;
  }
  return !failed_;
}

bool AtomicFileWriter::Commit(mode_t mode) {
  if (fd_ < 0 || failed_) {
    // Commit on a failed or unopened writer removes the temporary and leaves the target untouched.
    Abort();
    return false;
  }
  // Data that does not fit often shows only when the file is flushed or closed.
  bool ok = ::fchmod(fd_, mode) == 0;
  if (!ok) error_ = errno;
  // A close error is recorded only when fchmod succeeded, so error_ stays the first failure.
  if (::close(fd_) != 0 && ok) {
    ok = false;
    error_ = errno;
  }
  // Cleared before Abort so that Abort does not close the descriptor a second time.
  fd_ = -1;
  if (!ok) {
    Abort();
    return false;
  }
  // temp_ is emptied before the rename so that neither Abort nor the destructor unlinks that name
  // afterwards. A moved-from string is not guaranteed empty, hence the clear.
  const std::string temp = std::move(temp_);
  temp_.clear();
  // On failure, ReplaceWithTemporary has already removed the temporary and left errno from the
  // failing step.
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

Result WriteFileAtomically(const fs::path& target, std::string_view bytes, std::wstring_view shownAs) {
  struct stat st {};
  // An existing target keeps all its permission bits, setuid, setgid and sticky included (a 0600
  // file stays 0600); a new one gets 0644.
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  AtomicFileWriter writer(target);
  // If the constructor failed, Write returns false and Error() gives the constructor's errno.
  if (writer.Write(bytes.data(), bytes.size()) && writer.Commit(mode)) return Result::Ok();
  return Result::FromErrno(L"write", Shown(shownAs, target), writer.Error());
}

Result CopyHostFileAtomically(const fs::path& source, const fs::path& target, std::wstring_view shownSource,
                              std::wstring_view shownTarget) {
  // Read failures name the source; write failures below name the target.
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
    // A folder is reported as EISDIR; any other non-regular type gets a message of its own.
    if (S_ISDIR(st.st_mode)) return readFailure(EISDIR);
    return Result::Failed(L"cannot read " + Shown(shownSource, source) + L": it is not a regular file");
  }
  AtomicFileWriter writer(target);
  std::vector<char> buffer(1 << 18);
  int readError = 0;
  // Starts from the writer's state: if no temporary could be made, nothing is read, and the
  // failure is reported as a write to the target.
  bool ok = writer.IsOpen();
  while (ok) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      readError = errno;
      ok = false;
    }
    // n == 0 is end of file and leaves ok true, so Commit runs.
    if (n <= 0) break;
    ok = writer.Write(buffer.data(), static_cast<size_t>(n));
  }
  ::close(in);
  // A read error is reported ahead of a write failure; the writer's destructor removes the
  // temporary.
  if (readError != 0) return readFailure(readError);
  if (!ok || !writer.Commit(st.st_mode & 07777))
    return Result::FromErrno(L"write", Shown(shownTarget, target), writer.Error());
  // Runs only once the target has been replaced, so the attributes land on the new file.
  CopyHostHiddenSystem(source, target);
  return Result::Ok();
}
