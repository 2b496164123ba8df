#pragma once
// Device paths resolved for one operation that touches many files in a few
// folders. Each folder is listed once and its names indexed ignoring case, so
// resolving a thousand new names in a folder costs one listing, not a
// thousand. The answers are those of ToHostPath, given that only this
// operation changes the folders meanwhile.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

class DevicePathResolver {
 public:
  DevicePathResolver() = default;
  DevicePathResolver(const DevicePathResolver&) = delete;
  DevicePathResolver& operator=(const DevicePathResolver&) = delete;

  // The host path of a file, or nothing when the path does not map into the
  // device image. A new name keeps the case it was given, and the same name in
  // other case resolves to it afterwards.
  std::optional<std::filesystem::path> Resolve(std::wstring_view devicePath);
  // The same as text: a path object splits itself into parts, which costs
  // more than the rest of the lookup.
  std::optional<std::string> ResolveText(std::wstring_view devicePath);

 private:
  struct Folder {
    std::optional<std::filesystem::path> host;
    bool listed = false;
    std::unordered_set<std::string> exact;
    bool foldedBuilt = false;
    std::unordered_map<std::wstring, std::string> folded;  // first in byte order
    std::unordered_set<std::string> links;
  };
  Folder& FolderFor(const std::wstring& simplifiedFolder);
  Folder& FolderByKey(const std::wstring& key, const std::wstring& simplifiedFolder);
  static void List(Folder& folder);
  static void Fold(Folder& folder);

  std::unordered_map<std::wstring, Folder> folders_;
  std::wstring lastName_;
  Folder* lastFolder_ = nullptr;
};
