// tilewright: the window, on a device image.

#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "app/edit_transaction.h"
#include "features/device_setup.h"
#include "features/licence.h"
#include "platform/device_image.h"
#include "platform/services.h"
#include "platform/text.h"
#include "preview/decoder_messages.h"
#include "ui/app_startup.h"
#include "ui/config_sheet.h"
#include "ui/page_renderer.h"
#include "ui/qt_services.h"
#include "ui/shutdown_signals.h"
#include "ui/themes_page.h"

namespace {

namespace fs = std::filesystem;

struct Options {
  std::optional<fs::path> device;
  unsigned settleMs = 5000;
  std::optional<QString> renderDir;
  // A theme archive to add, as the desktop passes one opened from a file
  // manager.
  std::optional<QString> themeFile;
};

// Parses after QApplication has taken its own options (-style, -reverse,
// -platform ...). Returns nothing after printing a message for a bad command
// line; --help and --version end the program here.
std::optional<Options> ParseOptions(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QCoreApplication::translate("main", "Configures the tabbed home screen of a Windows Mobile 6 phone."));
  parser.addHelpOption();
  // -V as tilewright-cli takes it; -v as Qt programs take it.
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("V"), QStringLiteral("version")},
                                   QCoreApplication::translate("main", "Displays version information."));
  parser.addOption(version);
  const QCommandLineOption device(
      QStringLiteral("device"),
      QCoreApplication::translate("main",
                                  "The device image to work on (DIR/files and DIR/registry.reg); default "
                                  "$XDG_DATA_HOME/tilewright/device, created as a demo device when missing."),
      QStringLiteral("DIR"));
  const QCommandLineOption settle(
      QStringLiteral("settle-ms"),
      QCoreApplication::translate(
          "main", "Milliseconds to wait after the home screen is switched off (default 5000)."),
      QStringLiteral("N"));
  const QCommandLineOption render(
      QStringLiteral("render-pages"),
      QCoreApplication::translate("main", "Write a PNG of every page into DIR and exit."),
      QStringLiteral("DIR"));
  parser.addOptions({device, settle, render});
  parser.addPositionalArgument(
      QStringLiteral("THEME"),
      QCoreApplication::translate("main",
                                  "A theme archive (.vlrct) to add to the list, as Add From Computer does."),
      QStringLiteral("[THEME]"));
  if (!parser.parse(arguments)) {
    std::cerr << "tilewright: " << parser.errorText().toStdString() << "\n"
              << "Try 'tilewright --help' for more information.\n";
    return std::nullopt;
  }
  if (parser.isSet(QStringLiteral("help"))) parser.showHelp(0);
  if (parser.isSet(version)) {
    std::printf("%s %s\n%s", qPrintable(QCoreApplication::applicationName()),
                qPrintable(QCoreApplication::applicationVersion()), kLicenceLines);
    std::exit(0);
  }
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    std::cerr << "tilewright: unexpected argument \"" << files.at(1).toStdString()
              << "\"\nTry 'tilewright --help' for more information.\n";
    return std::nullopt;
  }
  Options options;
  if (!files.isEmpty()) options.themeFile = files.first();
  if (parser.isSet(device)) {
    const QString value = parser.value(device);
    if (value.isEmpty()) {
      std::cerr << "tilewright: --device needs a folder\n";
      return std::nullopt;
    }
    options.device = fs::path(value.toStdString());
  }
  const std::optional<std::uint32_t> settleMs =
      parser.isSet(settle) ? ParseUnsigned(parser.value(settle).toStdString()) : std::nullopt;
  if (settleMs) options.settleMs = *settleMs;
  if (parser.isSet(settle) && !settleMs) {
    std::cerr << "tilewright: --settle-ms wants a number of milliseconds, not \""
              << parser.value(settle).toStdString() << "\"\n";
    return std::nullopt;
  }
  if (parser.isSet(render)) {
    if (parser.value(render).isEmpty()) {
      std::cerr << "tilewright: --render-pages needs a folder\n";
      return std::nullopt;
    }
    options.renderDir = parser.value(render);
  }
  return options;
}

// The German (or other) texts of the window, from next to the program in the
// build tree or from the installed share folder.
void InstallTranslations(QApplication& app) {
  const QString appDir = QCoreApplication::applicationDirPath();
  for (const QString& dir : {appDir + QStringLiteral("/translations"),
                             appDir + QStringLiteral("/../share/tilewright/translations")}) {
    auto* own = new QTranslator(&app);
    if (own->load(QLocale(), QStringLiteral("tilewright"), QStringLiteral("_"), dir)) {
      QCoreApplication::installTranslator(own);
      break;
    }
    delete own;
  }
  // Qt's own texts: the buttons of message boxes, the context menus.
  auto* qt = new QTranslator(&app);
  if (qt->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qt);
  } else {
    delete qt;
  }
}

QtMessageHandler defaultMessageHandler = nullptr;

// Qt's housekeeping (a missing XDG_RUNTIME_DIR, the offscreen platform's
// size hints) is nothing for the user to act on.
void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (IsQtHousekeeping(message)) return;
  if (defaultMessageHandler) defaultMessageHandler(type, context, message);
}

// One window per device: a second start hands its request (raise, or add a
// theme archive) to the window already open and ends, instead of refusing
// with a message box. The channel is a local socket named after the user and
// the device folder.
QString InstanceName(const fs::path& device) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(device, ec);
  const QByteArray key = QFile::encodeName(QString::fromStdString((ec ? device : canonical).string()));
  return QStringLiteral("tilewright-%1-%2")
      .arg(::getuid())
      .arg(QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16)));
}

// True when a window on the device took the request.
bool HandToOpenWindow(const QString& name, const std::optional<QString>& themeFile) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(1000)) return false;
  const QString request = themeFile ? QStringLiteral("open ") + QFileInfo(*themeFile).absoluteFilePath()
                                    : QStringLiteral("raise");
  socket.write(request.toUtf8() + '\n');
  if (!socket.waitForBytesWritten(1000)) return false;
  // The answer says the window read the request.
  return socket.waitForReadyRead(3000) && socket.readAll().startsWith("ok");
}

void ServeLaterStarts(QLocalServer& server, const QString& name) {
  // A server left by a crashed run would keep the name.
  QLocalServer::removeServer(name);
  server.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server.listen(name)) return;  // no channel: later starts refuse as before
  QObject::connect(&server, &QLocalServer::newConnection, &server, [&server] {
    QLocalSocket* socket = server.nextPendingConnection();
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
      if (!socket->canReadLine()) return;
      const QString request = QString::fromUtf8(socket->readLine()).trimmed();
      socket->write("ok\n");
      socket->flush();
      for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* sheet = qobject_cast<CConfigSheet*>(window);
        if (!sheet || !sheet->isVisible()) continue;
        sheet->setWindowState((sheet->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        sheet->raise();
        sheet->activateWindow();
        if (request.startsWith(QStringLiteral("open "))) {
          const QString file = request.mid(5);
          QTimer::singleShot(0, sheet, [sheet, file] {
            if (auto* themes = sheet->findChild<CThemesPage*>()) {
              sheet->SetActivePage(0);
              themes->ImportFromComputer(file);
            }
          });
        }
      }
    });
  });
}

bool HasDisplay(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-platform" || arg == "--platform" || arg.rfind("-platform=", 0) == 0 ||
        arg.rfind("--platform=", 0) == 0) {
      return true;
    }
  }
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a display the options are still read (--help, --version,
  // --render-pages need none); only the window itself needs one.
  const bool display = HasDisplay(argc, argv);
  if (!display) qputenv("QT_QPA_PLATFORM", "offscreen");

  defaultMessageHandler = qInstallMessageHandler(FilterQtMessages);
  QApplication app(argc, argv);
  // The class of the window (WM_CLASS), the desktop entry it belongs to, and
  // where QSettings keeps the window's place.
  QApplication::setApplicationName(QStringLiteral("tilewright"));
  QApplication::setApplicationDisplayName(QStringLiteral("Tilewright"));
  QApplication::setOrganizationName(QStringLiteral("tilewright"));
  QApplication::setApplicationVersion(
      QStringLiteral("%1.%2.%3").arg(TW_VERSION_MAJOR).arg(TW_VERSION_MINOR).arg(TW_VERSION_BUILD));
  QGuiApplication::setDesktopFileName(QStringLiteral(TW_APP_ID));
  InstallTranslations(app);

  const std::optional<Options> options = ParseOptions(QCoreApplication::arguments());
  if (!options) return 2;
  if (!display && !options->renderDir) {
    std::cerr << "tilewright: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                 "Run it under a virtual display:  xvfb-run -a tilewright\n"
                 "or without any display:          QT_QPA_PLATFORM=offscreen tilewright --render-pages DIR\n";
    return 1;
  }

  const ResultOr<fs::path> deviceFolder = ChooseDeviceFolder(options->device);
  if (!deviceFolder) {
    std::cerr << "tilewright: " << ToUtf8(deviceFolder.message()) << "\n";
    return 1;
  }
  const ResultOr<DeviceImage> device = DeviceImage::Open(*deviceFolder);
  if (!device) {
    std::cerr << "tilewright: " << ToUtf8(device.message()) << "\n";
    return 1;
  }
  QLocalServer instances;
  if (!options->renderDir) {
    const QString name = InstanceName(*deviceFolder);
    if (HandToOpenWindow(name, options->themeFile)) {
      std::cerr << "tilewright: a window is already open on " << deviceFolder->string()
                << "; it was brought to the front\n";
      return 0;
    }
    ServeLaterStarts(instances, name);
  }
  SetCurrentDevice(&*device);
  SetSettleMilliseconds(options->settleMs);

  int exitCode = 0;
  if (options->renderDir) {
    // Pages may ask questions while they load; nobody is there to answer.
    ConsoleServices console;
    SetServices(&console);
    QString renderError;
    if (!RenderSheetPages(*options->renderDir, &renderError)) {
      std::cerr << "tilewright: " << renderError.toStdString() << "\n";
      exitCode = 1;
    }
    SetServices(nullptr);
  } else {
    QtServices services;
    SetServices(&services);
    InstallShutdownSignals(&app);
    const int result = RunConfigSheet([&](CConfigSheet& sheet) {
      if (options->themeFile) {
        // Once the window is up, so that its questions and messages have a
        // parent.
        QTimer::singleShot(0, &sheet, [&sheet, file = *options->themeFile] {
          if (auto* themes = sheet.findChild<CThemesPage*>()) {
            sheet.SetActivePage(0);
            themes->ImportFromComputer(file);
          }
        });
      }
      return ExecSheet(sheet);
    });
    if (result == kStartupRefused || result == kSheetResultCommitFailed) exitCode = 1;
    // Ended by a signal: the shell's convention, as the CLI exits.
    if (const int signal = ReceivedShutdownSignal(); signal != 0) exitCode = 128 + signal;
    SetServices(nullptr);
  }
  SetCurrentDevice(nullptr);
  return exitCode;
}
