#pragma once

// Start-up checks shared by the window and the command line: the device
// lock, registry usable, live file present (the three-line message otherwise;
// nothing is created before this check), recovery, automatic backup. Returns
// false, after a message, when the program must end.
// A reading run takes no lock and mends nothing while another run holds the
// device: the live files are only ever replaced whole, so they read as they
// are. With the device free it mends what a killed run left, as an editing
// run does, and lets go of the lock again.
enum class StartupAccess { kEditing, kReading };
bool RunStartupChecks(StartupAccess access = StartupAccess::kEditing);
extern const wchar_t* const kMissingSettingsMessage;
