/*
 * Reads zip archives and writes new ones through raw file descriptors. Opening an archive finds
 * the end record, and the zip64 record when there is one. It checks the split, count and size
 * caps, then parses the central directory into entries. Each read of an entry runs one of six
 * decoders into a sink, which counts the bytes and checksums them against the directory. Writing
 * puts local headers and data into a pending buffer and central entries into a separate string;
 * small entries may be deflated by a worker pool and are still written in the order they were
 * submitted. Close appends the directory and end record and moves the temporary file over the
 * target. Create or CreateHost must come before Add, AddHostFile or AddBytes.
 */
#include "themes/zip_archive.h"

#include <bzlib.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/atomic_files.h"
#include "platform/device_image.h"
#include "platform/file_services.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// Size of every decoder input and output buffer and of the writer's buffers; Flush waits until
// four times this is pending.
constexpr std::size_t kBufferBytes = 256 * 1024;
// The general-purpose flag bits that zip uses to mark encrypted entries; Open refuses an entry
// with any one of them set.
constexpr std::uint16_t kEncryptedFlags = (1u << 0) | (1u << 6) | (1u << 13);
// For LZMA entries, bit 1 says the stream ends with a marker, so the size written into the
// synthetic header is "unknown" rather than the entry size.
constexpr std::uint16_t kLzmaEndMarkerFlag = 1u << 1;
// Written only for names that hold a byte of 0x80 or more (see NameFlags); read at open to choose
// how a stored name is decoded.
constexpr std::uint16_t kUtf8NameFlag = 1u << 11;
// Written into every central entry, so a reader takes the upper half of the external attributes as
// a Unix mode.
constexpr std::uint16_t kMadeByUnix = (3u << 8) | 20u;  // Unix, format version 2.0
// A regular file readable by all and writable by its owner; PutDirectoryEntry shifts it into the
// upper 16 bits.
constexpr std::uint32_t kRegularFileMode = 0100644u;
// Memory limit handed to liblzma; a stream that needs a larger dictionary fails to decode rather
// than allocating more.
constexpr std::uint64_t kDecoderMemory = std::uint64_t{256} << 20;  // LZMA and XZ dictionaries
// Window limit for zstd frames; a frame that asks for a larger window makes ZSTD_decompressStream
// return an error.
constexpr int kZstdWindowLogMax = 27;                               // 128 MB
// Fixed sizes of the classic end record, the zip64 locator and the zip64 end record, without their
// variable parts.
constexpr std::uint64_t kEndRecordBytes = 22;
constexpr std::uint64_t kZip64LocatorBytes = 20;
constexpr std::uint64_t kZip64EndRecordBytes = 56;

// Method numbers as stored in zip headers. Only these six are read, and the writer only ever
// stores kDeflate.
enum Method : std::uint16_t {
  kStore = 0,
  kDeflate = 8,
  kBzip2 = 12,
  kLzma = 14,
  kZstd = 93,
  kXz = 95,
};

// Open refuses any entry whose method fails this test, before any of its data is read.
bool MethodSupported(std::uint16_t method) {
  return method == kStore || method == kDeflate || method == kBzip2 || method == kLzma || method == kZstd ||
         method == kXz;
}

// Little-endian reads; the caller must make sure that 2, 4 or 8 bytes are readable at p.
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t Le64(const unsigned char* p) {
  return Le32(p) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

// Put16 appends the low two bytes and Put32 the low four, least significant byte first, as every
// zip field is stored.
void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
// Overwrites four bytes in place; used to fill in the CRC and sizes of a local header after its
// data has been written.
void Patch32(char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Whole reads at an offset; false on an error or a file that ends early.
bool ReadAt(int fd, std::uint64_t offset, void* data, std::size_t size) {
  auto* out = static_cast<char*>(data);
  while (size > 0) {
    // pread leaves the descriptor's shared file offset untouched, so reads that use separate
    // decoders need no common position.
    const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 means the file ended before size bytes arrived; that counts as a failure, just
    // like an error.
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
  // Unlike ReadAt, running into the end of the file is not a failure here: the caller gets the
  // count of bytes actually read.
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, data + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // End of file. For example, if 1,542 bytes are asked for and 600 remain, the result is 600.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

// A single read, retried only on EINTR. It may return fewer bytes than asked for, and returns 0 at
// the end of the file.
ssize_t ReadSome(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Loops until every byte is written. A write that returns 0 counts as a failure, so the loop
// cannot spin forever.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// 70000 -> "70,000": caps and counts read as people write them.
std::wstring Grouped(std::uint64_t value) {
  std::wstring digits = std::to_wstring(value);
  // Trace for "1234567": at=7 inserts a comma before index 4, giving "1234,567"; at=4 inserts one
  // before index 1, giving "1,234,567"; at=1 stops the loop.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, L",");
  return digits;
}

// Rounds up to whole megabytes: a single byte shows as "1 MB", 32<<20 bytes as "32 MB", and one
// byte more than that as "33 MB".
std::wstring Megabytes(std::uint64_t bytes) { return Grouped((bytes + (1u << 20) - 1) >> 20) + L" MB"; }

// Only the file name is shown in messages, never the full host path.
std::wstring ShownHostPath(const fs::path& host) { return FromUtf8(host.filename().string()); }

}  // namespace

// ---------------------------------------------------------------- reader

struct ZipReader::Decoder::State {
  // The two buffers are allocated once per Decoder without being zeroed, and are reused for every
  // entry it reads.
  State()
      : in(std::make_unique_for_overwrite<unsigned char[]>(kBufferBytes)),
        out(std::make_unique_for_overwrite<unsigned char[]>(kBufferBytes)) {}
  // The inflater and the zstd context exist only if some entry has used them, so each one is freed
  // only when it was created.
  ~State() {
    if (inflating) inflateEnd(&inflater);
    if (zstd != nullptr) ZSTD_freeDCtx(zstd);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  z_stream inflater{};
  // Set once inflateInit2 has succeeded; later deflate entries then only need inflateReset.
  bool inflating = false;
  ZSTD_DCtx* zstd = nullptr;
  std::unique_ptr<unsigned char[]> in;
  std::unique_ptr<unsigned char[]> out;
};

// Each Decoder owns one State. The Archive carries a default Decoder, which is used when a read
// passes none.
ZipReader::Decoder::Decoder() : state_(std::make_unique<State>()) {}
ZipReader::Decoder::~Decoder() = default;

struct ZipReader::Archive {
  // The Archive owns the descriptor, which closes when Close or a new Open drops the archive,
  // including an OpenAs that fails partway.
  ~Archive() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
  std::uint64_t dataEnd = 0;  // where the central directory starts
  std::uint64_t shift = 0;    // bytes in front of the archive (a self-extractor's stub)
  // Shared by every read that passes no decoder, so such reads must not overlap one another.
  Decoder decoder;
};

ZipReader::ZipReader() = default;
ZipReader::~ZipReader() = default;

// Every refusal names the archive as it was shown to the user.
Result ZipReader::Refuse(std::wstring why) const {
  return Result::Failed(L"cannot read " + shownPath_ + L": " + std::move(why));
}

// Close comes first, so a device path that does not map to the host leaves the reader closed.
Result ZipReader::Open(std::wstring_view devicePath, const ZipLimits& limits) {
  Close();
  const std::optional<fs::path> host = ToHostPath(devicePath);
  if (!host)
    return Result::Failed(L"cannot read " + std::wstring(devicePath) + L": it is outside the device");
  return OpenAs(*host, limits, std::wstring(devicePath));
}

Result ZipReader::OpenHost(const fs::path& hostPath, const ZipLimits& limits, std::wstring_view shown) {
  // With an empty shown name, messages use the file name of the host path.
  return OpenAs(hostPath, limits, shown.empty() ? ShownHostPath(hostPath) : std::wstring(shown));
}

// The archive and its entries are built in locals and moved in only at the end, so any failure
// leaves the reader closed.
Result ZipReader::OpenAs(const fs::path& hostPath, const ZipLimits& limits, std::wstring shown) {
  Close();
  shownPath_ = std::move(shown);
  auto archive = std::make_unique<Archive>();
  // O_NONBLOCK stops the open from hanging on a FIFO; the S_ISREG check below then refuses
  // anything that is not a regular file.
  archive->fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (archive->fd < 0) return Result::FromErrno(L"read", shownPath_, errno);
  struct stat st {};
  if (::fstat(archive->fd, &st) != 0) return Result::FromErrno(L"read", shownPath_, errno);
  if (!S_ISREG(st.st_mode)) return Refuse(L"it is not a regular file");
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);
  const int fd = archive->fd;
  // Built once, because several checks below return the same refusal.
  const Result notZip = Refuse(L"it is not a zip archive, or its end is missing");

  // The end record sits in the last 22 bytes plus a comment of up to 64 KB.
  if (fileSize < kEndRecordBytes) return notZip;
  // The tail covers the record plus the longest possible comment: a 100-byte file reads all 100
  // bytes, and a 1 MB file reads its last 65,557.
  const std::size_t tailBytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kEndRecordBytes + 0xFFFF));
  std::vector<unsigned char> tail(tailBytes);
  if (!ReadAt(fd, fileSize - tailBytes, tail.data(), tailBytes))
    return Result::FromErrno(L"read", shownPath_, errno);
  std::size_t end = std::string::npos;
  // Scans backwards from the last place a record could start (tailBytes-22), so the last signature
  // wins; a candidate counts only if its declared comment fits inside the file.
  for (std::size_t at = tailBytes - kEndRecordBytes + 1; at-- > 0;) {
    if (std::memcmp(&tail[at], "PK\x05\x06", 4) == 0 &&
        at + kEndRecordBytes + Le16(&tail[at + 20]) <= tailBytes) {
      end = at;
      break;
    }
  }
  if (end == std::string::npos) return notZip;
  const unsigned char* record = &tail[end];
  // File offset of the end record; the zip64 locator sits directly in front of it.
  const std::uint64_t endOffset = fileSize - tailBytes + end;
  // Total entry count at offset 10, directory size at 12 and directory offset at 16 of the classic
  // record.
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
  if (endOffset >= kZip64LocatorBytes) {
    unsigned char locator[kZip64LocatorBytes];
    if (!ReadAt(fd, endOffset - kZip64LocatorBytes, locator, sizeof locator))
      return Result::FromErrno(L"read", shownPath_, errno);
    if (std::memcmp(locator, "PK\x06\x07", 4) == 0) {
      // The stored offset is exact only when nothing is in front of the archive; expected is where
      // the record must sit if it directly precedes the locator.
      std::uint64_t recordOffset = Le64(locator + 8);
      unsigned char big[kZip64EndRecordBytes];
      const std::uint64_t expected = endOffset - kZip64LocatorBytes - kZip64EndRecordBytes;
      // An archive with bytes in front has every offset short by as many.
      if (recordOffset > expected || !ReadAt(fd, recordOffset, big, sizeof big) ||
          std::memcmp(big, "PK\x06\x06", 4) != 0) {
        // Falls back to the expected position when the stored offset lies too far ahead, cannot be
        // read or has no signature there.
        recordOffset = expected;
        if (!ReadAt(fd, recordOffset, big, sizeof big) || std::memcmp(big, "PK\x06\x06", 4) != 0)
          return Refuse(L"its zip64 end record is missing");
      }
      // Version 6.2 of the format can encrypt the list of entries; the
      // record then grows past its 56 bytes to say how.
      directoryMayBeEncrypted = (Le16(big + 14) & 0xFF) >= 62 || Le64(big + 4) > kZip64EndRecordBytes - 12;
      disk = Le32(big + 16);
      directoryDisk = Le32(big + 20);
      countHere = Le64(big + 24);
      count = Le64(big + 32);
      directoryBytes = Le64(big + 40);
      directoryOffset = Le64(big + 48);
      // The central directory ends where the zip64 record begins, not at the classic record.
      directoryEnd = recordOffset;
      // A nonzero disk for the zip64 record, or a total of more than one disk, marks the archive
      // as split and leads to the refusal below.
      if (Le32(locator + 4) != 0 || Le32(locator + 16) > 1) disk = 1;
    }
  }
  // Only single-file archives are read: any disk number other than 0, or a count on this disk that
  // differs from the total, is refused.
  if (disk != 0 || directoryDisk != 0 || countHere != count) return Refuse(L"it is split over several files");
  if (count > limits.maxEntries) {
    return Refuse(L"it holds " + Grouped(count) + L" entries, and a theme archive may hold at most " +
                  Grouped(limits.maxEntries));
  }
  // The size test comes first, so the subtraction in the offset test cannot wrap around.
  if (directoryBytes > directoryEnd || directoryOffset > directoryEnd - directoryBytes)
    return Refuse(L"its list of entries is damaged");
  // Example: a directory of 200 bytes stored at offset 1000 and found to end at 5200 gives dataEnd
  // 5000 and shift 4000, a stub of 4000 bytes in front. Every local header offset gets this shift
  // added.
  archive->shift = directoryEnd - directoryBytes - directoryOffset;
  archive->dataEnd = directoryEnd - directoryBytes;

  // The whole directory is read at once; its size is bounded by directoryEnd, which lies inside
  // the file.
  std::vector<unsigned char> directory(static_cast<std::size_t>(directoryBytes));
  if (!ReadAt(fd, archive->dataEnd, directory.data(), directory.size()))
    return Result::FromErrno(L"read", shownPath_, errno);
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  std::uint64_t total = 0;
  const Result damaged = Refuse(L"its list of entries is damaged");
  // When the zip64 record allows an encrypted directory, a directory that does not start with a
  // central header signature is taken to be encrypted.
  if (directoryMayBeEncrypted && count > 0 &&
      (directory.size() < 4 || std::memcmp(directory.data(), "PK\x01\x02", 4) != 0))
    return Refuse(
        L"its list of entries is encrypted, which Tilewright cannot read; re-pack the theme "
        L"without a password");
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    // Each central header needs 46 fixed bytes; the test is written as size-at so the arithmetic
    // cannot overflow.
    if (directory.size() - at < 46 || std::memcmp(&directory[at], "PK\x01\x02", 4) != 0) return damaged;
    const unsigned char* h = &directory[at];
    const std::size_t nameBytes = Le16(h + 28);
    const std::size_t extraBytes = Le16(h + 30);
    const std::size_t commentBytes = Le16(h + 32);
    // The name, extra field and comment must fit in the bytes that remain as well.
    if (directory.size() - at - 46 < nameBytes + extraBytes + commentBytes) return damaged;
    Entry entry;
    // 32-bit fields; a value of 0xFFFFFFFF means the real value sits in the zip64 extra field read
    // below.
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
      // A field that runs past the end of the extra area ends the scan rather than failing the
      // archive.
      if (e + 4 + length > extraBytes) break;
      if (Le16(x) == 0x0001) {
        std::size_t v = 0;
        // take consumes 8 bytes only for a field that is full. If only the size is full, the first
        // 8 bytes of the field are the size and the offset keeps its 32-bit value.
        auto take = [&](std::uint64_t& field) {
          if (field != 0xFFFFFFFFu) return true;
          if (v + 8 > length) return false;
          field = Le64(x + 4 + v);
          v += 8;
          return true;
        };
        // A full field with no zip64 value for it makes the whole directory count as damaged.
        if (!take(entry.size) || !take(entry.packedSize) || !take(entry.localHeader)) return damaged;
      }
      e += 4 + length;
    }
    const std::string_view stored(reinterpret_cast<const char*>(h + 46), nameBytes);
    // A NUL inside a name is the classic trick to show one name and write
    // another; such an entry gets no name and cannot be extracted.
    if (stored.find('\0') == std::string_view::npos) {
      // Only names without a NUL are decoded and cleaned. Other entries are still kept in the
      // list, marked unusable, and every read refuses them.
      entry.name = CleanZipEntryName(DecodeZipEntryName(stored, (entry.flags & kUtf8NameFlag) != 0));
      entry.usable = true;
    }
    // Messages about an unusable entry show its stored bytes up to the first NUL.
    const std::wstring entryShown =
        entry.usable ? entry.name : FromUtf8(std::string(stored.substr(0, stored.find('\0'))));
    // Advanced before the folder test, so a skipped folder still moves the scan on to the next
    // header.
    at += 46 + nameBytes + extraBytes + commentBytes;
    // Unix modes sit in the upper half of the external attributes when the
    // archive was made on Unix or macOS, or by 7-Zip, which marks them.
    const std::uint32_t external = Le32(h + 38);
    // The upper byte of "version made by" is the host system; the mode is trusted for 3 and 19, or
    // whenever bit 15 marks it.
    const unsigned host = h[5];
    const std::uint32_t unixType =
        host == 3 || host == 19 || (external & 0x8000u) != 0 ? (external >> 16) & 0170000u : 0;
    // Folders come from the archivers' "-r": nothing to write, and no news.
    const bool endsAsFolder = !stored.empty() && (stored.back() == '/' || stored.back() == '\\');
    // Folders are recognised by a trailing slash, a Unix directory type, or the DOS directory
    // attribute with size 0. They are dropped from entries_, so indexes count only the kept
    // entries.
    if (endsAsFolder || unixType == 0040000u || ((external & 0x10u) != 0 && entry.size == 0)) continue;
    // Links are kept but marked; their data is a target path, and it is up to the caller what to
    // do with that.
    entry.link = unixType == 0120000u;
    // Method 99 marks AES encryption; it is refused along with the encryption flag bits.
    if ((entry.flags & kEncryptedFlags) != 0 || entry.method == 99)
      return Result::Failed(
          entryShown + L" is encrypted, which Tilewright cannot read; re-pack the theme without a password");
    if (!MethodSupported(entry.method)) {
      return Result::Failed(entryShown + L" uses " + ZipMethodName(entry.method) +
                            L", which Tilewright cannot read; re-pack the theme with Deflate");
    }
    // The cap applies to the declared size; emit later stops any output that goes past it.
    if (entry.size > limits.maxEntryBytes) {
      return Refuse(entryShown + L" unpacks to " + Megabytes(entry.size) +
                    L", and a theme file may be at most " + Megabytes(limits.maxEntryBytes));
    }
    // The total cap counts kept entries only; folders never add to it.
    total += entry.size;
    if (total > limits.maxTotalBytes) {
      return Refuse(L"it unpacks to more than " + Megabytes(limits.maxTotalBytes) +
                    L", the most a theme may hold in all");
    }
    // A rough bound at open; the exact check against the data start is made when the entry is
    // read.
    if (entry.localHeader > archive->dataEnd || entry.packedSize > archive->dataEnd) return damaged;
    entries.push_back(std::move(entry));
  }
  // Only here does the reader take over the descriptor and the entry list.
  archive_ = std::move(archive);
  entries_ = std::move(entries);
  return Result::Ok();
}

void ZipReader::Close() {
  archive_.reset();
  entries_.clear();
}

// An index out of range gives an empty name.
std::wstring ZipReader::EntryName(std::size_t index) const {
  return index < entries_.size() ? entries_[index].name : std::wstring();
}

template <typename Sink>
Result ZipReader::ReadEntryTo(std::size_t index, Decoder* decoder, Sink&& sink) const {
  // The core of every read. Extract, ReadEntry and Check all differ only in the sink they pass.
  if (!archive_) return Result::Failed(L"cannot read an archive that is not open");
  if (index >= entries_.size() || !entries_[index].usable) return Refuse(L"no such entry");
  const Entry& entry = entries_[index];
  const Archive& archive = *archive_;
  // A caller-supplied decoder lets several reads run on separate threads; without one, every read
  // shares the archive's decoder.
  Decoder::State& a = *(decoder ? decoder : &archive_->decoder)->state_;
  const Result damaged = Refuse(entry.name + L" is damaged");

  // The local header and, on a guess at its name and extra field, the start
  // of the data in one read: a small entry costs one system call.
  constexpr std::size_t kHeaderGuess = 30 + 512;
  const std::uint64_t headerAt = entry.localHeader + archive.shift;
  // Example: packedSize 1000 reads min(256 KB, 542+1000) = 1542 bytes. With a 40-byte name, the
  // data starts at 70, so readAhead = min(1472, 1000) = 1000 and the whole entry needs no further
  // read.
  const long got =
      ReadUpTo(archive.fd, headerAt, a.in.get(),
               static_cast<std::size_t>(std::min<std::uint64_t>(
                   kBufferBytes, kHeaderGuess + std::min<std::uint64_t>(entry.packedSize, kBufferBytes))));
  const unsigned char* local = a.in.get();
  if (got < 30 || std::memcmp(local, "PK\x03\x04", 4) != 0) return damaged;
  // The local name and extra lengths may differ from those in the directory, so the data start
  // comes from the local header.
  const std::uint64_t dataAt = headerAt + 30 + Le16(local + 26) + Le16(local + 28);
  // The data must end before the central directory starts.
  if (dataAt > archive.dataEnd || entry.packedSize > archive.dataEnd - dataAt) return damaged;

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
      // memmove, because the source and destination overlap whenever the header is shorter than
      // the read-ahead.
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
  // The CRC-32 of no bytes, the starting value that zlib defines.
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  // Output beyond the declared size is an error at once, so nothing past the
  // caps checked at open is ever produced.
  auto emit = [&](const unsigned char* data, std::size_t size) {
    if (size == 0) return true;
    // Cannot underflow: produced never passes entry.size, because every earlier emit went through
    // this same test.
    if (size > entry.size - produced) return false;
    produced += size;
    crc = static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
    return sink(reinterpret_cast<const char*>(data), size);
  };
  bool ok = true;
  bool finished = false;

  if (entry.method == kStore) {
    // Stored data is copied straight through; a failed read (-1) stops the loop with ok false.
    for (long n; ok && (n = fill()) != 0;) ok = n > 0 && emit(a.in.get(), static_cast<std::size_t>(n));
    finished = ok;
  } else if (entry.method == kDeflate) {
    if (!a.inflating) {
      // Negative window bits select raw deflate without a zlib header, which is how zip stores it.
      if (inflateInit2(&a.inflater, -MAX_WBITS) != Z_OK) return Refuse(L"out of memory");
      a.inflating = true;
    } else {
      inflateReset(&a.inflater);
    }
    z_stream& z = a.inflater;
    // Starting with no input makes the first pass call fill.
    z.avail_in = 0;
    while (ok && !finished) {
      if (z.avail_in == 0) {
        const long n = fill();
        if (n < 0) ok = false;
        z.next_in = a.in.get();
        z.avail_in = static_cast<uInt>(std::max(n, 0L));
      }
      z.next_out = a.out.get();
      z.avail_out = kBufferBytes;
      const int rc = inflate(&z, Z_NO_FLUSH);
      ok = ok && emit(a.out.get(), kBufferBytes - z.avail_out);
      // Z_BUF_ERROR is allowed only when the buffer is empty but the file still holds input; once
      // the input is gone it means the stream was cut short.
      if (rc == Z_STREAM_END)
        finished = true;
      else if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_in == 0 && inputLeft > 0))
        ok = false;
    }
  } else if (entry.method == kBzip2) {
    // A new bzip2 stream is set up for each entry and ended below on every path once its init has
    // succeeded.
    bz_stream bz{};
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return Refuse(L"out of memory");
    while (ok && !finished) {
      if (bz.avail_in == 0) {
        const long n = fill();
        if (n <= 0) ok = false;  // the stream must end before its data does
        bz.next_in = reinterpret_cast<char*>(a.in.get());
        bz.avail_in = static_cast<unsigned>(std::max(n, 0L));
      }
      bz.next_out = reinterpret_cast<char*>(a.out.get());
      bz.avail_out = kBufferBytes;
      // After a failed fill the decoder is not called, and rc is forced to an error.
      const int rc = ok ? BZ2_bzDecompress(&bz) : BZ_DATA_ERROR;
      ok = ok && emit(a.out.get(), kBufferBytes - bz.avail_out);
      if (rc == BZ_STREAM_END)
        finished = true;
      else if (rc != BZ_OK)
        ok = false;
    }
    BZ2_bzDecompressEnd(&bz);
  } else if (entry.method == kLzma || entry.method == kXz) {
    lzma_stream xz = LZMA_STREAM_INIT;
    lzma_ret started;
    // The first block is read before the decoder is set up, because the LZMA header comes from the
    // entry's data.
    long n = fill();
    std::size_t skip = 0;
    if (entry.method == kXz) {
      started = lzma_stream_decoder(&xz, kDecoderMemory, 0);
    } else {
      // Two bytes of version and two of property size, then the properties:
      // with the size they make the header of a plain LZMA stream.
      if (n < 9 || Le16(a.in.get() + 2) != 5) return damaged;
      started = lzma_alone_decoder(&xz, kDecoderMemory);
      unsigned char header[13];
      std::memcpy(header, a.in.get() + 4, 5);
      // The size field of a plain LZMA header: all ones means "unknown", used when the end-marker
      // flag is set; otherwise it is the entry size.
      const std::uint64_t declared = (entry.flags & kLzmaEndMarkerFlag) != 0 ? UINT64_MAX : entry.size;
      // Stored least significant byte first, in bytes 5 to 12 of the 13-byte header.
      for (int i = 0; i < 8; ++i) header[5 + i] = static_cast<unsigned char>(declared >> (8 * i));
      if (started == LZMA_OK) {
        xz.next_in = header;
        xz.avail_in = sizeof header;
        xz.next_out = a.out.get();
        xz.avail_out = kBufferBytes;
        // The synthetic header is given to the decoder before any real data, so zip's own 9 header
        // bytes can be skipped.
        started = lzma_code(&xz, LZMA_RUN);
      }
      skip = 9;
    }
    if (started != LZMA_OK || n < 0) ok = false;
    xz.next_in = a.in.get() + skip;
    // For XZ skip is 0 and the stream begins right at the data; for LZMA the 9 zip header bytes
    // are left out.
    xz.avail_in = n > 0 ? static_cast<std::size_t>(n) - skip : 0;
    while (ok && !finished) {
      if (xz.avail_in == 0) {
        n = fill();
        if (n < 0) ok = false;
        xz.next_in = a.in.get();
        xz.avail_in = static_cast<std::size_t>(std::max(n, 0L));
      }
      xz.next_out = a.out.get();
      xz.avail_out = kBufferBytes;
      // LZMA_FINISH is passed only once the buffer is empty and no compressed input remains in the
      // file.
      const lzma_ret rc = lzma_code(&xz, xz.avail_in == 0 && inputLeft == 0 ? LZMA_FINISH : LZMA_RUN);
      ok = ok && emit(a.out.get(), kBufferBytes - xz.avail_out);
      if (rc == LZMA_STREAM_END)
        finished = true;
      else if (rc != LZMA_OK)
        ok = false;
    }
    lzma_end(&xz);
  } else if (entry.method == kZstd) {
    if (a.zstd == nullptr) {
      a.zstd = ZSTD_createDCtx();
      if (a.zstd == nullptr) return Refuse(L"out of memory");
    }
    // A session reset keeps the allocated context, so a reused decoder does not allocate again for
    // each entry.
    ZSTD_DCtx_reset(a.zstd, ZSTD_reset_session_only);
    ZSTD_DCtx_setParameter(a.zstd, ZSTD_d_windowLogMax, kZstdWindowLogMax);
    ZSTD_inBuffer in{a.in.get(), 0, 0};
    // The decoder's hint: 0 means a frame is complete and fully flushed. Starting at 1 makes an
    // input that ends before a frame completes reach the flush loop.
    std::size_t last = 1;
    for (;;) {
      if (in.pos == in.size) {
        const long n = fill();
        if (n < 0) ok = false;
        if (n <= 0) break;
        in = ZSTD_inBuffer{a.in.get(), static_cast<std::size_t>(n), 0};
      }
      ZSTD_outBuffer out{a.out.get(), kBufferBytes, 0};
      last = ZSTD_decompressStream(a.zstd, &out, &in);
      if (ZSTD_isError(last) || !emit(a.out.get(), out.pos)) {
        ok = false;
        break;
      }
    }
    // Flush what the decoder still holds once the input is used up.
    while (ok && last != 0) {
      ZSTD_outBuffer out{a.out.get(), kBufferBytes, 0};
      last = ZSTD_decompressStream(a.zstd, &out, &in);
      // No output while the hint is still nonzero means the decoder needs input that is not there,
      // so the frame was cut short.
      if (ZSTD_isError(last) || !emit(a.out.get(), out.pos) || out.pos == 0) ok = false;
    }
    finished = ok;
  }

  if (!ok || !finished || produced != entry.size) {
    // A failing sink has said nothing yet: the target is what failed there.
    return Refuse(entry.name + L" is damaged (it does not unpack to its recorded size)");
  }
  // The CRC covers exactly the bytes that emit passed on to the sink.
  if (crc != entry.crc) return Refuse(entry.name + L" is damaged (its checksum does not match)");
  return Result::Ok();
}

Result ZipReader::Extract(std::size_t index, std::wstring_view deviceTarget) {
  if (!archive_ || index >= entries_.size() || !entries_[index].usable) return Refuse(L"no such entry");
  // Parent folders are created first; the host path is then worked out again for the write itself.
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
  // The target is checked before any file is created beside it.
  if (Result replaceable = CheckReplaceable(hostTarget, shown); !replaceable) return replaceable;
  AtomicFileWriter writer(hostTarget, staging_);
  if (!writer.IsOpen()) return Result::FromErrno(L"write", shown, errno);
  int writeError = 0;
  // Commit is reached only when the whole entry has been read at its recorded size with a matching
  // checksum.
  Result read = ReadEntryTo(index, nullptr, [&](const char* data, std::size_t size) {
    if (writer.Write(data, size)) return true;
    writeError = errno;
    return false;
  });
  // A write error is reported first, because a failing sink also makes ReadEntryTo report the
  // entry as damaged.
  if (writeError != 0) return Result::FromErrno(L"write", shown, writeError);
  if (!read) return read;
  if (!writer.Commit()) return Result::FromErrno(L"write", shown, errno);
  return Result::Ok();
}

// This overload always uses the archive's own decoder.
Result ZipReader::ReadEntry(std::size_t index, std::string* bytes) {
  return ReadEntry(index, bytes, nullptr);
}

Result ZipReader::ReadEntry(std::size_t index, std::string* bytes, Decoder* decoder) const {
  std::string read;
  // *bytes is set only on success, so a failed read leaves it as it was; the declared size is
  // reserved up front.
  if (index < entries_.size()) read.reserve(static_cast<std::size_t>(entries_[index].size));
  Result result = ReadEntryTo(index, decoder, [&read](const char* data, std::size_t size) {
    read.append(data, size);
    return true;
  });
  if (result && bytes != nullptr) *bytes = std::move(read);
  return result;
}

Result ZipReader::Check(std::size_t index) {
  // Decodes and checks the size and CRC while keeping nothing.
  return ReadEntryTo(index, nullptr, [](const char*, std::size_t) { return true; });
}

// ---------------------------------------------------------------- writer

namespace {

// Entries up to this size are read whole and deflated on the other cores while
// the next ones are read and the finished ones written, as pigz does; larger
// ones stream through one buffer. Each entry is its own deflate stream, so the
// archive is the one a single thread would write.
constexpr std::uint64_t kParallelEntryBytes = std::uint64_t{4} << 20;
// Bounds on the packer queue; when either is passed, Drain waits for the job at the front instead
// of reading further.
constexpr std::uint64_t kInFlightBytes = std::uint64_t{32} << 20;
constexpr std::size_t kInFlightEntries = 256;

// One small entry on its way through the packer. done is read and written only under the Packer's
// mutex.
struct PackJob {
  std::string name;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  std::string data;    // cleared once packed
  std::string packed;  // raw deflate
  std::uint32_t crc = 0;
  bool ok = false;
  bool done = false;
};

// A pool of deflate workers. Jobs stay owned by Output::inFlight, and the packer only holds
// pointers to them.
class Packer {
 public:
  // Throws std::system_error when no thread can be started.
  explicit Packer(unsigned workers) {
    try {
      // If a thread fails to start, the ones already started are joined before the exception goes
      // on.
      for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
    } catch (...) {
      Stop();
      throw;
    }
  }
  ~Packer() { Stop(); }
  Packer(const Packer&) = delete;
  Packer& operator=(const Packer&) = delete;

  void Submit(PackJob* job) {
    {
      const std::lock_guard lock(mutex_);
      queue_.push_back(job);
    }
    work_.notify_one();
  }
  bool Done(const PackJob* job) {
    const std::lock_guard lock(mutex_);
    return job->done;
  }
  void Wait(const PackJob* job) {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [job] { return job->done; });
  }

 private:
  // Workers still empty the queue before they exit, because Work breaks only once the queue is
  // empty.
  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  void Work() {
    z_stream z{};
    // Each worker has its own raw-deflate state at level 6, reset for every job; if setting it up
    // fails, its jobs come back done with ok false.
    const bool ready = deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    for (;;) {
      PackJob* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) break;
        job = queue_.front();
        queue_.pop_front();
      }
      if (ready) Pack(z, *job);
      {
        const std::lock_guard lock(mutex_);
        // Set under the lock, so Done and Wait see it; finished_ wakes whoever is waiting on any
        // job.
        job->done = true;
      }
      finished_.notify_all();
    }
    if (ready) deflateEnd(&z);
  }

  static void Pack(z_stream& z, PackJob& job) {
    deflateReset(&z);
    const auto* data = reinterpret_cast<const Bytef*>(job.data.data());
    const auto size = static_cast<uInt>(job.data.size());
    job.crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), data, size));
    // deflateBound makes sure the whole input deflates in one Z_FINISH call.
    job.packed.resize(deflateBound(&z, size));
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = size;
    z.next_out = reinterpret_cast<Bytef*>(job.packed.data());
    z.avail_out = static_cast<uInt>(job.packed.size());
    job.ok = deflate(&z, Z_FINISH) == Z_STREAM_END;
    job.packed.resize(z.total_out);
    // Swapping with an empty string frees the input's memory, not just its contents.
    std::string().swap(job.data);
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable finished_;
  std::deque<PackJob*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// A 30-byte header plus the name, with no extra field. The CRC sits at offset 14 (4+2+2+2+2+2),
// which is what WriteEntry patches.
void PutLocalHeader(std::string& out, const std::string& name, std::uint16_t flags, const DosDateTime& when,
                    std::uint32_t crc, std::uint64_t packed, std::uint64_t size) {
  Put32(out, 0x04034b50);
  Put16(out, 20);
  Put16(out, flags);
  Put16(out, kDeflate);
  Put16(out, when.time);
  Put16(out, when.date);
  Put32(out, crc);
  Put32(out, static_cast<std::uint32_t>(packed));
  Put32(out, static_cast<std::uint32_t>(size));
  Put16(out, static_cast<std::uint32_t>(name.size()));
  Put16(out, 0);
  out += name;
}

// A 46-byte central header plus the name, recording where the local header starts.
void PutDirectoryEntry(std::string& d, const std::string& name, std::uint16_t flags, const DosDateTime& when,
                       std::uint32_t crc, std::uint64_t packed, std::uint64_t size, std::uint64_t headerAt) {
  Put32(d, 0x02014b50);
  Put16(d, kMadeByUnix);
  Put16(d, 20);
  Put16(d, flags);
  Put16(d, kDeflate);
  Put16(d, when.time);
  Put16(d, when.date);
  Put32(d, crc);
  Put32(d, static_cast<std::uint32_t>(packed));
  Put32(d, static_cast<std::uint32_t>(size));
  Put16(d, static_cast<std::uint32_t>(name.size()));
  Put32(d, 0);  // extra and comment lengths
  Put32(d, 0);  // disk, internal attributes
  Put32(d, kRegularFileMode << 16);
  Put32(d, static_cast<std::uint32_t>(headerAt));
  d += name;
}

// Example: "a.png" gets no flag, while a name holding an accented letter, stored as UTF-8, gets
// kUtf8NameFlag.
std::uint16_t NameFlags(const std::string& name) {
  const bool ascii =
      std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? 0 : kUtf8NameFlag;
}

}  // namespace

struct ZipWriter::Output {
  ~Output() {
    // Workers are joined before the jobs in inFlight are freed along with the rest of the Output.
    packer.reset();  // its workers may still hold jobs
    if (deflating) deflateEnd(&deflater);
    if (fd >= 0) ::close(fd);
    // A temporary file still named here was never moved into place; Close clears the name once it
    // has taken it out.
    if (!temp.empty()) ::unlink(temp.c_str());
  }
  // Sends what is pending to the file once it is worth a system call.
  bool Flush(bool all) {
    // Example: with 500 KB pending and all false, nothing is written; once 1 MB or more is
    // pending, it goes to the file.
    if (!all && pending.size() < kBufferBytes * 4) return true;
    if (!WriteAll(fd, pending.data(), pending.size())) return false;
    flushed += pending.size();
    pending.clear();
    return true;
  }
  // The archive position of the next byte: what has been written so far plus what is still
  // pending.
  std::uint64_t Offset() const { return flushed + pending.size(); }

  int fd = -1;
  std::string temp;
  fs::path target;
  std::wstring shown;
  // One deflate state for every entry: creating one per entry costs more
  // than compressing a small file.
  z_stream deflater{};
  bool deflating = false;
  std::string pending;
  std::uint64_t flushed = 0;
  std::string directory;
  bool failed = false;
  std::unique_ptr<char[]> in;
  std::unique_ptr<unsigned char[]> out;
  // Entries handed to the packer, in archive order, and their bytes.
  std::deque<std::unique_ptr<PackJob>> inFlight;
  std::uint64_t inFlightBytes = 0;
  std::unique_ptr<Packer> packer;  // none on a single core
};

ZipWriter::ZipWriter() = default;
ZipWriter::~ZipWriter() = default;

Result ZipWriter::Create(std::wstring_view devicePath, const ZipWriterLimits& limits) {
  Discard();
  const std::optional<fs::path> host = ToHostPath(devicePath);
  if (!host)
    return Result::Failed(L"cannot write " + std::wstring(devicePath) + L": it is outside the device");
  Result created = CreateHost(*host, limits);
  // On success, messages name the device path instead of the host file name.
  if (created) output_->shown = devicePath;
  return created;
}

Result ZipWriter::CreateHost(const fs::path& hostPath, const ZipWriterLimits& limits) {
  Discard();
  auto output = std::make_unique<Output>();
  output->shown = ShownHostPath(hostPath);
  if (Result replaceable = CheckReplaceable(hostPath, output->shown); !replaceable) return replaceable;
  output->fd = CreateTemporaryBeside(hostPath, &output->temp);
  if (output->fd < 0) return Result::FromErrno(L"write", output->shown, errno);
  if (deflateInit2(&output->deflater, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return Result::Failed(L"cannot write " + output->shown + L": out of memory");
  output->deflating = true;
  output->target = hostPath;
  output->in = std::make_unique_for_overwrite<char[]>(kBufferBytes);
  output->out = std::make_unique_for_overwrite<unsigned char[]>(kBufferBytes);
  // A packer exists only with two or more cores, and has at most four workers; if no thread can
  // start, the calling thread does all the packing.
  if (const unsigned cores = std::thread::hardware_concurrency(); cores > 1) {
    try {
      output->packer = std::make_unique<Packer>(std::min(cores, 4u));
    } catch (const std::system_error&) {
      output->packer.reset();  // one thread does it all
    }
  }
  output_ = std::move(output);
  limits_ = limits;
  entries_ = 0;
  // The end record is always written, so its size is counted from the start.
  worstCaseBytes_ = kEndRecordBytes;
  return Result::Ok();
}

namespace {

// What an entry can add to the archive at most: deflate's bound on the data
// plus the local and central headers.
std::uint64_t WorstCaseEntryBytes(std::size_t nameBytes, std::uint64_t size) {
  // Example: 4096 bytes give 4096+1+0+0+13 = 4110; with a 10-byte name that adds 30+46+20, for
  // 4206 in all.
  const std::uint64_t deflated = size + (size >> 12) + (size >> 14) + (size >> 25) + 13;
  return deflated + 30 + 46 + 2 * static_cast<std::uint64_t>(nameBytes);
}

}  // namespace

// Records nothing: entries_ and worstCaseBytes_ only grow once WriteEntry or Submit goes ahead.
Result ZipWriter::Reserve(const std::string& name, std::uint64_t size) const {
  const std::wstring shown = FromUtf8(name);
  if (name.empty() || name.size() > 0xFFFF || name.find('\0') != std::string::npos)
    return Result::Failed(L"cannot add \"" + shown + L"\" to " + output_->shown +
                          L": the name cannot be stored");
  if (entries_ >= limits_.maxEntries) {
    return Result::Failed(L"cannot add " + shown + L" to " + output_->shown + L": an archive holds at most " +
                          Grouped(limits_.maxEntries) + L" entries");
  }
  if (worstCaseBytes_ + WorstCaseEntryBytes(name.size(), size) > limits_.maxArchiveBytes) {
    return Result::Failed(L"cannot add " + shown + L" to " + output_->shown + L": the archive would pass " +
                          Megabytes(limits_.maxArchiveBytes));
  }
  return Result::Ok();
}

// Writes one entry from an open file (fd >= 0, whose first block is already
// in the input buffer as bytes) or from memory. Sizes and CRC go into the
// local header afterwards, so no data descriptor is needed.
Result ZipWriter::WriteEntry(const std::string& name, std::uint64_t size, std::int64_t mtime, int fd,
                             std::string_view bytes) {
  // Earlier submitted entries are written first, so the archive keeps the order in which entries
  // were added.
  if (Result written = Drain(true); !written) return written;
  Output& o = *output_;
  const std::wstring shown = FromUtf8(name);
  const std::uint16_t flags = NameFlags(name);
  const std::uint16_t method = kDeflate;
  const DosDateTime when = ToDosDateTime(static_cast<std::time_t>(mtime));
  // Kept for patching the header and for the central entry.
  const std::uint64_t headerAt = o.Offset();
  PutLocalHeader(o.pending, name, flags, when, 0, 0, size);  // CRC and packed size filled in below

  z_stream& z = o.deflater;
  deflateReset(&z);
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  std::uint64_t done = 0;
  std::uint64_t packed = 0;
  bool ok = true;
  int readError = 0;
  while (ok) {
    // Example: for 600 KB read in 256 KB blocks, the first two blocks run with Z_NO_FLUSH and the
    // third with Z_FINISH. A size of 0 is last at once and gives an empty stream.
    const bool last = done + bytes.size() >= size;
    crc = static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    done += bytes.size();
    if (method == kDeflate) {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
      z.avail_in = static_cast<uInt>(bytes.size());
      int rc;
      do {
        z.next_out = o.out.get();
        z.avail_out = kBufferBytes;
        rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        const std::size_t n = kBufferBytes - z.avail_out;
        o.pending.append(reinterpret_cast<const char*>(o.out.get()), n);
        packed += n;
      } while (rc == Z_OK && (z.avail_out == 0 || (last && rc != Z_STREAM_END)));
      // Z_BUF_ERROR only means no progress was possible with this input; it is not a failure.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) ok = false;
    }
    if (!o.Flush(false)) {
      ok = false;
      break;
    }
    if (last) break;
    if (fd < 0) {
      ok = false;  // memory always comes whole
      break;
    }
    // Reads stop at the size seen at open, so a file that grows meanwhile cannot add bytes.
    const ssize_t n = ReadSome(fd, o.in.get(),
                               static_cast<std::size_t>(std::min<std::uint64_t>(kBufferBytes, size - done)));
    if (n <= 0) {
      readError = n < 0 ? errno : 0;
      ok = false;  // the file shrank or could not be read
      break;
    }
    bytes = std::string_view(o.in.get(), static_cast<std::size_t>(n));
  }
  // An entry cut short would pass every CRC check with the wrong content.
  if (!ok || done != size) {
    // Half an entry may already be on disk, so later adds and Close refuse from now on.
    o.failed = true;
    if (readError != 0 || done != size)
      return Result::Failed(L"cannot back up " + shown +
                            L": it changed or could not be read while it was packed");
    return Result::FromErrno(L"write", o.shown, errno);
  }

  char patch[12];
  Patch32(patch, crc);
  Patch32(patch + 4, static_cast<std::uint32_t>(packed));
  Patch32(patch + 8, static_cast<std::uint32_t>(size));
  // While the header is still pending it is patched in memory; otherwise the 12 bytes are written
  // at offset 14 of the header in the file.
  if (headerAt >= o.flushed) {
    std::memcpy(o.pending.data() + (headerAt - o.flushed) + 14, patch, sizeof patch);
  } else if (::pwrite(o.fd, patch, sizeof patch, static_cast<off_t>(headerAt + 14)) != sizeof patch) {
    o.failed = true;
    return Result::FromErrno(L"write", o.shown, errno);
  }

  PutDirectoryEntry(o.directory, name, flags, when, crc, packed, size, headerAt);
  ++entries_;
  worstCaseBytes_ += WorstCaseEntryBytes(name.size(), size);
  return Result::Ok();
}

// The job is owned by inFlight and only referenced by the packer. Counts grow at submission, and
// Drain(false) then writes whatever has finished.
Result ZipWriter::Submit(std::string name, std::uint64_t size, std::int64_t mtime, std::string data) {
  Output& o = *output_;
  auto job = std::make_unique<PackJob>();
  job->name = std::move(name);
  job->size = size;
  job->mtime = mtime;
  job->data = std::move(data);
  o.packer->Submit(job.get());
  o.inFlight.push_back(std::move(job));
  o.inFlightBytes += size;
  ++entries_;
  worstCaseBytes_ += WorstCaseEntryBytes(o.inFlight.back()->name.size(), size);
  return Drain(false);
}

// Writes the packed entries at the front of the queue: all of them, or those
// already done and as many more as keep the queue within its bounds.
Result ZipWriter::Drain(bool all) {
  Output& o = *output_;
  while (!o.inFlight.empty()) {
    PackJob& job = *o.inFlight.front();
    // Over 32 MB or 256 jobs in flight, Drain waits for the job at the front instead of leaving it
    // queued.
    const bool crowded = o.inFlightBytes > kInFlightBytes || o.inFlight.size() > kInFlightEntries;
    // Stops at the first job that is not done, so entries are never written out of order.
    if (!all && !crowded && !o.packer->Done(&job)) break;
    o.packer->Wait(&job);
    if (!job.ok) {
      o.failed = true;
      return Result::Failed(L"cannot write " + o.shown + L": out of memory");
    }
    const std::uint16_t flags = NameFlags(job.name);
    const DosDateTime when = ToDosDateTime(static_cast<std::time_t>(job.mtime));
    const std::uint64_t headerAt = o.Offset();
    // The sizes and CRC are known here, so the header needs no patching.
    PutLocalHeader(o.pending, job.name, flags, when, job.crc, job.packed.size(), job.size);
    o.pending += job.packed;
    PutDirectoryEntry(o.directory, job.name, flags, when, job.crc, job.packed.size(), job.size, headerAt);
    o.inFlightBytes -= job.size;
    o.inFlight.pop_front();
    if (!o.Flush(false)) {
      o.failed = true;
      return Result::FromErrno(L"write", o.shown, errno);
    }
  }
  return Result::Ok();
}

Result ZipWriter::Add(std::wstring_view entryName, std::wstring_view sourceDevicePath) {
  const std::optional<fs::path> host = ToHostPath(sourceDevicePath);
  if (!host)
    return Result::Failed(L"cannot read " + std::wstring(sourceDevicePath) + L": it is outside the device");
  Result added = AddHostFile(entryName, *host);
  return added;
}

Result ZipWriter::AddHostFile(std::wstring_view entryName, const fs::path& source) {
  if (!output_) return Result::Failed(L"cannot add to an archive that is not open");
  if (output_->failed)
    return Result::Failed(L"cannot write " + output_->shown + L": an earlier entry failed");
  const std::string name = ToUtf8(entryName);
  const std::wstring shown(entryName);
  const int fd =
      ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);  // never hang on a FIFO
  if (fd < 0) return Result::FromErrno(L"read", shown, errno);
  // Closes the source on every return path below.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Result::FromErrno(L"read", shown, errno);
  if (!S_ISREG(st.st_mode)) return Result::Failed(L"cannot read " + shown + L": it is not a regular file");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // Name, count and size are checked before any data is read.
  if (Result reserved = Reserve(name, size); !reserved) return reserved;
  if (output_->packer && size <= kParallelEntryBytes) {
    // Read whole before it is handed on: a file that cannot be read, or
    // changes size meanwhile, is left out and the archive stays usable.
    // One byte more is asked for: a file that grew shows at once, and one
    // that reads exactly its size costs one read.
    std::string data(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t got = ReadSome(fd, data.data() + done, data.size() - done);
      if (got < 0) return Result::FromErrno(L"read", shown, errno);
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
      // Example: with size 10, a read of 10 stops here without a second read; a file that grew
      // returns 11 into the 11-byte buffer and is refused below.
      if (done == size) break;
    }
    if (done != size) return Result::Failed(L"cannot back up " + shown + L": it changed while it was packed");
    data.resize(done);
    return Submit(name, size, st.st_mtime, std::move(data));
  }
  // The first block is read before the entry exists, so a file that cannot be
  // read at all is left out whole. Later blocks stop at the size seen now: a
  // file that grows meanwhile cannot push the archive past its cap.
  const ssize_t n =
      ReadSome(fd, output_->in.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kBufferBytes, size)));
  if (n < 0) return Result::FromErrno(L"read", shown, errno);
  return WriteEntry(name, size, st.st_mtime, fd,
                    std::string_view(output_->in.get(), static_cast<std::size_t>(n)));
}

Result ZipWriter::AddBytes(std::wstring_view entryName, std::string_view bytes) {
  if (!output_) return Result::Failed(L"cannot add to an archive that is not open");
  if (output_->failed)
    return Result::Failed(L"cannot write " + output_->shown + L": an earlier entry failed");
  const std::string name = ToUtf8(entryName);
  if (Result reserved = Reserve(name, bytes.size()); !reserved) return reserved;
  // Bytes from memory get the current time as their modification time.
  if (output_->packer && bytes.size() <= kParallelEntryBytes)
    return Submit(name, bytes.size(), std::time(nullptr), std::string(bytes));
  return WriteEntry(name, bytes.size(), std::time(nullptr), -1, bytes);
}

Result ZipWriter::Close() {
  if (!output_) return Result::Failed(L"cannot close an archive that is not open");
  // Taken out of output_, so any return from here on destroys the Output, closing the descriptor
  // and leaving the writer closed.
  std::unique_ptr<Output> output = std::move(output_);
  Output& o = *output;
  if (!o.failed && o.packer) {
    // Put back only while Drain runs, because Drain reaches the Output through output_.
    output_ = std::move(output);  // Drain works on the open archive
    const Result drained = Drain(true);
    output = std::move(output_);
    if (!drained) return drained;
  }
  if (o.failed)
    return Result::Failed(L"cannot write " + o.shown + L": an entry failed; the previous file is kept");
  // The directory starts where the last entry ended.
  const std::uint64_t directoryAt = o.Offset();
  o.pending += o.directory;
  std::string end;
  // End record: signature, disk numbers 0, entry counts for this disk and in total, directory size
  // and offset, and an empty comment.
  Put32(end, 0x06054b50);
  Put32(end, 0);
  Put16(end, static_cast<std::uint32_t>(entries_));
  Put16(end, static_cast<std::uint32_t>(entries_));
  Put32(end, static_cast<std::uint32_t>(o.directory.size()));
  Put32(end, static_cast<std::uint32_t>(directoryAt));
  Put16(end, 0);
  o.pending += end;
  if (!o.Flush(true)) return Result::FromErrno(L"write", o.shown, errno);
  if (::fchmod(o.fd, NewFileMode()) != 0) return Result::FromErrno(L"write", o.shown, errno);
  if (::close(o.fd) != 0) {
    // Set to -1 even on failure, so the destructor does not close the descriptor a second time.
    o.fd = -1;
    return Result::FromErrno(L"write", o.shown, errno);
  }
  o.fd = -1;
  // The temporary name is taken out of the Output, so the destructor does not unlink it.
  const std::string temp = std::move(o.temp);
  o.temp.clear();
  if (!ReplaceWithTemporary(temp, o.target)) return Result::FromErrno(L"write", o.shown, errno);
  return Result::Ok();
}

// Dropping the Output closes the file and deletes the temporary file, leaving any previous target
// untouched.
void ZipWriter::Discard() { output_.reset(); }
