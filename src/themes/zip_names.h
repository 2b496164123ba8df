#pragma once
// How zip archives spell names, dates and methods: the code page 437 table,
// the clean-up that keeps a stored name inside its target folder, the DOS
// date, and the names users know the compression methods by.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// Stored bytes to text: UTF-8 when flag bit 11 is set or the bytes are valid
// UTF-8, else code page 437.
std::wstring DecodeZipEntryName(std::string_view stored, bool utf8Flag);
// Drops a leading drive letter, leading "\" or "/", and everything up to and
// including "\..\", "\../", "/../" or "/..\", until none is left; then
// every "\" becomes "/", as Windows archivers mean it.
std::wstring CleanZipEntryName(std::wstring name);
// The part after the last "/" or "\" (the whole name when there is none,
// and when a ".." step is left in it, so that it is no plain leaf).
std::wstring EntryLeaf(const std::wstring& name);
// Usable as a file name in a folder: not empty, not "." or "..", no "\" or "/".
bool IsPlainLeaf(const std::wstring& leaf);

struct DosDateTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};
// Local time, clamped to the years the format holds (1980 to 2107).
DosDateTime ToDosDateTime(std::time_t when);

// "Deflate64", "PPMd", ...; "method N" for one without a common name.
std::wstring ZipMethodName(std::uint16_t method);
