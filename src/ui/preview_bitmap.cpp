#include "ui/preview_bitmap.h"

#include <QFile>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <filesystem>
#include <optional>

#include "platform/device_image.h"

namespace {

constexpr int kMaxSide = 16384;
constexpr qint64 kMaxPixels = qint64{64} << 20;
constexpr int kAllocationLimitMb = 256;
constexpr int kMaxPreviewSide = 4096;

}  // namespace

QPixmap LoadPreviewBitmap(std::wstring_view path, int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxPreviewSide || height > kMaxPreviewSide) return {};
  const std::optional<std::filesystem::path> host = ToHostPath(path);
  std::error_code ec;
  // Only plain files: opening a pipe from a hostile list would block the page.
  if (!host || !std::filesystem::is_regular_file(*host, ec)) return {};

  // The limit is process-wide; setting it again is harmless.
  QImageReader::setAllocationLimit(kAllocationLimitMb);
  QImageReader reader(QFile::decodeName(host->c_str()));
  const QSize declared = reader.size();
  if (declared.isValid() && (declared.width() > kMaxSide || declared.height() > kMaxSide ||
                             qint64{declared.width()} * declared.height() > kMaxPixels))
    return {};
  const QSize wanted(width, height);
  if (reader.supportsOption(QImageIOHandler::ScaledSize)) reader.setScaledSize(wanted);
  QImage image = reader.read();
  if (image.isNull()) return {};
  if (image.size() != wanted) image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return QPixmap::fromImage(image);
}
