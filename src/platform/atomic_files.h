#pragma once
// Host files written whole: a new file is written as a temporary beside its
// target and renamed over it, so an interruption leaves the old or the new
// file, never a mix.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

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
// The mode a new file gets: 0666 less the umask.
mode_t NewFileMode();
// Names of that form; folder scans skip them.
bool IsTemporaryFileName(std::string_view name);
bool IsTemporaryFileName(std::wstring_view name);
// Removes the temporaries that an interrupted run left in a host folder; the
// number removed.
std::size_t RemoveStaleTemporaries(const std::filesystem::path& folder);
// The phone refuses to overwrite a read-only file, and a folder is never
// replaced; shown names the target in the message. Ok when nothing is there.
Result CheckReplaceable(const std::filesystem::path& target, std::wstring_view shown);
// Flushes temp, renames it over target and flushes the folder: an
// interruption leaves the old or the new file. Removes temp on failure, with
// errno kept from the step that failed.
[[nodiscard]] bool ReplaceWithTemporary(const std::string& temp, const std::filesystem::path& target);
// Flushes a host folder's entries, after a rename or a new file in it.
void SyncFolder(const std::filesystem::path& folder);

// Streams into a temporary file beside target; Commit flushes it and renames
// it over target. Destroying an uncommitted writer removes the temporary file.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(const std::filesystem::path& target);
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
