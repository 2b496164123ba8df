#pragma once

// Start-up checks shared by the window and the command line: the device
// lock, registry usable, live file present (the three-line message otherwise;
// nothing is created before this check), recovery, automatic backup. Returns
// false, after a message, when the program must end.
bool RunStartupChecks();
extern const wchar_t* const kMissingSettingsMessage;
