#include "cli/command.h"

#include <algorithm>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "platform/device_image.h"
#include "platform/file_services.h"
#include "platform/registry_store.h"
#include "platform/text.h"
#include "settings/registry_key.h"
#include "settings/settings_document.h"

const std::vector<CommandInfo>& AllCommands() {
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
  if (context.inBatch) {
    Require(StartEditing());
    Require(write());
    return 0;
  }
  // As in a batch: the registry's changes wait for the settings file's
  // commit, so a commit that fails leaves the registry as it was. The device
  // lock keeps other writers out meanwhile.
  Require(OpenWorkingCopy());
  RegistryBatch registry(RegistryBatch::Locking::kAtCommit);
  Require(write());
  {
    RegistryBatch::Pause pause(registry);
    if (Result off = SwitchOffHomeScreen(); !off) {
      registry.Discard();
      static_cast<void>(DiscardEditing());  // the switch-off's failure is the news
      throw off;
    }
  }
  const std::wstring live = GetPathToCorvaneHomeSettingsXmlFileActual();
  const std::optional<std::filesystem::path> liveHost = ToHostPath(live);
  const std::optional<std::string> before = liveHost ? ReadHostFile(*liveHost) : std::nullopt;
  if (Result committed = CommitEditing(); !committed) {
    registry.Discard();
    throw Result::Failed(committed.message() + L"\nThe registry was not changed.");
  }
  if (Result committed = registry.Commit(); !committed) {
    // The settings file goes back, so the edit is all or nothing.
    Result restored = before ? WriteFileAtomically(*liveHost, *before, live)
                             : Result::Failed(L"cannot read " + live + L" to put it back");
    if (!restored)
      throw Result::Failed(committed.message() + L"\n" + restored.message() + L"\n" + live +
                           L" holds the edit; the registry does not.");
    throw Result::Failed(committed.message() + L"\nThe settings file was put back; nothing was changed.");
  }
  return 0;
}

std::wstring SettingsFileToRead() {
  return IsEditOpen() ? GetPathToCorvaneHomeSettingsXmlFileWorkingPath()
                      : GetPathToCorvaneHomeSettingsXmlFileActual();
}

std::wstring W(const std::string& utf8) { return FromUtf8(utf8); }
std::string N(std::wstring_view wide) { return ToUtf8(wide); }

std::wstring DevicePathArgument(const std::string& text) {
  std::wstring path = W(text);
  std::replace(path.begin(), path.end(), L'/', L'\\');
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
