#include "platform/own_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/text.h"

namespace fs = std::filesystem;

const char* const kOwnFolderMarkName = ".tilewright-own";

Result MarkOwnFolder(const fs::path& folder) {
  const fs::path mark = folder / kOwnFolderMarkName;
  const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return Result::FromErrno(L"create", FromUtf8(mark.string()), errno);
  ::close(fd);
  return Result::Ok();
}

bool IsMarkedOwnFolder(const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return ::lstat((folder / kOwnFolderMarkName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RemoveOwnFolder(const fs::path& folder) {
  if (!IsMarkedOwnFolder(folder)) return false;
  std::error_code ec;
  bool all = true;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == kOwnFolderMarkName) continue;
    std::error_code removed;
    // remove_all takes a link itself, never what it points to.
    fs::remove_all(it->path(), removed);
    all = all && !removed;
  }
  if (ec || !all) return false;
  return ::unlink((folder / kOwnFolderMarkName).c_str()) == 0 && ::rmdir(folder.c_str()) == 0;
}
