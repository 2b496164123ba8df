// GoogleTest main for the page tests: one QApplication on the offscreen
// platform unless the caller chose another.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

QtMessageHandler defaultHandler = nullptr;

// The offscreen platform reports every dialog it cannot size like a window
// manager would; that says nothing about the code under test.
void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QStringLiteral("propagateSizeHints"))) return;
  if (defaultHandler) defaultHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  defaultHandler = qInstallMessageHandler(FilterMessages);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::string runtimeFolder;
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    // Qt wants a private runtime folder.
    std::string folder = (std::filesystem::temp_directory_path() / "tw-ui-tests-XXXXXX").string();
    if (mkdtemp(folder.data())) {
      setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
      runtimeFolder = folder;
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  int result = 0;
  {
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  if (!runtimeFolder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(runtimeFolder, ec);
  }
  return result;
}
