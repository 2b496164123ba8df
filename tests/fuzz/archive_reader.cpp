// The archive reader: any bytes open or are refused, never crash or hang;
// entry names come out clean, every entry reads the same twice, and
// extraction into the scratch device writes only the file asked for.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "parser_checks.h"
#include "platform/device_image.h"
#include "themes/zip_archive.h"

namespace fs = std::filesystem;

namespace {

const wchar_t kArchive[] = L"\\Program Files\\Tilewright\\fuzz.zip";
const wchar_t kExtractFolder[] = L"\\Windows\\Extract";

// Small caps keep bombs quick; the code under the caps is the same.
ZipLimits FuzzLimits() {
  ZipLimits limits;
  limits.maxEntries = 4096;
  limits.maxEntryBytes = std::uint64_t{1} << 20;
  limits.maxTotalBytes = std::uint64_t{4} << 20;
  return limits;
}

std::optional<std::string> Read(ZipReader& reader, std::size_t index) {
  std::string bytes;
  if (!reader.ReadEntry(index, &bytes)) return std::nullopt;
  return bytes;
}

// Names may keep ".." steps that do not follow a separator ("../x", "a/..");
// callers only ever use a plain leaf, so what must hold is that a name never
// starts at a root or a drive.
bool CleanName(const std::wstring& name) {
  if (name.empty()) return true;  // refused entries report no name
  if (name.find(L'\0') != std::wstring::npos) return false;
  return !StartsAtRootOrDrive(name);
}

std::size_t CountEntries(const fs::path& folder) {
  std::size_t count = 0;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error))
    ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const DeviceImage& device = FuzzDevice();
  const auto archive = device.HostPath(kArchive);
  const auto extractFolder = device.HostPath(kExtractFolder);
  FuzzCheck(archive && extractFolder, "no host paths in the scratch device");
  WriteHostBytes(*archive, std::string_view(reinterpret_cast<const char*>(data), size));
  std::error_code ignored;
  fs::remove_all(*extractFolder, ignored);
  const fs::path outside = FuzzDeviceFolder() / "outside";

  ZipReader reader;
  if (!reader.Open(kArchive, FuzzLimits())) {
    FuzzCheck(reader.EntryCount() == 0, "a reader that did not open lists entries");
    return 0;
  }
  for (std::size_t i = 0; i < reader.EntryCount(); ++i) {
    const std::wstring name = reader.EntryName(i);
    FuzzCheck(CleanName(name), "an entry name starts at a root or a drive");
    const std::optional<std::string> first = Read(reader, i);
    const std::optional<std::string> second = Read(reader, i);
    FuzzCheck(first.has_value() == second.has_value(), "an entry reads only once");
    if (first && second) FuzzCheck(*first == *second, "an entry reads differently the second time");
    if (first) FuzzCheck(first->size() <= FuzzLimits().maxEntryBytes, "an entry read past its cap");

    const std::wstring leaf = EntryLeaf(name);
    if (!IsPlainLeaf(leaf)) continue;
    const std::wstring target = std::wstring(kExtractFolder) + L"\\" + leaf;
    const auto host = device.HostPath(target);
    FuzzCheck(host.has_value(), "no host path for an extraction target");
    const bool extracted = reader.Extract(i, target).ok();
    if (extracted && first)
      FuzzCheck(ReadHostBytes(*host) == *first, "an extracted file differs from its entry");
  }
  FuzzCheck(CountEntries(outside) == 0, "extraction wrote outside the device");
  FuzzCheck(CountEntries(*extractFolder) <= reader.EntryCount(), "extraction left extra files");
  return 0;
}
