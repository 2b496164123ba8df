/*
 * LoadPreviewImage checks the requested size and that the path maps to a regular host file. It
 * reads only the header to refuse oversize pictures, then decodes, scaling in the reader when the
 * format allows and afterwards otherwise. LoadPreviewBitmap wraps that image in a pixmap.
 * RenderThemePreviewBitmap instead draws the theme's home screen and stretches it to the size.
 */
#include "ui/preview_bitmap.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <filesystem>
#include <mutex>
#include <optional>

#include "features/home_screen_settings.h"
#include "platform/device_image.h"
#include "preview/home_screen_preview.h"

namespace {

// kMaxSide caps either declared side, kAllocationLimitMb is the reader's decoding memory cap in
// megabytes, and kMaxPreviewSide caps the requested output size.
constexpr int kMaxSide = 16384;
constexpr int kAllocationLimitMb = 256;
constexpr int kMaxPreviewSide = 4096;

}  // namespace

QImage LoadPreviewImage(std::wstring_view path, int width, int height, QString* refusal) {
  if (width <= 0 || height <= 0 || width > kMaxPreviewSide || height > kMaxPreviewSide) return {};
  const std::optional<std::filesystem::path> host = ToHostPath(path);
  std::error_code ec;
  // Only plain files: opening a pipe from a hostile list would block the page.
  if (!host || !std::filesystem::is_regular_file(*host, ec)) return {};

  // The limit is process-wide, and previews are decoded on several threads.
  static std::once_flag limited;
  std::call_once(limited, [] { QImageReader::setAllocationLimit(kAllocationLimitMb); });
  QImageReader reader(QFile::decodeName(host->c_str()));
  // The content, not the name, says what the picture is: a PNG named .jpeg
  // would otherwise declare no size and be decoded unchecked.
  reader.setDecideFormatFromContent(true);
  const QSize declared = reader.size();
  if (!declared.isValid()) return {};
  // Either test refuses: 5000 x 4000 is 20,000,000 pixels, above 16,777,216, so it is refused
  // although both sides are within 16384.
  if (declared.width() > kMaxSide || declared.height() > kMaxSide ||
      qint64{declared.width()} * declared.height() > kMaxPreviewPixels) {
    if (refusal) {
      *refusal = QCoreApplication::translate("ThemePreview",
                                             "Preview not shown: the picture is %1 x %2 pixels, more than "
                                             "16 megapixels.")
                     .arg(declared.width())
                     .arg(declared.height());
    }
    return {};
  }
  const QSize wanted(width, height);
  // Handlers that scale while decoding skip the full-size image; the others decode it whole and it
  // is stretched below.
  if (reader.supportsOption(QImageIOHandler::ScaledSize)) reader.setScaledSize(wanted);
  QImage image = reader.read();
  if (image.isNull()) return {};
  // Proportions are ignored: a 400 x 300 picture asked for at 100 x 200 comes back 100 x 200.
  if (image.size() != wanted) image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image;
}

QPixmap LoadPreviewBitmap(std::wstring_view path, int width, int height) {
  const QImage image = LoadPreviewImage(path, width, height);
  return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QPixmap RenderThemePreviewBitmap(std::wstring_view archivePath, int width, int height) {
  if (width <= 0 || height <= 0 || archivePath.empty()) return {};
  HomeScreenSource source;
  if (!ReadThemeHomeScreen(archivePath, &source)) return {};
  const QImage image = RenderHomeScreen(source, 1).image;
  if (image.isNull()) return {};
  // The full-size render is stretched to the requested size, whatever its proportions.
  return QPixmap::fromImage(image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}
