// The drawing of tilewright-cli-draw, over the window's preview code.

#include "cli/drawing.h"

#include <QGuiApplication>
#include <QSaveFile>
#include <memory>

#include "platform/device_image.h"
#include "platform/file_services.h"
#include "platform/text.h"
#include "preview/home_screen_preview.h"
#include "preview/picture_fit.h"

const bool kDrawsHere = true;

namespace {

// Drawing needs a GUI application for the time it draws; no display is
// needed or used.
std::unique_ptr<QGuiApplication> GuiApplication() {
  if (QGuiApplication::instance()) return nullptr;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "tilewright-cli";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace

DrawnPreview DrawHomeScreenPng(const HomeScreenSource& source, int scale, const std::string& png) {
  const std::unique_ptr<QGuiApplication> application = GuiApplication();
  const HomeScreenPreview preview = RenderHomeScreen(source, scale);
  DrawnPreview drawn;
  QSaveFile file(QString::fromStdString(png));
  if (!file.open(QIODevice::WriteOnly) || !preview.image.save(&file, "PNG") || !file.commit()) {
    drawn.result = Result::Failed(FromUtf8("cannot write " + png + ": " + file.errorString().toStdString()));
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
    if (picture.exists) {
      const auto host = ToHostPath(picture.devicePath);
      if (const auto bytes = host ? ReadHostFile(*host, kMaxPictureFileBytes) : std::nullopt) {
        const PictureFacts facts = ReadPictureFacts(*bytes);
        described.format = facts.format;
        if (facts.size.isValid()) {
          described.width = facts.size.width();
          described.height = facts.size.height();
        }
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
