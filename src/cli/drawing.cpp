// The drawing of tilewright-cli-draw, over the window's preview code.

#include "cli/drawing.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "cli/cli_output.h"
#include "platform/atomic_files.h"
#include "platform/device_image.h"
#include "platform/host_files.h"
#include "platform/text.h"
#include "preview/decoder_messages.h"
#include "preview/home_screen_preview.h"
#include "preview/picture_decode.h"
#include "preview/picture_fit.h"
#include "preview/theme_order.h"

const bool kDrawsHere = true;

namespace {

// Drawing needs a GUI application for the time it draws; no display is
// needed or used.
std::unique_ptr<QGuiApplication> GuiApplication() {
  if (QGuiApplication::instance()) return nullptr;
  // Standard error is for people, or JSON only when a script asked for it:
  // Qt's housekeeping is dropped, and what else Qt and the decoders say
  // outside our own messages is a warning line in the same form as ours.
  SetUncapturedQtMessageSink([](const QString& text) {
    if (!IsQtHousekeeping(text)) PrintWarning(text.toStdString());
  });
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "tilewright-cli";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

// A new file renamed into place: a name that is already there, even a
// symbolic link to some other file, is replaced, and nothing is written
// through it (Qt's QSaveFile would write the link's target).
Result SaveImage(const QImage& image, const std::string& path, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format, quality))
    return Result::Failed(FromUtf8("cannot write " + path + ": the picture could not be encoded"));
  return WriteFileAtomically(
      path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), FromUtf8(path));
}

Result SavePng(const QImage& image, const std::string& png) { return SaveImage(image, png, "PNG"); }

// The contact sheet's cells: each drawing at half size over its label.
constexpr int kSheetColumns = 6;
constexpr int kCellWidth = kGalleryCellWidth;
constexpr int kCellHeight = kGalleryCellHeight;
constexpr int kLabelHeight = 18;
constexpr int kSheetGap = 8;
static_assert(kCellWidth * 2 == kHomeScreenWidth && kCellHeight * 2 == kHomeScreenHeight);

// Twice the size the page shows, for high-density screens.
constexpr int kDensity = 2;

// Runs on either thread: touches only its own card.
QImage DrawCard(GalleryDrawing& card) {
  QImage small;
  if (card.source) {
    HomeScreenPreview preview = RenderHomeScreen(*card.source, kDensity);
    card.unresolved = std::move(preview.unresolved);
    if (preview.image.isNull()) {
      card.drawn = Result::Failed(L"the home screen could not be drawn");
    } else {
      card.drawn = SavePng(preview.image, card.drawingPng);
      small = preview.image.scaled(kCellWidth, kCellHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
  }
  if (card.preview) {
    // Decoded already reduced: a theme's photo of 4000 x 3000 is shown 240
    // pixels wide, and kept as a JPEG, as a photo should be.
    QByteArray bytes =
        QByteArray::fromRawData(card.preview->data(), static_cast<qsizetype>(card.preview->size()));
    QBuffer buffer(&bytes);
    const QSize most(kGalleryShownWidth * kDensity, kGalleryShownWidth * kDensity * 4);
    const auto shownAt = [&](QSize size) { return size.boundedTo(size.scaled(most, Qt::KeepAspectRatio)); };
    ResultOr<QImage> picture =
        buffer.open(QIODevice::ReadOnly)
            ? DecodePhoto(buffer, L"the theme's preview picture", shownAt)
            : ResultOr<QImage>(Result::Failed(L"the theme's preview picture cannot be read"));
    if (!picture) {
      // The theme's fault, not the run's: the card says why.
      card.noPreview = picture.message();
      card.preview.reset();
    } else {
      QImage image = std::move(*picture);
      const QSize size = shownAt(image.size());
      if (image.size() != size) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      // JPEG keeps no transparency: what is clear is shown on white, as the page is.
      if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, image);
        image = flat;
      }
      card.previewSaved = SaveImage(image, card.previewJpeg, "JPEG", 85);
    }
  }
  return small;
}

}  // namespace

Result DrawGallery(std::vector<GalleryDrawing>& cards, const std::string& contactSheet,
                   const std::function<void(std::size_t)>& progress) {
  const std::unique_ptr<QGuiApplication> application = GuiApplication();
  // The device's fonts are loaded here, once: the threads then only look
  // them up.
  static_cast<void>(DeviceFontFamilies());
  std::vector<QImage> drawings(cards.size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  const auto work = [&](bool report) {
    for (std::size_t i = next++; i < cards.size(); i = next++) {
      drawings[i] = DrawCard(cards[i]);
      ++done;
      if (report && progress) progress(done.load());
    }
  };
  std::thread helper;
  try {
    helper = std::thread(work, false);
  } catch (const std::system_error&) {
    // Without a second thread this one draws them all.
  }
  work(true);
  if (helper.joinable()) helper.join();
  if (progress) progress(cards.size());

  const int count = static_cast<int>(cards.size());
  const int columns = std::max(1, std::min(kSheetColumns, count));
  const int rows = std::max(1, (count + columns - 1) / columns);
  QImage sheet(kSheetGap + columns * (kCellWidth + kSheetGap),
               kSheetGap + rows * (kCellHeight + kLabelHeight + kSheetGap), QImage::Format_RGB32);
  sheet.fill(Qt::white);
  {
    QPainter p(&sheet);
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    for (int i = 0; i < count; ++i) {
      const QPoint at(kSheetGap + (i % columns) * (kCellWidth + kSheetGap),
                      kSheetGap + (i / columns) * (kCellHeight + kLabelHeight + kSheetGap));
      cards[static_cast<std::size_t>(i)].sheetX = at.x();
      cards[static_cast<std::size_t>(i)].sheetY = at.y();
      const QRect cell(at, QSize(kCellWidth, kCellHeight));
      if (drawings[static_cast<std::size_t>(i)].isNull())
        p.fillRect(cell, QColor(0xCC, 0xCC, 0xCC));
      else
        p.drawImage(cell.topLeft(), drawings[static_cast<std::size_t>(i)]);
      p.setPen(Qt::black);
      const QRect label(at.x(), at.y() + kCellHeight, kCellWidth, kLabelHeight);
      const QString text = QString::fromStdString(cards[static_cast<std::size_t>(i)].label);
      p.drawText(label, Qt::AlignCenter | Qt::TextSingleLine,
                 p.fontMetrics().elidedText(text, Qt::ElideMiddle, kCellWidth));
    }
  }
  return SavePng(sheet, contactSheet);
}

DrawnPreview DrawHomeScreenPng(const HomeScreenSource& source, int scale, const std::string& png) {
  const std::unique_ptr<QGuiApplication> application = GuiApplication();
  const HomeScreenPreview preview = RenderHomeScreen(source, scale);
  DrawnPreview drawn;
  if (Result saved = SavePng(preview.image, png); !saved) {
    drawn.result = std::move(saved);
    return drawn;
  }
  drawn.width = preview.image.width();
  drawn.height = preview.image.height();
  drawn.unresolved = preview.unresolved;
  return drawn;
}

Result DrawDevicePreviewJpeg(std::string* jpeg) {
  const std::unique_ptr<QGuiApplication> application = GuiApplication();
  return RenderDevicePreviewJpeg(jpeg);
}

Result DescribeHomePictures(std::vector<DescribedPicture>* pictures) {
  const std::unique_ptr<QGuiApplication> application = GuiApplication();
  HomeScreenSource source;
  if (Result read = ReadDeviceHomeScreen(&source); !read) return read;
  std::vector<HomePicture> found;
  if (Result listed = ListHomePictures(&found); !listed) return listed;
  pictures->clear();
  for (HomePicture& picture : found) {
    DescribedPicture described;
    const QSize drawn = DrawnPictureSize(source.settings, picture);
    if (drawn.isValid()) {
      described.drawnWidth = drawn.width();
      described.drawnHeight = drawn.height();
    }
    if (const ResultOr<PictureFacts> facts = ReadDevicePictureFacts(picture); !facts) {
      described.unreadable = facts.message();
    } else {
      described.format = facts->format;
      if (facts->size.isValid()) {
        described.width = facts->size.width();
        described.height = facts->size.height();
      }
    }
    described.picture = std::move(picture);
    pictures->push_back(std::move(described));
  }
  return Result::Ok();
}

Result MakeHomePicture(const HomePicture& picture, const std::string& fromHostPath, const std::string& fit,
                       std::string* bytes) {
  const std::unique_ptr<QGuiApplication> application = GuiApplication();
  HomeScreenSource source;
  if (Result read = ReadDeviceHomeScreen(&source); !read) return read;
  const PictureFit how = fit == "contain"   ? PictureFit::kContain
                         : fit == "stretch" ? PictureFit::kStretch
                                            : PictureFit::kCover;
  return MakeReplacementPicture(picture, source.settings, fromHostPath, how, bytes);
}

bool ThemeNameBefore(const std::string& a, const std::string& b) {
  return ThemeNameLess(QString::fromStdString(a), QString::fromStdString(b));
}
