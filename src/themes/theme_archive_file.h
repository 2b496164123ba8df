#pragma once
// Checks the themes code makes on an archive file before handing it to the
// archive reader, and the sizes it allows a theme.

#include <cstdint>
#include <string_view>

// A preview is a small picture shown 75 pixels wide; a few MB is generous.
constexpr std::uint64_t kMaxPreviewEntryBytes = std::uint64_t{4} << 20;
// Why a preview over that is not shown, in the same words wherever it is not.
extern const wchar_t* const kPreviewTooLarge;

// True when the device path names a regular file. A FIFO or a device would
// block the reader or never end, so nothing else is opened as an archive.
bool IsRegularArchiveFile(std::wstring_view devicePath);

bool ArchiveHoldsHomeSettings(std::wstring_view archivePath);
