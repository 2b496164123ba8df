#include "themes/zip_archive.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/device_image.h"
#include "platform/file_services.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBufferBytes = 256 * 1024;
constexpr std::size_t kNameBufferBytes = 64 * 1024;  // a stored name is at most 65,535 bytes
constexpr unsigned long kUtf8NameFlag = 1u << 11;
constexpr unsigned long kEncryptedFlag = 1u << 0;
constexpr unsigned long kMadeByUnix = (3u << 8) | 20u;  // Unix, format version 2.0
constexpr unsigned long kRegularFileMode = 0100644u;

// Code page 437, bytes 0x80 to 0xFF; the lower half is ASCII.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// Position just past the last "\..\"-like sequence, or 0 when there is none.
std::size_t PastLastParentStep(const std::wstring& name) {
  for (std::size_t i = name.size(); i >= 4; --i) {
    const std::size_t s = i - 4;
    if (IsSeparator(name[s]) && name[s + 1] == L'.' && name[s + 2] == L'.' && IsSeparator(name[s + 3]))
      return i;
  }
  return 0;
}

ssize_t ReadSome(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// A new file beside target for the archive being written (minizip needs a
// path it can seek in); the umask applies to its mode.
// The phone refuses to overwrite a read-only file; a folder is never replaced.
bool TargetReplaceable(const fs::path& target) {
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  if (!fs::exists(status)) return true;
  if (fs::is_directory(status)) return false;
  return (GetHostAttributes(target) & kAttrReadOnly) == 0;
}

// Creates the missing folders of a device path's parent, one level at a time,
// each through the device mapping.
bool MakeParentFolders(std::wstring_view devicePath) {
  std::wstring prefix;
  std::size_t start = 0;
  for (;;) {
    while (start < devicePath.size() && IsSeparator(devicePath[start])) ++start;
    std::size_t end = start;
    while (end < devicePath.size() && !IsSeparator(devicePath[end])) ++end;
    if (end >= devicePath.size()) return true;  // the last component is the file itself
    prefix += L'\\';
    prefix.append(devicePath.substr(start, end - start));
    start = end;
    const std::optional<fs::path> host = ToHostPath(prefix);
    if (!host) return false;
    std::error_code ec;
    if (fs::is_directory(*host, ec)) continue;
    if (!fs::create_directory(*host, ec) && !fs::is_directory(*host, ec)) return false;
  }
}

tm_zip ZipDate(std::time_t when) {
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) local = std::tm{};
  // The DOS date covers 1980 to 2107.
  const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
  if (year != local.tm_year + 1900) {
    local.tm_mon = year == 1980 ? 0 : 11;
    local.tm_mday = year == 1980 ? 1 : 31;
    local.tm_hour = local.tm_min = local.tm_sec = 0;
  }
  tm_zip date{};
  date.tm_sec = static_cast<uInt>(std::min(local.tm_sec, 59));
  date.tm_min = static_cast<uInt>(local.tm_min);
  date.tm_hour = static_cast<uInt>(local.tm_hour);
  date.tm_mday = static_cast<uInt>(local.tm_mday);
  date.tm_mon = static_cast<uInt>(local.tm_mon);
  date.tm_year = static_cast<uInt>(year);
  return date;
}

// What an entry can add to the archive at most: deflate's bound on the data
// plus the local and central headers.
std::uint64_t WorstCaseEntryBytes(std::size_t nameBytes, std::uint64_t size) {
  const std::uint64_t deflated = size + (size >> 12) + (size >> 14) + (size >> 25) + 13;
  return deflated + 30 + 46 + 2 * static_cast<std::uint64_t>(nameBytes) + 16;
}

constexpr std::uint64_t kEndRecordBytes = 22;

// minizip refuses an archive that is nothing but its end record, yet that is
// what an empty backup is.
bool IsArchiveWithoutEntries(const fs::path& path) {
  const std::optional<std::string> bytes = ReadHostFile(path, kEndRecordBytes + 0xFFFF);
  if (!bytes || bytes->size() < kEndRecordBytes || bytes->compare(0, 4, "PK\x05\x06") != 0) return false;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>((*bytes)[at]); };
  const bool noEntries = std::all_of(bytes->begin() + 4, bytes->begin() + 20, [](char c) { return c == 0; });
  const std::size_t commentBytes = byte(20) | (std::size_t{byte(21)} << 8);
  return noEntries && bytes->size() == kEndRecordBytes + commentBytes;
}

}  // namespace

std::wstring DecodeZipEntryName(std::string_view stored, bool utf8Flag) {
  if (utf8Flag || IsValidUtf8(stored)) return FromUtf8(stored);
  std::wstring out;
  out.reserve(stored.size());
  for (const char c : stored) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte < 0x80 ? static_cast<wchar_t>(byte) : static_cast<wchar_t>(kCp437High[byte - 0x80]);
  }
  return out;
}

std::wstring CleanZipEntryName(std::wstring name) {
  for (bool changed = true; changed;) {
    changed = false;
    if (name.size() >= 2 && name[1] == L':' && IsAsciiLetter(name[0])) {
      name.erase(0, 2);
      changed = true;
    }
    if (!name.empty() && IsSeparator(name[0])) {
      const std::size_t first = name.find_first_not_of(L"\\/");
      name.erase(0, first == std::wstring::npos ? name.size() : first);
      changed = true;
    }
    if (const std::size_t past = PastLastParentStep(name); past > 0) {
      name.erase(0, past);
      changed = true;
    }
  }
  return name;
}

std::wstring EntryLeaf(const std::wstring& name) {
  const std::size_t slash = name.rfind(L'/');
  return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

bool IsPlainLeaf(const std::wstring& leaf) {
  return !leaf.empty() && leaf != L"." && leaf != L".." && leaf.find_first_of(L"\\/") == std::wstring::npos;
}

// ---------------------------------------------------------------- reader

bool ZipReader::Open(std::wstring_view devicePath, const ZipLimits& limits) {
  Close();
  const std::optional<fs::path> host = ToHostPath(devicePath);
  return host && OpenHost(*host, limits);
}

bool ZipReader::OpenHost(const fs::path& hostPath, const ZipLimits& limits) {
  Close();
  unzFile zip = unzOpen64(hostPath.c_str());
  if (zip == nullptr) {
    open_ = IsArchiveWithoutEntries(hostPath);
    return open_;
  }
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip, &global) != UNZ_OK || global.number_entry > limits.maxEntries) {
    unzClose(zip);
    return false;
  }
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(global.number_entry));
  if (global.number_entry > 0) {
    auto nameBuffer = std::make_unique_for_overwrite<char[]>(kNameBufferBytes + 1);
    // A damaged central directory ends the list where it breaks: what was
    // read before stays usable, as with other unzip tools.
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
      if (entries.size() >= limits.maxEntries) {  // minizip walks past 65,535 on its own
        unzClose(zip);
        return false;
      }
      unz_file_info64 info{};
      if (unzGetCurrentFileInfo64(zip, &info, nameBuffer.get(), kNameBufferBytes + 1, nullptr, 0, nullptr,
                                  0) != UNZ_OK)
        break;
      unz64_file_pos pos{};
      if (unzGetFilePos64(zip, &pos) != UNZ_OK) break;
      Entry entry;
      entry.posInCentralDir = pos.pos_in_zip_directory;
      entry.numFile = pos.num_of_file;
      const std::string_view stored(nameBuffer.get(),
                                    std::min<std::size_t>(info.size_filename, kNameBufferBytes));
      // A NUL inside a name is the classic trick to show one name and write
      // another; such an entry gets no name and cannot be extracted.
      if (stored.find('\0') == std::string_view::npos) {
        entry.name = CleanZipEntryName(DecodeZipEntryName(stored, (info.flag & kUtf8NameFlag) != 0));
        entry.usable = true;
      }
      entries.push_back(std::move(entry));
    }
  }
  handle_ = zip;
  open_ = true;
  limits_ = limits;
  entries_ = std::move(entries);
  extractedBytes_ = 0;
  return true;
}

void ZipReader::Close() {
  if (handle_ != nullptr) unzClose(static_cast<unzFile>(handle_));
  handle_ = nullptr;
  open_ = false;
  entries_.clear();
  extractedBytes_ = 0;
}

std::wstring ZipReader::EntryName(std::size_t index) const {
  return index < entries_.size() ? entries_[index].name : std::wstring();
}

template <typename Sink>
bool ZipReader::ReadEntryTo(std::size_t index, Sink&& sink) {
  if (handle_ == nullptr || index >= entries_.size() || !entries_[index].usable) return false;
  auto zip = static_cast<unzFile>(handle_);
  unz64_file_pos pos{entries_[index].posInCentralDir, entries_[index].numFile};
  unz_file_info64 info{};
  if (unzGoToFilePos64(zip, &pos) != UNZ_OK ||
      unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return false;
  if ((info.flag & kEncryptedFlag) != 0) return false;  // no password is ever given
  const std::uint64_t totalLeft = limits_.maxTotalBytes - std::min(limits_.maxTotalBytes, extractedBytes_);
  const std::uint64_t cap = std::min(limits_.maxEntryBytes, totalLeft);
  if (info.uncompressed_size > cap) return false;
  if (unzOpenCurrentFile(zip) != UNZ_OK) return false;

  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);
  char* const buffer = buffer_.get();
  std::uint64_t produced = 0;
  bool ok = true;
  for (;;) {
    const int n = unzReadCurrentFile(zip, buffer, static_cast<unsigned>(kBufferBytes));
    if (n == 0) break;
    if (n < 0) {
      ok = false;
      break;
    }
    produced += static_cast<std::uint64_t>(n);
    extractedBytes_ += static_cast<std::uint64_t>(n);
    if (produced > cap || !sink(buffer, static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  // minizip checks the CRC only when the declared size was reached, so a
  // stream that ends early must be caught by the size.
  const int closed = unzCloseCurrentFile(zip);
  return ok && closed == UNZ_OK && produced == info.uncompressed_size;
}

bool ZipReader::Extract(std::size_t index, std::wstring_view deviceTarget) {
  if (handle_ == nullptr || index >= entries_.size() || !entries_[index].usable) return false;
  if (!MakeParentFolders(deviceTarget)) return false;
  const std::optional<fs::path> host = ToHostPath(deviceTarget);
  return host && ExtractToHost(index, *host);
}

bool ZipReader::ExtractToHost(std::size_t index, const fs::path& hostTarget) {
  if (handle_ == nullptr || index >= entries_.size() || !entries_[index].usable) return false;
  if (!TargetReplaceable(hostTarget)) return false;
  AtomicFileWriter writer(hostTarget, staging_);
  if (!writer.IsOpen()) return false;
  const bool ok =
      ReadEntryTo(index, [&writer](const char* data, std::size_t size) { return writer.Write(data, size); });
  return ok && writer.Commit();
}

std::optional<std::string> ZipReader::ReadEntry(std::size_t index) {
  std::string bytes;
  const bool ok = ReadEntryTo(index, [&bytes](const char* data, std::size_t size) {
    bytes.append(data, size);
    return true;
  });
  if (!ok) return std::nullopt;
  return bytes;
}

// ---------------------------------------------------------------- writer

bool ZipWriter::Create(std::wstring_view devicePath, const ZipWriterLimits& limits) {
  Close();
  const std::optional<fs::path> host = ToHostPath(devicePath);
  return host && CreateHost(*host, limits);
}

bool ZipWriter::CreateHost(const fs::path& hostPath, const ZipWriterLimits& limits) {
  Close();
  if (!TargetReplaceable(hostPath)) return false;
  std::string temp;
  const int fd = CreateTemporaryBeside(hostPath, &temp);
  if (fd < 0) return false;
  ::close(fd);
  zipFile zip = zipOpen64(temp.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) {
    ::unlink(temp.c_str());
    return false;
  }
  handle_ = zip;
  limits_ = limits;
  target_ = hostPath;
  temp_ = std::move(temp);
  entries_ = 0;
  worstCaseBytes_ = kEndRecordBytes;
  failed_ = false;
  return true;
}

bool ZipWriter::Reserve(const std::string& name, std::uint64_t size) const {
  if (name.empty() || name.size() > 0xFFFF || name.find('\0') != std::string::npos) return false;
  if (entries_ >= limits_.maxEntries) return false;
  return worstCaseBytes_ + WorstCaseEntryBytes(name.size(), size) <= limits_.maxArchiveBytes;
}

void ZipWriter::Account(const std::string& name, std::uint64_t size) {
  ++entries_;
  worstCaseBytes_ += WorstCaseEntryBytes(name.size(), size);
}

bool ZipWriter::OpenEntry(const std::string& name, std::uint64_t size, std::int64_t mtime) {
  zip_fileinfo info{};
  info.tmz_date = ZipDate(static_cast<std::time_t>(mtime));
  info.dosDate = 0;  // take tmz_date
  info.external_fa = kRegularFileMode << 16;
  const bool ascii =
      std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const int rc = zipOpenNewFileInZip4_64(
      static_cast<zipFile>(handle_), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0,
      -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, ascii ? 0 : kUtf8NameFlag, 0);
  if (rc != ZIP_OK) {
    failed_ = true;  // minizip's state is unknown after a failed header write
    return false;
  }
  Account(name, size);
  return true;
}

bool ZipWriter::Add(std::wstring_view entryName, std::wstring_view sourceDevicePath) {
  const std::optional<fs::path> host = ToHostPath(sourceDevicePath);
  return host && AddHostFile(entryName, *host);
}

bool ZipWriter::AddHostFile(std::wstring_view entryName, const fs::path& source) {
  if (handle_ == nullptr || failed_) return false;
  const std::string name = ToUtf8(entryName);
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // never hang on a FIFO
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      !Reserve(name, static_cast<std::uint64_t>(st.st_size))) {
    ::close(fd);
    return false;
  }
  // The first block is read before the entry exists, so a file that cannot
  // be read at all is left out whole. Later blocks stop at the size seen
  // now: a file that grows meanwhile cannot push the archive past its cap.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);
  char* const buffer = buffer_.get();
  ssize_t n = ReadSome(fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(kBufferBytes, size)));
  if (n < 0 || !OpenEntry(name, size, st.st_mtime)) {
    ::close(fd);
    return false;
  }
  auto zip = static_cast<zipFile>(handle_);
  std::uint64_t done = 0;
  bool ok = true;
  while (n > 0) {
    if (zipWriteInFileInZip(zip, buffer, static_cast<unsigned>(n)) != ZIP_OK) {
      ok = false;
      break;
    }
    done += static_cast<std::uint64_t>(n);
    if (done >= size) break;
    n = ReadSome(fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(kBufferBytes, size - done)));
    if (n < 0) ok = false;
  }
  ::close(fd);
  if (done != size) ok = false;  // the file shrank while it was read
  if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
  // An entry cut short would pass every CRC check with the wrong content.
  if (!ok) failed_ = true;
  return ok;
}

bool ZipWriter::AddBytes(std::wstring_view entryName, std::string_view bytes) {
  if (handle_ == nullptr || failed_) return false;
  const std::string name = ToUtf8(entryName);
  if (!Reserve(name, bytes.size()) || !OpenEntry(name, bytes.size(), std::time(nullptr))) return false;
  auto zip = static_cast<zipFile>(handle_);
  bool ok = true;
  for (std::size_t at = 0; at < bytes.size() && ok; at += kBufferBytes) {
    const std::size_t chunk = std::min(kBufferBytes, bytes.size() - at);
    ok = zipWriteInFileInZip(zip, bytes.data() + at, static_cast<unsigned>(chunk)) == ZIP_OK;
  }
  if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
  if (!ok) failed_ = true;
  return ok;
}

bool ZipWriter::Close() {
  if (handle_ == nullptr) return false;
  bool ok = zipClose(static_cast<zipFile>(handle_), nullptr) == ZIP_OK && !failed_;
  handle_ = nullptr;
  if (ok) {
    ok = ReplaceWithTemporary(temp_.string(), target_);
  } else {
    ::unlink(temp_.c_str());
  }
  temp_.clear();
  target_.clear();
  return ok;
}
