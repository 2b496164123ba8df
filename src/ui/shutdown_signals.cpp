/*
 * Turns SIGINT and SIGTERM into a cancel through a self-pipe. The handler only records the signal
 * and writes one byte to the pipe. A socket notifier on the read end then runs CancelEverything
 * inside the event loop, where dialogs may be touched.
 */
#include "ui/shutdown_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <csignal>

#include "ui/config_sheet.h"
#include "ui/qt_services.h"

namespace {

int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t receivedSignal = 0;

void OnSignal(int signal) {
  receivedSignal = signal;
  // Only async-signal-safe calls here; the event loop does the rest.
  const char byte = 1;
  // The byte only wakes the notifier, so a failed or short write is ignored.
  [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

}  // namespace

int ReceivedShutdownSignal() { return receivedSignal; }

void CancelEverything() {
  // Innermost first, so each modal run returns into the one that started it.
  for (int guard = 0; guard < 64; ++guard) {
    QWidget* modal = QApplication::activeModalWidget();
    auto* dialog = qobject_cast<QDialog*>(modal);
    // This stops at a modal widget that is not a QDialog, or at the main window, which is ended
    // through EndDialog below.
    if (!dialog || dialog == GetMainWindow()) break;
    dialog->reject();
  }
  if (auto* sheet = qobject_cast<CConfigSheet*>(GetMainWindow())) sheet->EndDialog(kSheetResultCancel);
}

bool InstallShutdownSignals(QObject* owner) {
  // O_NONBLOCK lets the drain loop stop when the pipe is empty instead of blocking, and keeps the
  // handler's write from blocking.
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
    char buffer[16];
    // The pipe is drained completely so the notifier does not fire again for bytes already
    // handled.
    while (read(signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    CancelEverything();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // With SA_RESTART, system calls that the signal interrupts resume instead of failing.
  action.sa_flags = SA_RESTART;
  return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}
