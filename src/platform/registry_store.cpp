#include "platform/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

#include "platform/atomic_files.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// What identifies one version of the file without reading it: an atomic
// replace gives a new inode, an edit in place new times.
struct Stamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const Stamp& other) const {
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

Stamp StampOf(const struct stat& st) {
  Stamp stamp;
  stamp.exists = true;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.modified = st.st_mtim;
  stamp.changed = st.st_ctim;
  return stamp;
}

struct CachedParse {
  Stamp stamp;
  std::shared_ptr<RegNode> tree;
};

std::mutex gCacheMutex;
std::map<std::string, CachedParse> gCache;
std::atomic<std::size_t> gParses{0};
std::atomic<std::size_t> gWrites{0};
thread_local RegistryBatch* gActiveBatch = nullptr;
thread_local RegistryBatch* gPausedBatch = nullptr;

std::string FileName(const fs::path& file) { return file.string(); }

// "FILE: cannot be written: read-only file system": what failed and the
// system's reason, worded as every other failure is.
std::string Failure(const fs::path& file, const char* what, int error) {
  std::string message = FileName(file) + ": " + what;
  if (error != 0) {
    const std::wstring worded = Result::FromErrno(L"", L"", error).message();
    if (const std::size_t colon = worded.find(L": "); colon != std::wstring::npos)
      message += ToUtf8(worded.substr(colon));
  }
  return message;
}

// Parses the file as it is now; stamp is the version that was read.
std::shared_ptr<RegNode> ParseFile(const fs::path& file, Stamp& stamp, std::string& message) {
  auto tree = std::make_shared<RegNode>();
  RegParseError error;
  // O_NONBLOCK: a FIFO is refused below instead of waited on.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) {
      message = Failure(file, "cannot be read", errno);
      return nullptr;
    }
    stamp = Stamp();
    ++gParses;
    if (!ParseRegistryText("", *tree, error)) return nullptr;
    return tree;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    stamp = StampOf(st);
    ++gParses;
    ok = ParseRegistryFile(fd, *tree, error);
  } else {
    error.message = "cannot be read";
  }
  ::close(fd);
  if (!ok) {
    message =
        FileName(file) + ":" + (error.line > 0 ? std::to_string(error.line) + ":" : "") + " " + error.message;
    return nullptr;
  }
  return tree;
}

bool CurrentStamp(const fs::path& file, Stamp& stamp) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    stamp = StampOf(st);
    return true;
  }
  stamp = Stamp();
  return errno == ENOENT;
}

std::shared_ptr<RegNode> LoadShared(const fs::path& file, std::string& message) {
  Stamp now;
  if (CurrentStamp(file, now)) {
    std::lock_guard<std::mutex> lock(gCacheMutex);
    auto it = gCache.find(file.string());
    if (it != gCache.end() && it->second.stamp == now) return it->second.tree;
  }
  Stamp parsed;
  std::shared_ptr<RegNode> tree = ParseFile(file, parsed, message);
  if (!tree) return nullptr;
  std::lock_guard<std::mutex> lock(gCacheMutex);
  gCache[file.string()] = CachedParse{parsed, tree};
  return tree;
}

// The file's tree for this caller alone to change: out of the cache (it will
// no longer match the file), and a copy if anyone still reads it.
std::shared_ptr<RegNode> TakeForChange(const fs::path& file, std::string& message) {
  std::shared_ptr<RegNode> tree = LoadShared(file, message);
  if (!tree) return nullptr;
  {
    std::lock_guard<std::mutex> lock(gCacheMutex);
    gCache.erase(file.string());
  }
  if (tree.use_count() > 1) tree = std::make_shared<RegNode>(tree->Clone());
  return tree;
}

// Streams the tree into a replacement of the file and caches it as the new
// version; the file keeps its mode.
bool SaveTree(const fs::path& file, std::shared_ptr<RegNode> tree, std::string& message) {
  struct stat st {};
  const mode_t mode = ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  ++gWrites;
  AtomicFileWriter writer(file);
  const bool written =
      writer.IsOpen() &&
      WriteRegistryText(
          *tree, [&writer](std::string_view piece) { return writer.Write(piece.data(), piece.size()); }) &&
      writer.Commit(mode);
  if (!written) {
    message = Failure(file, "cannot be written", writer.Error());
    return false;
  }
  Stamp stamp;
  if (CurrentStamp(file, stamp) && stamp.exists) {
    std::lock_guard<std::mutex> lock(gCacheMutex);
    gCache[file.string()] = CachedParse{stamp, std::move(tree)};
  }
  return true;
}

class FileLock {
 public:
  explicit FileLock(const fs::path& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return fd_ >= 0; }
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

fs::path LockPathOf(const fs::path& file) {
  fs::path lockPath = file;
  lockPath += ".lock";
  return lockPath;
}

}  // namespace

struct RegistryBatch::Entry {
  explicit Entry(const fs::path& f) : file(f) {}
  fs::path file;
  std::unique_ptr<FileLock> lock;  // from the first change on
  std::shared_ptr<RegNode> tree;
  std::shared_ptr<const RegNode> base;  // as read, for a batch locked at commit
  bool changed = false;                 // tree is the batch's own copy, to be saved
};

class RegistryBatchAccess {
 public:
  static RegistryBatch::Entry* Find(RegistryBatch& batch, const fs::path& file) {
    for (auto& entry : batch.entries_)
      if (entry->file == file) return entry.get();
    return nullptr;
  }
  // The file as the batch reads it: loaded once, then no look at the disk
  // until the batch changes it.
  static std::shared_ptr<RegNode> Read(RegistryBatch& batch, const fs::path& file, std::string& message) {
    if (RegistryBatch::Entry* existing = Find(batch, file)) return existing->tree;
    std::shared_ptr<RegNode> tree = LoadShared(file, message);
    if (!tree) return nullptr;
    auto entry = std::make_unique<RegistryBatch::Entry>(file);
    entry->tree = tree;
    batch.entries_.push_back(std::move(entry));
    return tree;
  }
  static RegistryBatch::Entry* Join(RegistryBatch& batch, const fs::path& file, std::string& message) {
    RegistryBatch::Entry* entry = Find(batch, file);
    if (entry == nullptr) {
      batch.entries_.push_back(std::make_unique<RegistryBatch::Entry>(file));
      entry = batch.entries_.back().get();
    }
    if (entry->lock || entry->changed) return entry;
    if (batch.lockAtCommit_) {
      // A copy: the store keeps the file's own tree, which a pause reads and
      // writes without parsing the file a second time.
      entry->tree.reset();
      const std::shared_ptr<RegNode> held = LoadShared(file, message);
      if (!held) return nullptr;
      entry->tree = std::make_shared<RegNode>(held->Clone());
      entry->base = held;
      entry->changed = true;
      return entry;
    }
    // Reloaded under the lock: another writer may have saved since the read.
    entry->tree.reset();
    auto lock = std::make_unique<FileLock>(LockPathOf(file));
    if (!lock->Held()) {
      message = Failure(LockPathOf(file), "cannot be locked", lock->Error());
      return nullptr;
    }
    entry->tree = TakeForChange(file, message);
    if (!entry->tree) return nullptr;
    entry->lock = std::move(lock);
    entry->changed = true;
    return entry;
  }
  // A write made while the batch is paused: made in the batch's copy too;
  // a file the batch only read is read afresh next time.
  static void Mirror(RegistryBatch& batch, const fs::path& file,
                     const std::function<void(RegNode&)>& change) {
    RegistryBatch::Entry* entry = Find(batch, file);
    if (entry == nullptr) return;
    if (entry->changed) {
      change(*entry->tree);
    } else {
      batch.entries_.erase(std::find_if(batch.entries_.begin(), batch.entries_.end(),
                                        [&](const auto& e) { return e.get() == entry; }));
    }
  }
  static void Pause(RegistryBatch* batch) {
    gPausedBatch = batch;
    gActiveBatch = nullptr;
  }
  static void Resume(RegistryBatch* batch) {
    gPausedBatch = nullptr;
    gActiveBatch = batch;
  }
};

RegistryBatch::Pause::Pause(RegistryBatch& batch) : active_(&batch) { RegistryBatchAccess::Pause(active_); }

RegistryBatch::Pause::~Pause() { RegistryBatchAccess::Resume(active_); }

void RegistryBatch::Discard() {
  if (committed_) return;
  committed_ = true;
  if (outer_ != nullptr) return;
  gActiveBatch = nullptr;
  entries_.clear();  // the changes are dropped, the locks released
}

RegistryBatch::RegistryBatch(Locking locking)
    : outer_(gActiveBatch), lockAtCommit_(locking == Locking::kAtCommit && gActiveBatch == nullptr) {
  if (outer_ == nullptr) gActiveBatch = this;
}

RegistryBatch::~RegistryBatch() {
  // Left without a commit by an early return or an exception: the batch
  // promised all or nothing, and its caller never learnt whether a commit
  // here would have failed.
  if (!committed_) Discard();
  if (outer_ == nullptr) gActiveBatch = nullptr;
}

RegistryBatch* RegistryBatch::ActiveAtCommit() {
  return gActiveBatch != nullptr && gActiveBatch->lockAtCommit_ ? gActiveBatch : nullptr;
}

std::vector<RegistryBatch::Change> RegistryBatch::Changes() const {
  std::vector<Change> changes;
  for (const auto& entry : entries_) {
    if (entry->changed && entry->tree) changes.push_back({entry->file, entry->base, entry->tree});
  }
  return changes;
}

Result RegistryBatch::Commit() {
  if (outer_ != nullptr || committed_) return Result::Ok();
  committed_ = true;
  gActiveBatch = nullptr;
  std::string failure;
  for (auto& entry : entries_) {
    if (!entry->changed) continue;
    std::string message;
    if (!entry->lock) {
      entry->lock = std::make_unique<FileLock>(LockPathOf(entry->file));
      if (!entry->lock->Held()) {
        if (failure.empty())
          failure = Failure(LockPathOf(entry->file), "cannot be locked", entry->lock->Error());
        continue;
      }
    }
    if (!SaveTree(entry->file, std::move(entry->tree), message) && failure.empty()) failure = message;
  }
  entries_.clear();  // releases the locks
  if (!failure.empty()) return Result::Failed(FromUtf8(failure));
  return Result::Ok();
}

namespace {

Result StoreFailed(const fs::path& file, const std::string& message) {
  return Result::Failed(message.empty() ? L"cannot read or write " + FromUtf8(file.string())
                                        : FromUtf8(message));
}

bool Update(const fs::path& file, const std::function<void(RegNode&)>& change, std::string& message) {
  if (gPausedBatch != nullptr) RegistryBatchAccess::Mirror(*gPausedBatch, file, change);
  if (gActiveBatch != nullptr) {
    RegistryBatch::Entry* entry = RegistryBatchAccess::Join(*gActiveBatch, file, message);
    if (entry == nullptr) return false;
    change(*entry->tree);
    return true;
  }
  FileLock lock(LockPathOf(file));
  if (!lock.Held()) {
    message = Failure(LockPathOf(file), "cannot be locked", lock.Error());
    return false;
  }
  std::shared_ptr<RegNode> tree = TakeForChange(file, message);
  if (!tree) return false;
  change(*tree);
  return SaveTree(file, std::move(tree), message);
}

}  // namespace

ResultOr<std::shared_ptr<const RegNode>> LoadRegistryFile(const fs::path& file) {
  std::string message;
  std::shared_ptr<const RegNode> tree = gActiveBatch != nullptr
                                            ? RegistryBatchAccess::Read(*gActiveBatch, file, message)
                                            : LoadShared(file, message);
  if (!tree) return StoreFailed(file, message);
  return tree;
}

Result UpdateRegistryFile(const fs::path& file, const std::function<void(RegNode&)>& change) {
  std::string message;
  if (!Update(file, change, message)) return StoreFailed(file, message);
  return Result::Ok();
}

RegistryFileCounters GetRegistryFileCounters() { return {gParses.load(), gWrites.load()}; }
