/*
 * Maps device paths onto a host folder that stands in for the phone. Each existing component is
 * matched ignoring case, and a link that leads out of the files root is refused. HostPath walks a
 * device path one component at a time and lists a folder through MatchEntry only while every
 * component so far exists. FirstLink makes the same walk to report the first symbolic link on the
 * way. A process-wide pointer set by SetCurrentDevice lets ToHostPath and DescribeLinkOnTheWay
 * reach the image without one being passed, and a counter of folder listings lets tests see how
 * often folders are read.
 */
#include "platform/device_image.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <vector>

#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// The longest component, in UTF-8 bytes, that HostPath and FirstLink accept; a longer one gives
// nothing.
constexpr size_t kMaxComponentBytes = 255;

// Not owned: the image passed to SetCurrentDevice must outlive every call that reads it.
const DeviceImage* g_device = nullptr;
// Atomic, so folder reads on any thread are counted.
std::atomic<std::size_t> g_folderReads{0};

// Compares whole components, so "/r/files2/x" is not inside "/r/files". Both paths must be in the
// same form, as canonical and weakly_canonical paths are.
bool IsInside(const fs::path& candidate, const fs::path& root) {
  auto c = candidate.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++c) {
    if (c == candidate.end() || *c != *r) return false;
  }
  return true;
}

// The existing entry of dir that matches name: the exact name first, else the
// first (by byte order) that matches ignoring case. Empty when none matches.
// *link says whether the exact name is a symbolic link (one lstat answers
// both).
std::string MatchEntry(const std::string& dir, const std::string& name, std::wstring_view wideName,
                       bool* link) {
  struct stat st {};
  *link = false;
  // The exact name is answered by one lstat, with no folder listing.
  if (::lstat((dir + '/' + name).c_str(), &st) == 0) {
    *link = S_ISLNK(st.st_mode);
    return name;
  }
  DIR* d = ::opendir(dir.c_str());
  // A folder that cannot be opened gives no match, so the caller treats the component as missing.
  if (!d) return {};
  NoteFolderRead();
  std::string best;
  const std::wstring folded = FoldCase(wideName);
  while (dirent* e = ::readdir(d)) {
    const std::string candidate = e->d_name;
    if (candidate == "." || candidate == "..") continue;
    // Names that are not valid UTF-8 cannot be folded and never match.
    if (!IsValidUtf8(candidate) || FoldCase(FromUtf8(candidate)) != folded) continue;
    // The byte-smallest match wins whatever order readdir gives. For "readme", "README" is chosen
    // over "Readme" because 'E' sorts before 'e'.
    if (best.empty() || candidate < best) best = candidate;
  }
  ::closedir(d);
  return best;
}

}  // namespace

DeviceImage::DeviceImage(fs::path folder, fs::path filesRoot)
    : folder_(std::move(folder)), filesRoot_(std::move(filesRoot)) {}

ResultOr<DeviceImage> DeviceImage::Open(const fs::path& folder) {
  std::error_code ec;
  const fs::path files = folder / "files";
  if (!fs::is_directory(folder, ec))
    return Result::Failed(L"device folder not found: " + FromUtf8(folder.string()));
  if (!fs::is_directory(files, ec))
    return Result::Failed(L"not a device image (no files/ folder): " + FromUtf8(folder.string()));
  // The files root is made canonical so that IsInside compares link targets against it in the same
  // form.
  const fs::path canonicalFiles = fs::canonical(files, ec);
  if (ec)
    return Result::Failed(L"cannot read device folder " + FromUtf8(files.string()) + L": " +
                          FromUtf8(ec.message()));
  return DeviceImage(fs::absolute(folder, ec), canonicalFiles);
}

std::optional<fs::path> DeviceImage::HostPath(std::wstring_view devicePath) const {
  // The host path grows one component at a time; ends[i] is its length after
  // the i-th component, so ".." shrinks it without rebuilding the path (a long
  // hostile path would otherwise cost its length squared).
  std::string host = filesRoot_.native();
  std::vector<std::size_t> ends;
  // Nothing exists below a component that matched no entry, so from there
  // until ".." climbs back out, no folder needs reading.
  std::size_t missingFrom = SIZE_MAX;
  size_t start = 0;
  // The "<=" lets the text after the last separator be handled as a component; a trailing
  // separator yields an empty one, which is skipped.
  while (start <= devicePath.size()) {
    size_t end = devicePath.find_first_of(L"\\/", start);
    if (end == std::wstring_view::npos) end = devicePath.size();
    const std::wstring_view component = devicePath.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == L".") continue;
    if (component == L"..") {
      // ".." at the root does nothing.
      if (!ends.empty()) {
        ends.pop_back();
        host.resize(ends.empty() ? filesRoot_.native().size() : ends.back());
        // Climbing back to the depth where the first missing component was added means the folder
        // there exists again, so listings resume. For "\Docs\New\..\x" with New missing,
        // missingFrom becomes 1, ".." leaves one entry in ends, 1 <= 1 resets it, and x is matched
        // inside Docs.
        if (ends.size() <= missingFrom) missingFrom = SIZE_MAX;
      }
      continue;
    }
    if (component.find(L'\0') != std::wstring_view::npos) return std::nullopt;
    const std::string narrow = ToUtf8(component);
    if (narrow.size() > kMaxComponentBytes) return std::nullopt;

    bool exactLink = false;
    std::string actual;
    // Below a missing component there is no lookup, and the name keeps the case given.
    if (missingFrom == SIZE_MAX) actual = MatchEntry(host, narrow, component, &exactLink);
    if (actual.empty()) {
      actual = narrow;
      // std::min keeps the depth of the first missing component.
      missingFrom = std::min(missingFrom, ends.size());
    } else {
      const std::string entry = host + '/' + actual;
      struct stat st {};
      // An exact match reuses MatchEntry's lstat; a match found by folding case needs its own.
      if (actual == narrow ? exactLink : ::lstat(entry.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const fs::path target = fs::weakly_canonical(entry, ec);
        // A link stays in the host path only when its target, resolved as far as it exists, lies
        // inside the files root. A link leading out, or one that cannot be resolved, makes the
        // whole path unrepresentable. The path keeps the link's name, and the system follows it
        // when the path is used.
        if (ec || !IsInside(target, filesRoot_)) return std::nullopt;
      }
    }
    host += '/';
    host += actual;
    ends.push_back(host.size());
  }
  return fs::path(std::move(host));
}

std::optional<DeviceImage::Link> DeviceImage::FirstLink(std::wstring_view devicePath) const {
  std::string host = filesRoot_.native();
  std::vector<std::size_t> ends;
  // The on-disk names of the components so far, popped together with ends on ".." so the reported
  // path matches the folder reached.
  std::vector<std::wstring> shown;
  size_t start = 0;
  while (start <= devicePath.size()) {
    size_t end = devicePath.find_first_of(L"\\/", start);
    if (end == std::wstring_view::npos) end = devicePath.size();
    const std::wstring_view component = devicePath.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == L".") continue;
    if (component == L"..") {
      if (!ends.empty()) {
        ends.pop_back();
        shown.pop_back();
        host.resize(ends.empty() ? filesRoot_.native().size() : ends.back());
      }
      continue;
    }
    if (component.find(L'\0') != std::wstring_view::npos) return std::nullopt;
    const std::string narrow = ToUtf8(component);
    if (narrow.size() > kMaxComponentBytes) return std::nullopt;
    bool exactLink = false;
    const std::string actual = MatchEntry(host, narrow, component, &exactLink);
    if (actual.empty()) return std::nullopt;  // nothing further exists
    host += '/';
    host += actual;
    ends.push_back(host.size());
    shown.push_back(FromUtf8(actual));
    struct stat st {};
    // Each component, the last one included, is checked right after it is appended.
    if (::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      std::error_code ec;
      const fs::path target = fs::read_symlink(host, ec);
      Link link;
      // Built as "\A\B" from the on-disk names, so "\windows" is reported as "\Windows" when that
      // is the folder's name.
      for (const std::wstring& part : shown) link.devicePath += L"\\" + part;
      // The link's own text, not resolved; read_symlink gives an empty path when it fails.
      link.target = target.string();
      return link;
    }
  }
  return std::nullopt;
}

const wchar_t* const kLinkedFolderReason = L"its folder is reached through a symbolic link";

bool PathReachedThroughLink(const fs::path& host) {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(host, ec);
  // An error counts as reached through a link; otherwise any difference between the path and its
  // resolved form does.
  return ec || real != host;
}

std::wstring DescribeLinkOnTheWay(std::wstring_view devicePath) {
  // Empty without a current device, or when no link lies on the way.
  if (!g_device) return {};
  const auto link = g_device->FirstLink(devicePath);
  if (!link) return {};
  return link->devicePath + L" is a symbolic link to " + FromUtf8(link->target);
}

bool FolderReachedThroughLink(const fs::path& host) {
  // Only the folder is resolved, so a link in the final component itself does not count here.
  const fs::path folder = host.parent_path();
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(folder, ec);
  return ec || real != folder;
}

void NoteFolderRead() { ++g_folderReads; }
std::size_t FolderReadCount() { return g_folderReads; }

void SetCurrentDevice(const DeviceImage* device) { g_device = device; }

const DeviceImage& CurrentDevice() {
  if (!g_device) std::abort();  // a wiring fault, never user input
  return *g_device;
}

bool HasCurrentDevice() { return g_device != nullptr; }

std::optional<fs::path> ToHostPath(std::wstring_view devicePath) {
  // Without a current device, no path can be mapped.
  if (!g_device) return std::nullopt;
  return g_device->HostPath(devicePath);
}
