/*
 * Reads whole host files and folder listings, failing with Results that name the path and leave
 * errno as the failed step set it. ReadHostFile checks the size both before and during reading, so
 * a file that grows meanwhile still stops at maxBytes.
 */
#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/text.h"

namespace fs = std::filesystem;

ResultOr<std::string> ReadHostFile(const fs::path& path, std::uintmax_t maxBytes) {
  const std::wstring shown = FromUtf8(path.string());
  // errno is set to EFBIG before the message is built, so callers see it.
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
  // Folders, FIFOs and devices are refused; because of the non-blocking open, a FIFO never stalls
  // the call.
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
    // Interrupted reads are retried, not reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      closeKeepingErrno();
      return Result::FromErrno(L"read", shown, errno);
    }
    if (n == 0) break;
    // Checked for each chunk because the file may have grown since fstat; e.g. with maxBytes 100,
    // the first 64 KiB chunk of a grown file fails.
    if (data.size() + static_cast<size_t>(n) > maxBytes) {
      ::close(fd);
      return tooLarge();
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

ResultOr<std::vector<std::string>> ListHostFolderSorted(const fs::path& folder, std::wstring_view shownAs) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return Result::FromErrno(L"read the folder", shownAs, errno);
  std::vector<std::string> names;
  // Cleared so that, once readdir returns null, a nonzero errno means an error rather than the
  // end.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;
  ::closedir(dir);
  // A folder read that stops early would pass for a shorter folder.
  if (error != 0) return Result::FromErrno(L"read the folder", shownAs, error);
  // std::string comparison, so the order is bytewise.
  std::sort(names.begin(), names.end());
  return names;
}
