#include "app/edit_transaction.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "app/file_locations.h"
#include "app/snapshots.h"
#include "platform/device_image.h"
#include "platform/file_services.h"
#include "platform/registry_store.h"
#include "platform/services.h"
#include "platform/text.h"
#include "settings/registry_key.h"

const wchar_t* const kMissingSettingsMessage =
    L"Unable to find Velmora 2D settings file.\n"
    L"Is Velmora 2D installed?\n"
    L"Exiting...";

namespace {

constexpr const wchar_t* kTodayKey = L"\\Software\\Microsoft\\Today";
constexpr const wchar_t* kTodayItemsKey = L"\\Software\\Microsoft\\Today\\Items";
constexpr std::uint32_t kSettingChange = 0x1A;
constexpr std::uint32_t kSettingChangeParam = 0xF2;
constexpr std::uint32_t kNameCapacity = 260;

struct TransactionState {
  bool homeScreenSuspended = false;
  bool editOpen = false;
  std::uint32_t savedDate = 0;
  std::vector<TodayItemState> savedItems;
  unsigned settleMilliseconds = 5000;
};

TransactionState g_state;

void Broadcast() { GetServices().BroadcastSettingChange(kSettingChange, kSettingChangeParam, 0); }

// Subkey names of the Today items key, in enumeration order.
std::vector<std::wstring> TodayItemNames(RegistryKey& items) {
  std::vector<std::wstring> names;
  std::wstring name;
  for (std::uint32_t index = 0; items.EnumSubkey(index, name) == kRegSuccess; ++index) names.push_back(name);
  return names;
}

void WriteTodayValue(const std::wstring& key, const wchar_t* value, std::uint32_t number) {
  RegistryKey k;
  if (k.OpenKey(kLocalMachine, key) != kRegSuccess) return;
  k.WriteDword(value, number);
  k.FlushKey();
}

// Journal: "Date\t<n>" then one "Item\t<enabled>\t<name>" line per item, UTF-8.
std::string FormatJournal(std::uint32_t date, const std::vector<TodayItemState>& items) {
  std::ostringstream out;
  out << "Date\t" << date << '\n';
  for (const auto& item : items) out << "Item\t" << item.enabled << '\t' << ToUtf8(item.name) << '\n';
  return out.str();
}

bool ParseJournal(const std::string& text, std::uint32_t& date, std::vector<TodayItemState>& items) {
  std::istringstream in(text);
  std::string line;
  bool sawDate = false;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    std::getline(fields, kind, '\t');
    if (kind == "Date") {
      fields >> date;
      sawDate = !fields.fail();
    } else if (kind == "Item") {
      std::string number, name;
      std::getline(fields, number, '\t');
      std::getline(fields, name);
      if (number.empty() || name.empty()) continue;
      items.push_back({FromUtf8(name), static_cast<std::uint32_t>(std::stoul(number.substr(0, 10)))});
    }
  }
  return sawDate;
}

void WriteJournal() {
  if (const auto host = ToHostPath(GetPathToTodayJournal()))
    WriteFileAtomically(*host, FormatJournal(g_state.savedDate, g_state.savedItems));
}

void RemoveJournal() {
  if (const auto host = ToHostPath(GetPathToTodayJournal())) ::unlink(host->c_str());
}

void CopyWithNormalAttributes(const std::wstring& from, const std::wstring& to) {
  const std::uint32_t attributes = GetDeviceFileAttributes(from);
  SetDeviceFileAttributes(from, kAttrNormal);
  CopyDeviceFile(from, to);
  SetDeviceFileAttributes(to, kAttrNormal);
  if (attributes != kInvalidAttributes) SetDeviceFileAttributes(from, attributes);
}

}  // namespace

void SaveTodayItemStates() {
  RegistryBatch batch;  // reads one snapshot of the registry file
  g_state.savedItems.clear();
  g_state.savedDate = 0;
  {
    RegistryKey today;
    std::uint32_t date = 0;
    if (today.OpenKey(kLocalMachine, kTodayKey) == kRegSuccess &&
        today.ReadDword(L"Date", date) == kRegSuccess)
      g_state.savedDate = date;
  }
  RegistryKey items;
  if (items.OpenKey(kLocalMachine, kTodayItemsKey) != kRegSuccess) return;
  for (const auto& name : TodayItemNames(items)) {
    if (name.size() >= kNameCapacity) continue;
    RegistryKey item;
    if (item.OpenKey(kLocalMachine, std::wstring(kTodayItemsKey) + L"\\" + name) != kRegSuccess) continue;
    std::uint32_t enabled = 0;
    if (item.ReadDword(L"Enabled", enabled) != kRegSuccess) enabled = 0;
    g_state.savedItems.push_back({name, enabled});
  }
}

void DisableTodayItems() {
  RegistryBatch batch;  // one write of the registry file for all items
  WriteTodayValue(kTodayKey, L"Date", 0);
  RegistryKey items;
  if (items.OpenKey(kLocalMachine, kTodayItemsKey) != kRegSuccess) return;
  for (const auto& name : TodayItemNames(items))
    WriteTodayValue(std::wstring(kTodayItemsKey) + L"\\" + name, L"Enabled", 0);
  items.FlushKey();
}

void RestoreTodayItemStates() {
  RegistryBatch batch;
  WriteTodayValue(kTodayKey, L"Date", g_state.savedDate);
  for (const auto& item : g_state.savedItems)
    WriteTodayValue(std::wstring(kTodayItemsKey) + L"\\" + item.name, L"Enabled", item.enabled);
}

void StartEditing() {
  if (g_state.editOpen) return;
  g_state.editOpen = true;
  if (!g_state.homeScreenSuspended) {
    WaitCursor wait;
    SaveTodayItemStates();
    WriteJournal();  // before anything is switched off
    DisableTodayItems();
    Broadcast();
    GetServices().Sleep(g_state.settleMilliseconds);
    g_state.homeScreenSuspended = true;
  }
  WaitCursor wait;
  CopyWithNormalAttributes(GetPathToCorvaneHomeSettingsXmlFileActual(),
                           GetPathToCorvaneHomeSettingsXmlFileWorking());
}

void CommitEditing() {
  if (!g_state.editOpen) return;
  const std::wstring live = GetPathToCorvaneHomeSettingsXmlFileActual();
  const std::wstring working = GetPathToCorvaneHomeSettingsXmlFileWorking();
  const std::uint32_t attributes = GetDeviceFileAttributes(live);
  SetDeviceFileAttributes(live, kAttrNormal);
  SetDeviceFileAttributes(working, kAttrNormal);
  // An atomic replace: an interruption leaves the old or the new live file.
  CopyDeviceFile(working, live);
  if (attributes != kInvalidAttributes) SetDeviceFileAttributes(live, attributes);
  DeleteDeviceFile(working);
  g_state.editOpen = false;
}

void RestartHomeScreen() {
  if (!g_state.homeScreenSuspended) return;
  WaitCursor wait;
  RestoreTodayItemStates();
  Broadcast();
  RemoveJournal();
}

void BackupSettingsFile(bool replaceExisting) {
  const std::wstring backup = GetPathToCorvaneHomeSettingsXmlFileBackup();
  if (PathExists(backup)) {
    if (!replaceExisting) return;
    // The copy replaces the old backup atomically; deleting it first would
    // lose it whenever the copy fails.
    SetDeviceFileAttributes(backup, kAttrNormal);
  }
  CopyWithNormalAttributes(GetPathToCorvaneHomeSettingsXmlFileActual(), backup);
}

bool IsEditOpen() { return g_state.editOpen; }
bool IsHomeScreenSuspended() { return g_state.homeScreenSuspended; }
void SetSettleMilliseconds(unsigned milliseconds) { g_state.settleMilliseconds = milliseconds; }

void ResetEditTransaction() {
  const unsigned settle = g_state.settleMilliseconds;
  g_state = TransactionState{};
  g_state.settleMilliseconds = settle;
}

std::wstring GetPathToTodayJournal() { return GetPathToProgramFolder() + L"\\TodayItems.journal"; }

bool RecoverTodayItemStates() {
  const auto host = ToHostPath(GetPathToTodayJournal());
  if (!host) return false;
  const auto text = ReadHostFile(*host, 1 << 20);
  if (!text) return false;
  std::uint32_t date = 0;
  std::vector<TodayItemState> items;
  if (ParseJournal(*text, date, items)) {
    WriteTodayValue(kTodayKey, L"Date", date);
    for (const auto& item : items)
      WriteTodayValue(std::wstring(kTodayItemsKey) + L"\\" + item.name, L"Enabled", item.enabled);
    Broadcast();
  }
  ::unlink(host->c_str());
  return true;
}

void InstallHomeScreenSignalGuard() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals] {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0) return;
    // The journal holds exactly what RestartHomeScreen would write back.
    RecoverTodayItemStates();
    ::_exit(128 + signal);
  }).detach();
}

bool RunStartupChecks() {
  const std::string registryError = CheckRegistryFile();
  if (!registryError.empty()) {
    GetServices().ShowMessage(FromUtf8(registryError));
    return false;
  }
  const std::wstring programFolder = GetPathToProgramFolder();
  if (!PathExists(programFolder)) {
    CreateDeviceFolder(GetParentFolder(programFolder));
    CreateDeviceFolder(programFolder);
  }
  RecoverTodayItemStates();
  if (Result finished = RecoverInterruptedReplacement(); !finished)
    GetServices().ShowMessage(finished.message());
  if (!PathExists(GetPathToCorvaneHomeSettingsXmlFileActual())) {
    GetServices().ShowMessage(kMissingSettingsMessage);
    return false;
  }
  BackupSettingsFile(false);
  return true;
}
