#pragma once
// Theme archives. Archives come from anywhere, so the reader treats them as
// hostile: the central directory is read and checked before any entry is
// used, names are cleaned, every entry is decoded to its end so its length
// and CRC are checked, and caps sized for themes keep a crafted archive from
// filling the phone. The reader takes the archives people make: zip64, and
// Store, Deflate, BZip2, LZMA, XZ and Zstandard entries; an archive with any
// other method or an encrypted entry does not open, with a message naming
// the entry. Folder entries (a name ending in "/", or an empty entry marked
// as a folder) are no files and are left out at open; symbolic-link entries
// stay listed so that their users can name them, and are never written as
// files. The writer makes plain Deflate archives that every unzip reads and
// replaces its target only when it is complete.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "themes/zip_names.h"

// A theme is pictures, a settings file and a few task files: the largest
// picture a phone shows is about 1 MB as a bitmap, so 32 MB an entry and
// 256 MB in all leave room for far larger themes, yet an archive cannot fill
// the phone's storage. 65,535 entries is the most an archive without zip64
// records holds, and the most the backup writer ever writes.
struct ZipLimits {
  std::uint64_t maxEntries = 65535;
  std::uint64_t maxEntryBytes = std::uint64_t{32} << 20;   // declared, and checked while decoding
  std::uint64_t maxTotalBytes = std::uint64_t{256} << 20;  // all entries' declared sizes together
};

class ZipReader {
 public:
  ZipReader();
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Opens without blocking (a FIFO fails instead of hanging) and only a
  // regular file. Fails, saying why, for an archive that is damaged, past a
  // cap, or holds an entry in a method that cannot be read or encrypted.
  // A reader that failed to open reports 0 entries and fails every call.
  Result Open(std::wstring_view devicePath, const ZipLimits& limits = {});
  // shown names the archive in messages (the file's name when empty): a
  // copy being checked is named as the user's archive.
  Result OpenHost(const std::filesystem::path& hostPath, const ZipLimits& limits = {},
                  std::wstring_view shown = {});
  bool IsOpen() const { return archive_ != nullptr; }
  void Close();

  std::size_t EntryCount() const { return entries_.size(); }
  // The cleaned name ("/" between folders); "" out of range and for an entry
  // whose stored name holds a NUL byte: such an entry is refused everywhere.
  std::wstring EntryName(std::size_t index) const;
  // The size and CRC the archive declares for the entry; 0 out of range.
  std::uint64_t EntrySize(std::size_t index) const {
    return index < entries_.size() ? entries_[index].size : 0;
  }
  std::uint32_t EntryCrc(std::size_t index) const {
    return index < entries_.size() ? entries_[index].crc : 0;
  }
  // A symbolic link (Unix link mode in the external attributes, as "zip -y"
  // stores it): its data is the link's target text, never a file's content.
  bool EntryIsLink(std::size_t index) const { return index < entries_.size() && entries_[index].link; }

  // Writes the entry's data over the file at a device path the caller built,
  // creating missing folders. The target stays untouched on any failure (bad
  // CRC, wrong length, read error, a read-only or folder target).
  Result Extract(std::size_t index, std::wstring_view deviceTarget);
  // The same for tooling; the host folder must exist.
  Result ExtractToHost(std::size_t index, const std::filesystem::path& hostTarget);
  // Decoding buffers and state. Entries may be read on several threads at
  // once, each thread with a Decoder of its own.
  class Decoder {
   public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

   private:
    friend class ZipReader;
    struct State;
    std::unique_ptr<State> state_;
  };

  // The entry's bytes in memory, with the same checks.
  Result ReadEntry(std::size_t index, std::string* bytes);
  // The same with the decoder given (the reader's own when null).
  Result ReadEntry(std::size_t index, std::string* bytes, Decoder* decoder) const;
  // Decodes the entry and checks its length and CRC, keeping nothing.
  Result Check(std::size_t index);

 private:
  struct Archive;  // the open file and the decoders' state
  struct Entry {
    std::wstring name;
    std::string storedName;  // as the list of entries holds it, for the local header to match
    std::wstring nextName;   // the entry whose local header follows, "" for the list of entries
    std::uint64_t localHeader = 0;
    std::uint64_t dataLimit = 0;  // where the next local header or the list of entries starts
    std::uint64_t packedSize = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    bool usable = false;
    bool link = false;
  };
  template <typename Sink>
  Result ReadEntryTo(std::size_t index, Decoder* decoder, Sink&& sink) const;
  Result OpenAs(const std::filesystem::path& hostPath, const ZipLimits& limits, std::wstring shown);
  Result Refuse(std::wstring why) const;

  std::unique_ptr<Archive> archive_;
  std::wstring shownPath_;
  std::vector<Entry> entries_;
};

struct ZipWriterLimits {
  std::uint64_t maxEntries = 65535;
  std::uint64_t maxArchiveBytes = 0xFFFFFFFFu;  // no zip64 records are written
};

// Writes a new Deflate archive to a temporary file beside the target; Close
// renames it over the target, so a failed write never leaves a half archive
// under the target's name. A writer destroyed without Close discards the
// archive and leaves the target as it was.
class ZipWriter {
 public:
  ZipWriter();
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Fails when the folder is missing or the target is read-only.
  Result Create(std::wstring_view devicePath, const ZipWriterLimits& limits = {});
  Result CreateHost(const std::filesystem::path& hostPath, const ZipWriterLimits& limits = {});
  bool IsOpen() const { return output_ != nullptr; }

  // A source that cannot be read, or an entry past a cap, is left out and the
  // call fails; the archive stays usable. A read error in the middle of a file
  // spoils the archive: Close then fails and writes nothing.
  Result Add(std::wstring_view entryName, std::wstring_view sourceDevicePath);
  Result AddHostFile(std::wstring_view entryName, const std::filesystem::path& source);
  Result AddBytes(std::wstring_view entryName, std::string_view bytes);

  // Finishes the archive and moves it into place, with the mode a new file
  // gets under the umask.
  Result Close();
  // Drops the archive being written; the target stays as it was.
  void Discard();

 private:
  struct Output;  // the temporary file, the deflate state and the directory so far
  Result Reserve(const std::string& name, std::uint64_t size) const;
  Result WriteEntry(const std::string& name, std::uint64_t size, std::int64_t mtime, int fd,
                    std::string_view bytes);
  Result Submit(std::string name, std::uint64_t size, std::int64_t mtime, std::string data);
  Result Drain(bool all);

  std::unique_ptr<Output> output_;
  ZipWriterLimits limits_;
  std::uint64_t entries_ = 0;
  std::uint64_t worstCaseBytes_ = 0;
};
