/*
 * Builds the command table and the helpers the commands share. AllCommands fills the table once,
 * in help order, from each group's Add function. Edit runs a command's write in its own
 * EditSession, or, inside a batch, only starts editing so that the batch commits once at its end.
 * Require throws a failed Result for RunCommand or the batch to catch. The argument helpers check
 * and convert text, and throw UsageError on bad input.
 */
#include "cli/command.h"

#include <algorithm>

#include "app/edit_session.h"
#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "platform/atomic_files.h"
#include "platform/device_image.h"
#include "platform/host_files.h"
#include "platform/registry_store.h"
#include "platform/text.h"
#include "settings/registry_key.h"
#include "settings/settings_document.h"

const std::vector<CommandInfo>& AllCommands() {
  // Built on the first call only; the order of the Add calls is the order the help lists.
  static const std::vector<CommandInfo> commands = [] {
    std::vector<CommandInfo> all;
    AddShowCommands(all);
    AddHomeCommands(all);
    AddRegistryCommands(all);
    AddFontCommands(all);
    AddThemeCommands(all);
    AddBackupCommands(all);
    AddDeviceCommands(all);
    AddPreviewCommands(all);
    AddPictureCommands(all);
    AddBatchCommands(all);
    return all;
  }();
  return commands;
}

void Require(const Result& result) {
  if (!result.ok()) throw result;
}

void RequireLoadableSettings() {
  Require(CheckSettingsFileLoads(GetPathToCorvaneHomeSettingsXmlFileActual()));
}

int Edit(const CommandContext& context, const std::function<Result()>& write) {
  // Nothing is committed here: the batch's own session commits after its last line, and a throw
  // lets the batch drop every line.
  if (context.inBatch) {
    Require(StartEditing());
    Require(write());
    return 0;
  }
  // The registry's changes wait for the settings file's, and both land with
  // the history's step in one set. The device lock keeps other writers out
  // meanwhile.
  EditSession session(context.made);
  Require(session.Open());
  Require(write());
  Require(session.Commit());
  return 0;
}

std::wstring SettingsFileToRead() {
  return IsEditOpen() ? GetPathToCorvaneHomeSettingsXmlFileWorking()
                      : GetPathToCorvaneHomeSettingsXmlFileActual();
}

std::wstring W(const std::string& utf8) { return FromUtf8(utf8); }
std::string N(std::wstring_view wide) { return ToUtf8(wide); }

std::wstring DevicePathArgument(const std::string& text) {
  std::wstring path = W(text);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  // Example: "Storage Card/x.zip" becomes "\Storage Card\x.zip", and empty text becomes "\".
  if (path.empty() || path[0] != L'\\') path.insert(path.begin(), L'\\');
  return path;
}

std::wstring StoredText(const std::string& option, std::wstring text) {
  if (Utf16Length(text) > kEditableTextMax)
    throw UsageError{option + " takes at most " + std::to_string(kEditableTextMax) + " characters"};
  return text;
}

bool YesNo(const std::string& option, const std::string& value) {
  if (value == "yes") return true;
  if (value == "no") return false;
  throw UsageError{option + " wants yes or no, not \"" + value + "\""};
}
