#pragma once
// The home screen's two softkeys (1 left, 2 right): a label, a command and the
// command's parameter, stored as "SK%d", "SK%dCmd" and "SK%dCmdParam" in the
// home screen's key. A shortcut cannot be a command itself, so it is stored as
// the parameter of the companion program that opens it.

#include <string>
#include <string_view>

#include "editors/operator_display.h"
#include "platform/result.h"

// The companion program in the tool's program folder. This build does not ship
// it; the tool only stores its path as a softkey command.
extern const wchar_t* const kShortcutOpenerName;

struct SoftkeyValues {
  std::wstring label;
  std::wstring command;
  std::wstring parameter;
};

// Sets the three strings to what is stored (each empty when unreadable); the
// key is created when missing. Any n but 1 or 2 leaves the strings untouched.
void ReadSoftkey(int n, std::wstring& label, std::wstring& command, std::wstring& parameter);
// Which values the user set: those replace a stored value a read cannot
// show even when empty (the command goes with its parameter).
struct SoftkeyUserSet {
  bool label = false;
  bool command = false;
};

// Starts the edit transaction and stores the three values into the existing
// key; nothing is stored when the key is missing or n is not 1 or 2.
// Fails when the transaction cannot start or a value cannot be written.
Result WriteSoftkey(int n, std::wstring_view label, std::wstring_view command, std::wstring_view parameter,
                    SoftkeyUserSet set = {});

// The command of a softkey may be an .exe or an .lnk file (any case).
bool IsSoftkeyCommandFile(std::wstring_view path);

// Program folder + "\OpenShortcut.exe".
std::wstring GetPathToShortcutOpener();

// What the command field shows: the parameter when it names an existing .lnk,
// else the command when it names an existing .exe, else nothing.
std::wstring SoftkeyCommandFieldText(std::wstring_view command, std::wstring_view parameter);

// Command and parameter for a command field's text: an .lnk path (any case,
// existing or not) becomes the companion program with the path as parameter;
// anything else is the command with an empty parameter.
void SoftkeyCommandFromField(std::wstring_view field, std::wstring& command, std::wstring& parameter);

// What the OK handling stores for one softkey. The label is always the field's
// text. While the user has not changed the command field (chosen a file, or
// cleared it), the command and parameter read at start are stored back as they
// were, so a command the field cannot show is not lost; otherwise the field
// decides through SoftkeyCommandFromField.
SoftkeyValues SoftkeyValuesToStore(const SoftkeyValues& loaded, bool commandChanged,
                                   std::wstring_view labelField, std::wstring_view commandField);
