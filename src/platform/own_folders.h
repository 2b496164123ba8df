#pragma once
// Folders the tool makes for itself and may remove again. A folder is the
// tool's only when it carries the tool's mark, a file made the moment the
// folder is; removal never follows a symbolic link, and takes the mark last,
// so that a removal cut short leaves a folder that is still recognised.

#include <filesystem>

#include "platform/result.h"

extern const char* const kOwnFolderMarkName;

// Puts the mark into a folder just made.
[[nodiscard]] Result MarkOwnFolder(const std::filesystem::path& folder);
// Whether folder is a real folder (no link) holding the mark as a plain file.
bool IsMarkedOwnFolder(const std::filesystem::path& folder);
// Removes a marked folder with everything in it; links inside are removed,
// never followed. A folder without the mark, or a link, is left as it is
// (false); so is one whose content cannot all be removed.
bool RemoveOwnFolder(const std::filesystem::path& folder);
