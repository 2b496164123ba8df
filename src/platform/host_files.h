#pragma once
// Reading host files and folders whole, with the failure named.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

// Reads a whole file. Fails, naming the host path, when it is missing,
// unreadable, not a plain file or over maxBytes; errno is the failed step's
// (EINVAL for no plain file, EFBIG for over the limit).
ResultOr<std::string> ReadHostFile(const std::filesystem::path& path, std::uintmax_t maxBytes = 256u << 20);
// The names in a host folder but "." and "..", sorted bytewise, so that a walk
// of a tree visits it in the same order on every machine. A folder that cannot
// be read fails as "cannot read the folder SHOWNAS: why".
ResultOr<std::vector<std::string>> ListHostFolderSorted(const std::filesystem::path& folder,
                                                        std::wstring_view shownAs);
