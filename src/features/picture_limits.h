#pragma once
// How large a picture may be, one limit per purpose, so that the drawing,
// a replacement and every message name the same figure.

#include <cstdint>

// A picture on the device or in a theme that declares more than this is not
// decoded by the drawing: a home screen never needs more.
constexpr int kMaxPictureSide = 4096;
constexpr long long kMaxPicturePixels = 16LL << 20;
constexpr std::uintmax_t kMaxPictureFileBytes = std::uintmax_t{16} << 20;

// A picture of the user's own is a photo more often than not: it is decoded
// already reduced, so a camera's largest are taken; a file that declares
// more is refused before decoding.
constexpr int kMaxPhotoSide = 32768;
constexpr long long kMaxPhotoPixels = 64LL << 20;
constexpr std::uintmax_t kMaxPhotoFileBytes = std::uintmax_t{128} << 20;
