#pragma once
// A set of file replacements that lands as a whole. Every new file is first
// written in full as a temporary beside its target; before the first rename a
// manifest lists every pending rename and deletion, and it is removed after the
// last. A run that dies in between leaves the manifest, and the next start-up
// finishes the set (FinishInterruptedReplacement). A run that dies while
// staging leaves a manifest that names the folders holding its temporaries;
// start-up removes them and nothing was changed.

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/result.h"

// A file as one lstat found it before a change: its st_mode (0 when nothing
// was there) and, when it was there, its attributes.
struct FileBefore {
  std::string host;
  mode_t mode = 0;
  std::uint32_t attributes = 0xFFFFFFFF;
};
FileBefore LookAtHostFile(const std::filesystem::path& host);

// Folders held open by host path: system calls on thousands of files in a
// few folders walk each folder's path once (fstatat, linkat, renameat).
class FolderHandles {
 public:
  FolderHandles() = default;
  FolderHandles(const FolderHandles&) = delete;
  FolderHandles& operator=(const FolderHandles&) = delete;
  ~FolderHandles();
  // The descriptor of the folder that holds path, with *leaf set to where
  // the name in it starts; AT_FDCWD and 0 when the folder cannot be opened.
  int For(const std::string& path, std::size_t* leaf);

 private:
  std::unordered_map<std::string, int> fds_;
  const std::pair<const std::string, int>* last_ = nullptr;
};

class ReplacementSet {
 public:
  // manifest: host path of the manifest file, inside the device image.
  explicit ReplacementSet(std::filesystem::path manifest);
  // Without a commit: removes the staged files and the manifest.
  ~ReplacementSet();
  ReplacementSet(const ReplacementSet&) = delete;
  ReplacementSet& operator=(const ReplacementSet&) = delete;

  // Records the folders that will hold temporaries, before any is made.
  Result Prepare(const std::vector<std::filesystem::path>& folders);

  // The bytes become target at commit; a later call for the same target
  // replaces an earlier one. Missing folders on the way are made. With
  // attributes the new file gets them, otherwise it keeps the ones the
  // target has now (read-only, hidden and system survive). lstatMode is the
  // target's st_mode from an lstat made for this operation (0: absent),
  // which spares looking again.
  Result Stage(const std::filesystem::path& target, std::string_view bytes,
               std::optional<std::uint32_t> attributes = std::nullopt,
               std::optional<mode_t> lstatMode = std::nullopt);

  // Stage in three steps, so that temporaries can be written on other
  // threads: Reserve (on the set's thread) makes the target's folders and
  // holds its folder open; WriteTemporary (any thread, once per Pending)
  // writes the file; Adopt (the set's thread, in staging order) takes it into
  // the set, or removes it and says why it could not be written.
  struct Pending {
    std::string target;
    std::optional<std::uint32_t> attributes;
    std::optional<mode_t> lstatMode;
    std::optional<mode_t> umask;
    int folder = AT_FDCWD;
    std::size_t leaf = 0;  // where the name within folder starts in target
    // Filled by WriteTemporary.
    bool written = false;
    int error = 0;
    std::string temp;
    mode_t before = 0;
    mode_t mode = 0;
    std::uint32_t beforeAttributes = 0xFFFFFFFF;
  };
  Result Reserve(std::string target, std::optional<std::uint32_t> attributes, std::optional<mode_t> lstatMode,
                 Pending* pending);
  static void WriteTemporary(Pending& pending, std::string_view bytes);
  Result Adopt(Pending&& pending);
  // Target becomes a copy of source (a second link to it where the file
  // system allows, which costs nothing: sources are never written in place).
  Result StageCopy(const std::filesystem::path& source, const std::filesystem::path& target,
                   std::optional<std::uint32_t> attributes = std::nullopt);
  // Target is deleted at commit (nothing when it does not exist).
  void StageDeletion(const std::filesystem::path& target);

  std::size_t Size() const { return items_.size(); }
  // What is staged, in staging order: the target, its temporary (empty for a
  // deletion), the target as it was and the attributes the new file gets.
  struct Staged {
    std::string target;
    std::string temp;
    mode_t before = 0;
    std::uint32_t beforeAttributes = 0xFFFFFFFF;
    std::uint32_t attributes = 0xFFFFFFFF;
  };
  std::vector<Staged> StagedItems() const;
  bool Stages(const std::filesystem::path& target) const;
  // The targets of the staged replacements as they were when staged.
  std::vector<FileBefore> Before() const;
  // Flushes the staged files, writes the manifest, renames and deletes, and
  // removes the manifest. A failure in the middle leaves the manifest for the
  // next start-up to finish the set.
  Result Commit();

 private:
  struct Item {
    std::string temp;  // empty for a deletion
    std::string target;
    std::optional<std::uint32_t> attributes;
    // What the temporary itself has, when known: setting the same again after
    // the rename would cost three system calls per file for nothing.
    std::optional<std::uint32_t> tempAttributes = std::nullopt;
    mode_t before = 0;  // the target's lstat st_mode when staged, 0 when absent
    std::uint32_t beforeAttributes = 0xFFFFFFFF;
  };
  Result Add(Item item);
  bool MakeFolders(const std::filesystem::path& folder);

  std::filesystem::path manifest_;
  std::vector<std::filesystem::path> folders_;
  std::vector<std::filesystem::path> createdFolders_;
  std::vector<Item> items_;
  std::unordered_map<std::string, std::size_t> byTarget_;
  std::unordered_set<std::string> knownFolders_;
  FolderHandles handles_;
  std::optional<mode_t> umask_;
  bool umaskRead_ = false;
  bool prepared_ = false;
  bool done_ = false;
};

// At start-up, under the device lock: finishes a set whose manifest says it
// was committing, or removes the temporaries of one that was still staging.
// Ok when there was nothing to do.
Result FinishInterruptedReplacement(const std::filesystem::path& manifest);

// Host paths inside the device image written into manifests: relative to the
// root, with tab, line ends, "%" and "<" escaped; a file of the device folder
// itself (the registry) as "<" and its name. Decoding refuses what would lead
// out of the image.
std::string EncodeHostPath(const std::string& host);
std::optional<std::filesystem::path> DecodeHostPath(const std::string& text);
