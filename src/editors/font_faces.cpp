/*
 * Finds the family names of the fonts installed on the device. InstalledFontFiles lists up to 64
 * font files in the device's Windows folder as host paths. InstalledFontFaces reads each one
 * within a size cap and hands the bytes to FontFileFamilies, which walks the file's table
 * directory to its name table through a bounds-checked reader. Names are collected once each,
 * compared ignoring case, and FindInstalledFontFace repeats the whole scan and every file read on
 * each call.
 */
#include "editors/font_faces.h"

#include <cstdint>

#include "app/file_locations.h"
#include "platform/device_image.h"
#include "platform/file_services.h"
#include "platform/host_files.h"
#include "platform/text.h"

namespace {

// Fonts of a few megabytes are usual; a file far beyond is no font to offer.
constexpr std::uintmax_t kMaxFontFileBytes = 64u << 20;
// As many files as the drawing of the home screen loads.
constexpr int kMaxFontFiles = 64;

constexpr std::uint16_t kFamilyNameId = 1;
constexpr std::uint16_t kTypographicFamilyNameId = 16;
constexpr std::uint16_t kWindowsPlatform = 3;
constexpr std::uint16_t kMacPlatform = 1;
constexpr std::uint16_t kEnglishUs = 0x409;

// Reads big-endian integers from a byte view; a read past the end gives 0 or an empty view instead
// of failing, so a malformed font simply yields no names.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool Has(std::size_t at, std::size_t size) const {
    // Checking at first and then comparing size against the remaining length keeps a huge offset
    // from overflowing at + size.
    return at <= bytes_.size() && size <= bytes_.size() - at;
  }
  std::uint16_t U16(std::size_t at) const {
    // Big-endian: the bytes 0x01 0x02 give 258.
    return Has(at, 2) ? static_cast<std::uint16_t>(Byte(at) << 8 | Byte(at + 1)) : 0;
  }
  std::uint32_t U32(std::size_t at) const {
    return Has(at, 4) ? static_cast<std::uint32_t>(U16(at)) << 16 | U16(at + 2) : 0;
  }
  std::string_view Bytes(std::size_t at, std::size_t size) const {
    return Has(at, size) ? bytes_.substr(at, size) : std::string_view();
  }

 private:
  unsigned Byte(std::size_t at) const { return static_cast<unsigned char>(bytes_[at]); }
  std::string_view bytes_;
};

// In the utf16 case each pair of bytes is read big-endian and an odd trailing byte is dropped;
// otherwise each byte becomes one character of the same value.
std::wstring DecodeName(std::string_view raw, bool utf16) {
  std::wstring text;
  if (utf16) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
      units += static_cast<char16_t>(static_cast<unsigned char>(raw[i]) << 8 |
                                     static_cast<unsigned char>(raw[i + 1]));
    return FromUtf16(units);
  }
  // Mac Roman; family names are ASCII in practice.
  for (const char c : raw) text += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return text;
}

// The name with this id from the name table of the font at offset: Windows
// US English first, then any Windows language, then Mac.
std::wstring FontName(const Reader& file, std::size_t font, std::uint16_t nameId) {
  // The table directory holds a count at offset 4, then 16-byte records from offset 12, each with
  // the tag first and the table's offset at record+8.
  const std::uint16_t tables = file.U16(font + 4);
  std::size_t table = 0;
  for (std::uint16_t i = 0; i < tables; ++i) {
    const std::size_t record = font + 12 + std::size_t{i} * 16;
    // A directory that runs past the end of the bytes gives no name.
    if (!file.Has(record, 16)) return {};
    if (file.Bytes(record, 4) == "name") table = file.U32(record + 8);
  }
  if (table == 0 || !file.Has(table, 6)) return {};
  // The name table header has the record count at +2 and the start of string storage, relative to
  // the table, at +4; 12-byte records follow from +6.
  const std::uint16_t count = file.U16(table + 2);
  const std::size_t strings = table + file.U16(table + 4);
  std::wstring best;
  int bestRank = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t record = table + 6 + std::size_t{i} * 12;
    if (!file.Has(record, 12) || file.U16(record + 6) != nameId) continue;
    const std::uint16_t platform = file.U16(record);
    const std::uint16_t encoding = file.U16(record + 2);
    // A record of any other platform or encoding keeps rank 0 and is never taken.
    int rank = 0;
    if (platform == kWindowsPlatform && (encoding == 1 || encoding == 10))
      rank = file.U16(record + 4) == kEnglishUs ? 3 : 2;
    else if (platform == kMacPlatform && encoding == 0)
      rank = 1;
    // Only a strictly better rank replaces the current name, so the first record of the best rank
    // wins.
    if (rank <= bestRank) continue;
    // The string's length is at +8 and its offset within string storage at +10. A string that is
    // out of range or zero-length is skipped, and a lower-ranked record may still win.
    const std::string_view raw = file.Bytes(strings + file.U16(record + 10), file.U16(record + 8));
    if (raw.empty()) continue;
    best = DecodeName(raw, platform == kWindowsPlatform);
    bestRank = rank;
  }
  return best;
}

// A linear scan: the first spelling added is kept, and empty names are ignored.
void AddOnce(std::vector<std::wstring>& faces, const std::wstring& face) {
  if (face.empty()) return;
  for (const std::wstring& known : faces)
    if (EqualsIgnoreCase(known, face)) return;
  faces.push_back(face);
}

}  // namespace

std::vector<std::wstring> FontFileFamilies(std::string_view bytes) {
  const Reader file(bytes);
  std::vector<std::size_t> fonts;
  const std::string_view tag = file.Bytes(0, 4);
  // A collection header has the font count at 8 and one 32-bit offset per font from 12; the loop
  // stops where the offset list runs past the end.
  if (tag == "ttcf") {
    const std::uint32_t count = file.U32(8);
    for (std::uint32_t i = 0; i < count && file.Has(12 + std::size_t{i} * 4, 4); ++i)
      fonts.push_back(file.U32(12 + std::size_t{i} * 4));
  } else if (tag == std::string_view("\0\1\0\0", 4) || tag == "OTTO" || tag == "true") {
    fonts.push_back(0);
  }
  std::vector<std::wstring> families;
  for (const std::size_t font : fonts) {
    // For each font the typographic family comes first and then the family name, each added only
    // when it is new.
    AddOnce(families, FontName(file, font, kTypographicFamilyNameId));
    AddOnce(families, FontName(file, font, kFamilyNameId));
  }
  return families;
}

std::vector<std::filesystem::path> InstalledFontFiles() {
  std::vector<std::filesystem::path> hosts;
  const std::wstring folder = GetPathToWindowsFolder();
  int files = 0;
  for (const FindEntry& entry : FindFiles(folder)) {
    if (entry.IsFolder() || !IsFontFileName(entry.name)) continue;
    // The count rises before the cap is tested, so at most 64 font files are considered, including
    // any whose host path cannot be formed.
    if (++files > kMaxFontFiles) break;
    if (auto host = ToHostPath(folder + L"\\" + entry.name)) hosts.push_back(std::move(*host));
  }
  return hosts;
}

std::vector<std::wstring> InstalledFontFaces() {
  std::vector<std::wstring> faces;
  for (const std::filesystem::path& host : InstalledFontFiles()) {
    // A file that ReadHostFile does not return within 64 MiB (64 << 20 bytes) is skipped.
    const ResultOr<std::string> bytes = ReadHostFile(host, kMaxFontFileBytes);
    if (!bytes) continue;
    for (const std::wstring& family : FontFileFamilies(*bytes)) AddOnce(faces, family);
  }
  return faces;
}

std::optional<std::wstring> FindInstalledFontFace(std::wstring_view name) {
  for (const std::wstring& face : InstalledFontFaces())
    if (EqualsIgnoreCase(face, name)) return face;
  return std::nullopt;
}

bool IsFontFileName(std::wstring_view name) {
  // The name must be longer than the extension, so ".ttf" on its own is not a font file name.
  for (std::wstring_view extension : {L".ttf", L".otf", L".ttc"}) {
    if (name.size() > extension.size() &&
        EqualsIgnoreCase(name.substr(name.size() - extension.size()), extension))
      return true;
  }
  return false;
}
