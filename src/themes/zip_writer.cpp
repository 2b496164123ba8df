// The archive writer. Small entries are deflated on a pool of threads while
// the next ones are read; the archive is the one a single thread would write.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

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
#include "platform/text.h"
#include "themes/zip_archive.h"
#include "themes/zip_format.h"

namespace fs = std::filesystem;

using zip_format::Grouped;
using zip_format::kBufferBytes;
using zip_format::kDeflate;
using zip_format::kEndRecordBytes;
using zip_format::kUtf8NameFlag;
using zip_format::Megabytes;
using zip_format::ShownHostPath;

namespace {

constexpr std::uint16_t kMadeByUnix = (3u << 8) | 20u;  // Unix, format version 2.0
constexpr std::uint32_t kRegularFileMode = 0100644u;

void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void Patch32(char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

ssize_t ReadSome(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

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

// Entries up to this size are read whole and deflated on the other cores while
// the next ones are read and the finished ones written, as pigz does; larger
// ones stream through one buffer. Each entry is its own deflate stream, so the
// archive is the one a single thread would write.
constexpr std::uint64_t kParallelEntryBytes = std::uint64_t{4} << 20;
constexpr std::uint64_t kInFlightBytes = std::uint64_t{32} << 20;
constexpr std::size_t kInFlightEntries = 256;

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

class Packer {
 public:
  // Throws std::system_error when no thread can be started.
  explicit Packer(unsigned workers) {
    try {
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
    job.packed.resize(deflateBound(&z, size));
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = size;
    z.next_out = reinterpret_cast<Bytef*>(job.packed.data());
    z.avail_out = static_cast<uInt>(job.packed.size());
    job.ok = deflate(&z, Z_FINISH) == Z_STREAM_END;
    job.packed.resize(z.total_out);
    std::string().swap(job.data);
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable finished_;
  std::deque<PackJob*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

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

std::uint16_t NameFlags(const std::string& name) {
  const bool ascii =
      std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? 0 : kUtf8NameFlag;
}

}  // namespace

struct ZipWriter::Output {
  ~Output() {
    packer.reset();  // its workers may still hold jobs
    if (deflating) deflateEnd(&deflater);
    if (fd >= 0) ::close(fd);
    if (!temp.empty()) ::unlink(temp.c_str());
  }
  // Sends what is pending to the file once it is worth a system call.
  bool Flush(bool all) {
    if (!all && pending.size() < kBufferBytes * 4) return true;
    if (!WriteAll(fd, pending.data(), pending.size())) return false;
    flushed += pending.size();
    pending.clear();
    return true;
  }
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
  worstCaseBytes_ = kEndRecordBytes;
  return Result::Ok();
}

namespace {

// What an entry can add to the archive at most: deflate's bound on the data
// plus the local and central headers.
std::uint64_t WorstCaseEntryBytes(std::size_t nameBytes, std::uint64_t size) {
  const std::uint64_t deflated = size + (size >> 12) + (size >> 14) + (size >> 25) + 13;
  return deflated + 30 + 46 + 2 * static_cast<std::uint64_t>(nameBytes);
}

}  // namespace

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
  if (Result written = Drain(true); !written) return written;
  Output& o = *output_;
  const std::wstring shown = FromUtf8(name);
  const std::uint16_t flags = NameFlags(name);
  const std::uint16_t method = kDeflate;
  const DosDateTime when = ToDosDateTime(static_cast<std::time_t>(mtime));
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
    const bool crowded = o.inFlightBytes > kInFlightBytes || o.inFlight.size() > kInFlightEntries;
    if (!all && !crowded && !o.packer->Done(&job)) break;
    o.packer->Wait(&job);
    if (!job.ok) {
      o.failed = true;
      return Result::Failed(L"cannot write " + o.shown + L": out of memory");
    }
    const std::uint16_t flags = NameFlags(job.name);
    const DosDateTime when = ToDosDateTime(static_cast<std::time_t>(job.mtime));
    const std::uint64_t headerAt = o.Offset();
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
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Result::FromErrno(L"read", shown, errno);
  if (!S_ISREG(st.st_mode)) return Result::Failed(L"cannot read " + shown + L": it is not a regular file");
  const auto size = static_cast<std::uint64_t>(st.st_size);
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
  if (output_->packer && bytes.size() <= kParallelEntryBytes)
    return Submit(name, bytes.size(), std::time(nullptr), std::string(bytes));
  return WriteEntry(name, bytes.size(), std::time(nullptr), -1, bytes);
}

Result ZipWriter::Close() {
  if (!output_) return Result::Failed(L"cannot close an archive that is not open");
  std::unique_ptr<Output> output = std::move(output_);
  Output& o = *output;
  if (!o.failed && o.packer) {
    output_ = std::move(output);  // Drain works on the open archive
    const Result drained = Drain(true);
    output = std::move(output_);
    if (!drained) return drained;
  }
  if (o.failed)
    return Result::Failed(L"cannot write " + o.shown + L": an entry failed; the previous file is kept");
  const std::uint64_t directoryAt = o.Offset();
  o.pending += o.directory;
  std::string end;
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
    o.fd = -1;
    return Result::FromErrno(L"write", o.shown, errno);
  }
  o.fd = -1;
  const std::string temp = std::move(o.temp);
  o.temp.clear();
  if (!ReplaceWithTemporary(temp, o.target)) return Result::FromErrno(L"write", o.shown, errno);
  return Result::Ok();
}

void ZipWriter::Discard() { output_.reset(); }
