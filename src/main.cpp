// tilewright: the window, on a device image.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "app/device_setup.h"
#include "app/edit_transaction.h"
#include "platform/device_image.h"
#include "platform/services.h"
#include "ui/app_startup.h"
#include "ui/page_renderer.h"
#include "ui/qt_services.h"
#include "ui/shutdown_signals.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "Usage: tilewright [--device DIR] [--settle-ms N] [--render-pages DIR] [--help] [--version]\n"
    "\n"
    "  --device DIR        the device image to work on (DIR/files and DIR/registry.reg);\n"
    "                      default $XDG_DATA_HOME/tilewright/device, created as a demo\n"
    "                      device when missing\n"
    "  --settle-ms N       milliseconds to wait after the home screen is switched off\n"
    "                      (default 5000)\n"
    "  --render-pages DIR  write a PNG of every page into DIR and exit\n"
    "  --help              show this text\n"
    "  --version           show the version\n";

struct Options {
  std::optional<fs::path> device;
  unsigned settleMs = 5000;
  std::optional<std::string> renderDir;
  bool help = false;
  bool version = false;
};

// Returns nothing, with a message printed, for a bad command line.
std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) {
        std::cerr << "tilewright: " << arg << " needs a value\n";
        return std::nullopt;
      }
      return std::string(argv[++i]);
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--device") {
      const auto value = next();
      if (!value || value->empty()) return std::nullopt;
      options.device = fs::path(*value);
    } else if (arg == "--settle-ms") {
      const auto value = next();
      if (!value) return std::nullopt;
      if (!ParseUnsigned(*value, &options.settleMs)) {
        std::cerr << "tilewright: --settle-ms wants a number of milliseconds, not \"" << *value << "\"\n";
        return std::nullopt;
      }
    } else if (arg == "--render-pages") {
      const auto value = next();
      if (!value || value->empty()) return std::nullopt;
      options.renderDir = *value;
    } else {
      std::cerr << "tilewright: unknown option \"" << arg << "\"\n";
      return std::nullopt;
    }
  }
  return options;
}

QtMessageHandler defaultMessageHandler = nullptr;

// The offscreen platform reports every dialog it cannot size like a window
// manager would; nothing for the user to act on.
void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QStringLiteral("propagateSizeHints"))) return;
  if (defaultMessageHandler) defaultMessageHandler(type, context, message);
}

bool HasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  if (options->help) {
    std::cout << kUsage;
    return 0;
  }
  if (options->version) {
    std::printf("tilewright %d.%d.%d\n", TW_VERSION_MAJOR, TW_VERSION_MINOR, TW_VERSION_BUILD);
    return 0;
  }
  if (!HasDisplay()) {
    std::cerr << "tilewright: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                 "Run it under a virtual display:  xvfb-run -a tilewright\n"
                 "or without any display:          QT_QPA_PLATFORM=offscreen tilewright --render-pages DIR\n";
    return 1;
  }

  std::string error;
  const std::optional<fs::path> deviceFolder = ChooseDeviceFolder(options->device, &error);
  if (!deviceFolder) {
    std::cerr << "tilewright: " << error << "\n";
    return 1;
  }

  defaultMessageHandler = qInstallMessageHandler(FilterQtMessages);
  QApplication app(argc, argv);
  const std::optional<DeviceImage> device = DeviceImage::Open(*deviceFolder, &error);
  if (!device) {
    std::cerr << "tilewright: " << error << "\n";
    return 1;
  }
  SetCurrentDevice(&*device);
  SetSettleMilliseconds(options->settleMs);

  int exitCode = 0;
  if (options->renderDir) {
    // Pages may ask questions while they load; nobody is there to answer.
    ConsoleServices console;
    SetServices(&console);
    QString renderError;
    if (!RenderSheetPages(QString::fromStdString(*options->renderDir), &renderError)) {
      std::cerr << "tilewright: " << renderError.toStdString() << "\n";
      exitCode = 1;
    }
    SetServices(nullptr);
  } else {
    QtServices services;
    SetServices(&services);
    InstallShutdownSignals(&app);
    const int result = RunConfigSheet();
    if (result == kStartupRefused || result == kSheetResultCommitFailed) exitCode = 1;
    // Ended by a signal: the shell's convention, as the CLI exits.
    if (const int signal = ReceivedShutdownSignal(); signal != 0) exitCode = 128 + signal;
    SetServices(nullptr);
  }
  SetCurrentDevice(nullptr);
  return exitCode;
}
