/*
 * Caches each device folder's host listing and a case-folded index of its names, so many paths in
 * the same folders cost one folder read each. ResolveText simplifies the path and finds the parent
 * Folder, keyed by folded name, with the last one reused. It lists that folder on first use and
 * matches the leaf exactly or by case. Unknown leaves are recorded as spelled, so later lookups in
 * any case agree.
 */
#include "platform/path_resolver.h"

#include <dirent.h>

#include "platform/device_image.h"
#include "platform/device_path.h"
#include "platform/text.h"

namespace fs = std::filesystem;

DevicePathResolver::Folder& DevicePathResolver::FolderFor(const std::wstring& simplifiedFolder) {
  // Names come in runs from one folder: the last one answers without folding.
  if (lastFolder_ && simplifiedFolder == lastName_) return *lastFolder_;
  lastName_ = simplifiedFolder;
  lastFolder_ = &FolderByKey(FoldCase(simplifiedFolder), simplifiedFolder);
  return *lastFolder_;
}

DevicePathResolver::Folder& DevicePathResolver::FolderByKey(const std::wstring& key,
                                                            const std::wstring& simplifiedFolder) {
  auto it = folders_.find(key);
  if (it != folders_.end()) return it->second;
  Folder& folder = folders_[key];
  // host stays empty when the folder itself does not map, and ResolveText then refuses every name
  // in it.
  folder.host = ToHostPath(simplifiedFolder);
  return folder;
}

void DevicePathResolver::List(Folder& folder) {
  folder.listed = true;
  DIR* d = ::opendir(folder.host->c_str());
  if (!d) return;  // a folder that does not exist yet holds nothing
  NoteFolderRead();
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || !IsValidUtf8(name)) continue;
    // Possible links are remembered so they get the full resolution later.
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) folder.links.insert(name);
    folder.exact.insert(std::move(name));
  }
  ::closedir(d);
}

void DevicePathResolver::Fold(Folder& folder) {
  folder.foldedBuilt = true;
  folder.folded.reserve(folder.exact.size());
  for (const std::string& name : folder.exact) {
    auto [at, inserted] = folder.folded.try_emplace(FoldCase(FromUtf8(name)), name);
    // When names fold alike, the byte-smallest wins: "Readme" over "readme".
    if (!inserted && name < at->second) at->second = name;
  }
}

std::optional<fs::path> DevicePathResolver::Resolve(std::wstring_view devicePath) {
  std::optional<std::string> text = ResolveText(devicePath);
  if (!text) return std::nullopt;
  return fs::path(std::move(*text));
}

std::optional<std::string> DevicePathResolver::ResolveText(std::wstring_view devicePath) {
  const auto whole = [](const std::wstring& path) -> std::optional<std::string> {
    std::optional<fs::path> host = ToHostPath(path);
    if (!host) return std::nullopt;
    return std::move(*host).native();
  };
  const std::wstring simple = SimplifyDevicePath(devicePath);
  // The root has no parent folder to look in.
  if (simple == L"\\") return whole(simple);
  const std::size_t slash = simple.rfind(L'\\');
  const std::wstring leaf = simple.substr(slash + 1);
  // Example: "\a\b.txt" looks in "\a" for "b.txt"; "\b.txt" has its slash at 0 and looks in "\".
  Folder& folder = FolderFor(slash == 0 ? std::wstring(L"\\") : simple.substr(0, slash));
  if (!folder.host) return std::nullopt;
  if (leaf.find(L'\0') != std::wstring::npos) return std::nullopt;
  const std::string narrow = ToUtf8(leaf);
  // Names over 255 UTF-8 bytes cannot exist on the host and do not map.
  if (narrow.size() > 255) return std::nullopt;
  if (!folder.listed) List(folder);
  std::string actual;
  if (folder.exact.count(narrow)) {
    actual = narrow;
  } else {
    // Most names are found as they are spelled; the names by case are only
    // indexed for the first that is not.
    if (!folder.foldedBuilt) Fold(folder);
    // A miss records the given spelling for that fold, so a new file keeps the case it is first
    // resolved with.
    const auto [it, added] = folder.folded.try_emplace(FoldCase(leaf), narrow);
    actual = it->second;
    if (added) folder.exact.insert(actual);
  }
  // A link may lead out of the image; the full resolution decides.
  if (folder.links.count(actual)) return whole(simple);
  std::string host;
  host.reserve(folder.host->native().size() + 1 + actual.size());
  // Built as text directly from the folder's host path, '/', and the name actually used.
  host.append(folder.host->native()).append(1, '/').append(actual);
  return host;
}
