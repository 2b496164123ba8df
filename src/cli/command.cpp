#include "cli/command.h"

#include <algorithm>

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
  CommitFailure failed = CommitFailure::kNone;
  if (Result committed = CommitSettingsAndRegistry(registry, &failed); !committed) {
    if (failed == CommitFailure::kSettings)
      throw Result::Failed(committed.message() + L"\nThe registry was not changed.");
    if (failed == CommitFailure::kRegistry)
      throw Result::Failed(committed.message() + L"\nNothing was changed.");
    throw committed;
  }
  return 0;
}

Result CommitSettingsAndRegistry(RegistryBatch& registry, CommitFailure* failed) {
  *failed = CommitFailure::kNone;
  const std::wstring live = GetPathToCorvaneHomeSettingsXmlFileActual();
  const std::optional<std::filesystem::path> liveHost = ToHostPath(live);
  const ResultOr<std::string> before =
      liveHost ? ReadHostFile(*liveHost) : ResultOr<std::string>(Result::FromErrno(L"read", live, ENOENT));
  Result committed = before ? BeginPairedCommit() : Result::Failed(L"cannot read " + live);
  if (committed) committed = CommitEditing();
  if (!committed) {
    *failed = CommitFailure::kSettings;
    registry.Discard();
    EndPairedCommit();
    return committed;
  }
  if (committed = registry.Commit(); !committed) {
    // The record stays when the settings file cannot be put back here: the
    // next start tries again.
    *failed = CommitFailure::kRegistryNotPutBack;
    if (Result restored = WriteFileAtomically(*liveHost, *before, live); !restored)
      return Result::Failed(committed.message() + L"\n" + restored.message() + L"\n" + live +
                            L" holds the edit until the next start puts it back; the registry does not.");
    EndPairedCommit();
    *failed = CommitFailure::kRegistry;
    return Result::Failed(committed.message() + L"\nThe settings file was put back.");
  }
  EndPairedCommit();
  return Result::Ok();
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
