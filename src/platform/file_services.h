#pragma once
// The phone's file services over the current device image. All paths here are
// device paths; a path that does not map into the image fails like a missing
// file. Attribute semantics follow the phone: read-only files refuse to be
// overwritten or deleted until their attributes are set to normal.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

constexpr std::uint32_t kAttrReadOnly = 0x01;
constexpr std::uint32_t kAttrHidden = 0x02;
constexpr std::uint32_t kAttrSystem = 0x04;
constexpr std::uint32_t kAttrDirectory = 0x10;
constexpr std::uint32_t kAttrNormal = 0x80;
constexpr std::uint32_t kInvalidAttributes = 0xFFFFFFFF;

struct FindEntry {
  std::wstring name;  // as stored on the device
  std::uint32_t attributes = kAttrNormal;
  bool IsFolder() const { return (attributes & kAttrDirectory) != 0; }
};

// The entry at path itself (find-first on an exact name), or nothing.
std::optional<FindEntry> FindFile(std::wstring_view path);
// Entries of a folder without "." and ".." and temporary files, sorted by name for a stable order.
// Entries whose host names are not valid UTF-8 are left out.
std::vector<FindEntry> FindFiles(std::wstring_view folder);
// The names FindFiles gives, in its order, without reading each entry's
// attributes: one folder read for the whole folder.
std::vector<std::wstring> FindFileNames(std::wstring_view folder);

std::uint32_t GetDeviceFileAttributes(std::wstring_view path);
bool SetDeviceFileAttributes(std::wstring_view path, std::uint32_t attributes);

// Copies source over target, replacing it atomically. Fails when the target is
// read-only. The copy takes the source's attributes, as on the phone. The
// failure names the device path and what the system said.
Result CopyDeviceFile(std::wstring_view source, std::wstring_view target);
// Fails on read-only files and on folders; a missing file is a failure too.
Result DeleteDeviceFile(std::wstring_view path);
// Ok when the file is gone afterwards, whether or not it was there.
Result RemoveDeviceFileIfPresent(std::wstring_view path);
// One level; fails when the parent is missing or the name exists.
Result CreateDeviceFolder(std::wstring_view path);

// Where the program runs from and where the phone keeps its Windows folder, as
// the platform reports them: empty when it reports nothing. The rest of the
// program asks file_locations (GetPathToProgramFile...), which has the fallbacks.
std::wstring PlatformProgramFilePath();
std::wstring PlatformWindowsFolderPath();

// Host-level helpers shared by everything that writes files.

class StagedReplacement;

// A new empty temporary file beside target, named ".tw-XXXXXX" (six letters or
// digits) so that no name or extension test takes it for the file it
// replaces. The open descriptor, or -1.
[[nodiscard]] int CreateTemporaryBeside(const std::filesystem::path& target, std::string* temp);
// The same, opened for writing with the mode given (less the umask).
[[nodiscard]] int CreateTemporaryBeside(const std::filesystem::path& target, std::string* temp, mode_t mode);
// The same in a folder held open: folder is its descriptor and folderPath
// its host path ending in "/", which *temp starts with. Safe on any thread.
[[nodiscard]] int CreateTemporaryIn(int folder, std::string_view folderPath, std::string* temp, mode_t mode);
// The process's umask, read without changing it (nothing where the kernel
// does not tell).
std::optional<mode_t> CurrentUmask();
// Names of that form; folder scans skip them.
bool IsTemporaryFileName(std::string_view name);
bool IsTemporaryFileName(std::wstring_view name);
// Removes the temporaries that an interrupted run left in a host folder; the
// number removed.
std::size_t RemoveStaleTemporaries(const std::filesystem::path& folder);
// Flushes temp, renames it over target and flushes the folder: an
// interruption leaves the old or the new file. Removes temp on failure, with
// errno kept from the step that failed.
[[nodiscard]] bool ReplaceWithTemporary(const std::string& temp, const std::filesystem::path& target);
// Flushes a host folder's entries, after a rename or a new file in it.
void SyncFolder(const std::filesystem::path& folder);

// Streams into a temporary file beside target; Commit flushes it and renames
// it over target. Destroying an uncommitted writer removes the temporary file.
// With a staging batch, Commit hands the finished file to the batch instead.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(const std::filesystem::path& target, StagedReplacement* staging = nullptr);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  bool IsOpen() const { return fd_ >= 0; }
  [[nodiscard]] bool Write(const void* data, size_t size);
  [[nodiscard]] bool Commit(mode_t mode = 0644);
  void Abort();
  // errno of the first step that failed; 0 while nothing has.
  int Error() const { return error_; }

 private:
  std::filesystem::path target_;
  std::string temp_;
  int fd_ = -1;
  bool failed_ = false;
  int error_ = 0;
  StagedReplacement* staging_ = nullptr;
};

// Replaces many files for the price of one flush: the files staged through
// AtomicFileWriter wait as temporary files beside their targets; Commit
// flushes the file system once, renames each over its target in staging order
// and flushes each folder once. After an interruption every target is still
// the old or the new file. A replaced file keeps the attributes its target has
// at commit time. Destroying an uncommitted batch removes its files.
class StagedReplacement {
 public:
  StagedReplacement() = default;
  ~StagedReplacement();
  StagedReplacement(const StagedReplacement&) = delete;
  StagedReplacement& operator=(const StagedReplacement&) = delete;

  void Add(std::string temp, std::filesystem::path target);
  // False when any file could not be put in place.
  [[nodiscard]] bool Commit();

 private:
  struct Item {
    std::string temp;
    std::filesystem::path target;
  };
  std::vector<Item> items_;
};

// Writes bytes to a temporary file beside target, flushes it and renames it
// over target: an interruption leaves the old or the new file, never a mix.
// A failure names the file as shownAs (the host path when empty).
Result WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                           std::wstring_view shownAs = {});
// Copies a host file through AtomicFileWriter, keeping its mode and
// hidden/system attributes. Failures name the files as shown (host paths when
// empty).
Result CopyHostFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target,
                              std::wstring_view shownSource = {}, std::wstring_view shownTarget = {});
// The names in a host folder but "." and "..", sorted bytewise, so that a walk
// of a tree visits it in the same order on every machine. A folder that cannot
// be read fails as "cannot read the folder SHOWNAS: why".
ResultOr<std::vector<std::string>> ListHostFolderSorted(const std::filesystem::path& folder,
                                                        std::wstring_view shownAs);
// Reads a whole file. Fails, naming the host path, when it is missing,
// unreadable, not a plain file or over maxBytes; errno is the failed step's
// (EINVAL for no plain file, EFBIG for over the limit).
ResultOr<std::string> ReadHostFile(const std::filesystem::path& path, std::uintmax_t maxBytes = 256u << 20);
// Host attributes in the phone's terms (read-only from the write bits,
// hidden and system from the user.DOSATTRIB extended attribute).
std::uint32_t GetHostAttributes(const std::filesystem::path& path);
// The same for a file whose st_mode an lstat or stat just gave: only the
// extended attribute is read.
std::uint32_t GetHostAttributes(const std::filesystem::path& path, mode_t mode);
// The same for the name leaf in a folder held open (path names the same
// file, for kernels that cannot read the attribute relative to a folder).
std::uint32_t GetHostAttributesAt(int folder, const char* leaf, const char* path, mode_t mode);
bool SetHostAttributes(const std::filesystem::path& path, std::uint32_t attributes);
