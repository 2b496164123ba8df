#pragma once
// What the archive reader, its decoders and the writer share about the zip
// format: the buffer size, flags and method numbers, little-endian fields,
// and how caps and counts read in messages.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/text.h"

namespace zip_format {

inline constexpr std::size_t kBufferBytes = 256 * 1024;
inline constexpr std::uint16_t kUtf8NameFlag = 1u << 11;
inline constexpr std::uint64_t kEndRecordBytes = 22;

enum Method : std::uint16_t {
  kStore = 0,
  kDeflate = 8,
  kBzip2 = 12,
  kLzma = 14,
  kZstd = 93,
  kXz = 95,
};

inline std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t Le64(const unsigned char* p) {
  return Le32(p) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

// 70000 -> "70,000": caps and counts read as people write them.
inline std::wstring Grouped(std::uint64_t value) {
  std::wstring digits = std::to_wstring(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, L",");
  return digits;
}

inline std::wstring Megabytes(std::uint64_t bytes) {
  return Grouped((bytes + (1u << 20) - 1) >> 20) + L" MB";
}

inline std::wstring ShownHostPath(const std::filesystem::path& host) {
  return FromUtf8(host.filename().string());
}

}  // namespace zip_format
