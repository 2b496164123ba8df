// The drawing of tilewright-cli-draw, over the window's preview code.

#include "cli/drawing.h"

#include <QGuiApplication>
#include <QSaveFile>
#include <memory>

#include "platform/text.h"
#include "preview/home_screen_preview.h"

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
