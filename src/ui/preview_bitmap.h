#pragma once
// A theme's preview picture as an image of exactly the size the page shows,
// or its home screen drawn when it brings none.

#include <QImage>
#include <QPixmap>
#include <QString>
#include <string_view>

// Previews larger than this are refused from the picture's header, before
// any pixel is decoded.
constexpr qint64 kMaxPreviewPixels = qint64{16} << 20;

// The picture at the device path stretched to width x height, whatever its
// own proportions; a null image when the file is missing, cannot be decoded
// or declares more than kMaxPreviewPixels, the last with the reason in
// *refusal. JPEGs are decoded at the small size directly. Safe to call off
// the window's thread.
QImage LoadPreviewImage(std::wstring_view path, int width, int height, QString* refusal = nullptr);
// The same as a bitmap, for the window's thread.
QPixmap LoadPreviewBitmap(std::wstring_view path, int width, int height);

// A theme's home screen, for the Themes page when the theme brings no
// preview picture: width x height, or a null pixmap when it cannot be read.
QPixmap RenderThemePreviewBitmap(std::wstring_view archivePath, int width, int height);
