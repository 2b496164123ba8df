#pragma once
// A theme's preview picture as a bitmap of exactly the size the page shows.

#include <QPixmap>
#include <string_view>

// The picture at the device path stretched to width x height, whatever its
// own proportions; a null pixmap when the file is missing or cannot be
// decoded. Pictures that declare more pixels than a preview could ever need
// are refused before decoding, and JPEGs are decoded at the small size
// directly, so a huge picture costs no more than a small one.
QPixmap LoadPreviewBitmap(std::wstring_view path, int width, int height);
