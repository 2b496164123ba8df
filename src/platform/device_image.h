#pragma once
// The phone, represented by a folder: DEVICE/files is the device root "\",
// DEVICE/registry.reg its registry. Every device path becomes a host path
// through HostPath and nowhere else.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

class DeviceImage {
 public:
  // Checks that DEVICE/files is a folder; fails, naming the folder, when the
  // image is missing or unusable.
  static ResultOr<DeviceImage> Open(const std::filesystem::path& folder);

  const std::filesystem::path& Folder() const { return folder_; }
  const std::filesystem::path& FilesRoot() const { return filesRoot_; }
  std::filesystem::path RegistryFile() const { return folder_ / "registry.reg"; }

  // Resolves a device path ("\Windows\hh_bg.png") to the host path inside
  // FilesRoot. Each existing component is matched ignoring case; a missing one
  // keeps the case given. "." and ".." work as on the phone and never climb
  // above the root; "/" counts as a separator too. Returns nothing for a path
  // that cannot be represented (NUL, an over-long component) or that would
  // leave the root through a symbolic link.
  std::optional<std::filesystem::path> HostPath(std::wstring_view devicePath) const;

  // The first symbolic link on the way to a device path, the path's own last
  // component included: its device path and the text it holds. Nothing when
  // the way passes through none, as far as it exists.
  struct Link {
    std::wstring devicePath;
    std::string target;
  };
  std::optional<Link> FirstLink(std::wstring_view devicePath) const;

 private:
  DeviceImage(std::filesystem::path folder, std::filesystem::path filesRoot);
  std::filesystem::path folder_;
  std::filesystem::path filesRoot_;  // canonical
};

// The device that the model code works on; set once at start-up (and by tests).
void SetCurrentDevice(const DeviceImage* device);
const DeviceImage& CurrentDevice();
bool HasCurrentDevice();

// Shorthand for CurrentDevice().HostPath(path).
std::optional<std::filesystem::path> ToHostPath(std::wstring_view devicePath);

// Whether the folder holding host (a path HostPath gave) is reached through
// a symbolic link, or cannot be looked at. HostPath follows links that stay
// in the device, so a file written there would land where its device path
// does not say, such as among the tool's own files. A folder not made yet
// counts by the part that exists. Every writer of home-screen files asks
// this, and leaves the file out with kLinkedFolderReason.
bool FolderReachedThroughLink(const std::filesystem::path& host);
extern const wchar_t* const kLinkedFolderReason;
// The same for the path itself: whether it or a folder on its way is a link.
bool PathReachedThroughLink(const std::filesystem::path& host);
// "\Windows is a symbolic link to ../elsewhere" for the first link on the
// way to a device path of the current device; "" when there is none.
std::wstring DescribeLinkOnTheWay(std::wstring_view devicePath);

// Folder listings read so far by this process: a test can see that an
// operation reads each folder once rather than once per file.
void NoteFolderRead();
std::size_t FolderReadCount();
