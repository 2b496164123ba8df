#pragma once
// The user's own picture decoded for fitting, turned as its orientation tag
// says. A PNG is read by libpng row by row and reduced as it is read, so a
// camera's picture costs memory for its reduced size only, and every colour
// type, bit depth and transparent colour is read as libpng reads it; a JPEG
// is read by Qt's decoder, which libjpeg scales by 1/2, 1/4 or 1/8 while it
// decodes. A picture that its decoder reports as damaged or cut short is
// refused with the decoder's words, never taken half grey.

#include <QIODevice>
#include <QImage>
#include <QSize>
#include <functional>
#include <string>

#include "platform/result.h"

// wanted is given the picture's size as shown (after its orientation tag)
// and answers the smallest size, as shown, that the caller will draw from.
// The image returned is turned as shown and at least that large, or the
// whole picture when it is smaller. Refuses what is no PNG or JPEG and a
// picture over the photo caps (before decoding it); shown names the source.
[[nodiscard]] ResultOr<QImage> DecodePhoto(QIODevice& device, const std::wstring& shown,
                                           const std::function<QSize(QSize)>& wanted);
