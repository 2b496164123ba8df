#pragma once
// Real write failures for tests: a folder made read-only by a bind mount, or
// replaced by a small tmpfs that is then filled. Mounting needs privileges;
// Make returns null when it is not permitted, and the test skips.

#include <filesystem>
#include <memory>

class ScopedMount {
 public:
  // folder becomes a read-only view of itself.
  static std::unique_ptr<ScopedMount> ReadOnly(const std::filesystem::path& folder);
  // folder becomes a tmpfs of kib KiB holding a copy of what it held, with the
  // remaining space filled up; at the end what the tmpfs holds goes back.
  static std::unique_ptr<ScopedMount> Full(const std::filesystem::path& folder, unsigned kib = 64);
  ~ScopedMount();
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

 private:
  explicit ScopedMount(std::filesystem::path folder, bool copyBack = false)
      : folder_(std::move(folder)), copyBack_(copyBack) {}
  std::filesystem::path folder_;
  bool copyBack_;
};

#define TW_MOUNT_OR_SKIP(var, expr) \
  auto var = (expr);                \
  if (!var) GTEST_SKIP() << "mounting is not permitted here"
