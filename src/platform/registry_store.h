#pragma once
// The device's registry file: the locked load-modify-save cycle that
// RegistryKey builds on, with a parse cache and batches that write the file
// once for many changes.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry_text.h"
#include "platform/registry_tree.h"
#include "platform/result.h"

// File access. Reads see the file as it is on disk: a parse is reused while
// the file keeps its inode, size and times. A missing file is an empty
// registry. A failure says "FILE:LINE: what" or "FILE: what".
ResultOr<std::shared_ptr<const RegNode>> LoadRegistryFile(const std::filesystem::path& file);
// Under an exclusive advisory lock on FILE.lock: reloads the file, lets change
// modify the tree, and replaces the file atomically. A file that does not
// parse is left untouched. Inside a RegistryBatch the change is made in
// memory and written when the batch commits.
Result UpdateRegistryFile(const std::filesystem::path& file, const std::function<void(RegNode&)>& change);

// Gathers every UpdateRegistryFile of this thread while it lives, so that one
// step (switching every Today item off, say) reads and writes each file once.
// Each file stays locked from its first change until the commit, and reads in
// between see the changes. A batch inside another one adds to the outer one.
// Commit writes the changes and says whether that worked. Discard drops every
// change and releases the locks, and so does destroying a batch that was
// neither committed nor discarded; inside another batch the outer one decides.
class RegistryBatch {
 public:
  enum class Locking {
    kFromFirstChange,
    // Changes are made on a private copy and the file is locked only for the
    // commit; meanwhile the batch can be paused (Pause). For a caller that
    // keeps other writers out by other means (the device lock).
    kAtCommit,
  };
  explicit RegistryBatch(Locking locking = Locking::kFromFirstChange);
  ~RegistryBatch();
  RegistryBatch(const RegistryBatch&) = delete;
  RegistryBatch& operator=(const RegistryBatch&) = delete;
  [[nodiscard]] Result Commit();
  void Discard();

  // For a caller that writes the files itself, with other files, as one
  // change: each file the batch changed, as it was read and as it would be
  // written. Then Discard.
  struct Change {
    std::filesystem::path file;
    std::shared_ptr<const RegNode> before;
    std::shared_ptr<const RegNode> after;
  };
  std::vector<Change> Changes() const;

  // While a Pause lives, this thread's registry writes go to the files at once
  // (a switch-off that must be seen before the commit) and are made in the
  // batch's copies too, so that the commit does not undo them. Only for a
  // kAtCommit batch, which holds no lock to wait on.
  class Pause {
   public:
    explicit Pause(RegistryBatch& batch);
    ~Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

   private:
    RegistryBatch* active_;
  };

  // This thread's batch that locks at commit, when one gathers writes now:
  // what must reach the file at once (the home screen's switch-off) pauses it.
  static RegistryBatch* ActiveAtCommit();

  struct Entry;

 private:
  friend class RegistryBatchAccess;

  RegistryBatch* outer_ = nullptr;
  bool committed_ = false;
  bool lockAtCommit_ = false;
  std::vector<std::unique_ptr<Entry>> entries_;
};

// How often the store has parsed and written registry files in this process,
// for tests that prove a step costs a fixed number of file passes.
struct RegistryFileCounters {
  std::size_t parses = 0;
  std::size_t writes = 0;
};
RegistryFileCounters GetRegistryFileCounters();
