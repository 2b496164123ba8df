/*
 * Turns a user's picture file into a replacement for a home-screen picture, held in memory.
 * ReplacementShape first picks the target size and output format from where the home screen draws
 * the picture and from the device file's header. FitFrom then checks them, decodes through
 * DecodePhoto at a size chosen from the source, and scales. It crops for cover, or pads onto a
 * canvas for contain or for transparency a non-PNG format cannot keep, and encodes the result.
 * MakeReplacementPicture runs these steps in order on a host file that it first checks is a
 * regular file within the size cap.
 */
#include "preview/picture_fit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>

#include "platform/device_image.h"
#include "platform/device_path.h"
#include "platform/host_files.h"
#include "platform/text.h"
#include "preview/decoder_messages.h"
#include "preview/home_screen_preview.h"
#include "preview/picture_decode.h"

namespace fs = std::filesystem;

namespace {

std::wstring SizeText(QSize size) {
  return std::to_wstring(size.width()) + L" x " + std::to_wstring(size.height());
}

// The bytes are read in place; the buffer must not outlive them.
QByteArray View(std::string_view bytes) {
  return QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The pixel count is multiplied in long long, so two large int sides cannot overflow before the
// comparison.
bool OverCaps(QSize size) {
  return size.width() > kMaxPictureSide || size.height() > kMaxPictureSide ||
         static_cast<long long>(size.width()) * size.height() > kMaxPicturePixels;
}

bool EndsWith(std::wstring_view text, std::wstring_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The name is case-folded, so "A.JPG" gives "jpeg". Both ".jpg" and ".jpeg" map to "jpeg", and an
// unknown ending gives an empty format.
std::string FormatOfName(const std::wstring& devicePath) {
  const std::wstring name = FoldCase(GetFileNamePart(devicePath));
  if (EndsWith(name, L".png")) return "png";
  if (EndsWith(name, L".jpg") || EndsWith(name, L".jpeg")) return "jpeg";
  if (EndsWith(name, L".bmp")) return "bmp";
  return {};
}

bool CanWrite(const std::string& format) { return format == "png" || format == "jpeg" || format == "bmp"; }

}  // namespace

// Only the header is consulted: canRead, format and size do not decode pixels. On any failure the
// default facts are returned, with an empty format and a null size.
PictureFacts ReadPictureFacts(std::string_view bytes) {
  QByteArray data = View(bytes);
  QBuffer buffer(&data);
  PictureFacts facts;
  if (!buffer.open(QIODevice::ReadOnly)) return facts;
  DecoderMessages quiet;  // a damaged file is answered with no facts, not with libpng's lines
  QImageReader reader(&buffer);
  // The buffer has no file name, so the format must come from the bytes themselves.
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead()) return facts;
  facts.format = reader.format().toStdString();
  facts.size = reader.size();
  return facts;
}

namespace {

Result FitFrom(QIODevice& device, const std::wstring& shown, QSize target, PictureFit fit,
               const std::string& format, std::string* out) {
  // Target and format are checked before anything is decoded, so a bad request costs no decoding.
  if (!target.isValid() || target.isEmpty() || OverCaps(target))
    return Result::Failed(L"cannot make a picture of " + SizeText(target) + L" pixels");
  if (!CanWrite(format))
    return Result::Failed(L"cannot write a picture in the format \"" + FromUtf8(format) + L"\"");
  // The size it is drawn at, as fit says; the decoder may give more.
  const auto drawnSize = [&](QSize source) {
    const double sx = double(target.width()) / source.width();
    const double sy = double(target.height()) / source.height();
    if (fit == PictureFit::kCover) {
      const double s = std::max(sx, sy);
      return QSize(std::max(target.width(), int(std::lround(source.width() * s))),
                   std::max(target.height(), int(std::lround(source.height() * s))));
    }
    if (fit == PictureFit::kContain) {
      const double s = std::min(sx, sy);
      return QSize(std::clamp(int(std::lround(source.width() * s)), 1, target.width()),
                   std::clamp(int(std::lround(source.height() * s)), 1, target.height()));
    }
    return target;
  };
  QSize decode;
  ResultOr<QImage> decoded =
      DecodePhoto(device, shown, [&](QSize source) { return decode = drawnSize(source); });
  if (!decoded) return decoded.result();
  QImage image = std::move(*decoded);
  // Aspect ratio is ignored here because decode already has the proportions fit asked for,
  // including stretch's distortion.
  if (image.size() != decode) image = image.scaled(decode, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

  const bool png = format == "png";
  QImage result;
  if (fit == PictureFit::kCover) {
    // The overhang is split evenly: 160 x 120 cropped to 120 x 120 starts at x = 20, y = 0.
    result = image.copy(QRect((decode.width() - target.width()) / 2, (decode.height() - target.height()) / 2,
                              target.width(), target.height()));
  } else {
    result = image;
  }
  // Bars, and whatever a format without transparency cannot keep, are black.
  if (fit == PictureFit::kContain || (!png && result.hasAlphaChannel())) {
    // PNG keeps an alpha canvas filled transparent, while other formats get an opaque black one. A
    // 120 x 90 contain result lands at (0, 15).
    QImage canvas(target, png ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    canvas.fill(png ? Qt::transparent : Qt::black);
    QPainter painter(&canvas);
    painter.drawImage(QPoint((target.width() - result.width()) / 2, (target.height() - result.height()) / 2),
                      result);
    // Painting is ended before the canvas is copied into result, so the copy holds the finished
    // drawing.
    painter.end();
    result = canvas;
  }

  QByteArray encoded;
  QBuffer sink(&encoded);
  QImageWriter writer(&sink, QByteArray::fromStdString(format));
  // JPEG is the only format given a quality setting.
  if (format == "jpeg") writer.setQuality(90);
  if (!sink.open(QIODevice::WriteOnly) || !writer.write(result))
    return Result::Failed(L"cannot encode the picture as " + FromUtf8(format) + L": " +
                          writer.errorString().toStdWString());
  // out is written only on success, so a failure leaves it as the caller had it.
  out->assign(encoded.constData(), static_cast<std::size_t>(encoded.size()));
  return Result::Ok();
}

}  // namespace

// The buffer reads bytes in place, so bytes must stay alive until this returns.
Result FitPicture(std::string_view bytes, const std::wstring& shown, QSize target, PictureFit fit,
                  const std::string& format, std::string* out) {
  QByteArray data = View(bytes);
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return Result::Failed(L"cannot read " + shown);
  return FitFrom(buffer, shown, target, fit, format, out);
}

QSize DrawnPictureSize(const HomeScreenSettings& settings, const HomePicture& picture) {
  // The home area runs from its top down to the softkey bar, across the full screen width.
  const QSize homeArea(kHomeScreenWidth, kSoftkeyBarTop - kHomeAreaTop);
  switch (picture.part) {
    case PicturePart::kBackground:
    case PicturePart::kLauncherBackdrop:  // the launcher fills the home area
      return homeArea;
    case PicturePart::kTabStrip:
      return QSize(kHomeScreenWidth, kTabStripHeight);
    case PicturePart::kHomeItem: {
      const QRect box = HomeItemRect(settings, picture.item);
      // An empty item box gives an invalid size, which ReplacementShape treats as "not placed" and
      // replaces with the file's own size.
      return box.isEmpty() ? QSize() : box.size();
    }
    case PicturePart::kOther:
      break;
  }
  return {};
}

ResultOr<PictureFacts> ReadDevicePictureFacts(const HomePicture& picture) {
  // A missing file yields empty facts rather than a failure, letting ReplacementShape fall back to
  // the file name.
  if (!picture.exists) return PictureFacts{};
  const auto host = ToHostPath(picture.devicePath);
  if (!host) return Result::FromErrno(L"read", picture.devicePath, ENOENT);
  // errno is cleared so the EFBIG test below sees only what ReadHostFile left.
  errno = 0;
  const ResultOr<std::string> bytes = ReadHostFile(*host, kMaxPictureFileBytes);
  if (!bytes) {
    // The reader names the host path; the user knows the device's.
    if (errno == EFBIG)
      return Result::Failed(L"cannot read " + picture.devicePath + L": it is larger than " +
                            std::to_wstring(kMaxPictureFileBytes >> 20) + L" MB");
    return Result::FromErrno(L"read", picture.devicePath, errno);
  }
  return ReadPictureFacts(*bytes);
}

Result ReplacementShape(const HomePicture& picture, const HomeScreenSettings& settings, QSize* size,
                        std::string* format) {
  const ResultOr<PictureFacts> facts = ReadDevicePictureFacts(picture);
  if (!facts) return facts.result();
  // Counts as a picture only with a known format and a valid, non-empty size. A header the reader
  // cannot size leaves the name as the only guide to the format.
  const bool isPicture = !facts->format.empty() && facts->size.isValid() && !facts->size.isEmpty();
  // An existing picture must be rewritten in its own format, so one that CanWrite rejects cannot
  // be replaced at all.
  if (isPicture && !CanWrite(facts->format))
    return Result::Failed(picture.devicePath + L" is a " + FromUtf8(facts->format) +
                          L" picture, which cannot be written; only PNG, JPEG and BMP pictures are replaced");
  // The size the home screen draws it at: a clock face kept as 48 x 48 but
  // drawn at 120 x 120 would otherwise come out blurred. The file's own size
  // serves a part the drawing does not place.
  *size = DrawnPictureSize(settings, picture);
  if (!size->isValid() || size->isEmpty()) *size = isPicture ? facts->size : QSize();
  *format = isPicture ? facts->format : FormatOfName(picture.devicePath);
  if (!size->isValid() || size->isEmpty())
    return Result::Failed(L"cannot tell the size of " + picture.devicePath +
                          L": there is no picture there and the home screen's drawing of the " +
                          picture.partName + L" has no known size");
  if (format->empty())
    return Result::Failed(L"cannot tell the format of " + picture.devicePath +
                          L": there is no picture there and its name ends in no .png, .jpg or .bmp");
  return Result::Ok();
}

Result MakeReplacementPicture(const HomePicture& picture, const HomeScreenSettings& settings,
                              const std::string& fromHostPath, PictureFit fit, std::string* out) {
  const std::wstring shown = FromUtf8(fromHostPath);
  // Opened without waiting, then asked what it is: a pipe or a device would
  // block or never end, and a name checked before opening can change.
  const int fd = ::open(fromHostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Result::FromErrno(L"open", shown, errno);
  QFile file;
  // With AutoCloseHandle the QFile owns fd from here on; only when it refuses must fd be closed by
  // hand.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return Result::Failed(L"cannot open " + shown + L": " + file.errorString().toStdWString());
  }
  struct stat st {};
  // fstat is done on the descriptor already opened, so the type and size checks describe the file
  // that will be read.
  if (::fstat(fd, &st) != 0) return Result::FromErrno(L"read", shown, errno);
  if (!S_ISREG(st.st_mode)) return Result::Failed(shown + L" is not a picture file");
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxPhotoFileBytes)
    return Result::Failed(shown + L" is larger than " + std::to_wstring(kMaxPhotoFileBytes >> 20) +
                          L" MB; larger pictures are refused");
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  QSize size;
  std::string format;
  // The shape is worked out only after the source passes its checks, and may fail on its own when
  // the device file cannot be read.
  if (Result shaped = ReplacementShape(picture, settings, &size, &format); !shaped) return shaped;
  return FitFrom(file, shown, size, fit, format, out);
}
