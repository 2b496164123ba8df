/*
 * Mount-based helpers that make writes really fail. ReadOnly bind-mounts a folder onto itself and
 * remounts it read-only; Full hides the folder under a small tmpfs holding a copy of its contents,
 * then fills it. The destructor detaches the mount and, for Full, puts the tmpfs contents back in
 * the folder.
 */
#include "scoped_mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;

std::unique_ptr<ScopedMount> ScopedMount::ReadOnly(const fs::path& folder) {
  if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return nullptr;
  // Built before the remount so that, if the remount fails, destroying it undoes the bind.
  std::unique_ptr<ScopedMount> mounted(new ScopedMount(folder));
  if (::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
    return nullptr;
  return mounted;
}

std::unique_ptr<ScopedMount> ScopedMount::Full(const fs::path& folder, unsigned kib) {
  const fs::path saved = folder.string() + ".saved";
  std::error_code ec;
  fs::create_directories(folder, ec);
  fs::rename(folder, saved, ec);
  if (ec) return nullptr;
  fs::create_directory(folder);
  const std::string options = "size=" + std::to_string(kib) + "k";
  if (::mount("tw-test", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    fs::remove(folder, ec);
    fs::rename(saved, folder, ec);
    return nullptr;
  }
  std::unique_ptr<ScopedMount> mounted(new ScopedMount(folder, true));
  fs::copy(saved, folder, fs::copy_options::recursive, ec);
  fs::remove_all(saved, ec);
  // Fill what is left.
  const int fd = ::open((folder / ".filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    std::vector<char> block(4096, 'x');
    // Whole blocks go first, then single bytes, until a write fails, so no free byte is left.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    char one = 'x';
    while (::write(fd, &one, 1) > 0) {
    }
    ::close(fd);
  }
  return mounted;
}

ScopedMount::~ScopedMount() {
  std::error_code ec;
  const fs::path after = folder_.string() + ".after";
  // The tmpfs contents are copied out before the detach, without the filler, because after the
  // detach the tmpfs cannot be reached through the folder.
  if (copyBack_) {
    fs::remove(folder_ / ".filler", ec);
    fs::copy(folder_, after, fs::copy_options::recursive, ec);
  }
  ::umount2(folder_.c_str(), MNT_DETACH);
  if (copyBack_) {
    fs::remove_all(folder_, ec);
    fs::rename(after, folder_, ec);
  }
}
