/*
 * Carries out a replacement set on the host. Staging writes each new file as a temporary beside
 * its target and records it as an Item keyed by target. Prepare writes a manifest in the staging
 * state that names the folders that will hold temporaries. Commit flushes the temporaries,
 * rewrites the manifest in the commit state with a line per rename or deletion, carries those out
 * in staging order, syncs the touched folders and removes the manifest.
 * FinishInterruptedReplacement reads such a manifest at start-up, with paths written by
 * EncodeHostPath and read by DecodeHostPath, while FolderHandles keeps folder descriptors open for
 * the *at calls.
 */
#include "platform/replacement_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>

#include "platform/atomic_files.h"
#include "platform/device_image.h"
#include "platform/host_attributes.h"
#include "platform/host_files.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// A manifest's first line must match this exactly; FinishInterruptedReplacement reads no entry
// from a manifest that starts otherwise, but it still removes that manifest.
constexpr std::string_view kManifestHeader = "tilewright replacement 1";

// Names a host path for messages: below the files' root it becomes the root-relative path with
// backslashes and a leading one, so root/Windows/a.txt shows as \Windows\a.txt; a path that cannot
// be made relative, or that lies outside the root, is shown as its host text.
std::wstring Shown(const fs::path& host) {
  const fs::path rel = host.lexically_relative(CurrentDevice().FilesRoot());
  // The registry and the device folder's other files are named as they are.
  if (rel.empty() || *rel.begin() == "..") return FromUtf8(host.string());
  std::string text = rel.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return L"\\" + FromUtf8(text);
}

// Opens the file read-only only to fsync it; false when either the open or the fsync fails.
bool SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool ok = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

// Always yields at least one field, so fields[0] can be read without a check, and a trailing tab
// yields an empty last field: "replace\tA\tB\t" gives four fields with the last one empty, which
// is how a replace line without attributes is written.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

void RemoveTemporariesIn(const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) RemoveStaleTemporaries(folder);
}

}  // namespace

namespace {

// The registry file lies in the device folder beside the files' root: such a
// file is written "<name", which no name below the root begins with.
constexpr char kDeviceFolderMark = '<';

// Writes each %, tab, CR, LF and "<" as % and two upper-case hex digits, so "<" becomes %3C and a
// tab becomes %09. Tabs and line ends would split manifest fields and lines, % is the escape
// itself, and with "<" escaped no encoded root-relative path can start with the device-folder
// mark.
void AppendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r' || c == kDeviceFolderMark) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
}

}  // namespace

std::string EncodeHostPath(const std::string& host) {
  // Paths below the root, as nearly all are, need no walk over their parts.
  const std::string& root = CurrentDevice().FilesRoot().native();
  const std::string& text = host;
  // The fast path needs host to be the root, then one "/", a non-empty rest and no doubled slash,
  // so the rest is already the root-relative path: with root /d/files, /d/files/Windows/a.txt
  // encodes as Windows/a.txt.
  const bool below = text.size() > root.size() + 1 && text.compare(0, root.size(), root) == 0 &&
                     text[root.size()] == '/' && text[root.size() + 1] != '/' &&
                     text.find("//", root.size()) == std::string::npos;
  std::string out;
  if (!below) {
    // Otherwise the path is normalized: the device folder itself becomes "<", a file directly in
    // it becomes "<" plus its escaped name, and anything else is made relative to the root, which
    // begins with ".." for a path outside it.
    const fs::path folder = fs::path(host).lexically_normal();
    const fs::path device = CurrentDevice().Folder().lexically_normal();
    if (folder == device || folder.parent_path() == device) {
      out += kDeviceFolderMark;
      if (folder != device) AppendEscaped(out, folder.filename().string());
      return out;
    }
  }
  const std::string rel = below ? text.substr(root.size() + 1)
                                : fs::path(host).lexically_relative(CurrentDevice().FilesRoot()).string();
  AppendEscaped(out, rel);
  return out;
}

// Undoes AppendEscaped and accepts hex digits of either case; a % without two hex digits after it,
// as at the end of "a%3", makes the whole text undecodable.
std::optional<fs::path> DecodeHostPath(const std::string& text) {
  const auto hexValue = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  const bool inDeviceFolder = !text.empty() && text[0] == kDeviceFolderMark;
  std::string rel;
  for (std::size_t i = inDeviceFolder ? 1 : 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // The bound makes sure both digits exist before either is read, and a bad high digit skips
      // reading the low one.
      const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
      const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
      if (low < 0) return std::nullopt;
      rel += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      rel += text[i];
    }
  }
  if (inDeviceFolder) {
    // One name, no more: nothing in the device folder but its own files.
    if (rel.empty()) return CurrentDevice().Folder();
    if (rel.find('/') != std::string::npos || rel == "." || rel == "..") return std::nullopt;
    return CurrentDevice().Folder() / rel;
  }
  // The decoded text is joined to the root, normalized, and refused when it names no file below
  // the root. An empty text, "..", "a/../../b" and absolute paths (which replace the root when
  // joined) all end up outside it.
  const fs::path path = (CurrentDevice().FilesRoot() / rel).lexically_normal();
  const fs::path back = path.lexically_relative(CurrentDevice().FilesRoot());
  if (rel.empty() || back.empty() || *back.begin() == "..") return std::nullopt;
  return path;
}

FolderHandles::~FolderHandles() {
  for (const auto& [folder, fd] : fds_) {
    if (fd >= 0) ::close(fd);
  }
}

// For /d/files/W/a.txt, the folder /d/files/W is opened once and *leaf becomes 11, so the *at call
// sees "a.txt". A path with no slash, or with only a leading one, gets AT_FDCWD and leaf 0, so the
// full path is used as given.
int FolderHandles::For(const std::string& path, std::size_t* leaf) {
  const std::size_t slash = path.rfind('/');
  *leaf = 0;
  if (slash == std::string::npos || slash == 0) return AT_FDCWD;
  // Files come in runs from one folder: the last answers without a lookup.
  if (last_ && last_->first.size() == slash && path.compare(0, slash, last_->first) == 0) {
    if (last_->second < 0) return AT_FDCWD;
    *leaf = slash + 1;
    return last_->second;
  }
  // A folder that fails to open stays in the map as -1 and is not tried again; callers then get
  // AT_FDCWD with leaf 0 and fall back to the full path. last_ points at a map node, which later
  // insertions do not move.
  auto [it, added] = fds_.try_emplace(path.substr(0, slash), -1);
  if (added) it->second = ::open(it->first.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  last_ = &*it;
  if (it->second < 0) return AT_FDCWD;
  *leaf = slash + 1;
  return it->second;
}

ReplacementSet::ReplacementSet(fs::path manifest) : manifest_(std::move(manifest)) {}

// Cleans up only for a set that never reached Commit. Temporaries are unlinked, then created
// folders are removed newest first, children before the parents MakeFolders made for them, and
// rmdir leaves any folder that is not empty. The manifest is removed only if this set wrote one.
ReplacementSet::~ReplacementSet() {
  if (done_) return;
  for (const Item& item : items_) {
    if (!item.temp.empty()) ::unlink(item.temp.c_str());
  }
  for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it) ::rmdir(it->c_str());
  if (prepared_) {
    ::unlink(manifest_.c_str());
    SyncFolder(manifest_.parent_path());
  }
}

// Folders accumulate across calls without repeats, and each call rewrites the whole staging
// manifest, so start-up learns of every folder that may hold a temporary before the first one is
// created.
Result ReplacementSet::Prepare(const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) folders_.push_back(folder);
  }
  std::ostringstream text;
  text << kManifestHeader << "\nstate\tstaging\n";
  for (const fs::path& folder : folders_) text << "folder\t" << EncodeHostPath(folder) << '\n';
  if (!WriteFileAtomically(manifest_, text.str()))
    return Result::FromErrno(L"write", Shown(manifest_), errno);
  prepared_ = true;
  return Result::Ok();
}

// A folder is marked known before the check, so a repeat returns at once. A folder that turns out
// to be missing is unmarked, its parents are made first by recursion, and it is marked again once
// it exists; the recursion stops with false at a path that is its own parent.
bool ReplacementSet::MakeFolders(const fs::path& folder) {
  // Thousands of files share a few folders: each is looked at once.
  if (!knownFolders_.insert(folder.string()).second) return true;
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  knownFolders_.erase(folder.string());
  if (folder == folder.parent_path() || !MakeFolders(folder.parent_path())) return false;
  // EEXIST is accepted because the folder may have appeared meanwhile; the is_directory check
  // below then refuses anything of that name that is not a folder.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
  createdFolders_.push_back(folder);
  if (!fs::is_directory(folder, ec)) return false;
  knownFolders_.insert(folder.string());
  return true;
}

// A second item for the same target string takes the first one's place in staging order, and the
// first one's temporary is unlinked. The match is on exact text, so two spellings of one path stay
// separate items.
Result ReplacementSet::Add(Item item) {
  const std::string& key = item.target;
  if (const auto it = byTarget_.find(key); it != byTarget_.end()) {
    Item& earlier = items_[it->second];
    if (!earlier.temp.empty()) ::unlink(earlier.temp.c_str());
    earlier = std::move(item);
    return Result::Ok();
  }
  byTarget_.emplace(key, items_.size());
  items_.push_back(std::move(item));
  return Result::Ok();
}

// lstat does not follow links, so a link reports its own mode; when nothing is there, mode stays 0
// and attributes keep their default.
FileBefore LookAtHostFile(const fs::path& host) {
  FileBefore file{host.native()};
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0) return file;
  file.mode = st.st_mode;
  file.attributes = GetHostAttributes(host);
  return file;
}

// The attributes reported are the explicit ones, or else those the target had before.
std::vector<ReplacementSet::Staged> ReplacementSet::StagedItems() const {
  std::vector<Staged> staged;
  staged.reserve(items_.size());
  for (const Item& item : items_)
    staged.push_back({item.target, item.temp, item.before, item.beforeAttributes,
                      item.attributes ? *item.attributes : item.beforeAttributes});
  return staged;
}

bool ReplacementSet::Stages(const std::filesystem::path& target) const {
  return byTarget_.count(target.native()) != 0;
}

// Deletions are left out; only items that have a temporary are listed.
std::vector<FileBefore> ReplacementSet::Before() const {
  std::vector<FileBefore> files;
  files.reserve(items_.size());
  for (const Item& item : items_) {
    if (!item.temp.empty()) files.push_back({item.target, item.before, item.beforeAttributes});
  }
  return files;
}

Result ReplacementSet::Stage(const fs::path& target, std::string_view bytes,
                             std::optional<std::uint32_t> attributes, std::optional<mode_t> lstatMode) {
  Pending pending;
  if (Result reserved = Reserve(target.native(), attributes, lstatMode, &pending); !reserved) return reserved;
  WriteTemporary(pending, bytes);
  return Adopt(std::move(pending));
}

// The parent's text up to the last "/" is looked up first, which skips MakeFolders for folders
// already seen. The umask is read lazily, once per set; umaskRead_ keeps a umask that could not be
// read from being asked for again.
Result ReplacementSet::Reserve(std::string target, std::optional<std::uint32_t> attributes,
                               std::optional<mode_t> lstatMode, Pending* pending) {
  const std::string& native = target;
  if (!knownFolders_.count(native.substr(0, native.rfind('/'))) &&
      !MakeFolders(fs::path(target).parent_path()))
    return Result::FromErrno(L"create", Shown(fs::path(target).parent_path()), errno);
  if (!umaskRead_) {
    umask_ = CurrentUmask();
    umaskRead_ = true;
  }
  pending->folder = handles_.For(native, &pending->leaf);
  pending->target = std::move(target);
  pending->attributes = attributes;
  pending->lstatMode = lstatMode;
  pending->umask = umask_;
  return Result::Ok();
}

// Static and touching only pending and the file system, so it can run on another thread. before is
// the caller's lstat mode or the result of a no-follow fstatat, and 0 when nothing is there.
void ReplacementSet::WriteTemporary(Pending& pending, std::string_view bytes) {
  pending.written = true;
  const std::string& target = pending.target;
  const char* name = target.c_str() + pending.leaf;
  struct stat st {};
  const mode_t before = pending.lstatMode                                                ? *pending.lstatMode
                        : ::fstatat(pending.folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? st.st_mode
                                                                                         : 0;
  // A link is replaced by a file that takes what the link led to.
  const mode_t current = !S_ISLNK(before)                               ? before
                         : ::fstatat(pending.folder, name, &st, 0) == 0 ? st.st_mode
                                                                        : 0;
  pending.before = before;
  pending.beforeAttributes =
      current != 0 ? GetHostAttributesAt(pending.folder, name, target.c_str(), current) : kInvalidAttributes;
  // Permission and special bits are kept and owner-read is added, so 0200 becomes 0600 and 0440
  // stays 0440; a new target, or a link that leads nowhere, gets 0644.
  const mode_t mode = current != 0 ? (current & 07777) | S_IRUSR : 0644;
  pending.mode = mode;
  // Created with its mode when the umask leaves it whole: no fchmod.
  const bool modeSet = pending.umask && (mode & *pending.umask) == 0 && (mode & ~mode_t{0777}) == 0;
  // Without an open folder, the temporary is made from the full target path; otherwise it is made
  // in the folder descriptor, which is given the target's text up to and including the last slash.
  const int fd = pending.folder == AT_FDCWD
                     ? CreateTemporaryBeside(target, &pending.temp, modeSet ? mode : 0600)
                     : CreateTemporaryIn(pending.folder, std::string_view(target).substr(0, pending.leaf),
                                         &pending.temp, modeSet ? mode : 0600);
  if (fd < 0) {
    pending.error = errno;
    pending.temp.clear();
    return;
  }
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  int error = 0;
  // A short write continues from where it stopped and EINTR retries. Any error, including one from
  // fchmod or close, removes the temporary and is left in pending for Adopt to report.
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (error == 0 && !modeSet && ::fchmod(fd, mode) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(pending.temp.c_str());
    pending.temp.clear();
    pending.error = error;
  }
}

// A Pending that was never written is refused with ECANCELED. tempAttributes records what the new
// file has by itself, read-only exactly when its mode lacks owner write, so Commit can skip
// setting the same attributes again.
Result ReplacementSet::Adopt(Pending&& pending) {
  if (!pending.written || pending.error != 0) {
    if (!pending.temp.empty()) ::unlink(pending.temp.c_str());
    return Result::FromErrno(L"write", Shown(pending.target), pending.written ? pending.error : ECANCELED);
  }
  // A new file has no hidden or system mark; read-only follows the mode.
  Item item{std::move(pending.temp), std::move(pending.target), pending.attributes,
            (pending.mode & S_IWUSR) ? kAttrNormal : kAttrReadOnly};
  item.before = pending.before;
  item.beforeAttributes = pending.beforeAttributes;
  return Add(std::move(item));
}

// A unique name is obtained by creating a temporary and unlinking it, and source is then
// hard-linked under that name. If the link fails, for instance across file systems, the source is
// read whole, up to 1 << 32 bytes (4 GiB), and staged as bytes.
Result ReplacementSet::StageCopy(const fs::path& source, const fs::path& target,
                                 std::optional<std::uint32_t> attributes) {
  if (!MakeFolders(target.parent_path()))
    return Result::FromErrno(L"create", Shown(target.parent_path()), errno);
  std::string temp;
  const int fd = CreateTemporaryBeside(target, &temp);
  if (fd < 0) return Result::FromErrno(L"write", Shown(target), errno);
  ::close(fd);
  ::unlink(temp.c_str());
  if (::link(source.c_str(), temp.c_str()) == 0) {
    Item item{std::move(temp), target.native(), attributes};
    // The target's current state is recorded only when no attributes are given, so Commit can
    // carry its attributes over. The linked temporary has no tempAttributes, so any valid kept
    // value is set after the rename.
    if (!attributes) {
      const FileBefore before = LookAtHostFile(target);
      item.before = before.mode;
      item.beforeAttributes = GetHostAttributes(target);
    }
    return Add(std::move(item));
  }
  const ResultOr<std::string> bytes = ReadHostFile(source, std::uintmax_t{1} << 32);
  if (!bytes) return Result::FromErrno(L"read", Shown(source), errno);
  return Stage(target, *bytes, attributes);
}

// An empty temporary marks a deletion, and Add cannot fail for it.
void ReplacementSet::StageDeletion(const fs::path& target) {
  (void)Add({std::string(), target.native(), std::nullopt});
}

Result ReplacementSet::Commit() {
  // Every staged file reaches the disk before the manifest promises it.
  bool flushed = false;
  if (!items_.empty()) {
    // One syncfs on the file system of the first target's folder stands in for an fsync per file;
    // each temporary is synced on its own only when that fails.
    const int folder =
        ::open(fs::path(items_.front().target).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    flushed = folder >= 0 && ::syncfs(folder) == 0;
    if (folder >= 0) ::close(folder);
  }
  for (const Item& item : items_) {
    if (!flushed && !item.temp.empty() && !SyncFile(item.temp))
      return Result::FromErrno(L"write", Shown(item.target), errno);
  }
  // The commit manifest repeats the folders and adds one line per item in staging order. A replace
  // line always has four fields, the last being the decimal attributes, or empty when the target's
  // own attributes are kept.
  std::ostringstream text;
  text << kManifestHeader << "\nstate\tcommit\n";
  for (const fs::path& folder : folders_) text << "folder\t" << EncodeHostPath(folder) << '\n';
  for (const Item& item : items_) {
    if (item.temp.empty()) {
      text << "delete\t" << EncodeHostPath(item.target) << '\n';
    } else {
      text << "replace\t" << EncodeHostPath(item.temp) << '\t' << EncodeHostPath(item.target) << '\t';
      if (item.attributes) text << *item.attributes;
      text << '\n';
    }
  }
  if (!WriteFileAtomically(manifest_, text.str()))
    return Result::FromErrno(L"write", Shown(manifest_), errno);
  prepared_ = true;

  Result result = Result::Ok();
  std::vector<fs::path> touched;
  std::unordered_set<std::string> touchedSet;
  FolderHandles& folders = handles_;
  // Items are carried out in staging order. The first failure becomes the result while the rest
  // still run, and a failed rename leaves its temporary in place for start-up.
  for (const Item& item : items_) {
    std::size_t leaf = 0;
    const int folder = folders.For(item.target, &leaf);
    const char* name = item.target.c_str() + leaf;
    if (item.temp.empty()) {
      if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT && result)
        result = Result::FromErrno(L"delete", Shown(item.target), errno);
    } else {
      const std::uint32_t kept = item.attributes ? *item.attributes : item.beforeAttributes;
      std::size_t tempLeaf = 0;
      const int tempFolder = folders.For(item.temp, &tempLeaf);
      if (::renameat(tempFolder, item.temp.c_str() + tempLeaf, folder, name) != 0) {
        if (result) result = Result::FromErrno(L"replace", Shown(item.target), errno);
        continue;
      }
      // Attributes are set only when they are valid and differ from what the temporary already
      // has.
      if (kept != kInvalidAttributes && kept != item.tempAttributes) SetHostAttributes(item.target, kept);
    }
    const std::string& native = item.target;
    // Each touched folder is synced once after all the renames, so the renames are on disk before
    // the manifest is removed.
    if (touchedSet.insert(native.substr(0, native.rfind('/'))).second)
      touched.push_back(fs::path(native.substr(0, native.rfind('/'))));
  }
  for (const fs::path& folder : touched) SyncFolder(folder);
  // done_ is set even after a failure, so the destructor leaves the manifest and the remaining
  // temporaries for start-up.
  done_ = true;
  // On a failure the manifest stays: the next start-up tries the rest again.
  if (result) {
    ::unlink(manifest_.c_str());
    SyncFolder(manifest_.parent_path());
  }
  return result;
}

// The manifest is read up to 64 MiB, and when it cannot be read there is nothing to finish. Lines
// with an unknown tag, a wrong field count or a path that does not decode are skipped, and the
// last state line decides whether renames happen.
Result FinishInterruptedReplacement(const fs::path& manifest) {
  const ResultOr<std::string> text = ReadHostFile(manifest, std::uintmax_t{64} << 20);
  if (!text) return Result::Ok();
  std::istringstream in(*text);
  std::string line;
  std::getline(in, line);
  bool committing = false;
  std::vector<fs::path> folders;
  struct Pending {
    std::optional<fs::path> temp, target;
    std::optional<std::uint32_t> attributes;
  };
  std::vector<Pending> pending;
  const bool known = line == kManifestHeader;
  while (known && std::getline(in, line)) {
    const std::vector<std::string> fields = SplitTabs(line);
    if (fields[0] == "state" && fields.size() == 2) {
      committing = fields[1] == "commit";
    } else if (fields[0] == "folder" && fields.size() == 2) {
      if (const auto folder = DecodeHostPath(fields[1])) folders.push_back(*folder);
    } else if (fields[0] == "delete" && fields.size() == 2) {
      pending.push_back({std::nullopt, DecodeHostPath(fields[1]), std::nullopt});
    } else if (fields[0] == "replace" && fields.size() == 4) {
      Pending item{DecodeHostPath(fields[1]), DecodeHostPath(fields[2]), std::nullopt};
      if (!fields[3].empty()) item.attributes = ParseUnsigned(fields[3]);
      if (item.temp && item.target) pending.push_back(std::move(item));
    }
  }
  Result result = Result::Ok();
  // Only a commit manifest is carried out. Deletions ignore errors, and a temporary that is
  // already gone was renamed before the interruption. When a line has no attributes, the target's
  // current ones are read before the rename and put back after it.
  if (committing) {
    for (const Pending& item : pending) {
      if (!item.target) continue;
      if (!item.temp) {
        ::unlink(item.target->c_str());
        continue;
      }
      struct stat st {};
      if (::lstat(item.temp->c_str(), &st) != 0) continue;  // renamed before the interruption
      const std::uint32_t kept = item.attributes ? *item.attributes : GetHostAttributes(*item.target);
      if (::rename(item.temp->c_str(), item.target->c_str()) != 0) {
        if (result) result = Result::FromErrno(L"replace", Shown(*item.target), errno);
        continue;
      }
      if (kept != kInvalidAttributes) SetHostAttributes(*item.target, kept);
      SyncFolder(item.target->parent_path());
    }
  }
  // In either state, the listed folders are cleared of temporaries and the manifest is removed,
  // whatever the result.
  RemoveTemporariesIn(folders);
  ::unlink(manifest.c_str());
  SyncFolder(manifest.parent_path());
  return result;
}
