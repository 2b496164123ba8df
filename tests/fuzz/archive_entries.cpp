// The archive reader without the files of the archive_reader target: the
// bytes go into a memory file, and the directory and every entry are read,
// nothing extracted, so that the parser gets many more inputs a second. Any
// bytes open or are refused, never crash or hang; names come out clean and
// every entry reads the same twice, within its cap.

#include <sys/mman.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "parser_checks.h"
#include "themes/zip_archive.h"

namespace {

ZipLimits FuzzLimits() {
  ZipLimits limits;
  limits.maxEntries = 4096;
  limits.maxEntryBytes = std::uint64_t{1} << 20;
  limits.maxTotalBytes = std::uint64_t{4} << 20;
  return limits;
}

// One memory file per process, reopened by the reader through /proc.
const std::string& MemoryFile(int* fd) {
  static int file = ::memfd_create("archive", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(file);
  *fd = file;
  return path;
}

std::optional<std::string> Read(ZipReader& reader, std::size_t index) {
  std::string bytes;
  if (!reader.ReadEntry(index, &bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = -1;
  const std::string& path = MemoryFile(&fd);
  FuzzCheck(fd >= 0, "memfd_create failed");
  FuzzCheck(::ftruncate(fd, 0) == 0 && ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size),
            "memory file write failed");

  ZipReader reader;
  if (!reader.OpenHost(path, FuzzLimits())) {
    FuzzCheck(reader.EntryCount() == 0, "a reader that did not open lists entries");
    return 0;
  }
  for (std::size_t i = 0; i < reader.EntryCount(); ++i) {
    const std::wstring name = reader.EntryName(i);
    FuzzCheck(name.find(L'\0') == std::wstring::npos, "an entry name holds a NUL");
    FuzzCheck(!StartsAtRootOrDrive(name), "an entry name starts at a root or a drive");
    const std::optional<std::string> first = Read(reader, i);
    const std::optional<std::string> second = Read(reader, i);
    FuzzCheck(first.has_value() == second.has_value(), "an entry reads only once");
    if (first && second) FuzzCheck(*first == *second, "an entry reads differently the second time");
    if (first) FuzzCheck(first->size() <= FuzzLimits().maxEntryBytes, "an entry read past its cap");
  }
  return 0;
}
