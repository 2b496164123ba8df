#include "platform/own_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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
  // Held open without following a link, so every removal happens in this
  // very folder, whatever its path comes to name meanwhile.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<std::pair<std::string, bool>> entries;  // name, and whether it is a real folder
  if (DIR* listing = ::fdopendir(::dup(fd))) {
    while (const dirent* e = ::readdir(listing)) {
      const std::string name = e->d_name;
      if (name == "." || name == ".." || name == kOwnFolderMarkName) continue;
      struct stat st {};
      const bool isFolder = ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      entries.emplace_back(name, isFolder);
    }
    ::closedir(listing);
  }
  bool all = true;
  for (const auto& [name, isFolder] : entries) {
    if (isFolder) {
      // remove_all takes a link inside as the link, never what it points to.
      std::error_code ec;
      fs::remove_all(folder / name, ec);
      all = all && !ec;
    } else {
      all = ::unlinkat(fd, name.c_str(), 0) == 0 && all;
    }
  }
  const bool markGone = all && ::unlinkat(fd, kOwnFolderMarkName, 0) == 0;
  ::close(fd);
  return markGone && ::rmdir(folder.c_str()) == 0;
}
