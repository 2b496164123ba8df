#include "themes/zip_names.h"

#include <algorithm>

#include "platform/text.h"

namespace {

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
  // Scans backwards so the last match wins, and everything before it goes in one erase: for
  // "a/../b" the match at s = 1 returns 5, leaving "b". Names shorter than 4 never enter the loop.
  // A leading "../" has no separator before it and is not matched here; EntryLeaf deals with what
  // remains.
  for (std::size_t i = name.size(); i >= 4; --i) {
    const std::size_t s = i - 4;
    if (IsSeparator(name[s]) && name[s + 1] == L'.' && name[s + 2] == L'.' && IsSeparator(name[s + 3]))
      return i;
  }
  return 0;
}

}  // namespace

std::wstring DecodeZipEntryName(std::string_view stored, bool utf8Flag) {
  // Bytes that are not valid UTF-8 and lack the flag are mapped one by one: below 0x80 they stay
  // as they are, and above they index the table at byte - 0x80.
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
  // Repeats because removing one prefix can expose another: "/C:/x" loses "/" on the first pass,
  // leaving "C:/x", and the second pass drops "C:" and then "/", giving "x".
  for (bool changed = true; changed;) {
    changed = false;
    if (name.size() >= 2 && name[1] == L':' && IsAsciiLetter(name[0])) {
      name.erase(0, 2);
      changed = true;
    }
    if (!name.empty() && IsSeparator(name[0])) {
      const std::size_t first = name.find_first_not_of(L"\\/");
      // A name made only of separators has no non-separator, so npos erases it all and leaves an
      // empty name.
      name.erase(0, first == std::wstring::npos ? name.size() : first);
      changed = true;
    }
    if (const std::size_t past = PastLastParentStep(name); past > 0) {
      name.erase(0, past);
      changed = true;
    }
  }
  // Windows archivers write "\" between folders; the widely used archive
  // libraries read it as "/", and so does the leaf rule.
  std::replace(name.begin(), name.end(), L'\\', L'/');
  return name;
}

std::wstring EntryLeaf(const std::wstring& name) {
  // A ".." step the clean-up left ("../x.tsk") marks a name meant to climb:
  // the whole name comes back, which is no plain leaf, so it goes nowhere.
  for (std::size_t start = 0;;) {
    const std::size_t end = name.find_first_of(L"\\/", start);
    // A length of npos takes the rest of the name as the final segment, so a trailing ".." is
    // caught as well.
    if (name.compare(start, end == std::wstring::npos ? std::wstring::npos : end - start, L"..") == 0)
      return name;
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  const std::size_t slash = name.find_last_of(L"\\/");
  return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

bool IsPlainLeaf(const std::wstring& leaf) {
  return !leaf.empty() && leaf != L"." && leaf != L".." && leaf.find_first_of(L"\\/") == std::wstring::npos;
}

DosDateTime ToDosDateTime(std::time_t when) {
  std::tm local{};
  // If the conversion fails, tm is zeroed; year 1900 then clamps to 1980 below.
  if (::localtime_r(&when, &local) == nullptr) local = std::tm{};
  const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
  if (year != local.tm_year + 1900) {
    // A clamped year takes its first or last day at midnight, so 1970 becomes the earliest date
    // the format can hold.
    local.tm_mon = year == 1980 ? 0 : 11;
    local.tm_mday = year == 1980 ? 1 : 31;
    local.tm_hour = local.tm_min = local.tm_sec = 0;
  }
  DosDateTime out;
  out.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                        (std::min(local.tm_sec, 59) / 2));
  // Seven bits hold the year offset from 1980 (0 to 127), four hold the month counted from 1, and
  // five hold the day.
  out.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  return out;
}

std::wstring ZipMethodName(std::uint16_t method) {
  switch (method) {
    case 0:
      return L"Store";
    case 1:
      return L"Shrink";
    case 2:
    case 3:
    case 4:
    case 5:
      return L"Reduce";
    case 6:
      return L"Implode";
    case 8:
      return L"Deflate";
    case 9:
      return L"Deflate64";
    case 10:
      return L"PKWARE DCL Implode";
    case 12:
      return L"BZip2";
    case 14:
      return L"LZMA";
    case 16:
      return L"IBM z/OS CMPSC";
    case 18:
      return L"IBM TERSE";
    case 19:
      return L"IBM LZ77";
    case 93:
      return L"Zstandard";
    case 94:
      return L"MP3";
    case 95:
      return L"XZ";
    case 96:
      return L"JPEG";
    case 97:
      return L"WavPack";
    case 98:
      return L"PPMd";
    case 99:
      return L"AES encryption";
    // Numbers without a case, such as 7 or 11, fall through to this branch.
    default:
      return L"method " + std::to_wstring(method);
  }
}
