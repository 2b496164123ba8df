#pragma once
// SIGINT and SIGTERM end the run like closing the window: open boxes and
// choosers are cancelled, the sheet ends with Cancel, and start-up goes on to
// switch the home screen back on. A second signal ends the program at once.

class QObject;

// Needs a QApplication. Returns false when the handlers cannot be installed.
bool InstallShutdownSignals(QObject* owner);

// The signal that ended the run, or 0.
int ReceivedShutdownSignal();

// What a signal does; also usable on its own.
void CancelEverything();
