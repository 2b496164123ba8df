#pragma once
// Theme archives: a small RAII layer over minizip. Archives come from anywhere,
// so the reader treats them as hostile: names are cleaned, entries are read to
// their end so the CRC is checked, and caps on count and size keep a crafted
// archive from filling the disk. Extraction replaces its target atomically.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class StagedReplacement;

struct ZipLimits {
  std::uint64_t maxEntries = 65535;
  std::uint64_t maxEntryBytes = std::uint64_t{512} << 20;  // declared and actual
  std::uint64_t maxTotalBytes = std::uint64_t{2} << 30;    // extracted per reader
};

class ZipReader {
 public:
  ZipReader() = default;
  ~ZipReader() { Close(); }
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // A reader that failed to open reports 0 entries and fails every call.
  // An archive with more entries than the cap does not open.
  bool Open(std::wstring_view devicePath, const ZipLimits& limits = {});
  bool OpenHost(const std::filesystem::path& hostPath, const ZipLimits& limits = {});
  bool IsOpen() const { return open_; }
  void Close();

  std::size_t EntryCount() const { return entries_.size(); }
  // The cleaned name ("/" between folders); "" out of range and for an entry
  // whose stored name holds a NUL byte: such an entry is refused everywhere.
  std::wstring EntryName(std::size_t index) const;

  // Writes the entry's data over the file at a device path the caller built,
  // creating missing folders. The target stays untouched on any failure (bad
  // CRC, read error, a cap exceeded, a read-only or folder target).
  bool Extract(std::size_t index, std::wstring_view deviceTarget);
  // While set, extracted files wait in the batch until it is committed.
  void SetStaging(StagedReplacement* staging) { staging_ = staging; }
  // The same for tooling; the host folder must exist.
  bool ExtractToHost(std::size_t index, const std::filesystem::path& hostTarget);
  // The entry's bytes in memory, under the same caps and CRC check.
  std::optional<std::string> ReadEntry(std::size_t index);

 private:
  struct Entry {
    std::wstring name;
    std::uint64_t posInCentralDir = 0;
    std::uint64_t numFile = 0;
    bool usable = false;
  };
  template <typename Sink>
  bool ReadEntryTo(std::size_t index, Sink&& sink);

  void* handle_ = nullptr;  // unzFile; none for an archive without entries
  bool open_ = false;
  StagedReplacement* staging_ = nullptr;
  ZipLimits limits_;
  std::vector<Entry> entries_;
  std::uint64_t extractedBytes_ = 0;
  std::unique_ptr<char[]> buffer_;
};

struct ZipWriterLimits {
  std::uint64_t maxEntries = 65535;
  std::uint64_t maxArchiveBytes = 0xFFFFFFFFu;  // no zip64
};

// Writes a new archive to a temporary file beside the target; Close (or the
// destructor) renames it over the target, so a failed write never leaves a
// half archive under the target's name.
class ZipWriter {
 public:
  ZipWriter() = default;
  ~ZipWriter() { Close(); }
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Fails when the folder is missing or the target is read-only.
  bool Create(std::wstring_view devicePath, const ZipWriterLimits& limits = {});
  bool CreateHost(const std::filesystem::path& hostPath, const ZipWriterLimits& limits = {});
  bool IsOpen() const { return handle_ != nullptr; }

  // A source that cannot be read, or an entry past a cap, is left out and the
  // call answers false; the archive stays usable. A read error in the middle of
  // a file spoils the archive: Close then answers false and writes nothing.
  bool Add(std::wstring_view entryName, std::wstring_view sourceDevicePath);
  bool AddHostFile(std::wstring_view entryName, const std::filesystem::path& source);
  bool AddBytes(std::wstring_view entryName, std::string_view bytes);

  // Finishes the archive and moves it into place; false when anything failed.
  bool Close();

 private:
  bool OpenEntry(const std::string& name, std::uint64_t size, std::int64_t mtime);
  bool Reserve(const std::string& name, std::uint64_t size) const;
  void Account(const std::string& name, std::uint64_t size);

  void* handle_ = nullptr;  // zipFile
  ZipWriterLimits limits_;
  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::uint64_t entries_ = 0;
  std::uint64_t worstCaseBytes_ = 0;
  bool failed_ = false;
  std::unique_ptr<char[]> buffer_;
};

// Name helpers, public for the theme rules and for tests.
// Stored bytes to text: UTF-8 when flag bit 11 is set or the bytes are valid
// UTF-8, else code page 437.
std::wstring DecodeZipEntryName(std::string_view stored, bool utf8Flag);
// Drops a leading drive letter, leading "\" or "/", and everything up to and
// including "\..\", "\../", "/../" or "/..\", until none is left.
std::wstring CleanZipEntryName(std::wstring name);
// The part after the last "/" (the whole name when there is none).
std::wstring EntryLeaf(const std::wstring& name);
// Usable as a file name in a folder: not empty, not "." or "..", no "\" or "/".
bool IsPlainLeaf(const std::wstring& leaf);
