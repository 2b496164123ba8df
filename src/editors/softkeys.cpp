/*
 * Reads and writes the two softkeys' label, command and parameter as strings of the home screen's
 * registry key, and converts between those values and the text of a command field. NamesFor builds
 * the value names, so softkey 2 uses SK2, SK2Cmd and SK2CmdParam. Values read by ReadSoftkey feed
 * SoftkeyCommandFieldText and, as the loaded values, SoftkeyValuesToStore, whose result is what
 * WriteSoftkey takes. WriteSoftkey starts the edit transaction before it touches the key.
 */
#include "editors/softkeys.h"

#include <cstdint>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "editors/operator_display.h"
#include "platform/text.h"
#include "settings/registry_key.h"

const wchar_t* const kShortcutOpenerName = L"OpenShortcut.exe";

namespace {

bool IsSoftkeyNumber(int n) { return n == 1 || n == 2; }

struct SoftkeyValueNames {
  std::wstring label, command, parameter;
};

SoftkeyValueNames NamesFor(int n) {
  const std::wstring base = L"SK" + std::to_wstring(n);
  return {base, base + L"Cmd", base + L"CmdParam"};
}

bool HasExtension(std::wstring_view path, std::wstring_view extension) {
  return EqualsIgnoreCase(GetFileExtension(path), extension);
}

}  // namespace

bool IsSoftkeyCommandFile(std::wstring_view path) {
  return HasExtension(path, L"exe") || HasExtension(path, L"lnk");
}

void ReadSoftkey(int n, std::wstring& label, std::wstring& command, std::wstring& parameter) {
  if (!IsSoftkeyNumber(n)) return;
  // Cleared before the key is created, so a key that cannot be created leaves all three strings
  // empty.
  label.clear();
  command.clear();
  parameter.clear();
  RegistryKey key;
  if (key.CreateKey(kLocalMachine, kHomeRegistryKey) != kRegSuccess) return;
  const SoftkeyValueNames names = NamesFor(n);
  const auto read = [&key](const std::wstring& name, std::wstring& target) {
    std::wstring text;
    std::uint32_t capacity = kStringReadCapacity;
    // A value that fails to read leaves its string empty, and the next value is still tried.
    if (key.ReadString(name, text, capacity) == kRegSuccess) target = text;
  };
  read(names.label, label);
  read(names.command, command);
  read(names.parameter, parameter);
}

Result WriteSoftkey(int n, std::wstring_view label, std::wstring_view command, std::wstring_view parameter,
                    SoftkeyUserSet set) {
  // An invalid number succeeds without starting the transaction, so nothing is written.
  if (!IsSoftkeyNumber(n)) return Result::Ok();
  if (Result started = StartEditing(); !started) return started;
  RegistryKey key;
  // Any failure to open the key returns success with the transaction already started and nothing
  // written.
  if (key.OpenKey(kLocalMachine, kHomeRegistryKey) != kRegSuccess) return Result::Ok();
  const SoftkeyValueNames names = NamesFor(n);
  const auto unshown = [](bool userSet) { return userSet ? UnshownText::kReplace : UnshownText::kKeep; };
  const struct {
    const std::wstring& name;
    std::wstring_view text;
    UnshownText unshown;
  } values[] = {{names.label, label, unshown(set.label)},
                {names.command, command, unshown(set.command)},
                {names.parameter, parameter, unshown(set.command)}};
  // Values are written as label, command, parameter; the first failure returns at once, and the
  // values written before it stay written.
  for (const auto& value : values) {
    if (Result written = RegistryWriteResult(WriteHomeText(key, value.name, value.text, value.unshown),
                                             kHomeRegistryKey, value.name);
        !written)
      return written;
  }
  return Result::Ok();
}

std::wstring GetPathToShortcutOpener() { return GetPathToProgramFolder() + L"\\" + kShortcutOpenerName; }

std::wstring SoftkeyCommandFieldText(std::wstring_view command, std::wstring_view parameter) {
  // The parameter is tested first, so a stored shortcut shows as its .lnk path rather than as the
  // opener program held in the command.
  if (HasExtension(parameter, L"lnk") && PathExists(parameter)) return std::wstring(parameter);
  // For example, a command whose .exe no longer exists, with no existing .lnk parameter, shows as
  // an empty field.
  if (HasExtension(command, L"exe") && PathExists(command)) return std::wstring(command);
  return {};
}

void SoftkeyCommandFromField(std::wstring_view field, std::wstring& command, std::wstring& parameter) {
  if (HasExtension(field, L"lnk")) {
    command = GetPathToShortcutOpener();
    parameter = field;
  } else {
    command = field;
    parameter.clear();
  }
}

SoftkeyValues SoftkeyValuesToStore(const SoftkeyValues& loaded, bool commandChanged,
                                   std::wstring_view labelField, std::wstring_view commandField) {
  // Starts from the loaded command and parameter, so a command such as C:\a.bat, which the field
  // shows empty, is stored back unchanged unless commandChanged is set.
  SoftkeyValues values{std::wstring(labelField), loaded.command, loaded.parameter};
  if (commandChanged) SoftkeyCommandFromField(commandField, values.command, values.parameter);
  return values;
}
