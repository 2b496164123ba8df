#pragma once
// File attributes in the phone's terms, kept on the host: read-only from the
// write bits, hidden and system in the user.DOSATTRIB extended attribute.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>

constexpr std::uint32_t kAttrReadOnly = 0x01;
constexpr std::uint32_t kAttrHidden = 0x02;
constexpr std::uint32_t kAttrSystem = 0x04;
constexpr std::uint32_t kAttrDirectory = 0x10;
constexpr std::uint32_t kAttrNormal = 0x80;
constexpr std::uint32_t kInvalidAttributes = 0xFFFFFFFF;

// kInvalidAttributes when the file cannot be looked at.
std::uint32_t GetHostAttributes(const std::filesystem::path& path);
// The same for a file whose st_mode an lstat or stat just gave: only the
// extended attribute is read.
std::uint32_t GetHostAttributes(const std::filesystem::path& path, mode_t mode);
// The same for the name leaf in a folder held open (path names the same
// file, for kernels that cannot read the attribute relative to a folder).
std::uint32_t GetHostAttributesAt(int folder, const char* leaf, const char* path, mode_t mode);
bool SetHostAttributes(const std::filesystem::path& path, std::uint32_t attributes);
// Gives target the hidden and system marks that source has, as the phone's
// copy does; none where the file system keeps no user attributes.
void CopyHostHiddenSystem(const std::filesystem::path& source, const std::filesystem::path& target);
