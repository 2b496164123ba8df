#pragma once
// The window part of start-up: checks, the sheet's modal run, the commit on
// OK and the restart of the home screen. The device and the services must be
// set before.

#include <functional>

class CConfigSheet;

using SheetRunner = std::function<int(CConfigSheet&)>;

// Runs the sheet modally.
int ExecSheet(CConfigSheet& sheet);

// Returns the sheet's result, or kStartupRefused when the start-up checks
// end the program before the sheet.
constexpr int kStartupRefused = -1;
// The sheet ended with OK but its changes could not be put in place (the
// user has been told; the working copy keeps them).
constexpr int kSheetResultCommitFailed = -2;
int RunConfigSheet(const SheetRunner& runSheet = ExecSheet);
