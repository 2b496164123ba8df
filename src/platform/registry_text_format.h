#pragma once
// What the .reg reader and writer share: the header line of the format they
// write, and the size of the pieces a file is read and written in.

#include <cstddef>
#include <string_view>

namespace registry_text_format {

inline constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
inline constexpr std::size_t kChunkBytes = 256 * 1024;

}  // namespace registry_text_format
