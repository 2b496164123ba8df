// The archive reader: the central directory read and checked at open, and
// entries decoded, measured and checked against their CRC.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/atomic_files.h"
#include "platform/device_image.h"
#include "platform/file_services.h"
#include "platform/text.h"
#include "themes/zip_archive.h"
#include "themes/zip_decoders.h"
#include "themes/zip_format.h"

namespace fs = std::filesystem;

using zip_format::Grouped;
using zip_format::kBufferBytes;
using zip_format::kBzip2;
using zip_format::kDeflate;
using zip_format::kEndRecordBytes;
using zip_format::kLzma;
using zip_format::kStore;
using zip_format::kUtf8NameFlag;
using zip_format::kXz;
using zip_format::kZstd;
using zip_format::Le16;
using zip_format::Le32;
using zip_format::Le64;
using zip_format::Megabytes;
using zip_format::ShownHostPath;

namespace {

constexpr std::uint16_t kEncryptedFlags = (1u << 0) | (1u << 6) | (1u << 13);
constexpr std::uint64_t kZip64LocatorBytes = 20;
constexpr std::uint64_t kZip64EndRecordBytes = 56;

bool MethodSupported(std::uint16_t method) {
  return method == kStore || method == kDeflate || method == kBzip2 || method == kLzma || method == kZstd ||
         method == kXz;
}

// Whole reads at an offset; false on an error or a file that ends early.
bool ReadAt(int fd, std::uint64_t offset, void* data, std::size_t size) {
  auto* out = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// Up to size bytes at an offset, fewer only at the end of the file; -1 on an
// error.
long ReadUpTo(int fd, std::uint64_t offset, unsigned char* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, data + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

// Whether the name in the local header at an offset is the given one, for a
// name too long for the first read.
bool LocalNameIs(int fd, std::uint64_t headerAt, const std::string& name) {
  std::string local(name.size(), '\0');
  return ReadAt(fd, headerAt + 30, local.data(), local.size()) && local == name;
}

}  // namespace

struct ZipReader::Decoder::State : ZipDecoderState {};

ZipReader::Decoder::Decoder() : state_(std::make_unique<State>()) {}
ZipReader::Decoder::~Decoder() = default;

struct ZipReader::Archive {
  ~Archive() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
  std::uint64_t dataEnd = 0;  // where the central directory starts
  std::uint64_t shift = 0;    // bytes in front of the archive (a self-extractor's stub)
  Decoder decoder;
};

ZipReader::ZipReader() = default;
ZipReader::~ZipReader() = default;

Result ZipReader::Refuse(std::wstring why) const {
  return Result::Failed(L"cannot read " + shownPath_ + L": " + std::move(why));
}

Result ZipReader::Open(std::wstring_view devicePath, const ZipLimits& limits) {
  Close();
  const std::optional<fs::path> host = ToHostPath(devicePath);
  if (!host)
    return Result::Failed(L"cannot read " + std::wstring(devicePath) + L": it is outside the device");
  return OpenAs(*host, limits, std::wstring(devicePath));
}

Result ZipReader::OpenHost(const fs::path& hostPath, const ZipLimits& limits, std::wstring_view shown) {
  return OpenAs(hostPath, limits, shown.empty() ? ShownHostPath(hostPath) : std::wstring(shown));
}

Result ZipReader::OpenAs(const fs::path& hostPath, const ZipLimits& limits, std::wstring shown) {
  Close();
  shownPath_ = std::move(shown);
  auto archive = std::make_unique<Archive>();
  archive->fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (archive->fd < 0) return Result::FromErrno(L"read", shownPath_, errno);
  struct stat st {};
  if (::fstat(archive->fd, &st) != 0) return Result::FromErrno(L"read", shownPath_, errno);
  if (!S_ISREG(st.st_mode)) return Refuse(L"it is not a regular file");
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);
  const int fd = archive->fd;
  const Result notZip = Refuse(L"it is not a zip archive, or its end is missing");

  // The end record sits in the last 22 bytes plus a comment of up to 64 KB.
  if (fileSize < kEndRecordBytes) return notZip;
  const std::size_t tailBytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kEndRecordBytes + 0xFFFF));
  std::vector<unsigned char> tail(tailBytes);
  if (!ReadAt(fd, fileSize - tailBytes, tail.data(), tailBytes))
    return Result::FromErrno(L"read", shownPath_, errno);
  std::size_t end = std::string::npos;
  for (std::size_t at = tailBytes - kEndRecordBytes + 1; at-- > 0;) {
    if (std::memcmp(&tail[at], "PK\x05\x06", 4) == 0 &&
        at + kEndRecordBytes + Le16(&tail[at + 20]) <= tailBytes) {
      end = at;
      break;
    }
  }
  if (end == std::string::npos) return notZip;
  const unsigned char* record = &tail[end];
  const std::uint64_t endOffset = fileSize - tailBytes + end;
  std::uint64_t count = Le16(record + 10);
  std::uint64_t directoryBytes = Le32(record + 12);
  std::uint64_t directoryOffset = Le32(record + 16);
  std::uint64_t directoryEnd = endOffset;  // where the directory is found to end
  // Disk numbers and this disk's count; zip64 records, when present, hold
  // the true ones and the classic record may say 0xFFFF in every field.
  std::uint64_t disk = Le16(record + 4);
  std::uint64_t directoryDisk = Le16(record + 6);
  std::uint64_t countHere = Le16(record + 8);
  bool directoryMayBeEncrypted = false;

  // Zip64: a locator just before the end record points to the larger record.
  // The locator's four bytes can also be chance, the end of a comment or a
  // name: without a record where it points, it counts only when the classic
  // record says that the true values lie elsewhere.
  const bool classicSaturated = disk == 0xFFFF || directoryDisk == 0xFFFF || countHere == 0xFFFF ||
                                count == 0xFFFF || directoryBytes == 0xFFFFFFFFu ||
                                directoryOffset == 0xFFFFFFFFu;
  if (endOffset >= kZip64LocatorBytes) {
    unsigned char locator[kZip64LocatorBytes];
    if (!ReadAt(fd, endOffset - kZip64LocatorBytes, locator, sizeof locator))
      return Result::FromErrno(L"read", shownPath_, errno);
    if (std::memcmp(locator, "PK\x06\x07", 4) == 0) {
      std::uint64_t recordOffset = Le64(locator + 8);
      unsigned char big[kZip64EndRecordBytes];
      const std::uint64_t expected = endOffset - kZip64LocatorBytes - kZip64EndRecordBytes;
      // An archive with bytes in front has every offset short by as many.
      bool found = recordOffset <= expected && ReadAt(fd, recordOffset, big, sizeof big) &&
                   std::memcmp(big, "PK\x06\x06", 4) == 0;
      if (!found && endOffset >= kZip64LocatorBytes + kZip64EndRecordBytes) {
        recordOffset = expected;
        found = ReadAt(fd, recordOffset, big, sizeof big) && std::memcmp(big, "PK\x06\x06", 4) == 0;
      }
      if (!found && classicSaturated) return Refuse(L"its zip64 end record is missing");
      if (found) {
        // Version 6.2 of the format can encrypt the list of entries; the
        // record then grows past its 56 bytes to say how.
        directoryMayBeEncrypted = (Le16(big + 14) & 0xFF) >= 62 || Le64(big + 4) > kZip64EndRecordBytes - 12;
        disk = Le32(big + 16);
        directoryDisk = Le32(big + 20);
        countHere = Le64(big + 24);
        count = Le64(big + 32);
        directoryBytes = Le64(big + 40);
        directoryOffset = Le64(big + 48);
        directoryEnd = recordOffset;
        if (Le32(locator + 4) != 0 || Le32(locator + 16) > 1) disk = 1;
      }
    }
  }
  if (disk != 0 || directoryDisk != 0) return Refuse(L"it is split over several files");
  if (countHere != count) {
    return Refuse(L"its end record's entry counts disagree (" + Grouped(countHere) + L" on this disk, " +
                  Grouped(count) + L" in all)");
  }
  if (count > limits.maxEntries) {
    return Refuse(L"it holds " + Grouped(count) + L" entries, and a theme archive may hold at most " +
                  Grouped(limits.maxEntries));
  }
  if (directoryBytes > directoryEnd || directoryOffset > directoryEnd - directoryBytes)
    return Refuse(L"its list of entries is damaged");
  archive->shift = directoryEnd - directoryBytes - directoryOffset;
  archive->dataEnd = directoryEnd - directoryBytes;

  std::vector<unsigned char> directory(static_cast<std::size_t>(directoryBytes));
  if (!ReadAt(fd, archive->dataEnd, directory.data(), directory.size()))
    return Result::FromErrno(L"read", shownPath_, errno);
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  std::uint64_t total = 0;
  const Result damaged = Refuse(L"its list of entries is damaged");
  if (directoryMayBeEncrypted && count > 0 &&
      (directory.size() < 4 || std::memcmp(directory.data(), "PK\x01\x02", 4) != 0))
    return Refuse(
        L"its list of entries is encrypted, which Tilewright cannot read; re-pack the theme "
        L"without a password");
  // Every record's local header, folders' too, with the entry it became:
  // each entry's data must end before the next header starts.
  struct Record {
    std::uint64_t localHeader;
    std::size_t entry;  // npos for a record left out
    std::wstring shown;
  };
  std::vector<Record> records;
  records.reserve(static_cast<std::size_t>(count));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (directory.size() - at < 46 || std::memcmp(&directory[at], "PK\x01\x02", 4) != 0) return damaged;
    const unsigned char* h = &directory[at];
    const std::size_t nameBytes = Le16(h + 28);
    const std::size_t extraBytes = Le16(h + 30);
    const std::size_t commentBytes = Le16(h + 32);
    if (directory.size() - at - 46 < nameBytes + extraBytes + commentBytes) return damaged;
    Entry entry;
    entry.flags = Le16(h + 8);
    entry.method = Le16(h + 10);
    entry.crc = Le32(h + 16);
    entry.packedSize = Le32(h + 20);
    entry.size = Le32(h + 24);
    entry.localHeader = Le32(h + 42);
    // Zip64 values follow in this order, each only where the field is full.
    for (std::size_t e = 0; e + 4 <= extraBytes;) {
      const unsigned char* x = h + 46 + nameBytes + e;
      const std::size_t length = Le16(x + 2);
      if (e + 4 + length > extraBytes) break;
      if (Le16(x) == 0x0001) {
        std::size_t v = 0;
        auto take = [&](std::uint64_t& field) {
          if (field != 0xFFFFFFFFu) return true;
          if (v + 8 > length) return false;
          field = Le64(x + 4 + v);
          v += 8;
          return true;
        };
        if (!take(entry.size) || !take(entry.packedSize) || !take(entry.localHeader)) return damaged;
      }
      e += 4 + length;
    }
    const std::string_view stored(reinterpret_cast<const char*>(h + 46), nameBytes);
    // A NUL inside a name is the classic trick to show one name and write
    // another; such an entry gets no name and cannot be extracted.
    if (stored.find('\0') == std::string_view::npos) {
      entry.name = CleanZipEntryName(DecodeZipEntryName(stored, (entry.flags & kUtf8NameFlag) != 0));
      entry.usable = true;
    }
    const std::wstring entryShown =
        entry.usable ? entry.name : FromUtf8(std::string(stored.substr(0, stored.find('\0'))));
    at += 46 + nameBytes + extraBytes + commentBytes;
    records.push_back({entry.localHeader, std::string::npos, entryShown});
    // Unix modes sit in the upper half of the external attributes when the
    // archive was made on Unix or macOS, or by 7-Zip, which marks them.
    const std::uint32_t external = Le32(h + 38);
    const unsigned host = h[5];
    const std::uint32_t unixType =
        host == 3 || host == 19 || (external & 0x8000u) != 0 ? (external >> 16) & 0170000u : 0;
    // Folders come from the archivers' "-r": nothing to write, and no news.
    const bool endsAsFolder = !stored.empty() && (stored.back() == '/' || stored.back() == '\\');
    if (endsAsFolder || unixType == 0040000u || ((external & 0x10u) != 0 && entry.size == 0)) continue;
    entry.link = unixType == 0120000u;
    if ((entry.flags & kEncryptedFlags) != 0 || entry.method == 99)
      return Result::Failed(
          entryShown + L" is encrypted, which Tilewright cannot read; re-pack the theme without a password");
    if (!MethodSupported(entry.method)) {
      return Result::Failed(entryShown + L" uses " + ZipMethodName(entry.method) +
                            L", which Tilewright cannot read; re-pack the theme with Deflate");
    }
    if (entry.size > limits.maxEntryBytes) {
      return Refuse(entryShown + L" unpacks to " + Megabytes(entry.size) +
                    L", and a theme file may be at most " + Megabytes(limits.maxEntryBytes));
    }
    total += entry.size;
    if (total > limits.maxTotalBytes) {
      return Refuse(L"it unpacks to more than " + Megabytes(limits.maxTotalBytes) +
                    L", the most a theme may hold in all");
    }
    if (entry.localHeader > archive->dataEnd || entry.packedSize > archive->dataEnd) return damaged;
    entry.storedName = std::string(stored);
    records.back().entry = entries.size();
    entries.push_back(std::move(entry));
  }
  // Entries that share bytes are the zip bomb's trick, and show one file
  // while writing another; no archiver writes them.
  std::stable_sort(records.begin(), records.end(),
                   [](const Record& a, const Record& b) { return a.localHeader < b.localHeader; });
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (records[r].entry == std::string::npos) continue;
    Entry& entry = entries[records[r].entry];
    if (r + 1 < records.size()) {
      entry.dataLimit = records[r + 1].localHeader;
      entry.nextName = records[r + 1].shown;
    } else {
      entry.dataLimit = archive->dataEnd - archive->shift;
    }
  }
  archive_ = std::move(archive);
  entries_ = std::move(entries);
  return Result::Ok();
}

void ZipReader::Close() {
  archive_.reset();
  entries_.clear();
}

std::wstring ZipReader::EntryName(std::size_t index) const {
  return index < entries_.size() ? entries_[index].name : std::wstring();
}

template <typename Sink>
Result ZipReader::ReadEntryTo(std::size_t index, Decoder* decoder, Sink&& sink) const {
  if (!archive_) return Result::Failed(L"cannot read an archive that is not open");
  if (index >= entries_.size() || !entries_[index].usable) return Refuse(L"no such entry");
  const Entry& entry = entries_[index];
  const Archive& archive = *archive_;
  Decoder::State& a = *(decoder ? decoder : &archive_->decoder)->state_;
  a.EnsureBuffers();
  const Result damaged = Refuse(entry.name + L" is damaged");

  // The local header and, on a guess at its name and extra field, the start
  // of the data in one read: a small entry costs one system call.
  constexpr std::size_t kHeaderGuess = 30 + 512;
  const std::uint64_t headerAt = entry.localHeader + archive.shift;
  const long got =
      ReadUpTo(archive.fd, headerAt, a.in.get(),
               static_cast<std::size_t>(std::min<std::uint64_t>(
                   kBufferBytes, kHeaderGuess + std::min<std::uint64_t>(entry.packedSize, kBufferBytes))));
  const unsigned char* local = a.in.get();
  if (got < 30 || std::memcmp(local, "PK\x03\x04", 4) != 0) return damaged;
  const std::size_t localNameBytes = Le16(local + 26);
  const std::uint64_t dataAt = headerAt + 30 + localNameBytes + Le16(local + 28);
  if (dataAt > archive.dataEnd || entry.packedSize > archive.dataEnd - dataAt) return damaged;
  // The list of entries is what a check shows; the local header is what an
  // unzip writes. They must name the same file.
  if (localNameBytes != entry.storedName.size() ||
      (static_cast<std::uint64_t>(got) >= 30 + localNameBytes &&
       std::memcmp(local + 30, entry.storedName.data(), localNameBytes) != 0) ||
      (static_cast<std::uint64_t>(got) < 30 + localNameBytes &&
       !LocalNameIs(archive.fd, headerAt, entry.storedName))) {
    std::string localName(localNameBytes, '\0');
    if (!ReadAt(archive.fd, headerAt + 30, localName.data(), localNameBytes)) return damaged;
    return Refuse(L"its list of entries names an entry " + entry.name + L" whose own header names it " +
                  DecodeZipEntryName(localName, (Le16(local + 6) & kUtf8NameFlag) != 0));
  }
  if (dataAt - archive.shift + entry.packedSize > entry.dataLimit) {
    if (entry.nextName.empty()) return damaged;
    return Refuse(L"the entries " + entry.name + L" and " + entry.nextName +
                  L" share bytes, as in an archive built to unpack to far more than it holds");
  }

  std::uint64_t inputLeft = entry.packedSize;
  std::uint64_t inputAt = dataAt;
  // Data the first read already holds, at this offset in the buffer.
  const std::uint64_t readAhead =
      static_cast<std::uint64_t>(got) > dataAt - headerAt
          ? std::min<std::uint64_t>(static_cast<std::uint64_t>(got) - (dataAt - headerAt), entry.packedSize)
          : 0;
  std::size_t readAheadLeft = static_cast<std::size_t>(readAhead);
  // Fills the input buffer; the number of bytes, 0 at the end, -1 on an error.
  auto fill = [&]() -> long {
    if (readAheadLeft > 0) {
      std::memmove(a.in.get(), a.in.get() + (dataAt - headerAt), readAheadLeft);
      const std::size_t n = readAheadLeft;
      readAheadLeft = 0;
      inputAt += n;
      inputLeft -= n;
      return static_cast<long>(n);
    }
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(inputLeft, kBufferBytes));
    if (n == 0) return 0;
    if (!ReadAt(archive.fd, inputAt, a.in.get(), n)) return -1;
    inputAt += n;
    inputLeft -= n;
    return static_cast<long>(n);
  };
  std::uint64_t produced = 0;
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  // Output beyond the declared size is an error at once, so nothing past the
  // caps checked at open is ever produced.
  auto emit = [&](const unsigned char* data, std::size_t size) {
    if (size == 0) return true;
    if (size > entry.size - produced) return false;
    produced += size;
    crc = static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
    return sink(reinterpret_cast<const char*>(data), size);
  };

  // Handed over by reference, so that no entry pays for copies of the two.
  const ZipDecodeEnd end =
      DecodeZipData(a, entry.method, entry.flags, entry.size, inputLeft, std::ref(fill), std::ref(emit));
  if (end == ZipDecodeEnd::kOutOfMemory) return Refuse(L"out of memory");
  if (end == ZipDecodeEnd::kDamagedHeader) return damaged;
  const bool decoded = end == ZipDecodeEnd::kDone;
  if (!decoded || produced != entry.size) {
    // A failing sink has said nothing yet: the target is what failed there.
    return Refuse(entry.name + L" is damaged (it does not unpack to its recorded size)");
  }
  if (crc != entry.crc) return Refuse(entry.name + L" is damaged (its checksum does not match)");
  return Result::Ok();
}

Result ZipReader::Extract(std::size_t index, std::wstring_view deviceTarget) {
  if (!archive_ || index >= entries_.size() || !entries_[index].usable) return Refuse(L"no such entry");
  if (Result made = CreateDeviceParentFolders(deviceTarget); !made) return made;
  const std::optional<fs::path> host = ToHostPath(deviceTarget);
  if (!host)
    return Result::Failed(L"cannot write " + std::wstring(deviceTarget) + L": it is outside the device");
  Result extracted = ExtractToHost(index, *host);
  return extracted;
}

Result ZipReader::ExtractToHost(std::size_t index, const fs::path& hostTarget) {
  if (!archive_ || index >= entries_.size() || !entries_[index].usable) return Refuse(L"no such entry");
  const std::wstring shown = FromUtf8(hostTarget.filename().string());
  if (Result replaceable = CheckReplaceable(hostTarget, shown); !replaceable) return replaceable;
  AtomicFileWriter writer(hostTarget);
  if (!writer.IsOpen()) return Result::FromErrno(L"write", shown, errno);
  int writeError = 0;
  Result read = ReadEntryTo(index, nullptr, [&](const char* data, std::size_t size) {
    if (writer.Write(data, size)) return true;
    writeError = errno;
    return false;
  });
  if (writeError != 0) return Result::FromErrno(L"write", shown, writeError);
  if (!read) return read;
  if (!writer.Commit()) return Result::FromErrno(L"write", shown, errno);
  return Result::Ok();
}

Result ZipReader::ReadEntry(std::size_t index, std::string* bytes) {
  return ReadEntry(index, bytes, nullptr);
}

Result ZipReader::ReadEntry(std::size_t index, std::string* bytes, Decoder* decoder) const {
  std::string read;
  if (index < entries_.size()) read.reserve(static_cast<std::size_t>(entries_[index].size));
  Result result = ReadEntryTo(index, decoder, [&read](const char* data, std::size_t size) {
    read.append(data, size);
    return true;
  });
  if (result && bytes != nullptr) *bytes = std::move(read);
  return result;
}

Result ZipReader::Check(std::size_t index) {
  return ReadEntryTo(index, nullptr, [](const char*, std::size_t) { return true; });
}
