#include "preview/picture_fit.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QByteArray>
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
#include "preview/home_screen_preview.h"

namespace fs = std::filesystem;

namespace {

std::wstring SizeText(QSize size) {
  return std::to_wstring(size.width()) + L" x " + std::to_wstring(size.height());
}

// The bytes are read in place; the buffer must not outlive them.
QByteArray View(std::string_view bytes) {
  return QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool OverCaps(QSize size) {
  return size.width() > kMaxPictureSide || size.height() > kMaxPictureSide ||
         static_cast<long long>(size.width()) * size.height() > kMaxPicturePixels;
}

bool EndsWith(std::wstring_view text, std::wstring_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string FormatOfName(const std::wstring& devicePath) {
  const std::wstring name = FoldCase(GetFileNamePart(devicePath));
  if (EndsWith(name, L".png")) return "png";
  if (EndsWith(name, L".jpg") || EndsWith(name, L".jpeg")) return "jpeg";
  if (EndsWith(name, L".bmp")) return "bmp";
  return {};
}

bool CanWrite(const std::string& format) { return format == "png" || format == "jpeg" || format == "bmp"; }

}  // namespace

PictureFacts ReadPictureFacts(std::string_view bytes) {
  QByteArray data = View(bytes);
  QBuffer buffer(&data);
  PictureFacts facts;
  if (!buffer.open(QIODevice::ReadOnly)) return facts;
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead()) return facts;
  facts.format = reader.format().toStdString();
  facts.size = reader.size();
  return facts;
}

Result FitPicture(std::string_view bytes, const std::wstring& shown, QSize target, PictureFit fit,
                  const std::string& format, std::string* out) {
  if (!target.isValid() || target.isEmpty() || OverCaps(target))
    return Result::Failed(L"cannot make a picture of " + SizeText(target) + L" pixels");
  if (!CanWrite(format))
    return Result::Failed(L"cannot write a picture in the format \"" + FromUtf8(format) + L"\"");
  QByteArray data = View(bytes);
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return Result::Failed(L"cannot read " + shown);
  QImageReader reader(&buffer);
  // The content decides: a PNG named .jpg is still read as what it is.
  reader.setDecideFormatFromContent(true);
  const QByteArray kind = reader.format();
  if (kind != "png" && kind != "jpeg") return Result::Failed(shown + L" is not a PNG or JPEG picture");
  const QSize declared = reader.size();
  if (!declared.isValid() || declared.isEmpty())
    return Result::Failed(shown + L" is not a PNG or JPEG picture that can be read");
  // Checked before decoding, so a small file cannot ask for a huge image.
  if (OverCaps(declared))
    return Result::Failed(shown + L" is " + SizeText(declared) + L" pixels; pictures over " +
                          std::to_wstring(kMaxPictureSide) + L" pixels a side or " +
                          std::to_wstring(kMaxPicturePixels >> 20) + L" megapixels are refused");

  // A photo turned by its camera tag is fitted as it is shown.
  reader.setAutoTransform(true);
  const bool turned = (reader.transformation() & QImageIOHandler::TransformationRotate90) != 0;
  const QSize shownSize = turned ? declared.transposed() : declared;
  const double sx = double(target.width()) / shownSize.width();
  const double sy = double(target.height()) / shownSize.height();
  // Decoded straight at the size it is used at: a JPEG decoder scales while
  // it decodes, which keeps a large photo fast.
  QSize decode = target;
  if (fit == PictureFit::kCover) {
    const double s = std::max(sx, sy);
    decode = QSize(std::max(target.width(), int(std::lround(shownSize.width() * s))),
                   std::max(target.height(), int(std::lround(shownSize.height() * s))));
  } else if (fit == PictureFit::kContain) {
    const double s = std::min(sx, sy);
    decode = QSize(std::clamp(int(std::lround(shownSize.width() * s)), 1, target.width()),
                   std::clamp(int(std::lround(shownSize.height() * s)), 1, target.height()));
  }
  reader.setScaledSize(turned ? decode.transposed() : decode);
  QImage image = reader.read();
  if (image.isNull())
    return Result::Failed(shown + L" cannot be decoded: " + reader.errorString().toStdWString());
  if (image.size() != decode) image = image.scaled(decode, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

  const bool png = format == "png";
  QImage result;
  if (fit == PictureFit::kCover) {
    result = image.copy(QRect((decode.width() - target.width()) / 2, (decode.height() - target.height()) / 2,
                              target.width(), target.height()));
  } else {
    result = image;
  }
  // Bars, and whatever a format without transparency cannot keep, are black.
  if (fit == PictureFit::kContain || (!png && result.hasAlphaChannel())) {
    QImage canvas(target, png ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    canvas.fill(png ? Qt::transparent : Qt::black);
    QPainter painter(&canvas);
    painter.drawImage(QPoint((target.width() - result.width()) / 2, (target.height() - result.height()) / 2),
                      result);
    painter.end();
    result = canvas;
  }

  QByteArray encoded;
  QBuffer sink(&encoded);
  QImageWriter writer(&sink, QByteArray::fromStdString(format));
  if (format == "jpeg") writer.setQuality(90);
  if (!sink.open(QIODevice::WriteOnly) || !writer.write(result))
    return Result::Failed(L"cannot encode the picture as " + FromUtf8(format) + L": " +
                          writer.errorString().toStdWString());
  out->assign(encoded.constData(), static_cast<std::size_t>(encoded.size()));
  return Result::Ok();
}

QSize DrawnPictureSize(const HomeScreenSettings& settings, const HomePicture& picture) {
  const QSize homeArea(kHomeScreenWidth, kSoftkeyBarTop - kHomeAreaTop);
  switch (picture.part) {
    case PicturePart::kBackground:
    case PicturePart::kLauncherBackdrop:  // the launcher fills the home area
      return homeArea;
    case PicturePart::kTabStrip:
      return QSize(kHomeScreenWidth, kTabStripHeight);
    case PicturePart::kHomeItem: {
      const QRect box = HomeItemRect(settings, picture.item);
      return box.isEmpty() ? QSize() : box.size();
    }
    case PicturePart::kOther:
      break;
  }
  return {};
}

ResultOr<PictureFacts> ReadDevicePictureFacts(const HomePicture& picture) {
  if (!picture.exists) return PictureFacts{};
  const auto host = ToHostPath(picture.devicePath);
  if (!host) return Result::FromErrno(L"read", picture.devicePath, ENOENT);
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
  if (!facts->format.empty() && facts->size.isValid() && !facts->size.isEmpty()) {
    if (!CanWrite(facts->format))
      return Result::Failed(
          picture.devicePath + L" is a " + FromUtf8(facts->format) +
          L" picture, which cannot be written; only PNG, JPEG and BMP pictures are replaced");
    *size = facts->size;
    *format = facts->format;
    return Result::Ok();
  }
  // No picture there to take the shape of: the home screen's.
  *size = DrawnPictureSize(settings, picture);
  *format = FormatOfName(picture.devicePath);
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
  struct stat st {};
  // Only a plain file: a pipe or a device would block or never end.
  if (::stat(fromHostPath.c_str(), &st) != 0) return Result::Failed(L"cannot find " + shown);
  if (!S_ISREG(st.st_mode)) return Result::Failed(shown + L" is not a picture file");
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxPictureFileBytes)
    return Result::Failed(shown + L" is larger than " + std::to_wstring(kMaxPictureFileBytes >> 20) +
                          L" MB; larger pictures are refused");
  const auto bytes = ReadHostFile(fs::path(fromHostPath), kMaxPictureFileBytes);
  if (!bytes) return Result::Failed(L"cannot read " + shown);
  QSize size;
  std::string format;
  if (Result shaped = ReplacementShape(picture, settings, &size, &format); !shaped) return shaped;
  return FitPicture(*bytes, shown, size, fit, format, out);
}
