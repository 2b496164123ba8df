/*
 * Translates between the phone's attribute bits and host file state. The read-only bit is derived
 * from, and applied to, the owner write bit. Hidden and system are kept as a number in the
 * user.DOSATTRIB extended attribute. Reading prefers getxattrat relative to an open folder and
 * remembers process-wide when the kernel refuses it, using path-based getxattr from then on. When
 * no bit is set, kAttrNormal is reported.
 */
#include "platform/host_attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

namespace {

constexpr const char* kDosAttrName = "user.DOSATTRIB";
// Only these two bits are taken from or stored in the extended attribute; read-only and directory
// always come from the mode.
constexpr std::uint32_t kKeptInXattr = kAttrHidden | kAttrSystem;

std::uint32_t ReadDosXattr(const char* path) {
  char buf[32] = {};
  // One byte is kept back so the buffer stays null-terminated for strtoul.
  const ssize_t n = ::getxattr(path, kDosAttrName, buf, sizeof buf - 1);
  if (n <= 0) return 0;
  // Base 0 accepts the "0x" form that SetHostAttributes writes; any other bits in the value are
  // masked off.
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
// Set once a call shows the system call is unusable; a stale false costs only one more failing
// attempt, so relaxed order suffices.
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
    // A missing attribute, no extended attribute support, or a vanished file reads as no hidden or
    // system bits, with no retry by path.
    if (n == 0 || errno == ENODATA || errno == ENOTSUP || errno == ENOENT) return 0;
    // Only these errors mark the call missing; any other error retries just this read by path.
    if (errno == ENOSYS || errno == EPERM || errno == EINVAL)
      getXattrAtMissing.store(true, std::memory_order_relaxed);
  }
  return ReadDosXattr(path);
}

}  // namespace

std::uint32_t GetHostAttributes(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return kInvalidAttributes;
  return GetHostAttributes(path, st.st_mode);
}

std::uint32_t GetHostAttributes(const fs::path& path, mode_t mode) {
  // AT_FDCWD skips getxattrat and reads by path straight away.
  return GetHostAttributesAt(AT_FDCWD, path.c_str(), path.c_str(), mode);
}

std::uint32_t GetHostAttributesAt(int folder, const char* leaf, const char* path, mode_t mode) {
  std::uint32_t attributes = ReadDosXattrAt(folder, leaf, path);
  if (S_ISDIR(mode)) attributes |= kAttrDirectory;
  if ((mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  // Example: a read-only plain file gives 0x01; a writable plain file with no extended attribute
  // gives 0, reported as 0x80.
  return attributes ? attributes : kAttrNormal;
}

bool SetHostAttributes(const fs::path& path, std::uint32_t attributes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  // Setting read-only clears every write bit, while clearing it adds only the owner's: 0664
  // becomes 0444, and back 0644.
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
  // True even when the extended attribute could not be written or removed.
  return true;
}

void CopyHostHiddenSystem(const fs::path& source, const fs::path& target) {
  // Only adds marks: a target that already has them keeps them when the source has none.
  const std::uint32_t hiddenSystem = ReadDosXattr(source.c_str());
  if (hiddenSystem) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", hiddenSystem);
    ::setxattr(target.c_str(), kDosAttrName, text, std::strlen(text), 0);
  }
}
