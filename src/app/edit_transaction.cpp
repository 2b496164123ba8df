#include "app/edit_transaction.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "app/file_locations.h"
#include "platform/atomic_files.h"
#include "platform/device_image.h"
#include "platform/file_services.h"
#include "platform/host_files.h"
#include "platform/registry_store.h"
#include "platform/services.h"
#include "platform/text.h"
#include "settings/registry_key.h"
#include "settings/settings_document.h"

const wchar_t* const kDeviceBusyMessage = L"another Tilewright is editing this device";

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
std::mutex g_commitMutex;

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

}  // namespace

// Journal: "Date\t<n>" then one "Item\t<enabled>\t<name>" line per item, UTF-8.
std::string FormatJournal(std::uint32_t date, const std::vector<TodayItemState>& items) {
  std::ostringstream out;
  out << "Date\t" << date << '\n';
  for (const auto& item : items) out << "Item\t" << item.enabled << '\t' << ToUtf8(item.name) << '\n';
  return out.str();
}

// Lines that do not parse are skipped: a damaged journal still gives back
// every item it names correctly.
bool ParseJournal(const std::string& text, std::uint32_t& date, std::vector<TodayItemState>& items) {
  std::istringstream in(text);
  std::string line;
  bool sawDate = false;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string kind = line.substr(0, tab);
    const std::string rest = line.substr(tab + 1);
    if (kind == "Date") {
      if (const std::optional<std::uint32_t> number = ParseUnsigned(rest)) {
        date = *number;
        sawDate = true;
      }
    } else if (kind == "Item") {
      const size_t nameTab = rest.find('\t');
      if (nameTab == std::string::npos || nameTab + 1 >= rest.size()) continue;
      const std::optional<std::uint32_t> enabled = ParseUnsigned(std::string_view(rest).substr(0, nameTab));
      if (!enabled) continue;
      items.push_back({FromUtf8(rest.substr(nameTab + 1)), *enabled});
    }
  }
  return sawDate || !items.empty();
}

namespace {

Result SwitchOnFailure(const Result& write) {
  return Result::Failed(L"The home screen could not be switched back on: " + write.message() +
                        L"\nIt is switched back on at the next start.");
}

Result WriteJournal() {
  const std::wstring journal = GetPathToTodayJournal();
  const auto host = ToHostPath(journal);
  if (!host) return Result::FromErrno(L"write", journal, ENOENT);
  return WriteFileAtomically(*host, FormatJournal(g_state.savedDate, g_state.savedItems), journal);
}

void RemoveJournal() {
  if (const auto host = ToHostPath(GetPathToTodayJournal())) ::unlink(host->c_str());
}

Result CopyWithNormalAttributes(const std::wstring& from, const std::wstring& to) {
  const std::uint32_t attributes = GetDeviceFileAttributes(from);
  SetDeviceFileAttributes(from, kAttrNormal);
  Result copied = CopyDeviceFile(from, to);
  if (copied) SetDeviceFileAttributes(to, kAttrNormal);
  if (attributes != kInvalidAttributes) SetDeviceFileAttributes(from, attributes);
  return copied;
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

Result DisableTodayItems() {
  RegistryBatch batch;  // one write of the registry file for all items
  WriteTodayValue(kTodayKey, L"Date", 0);
  RegistryKey items;
  if (items.OpenKey(kLocalMachine, kTodayItemsKey) == kRegSuccess) {
    for (const auto& name : TodayItemNames(items))
      WriteTodayValue(std::wstring(kTodayItemsKey) + L"\\" + name, L"Enabled", 0);
    items.FlushKey();
  }
  return batch.Commit();
}

Result RestoreTodayItemStates() {
  RegistryBatch batch;
  WriteTodayValue(kTodayKey, L"Date", g_state.savedDate);
  for (const auto& item : g_state.savedItems)
    WriteTodayValue(std::wstring(kTodayItemsKey) + L"\\" + item.name, L"Enabled", item.enabled);
  return batch.Commit();
}

Result StartEditing() {
  if (g_state.editOpen) return Result::Ok();
  if (Result off = SwitchOffHomeScreen(); !off) return off;
  return OpenWorkingCopy();
}

Result SwitchOffHomeScreen() {
  if (g_state.homeScreenSuspended) return Result::Ok();
  WaitCursor wait;
  // A journal that an earlier run could not play back holds the states to
  // restore; saving the states now, switched off, over it would lose them.
  if (Result pending = RecoverTodayItemStates(); !pending) return pending;
  // The switch-off reaches the registry file now, whatever edit gathers
  // writes for later.
  std::optional<RegistryBatch::Pause> direct;
  if (RegistryBatch* gathering = RegistryBatch::ActiveAtCommit()) direct.emplace(*gathering);
  SaveTodayItemStates();
  // Nothing is switched off unless the journal that undoes it is on disk.
  if (Result journal = WriteJournal(); !journal) return journal;
  // The batch writes all or nothing: when it fails nothing was switched off.
  if (Result off = DisableTodayItems(); !off) {
    RemoveJournal();
    return off;
  }
  Broadcast();
  GetServices().Sleep(g_state.settleMilliseconds);
  g_state.homeScreenSuspended = true;
  return Result::Ok();
}

Result OpenWorkingCopy() {
  if (g_state.editOpen) return Result::Ok();
  WaitCursor wait;
  const std::wstring working = GetPathToCorvaneHomeSettingsXmlFileWorking();
  // A working copy left by an earlier run holds edits the user abandoned; it
  // must be gone before the copy, so a failed copy cannot leave it to commit.
  if (Result removed = RemoveDeviceFileIfPresent(working); !removed) return removed;
  const std::wstring live = GetPathToCorvaneHomeSettingsXmlFileActual();
  // Without a live file there is nothing to edit; registry editors go on.
  if (!PathExists(live)) return Result::Ok();
  if (Result copied = CopyWithNormalAttributes(live, working); !copied) {
    static_cast<void>(RemoveDeviceFileIfPresent(working));  // best effort; the copy's failure is the news
    return copied;
  }
  g_state.editOpen = true;
  return Result::Ok();
}

Result CommitEditing() {
  if (!g_state.editOpen) return Result::Ok();
  const std::wstring live = GetPathToCorvaneHomeSettingsXmlFileActual();
  const std::wstring working = GetPathToCorvaneHomeSettingsXmlFileWorking();
  const std::uint32_t attributes = GetDeviceFileAttributes(live);
  SetDeviceFileAttributes(live, kAttrNormal);
  SetDeviceFileAttributes(working, kAttrNormal);
  // An atomic replace: an interruption leaves the old or the new live file.
  Result copied = CopyDeviceFile(working, live);
  if (attributes != kInvalidAttributes) SetDeviceFileAttributes(live, attributes);
  if (!copied) {
    // The edits are only in the working copy now: keep it and the transaction.
    return Result::Failed(copied.message() + L"\nThe changes are kept in " + working + L".");
  }
  g_state.editOpen = false;
  if (Result removed = DeleteDeviceFile(working); !removed) return removed;
  return Result::Ok();
}

void CloseCommittedWorkingCopy() {
  if (!g_state.editOpen) return;
  g_state.editOpen = false;
  static_cast<void>(RemoveDeviceFileIfPresent(GetPathToCorvaneHomeSettingsXmlFileWorking()));
}

Result DiscardEditing() {
  if (!g_state.editOpen) return Result::Ok();
  g_state.editOpen = false;
  return RemoveDeviceFileIfPresent(GetPathToCorvaneHomeSettingsXmlFileWorking());
}

Result RestartHomeScreen() {
  if (!g_state.homeScreenSuspended) return Result::Ok();
  WaitCursor wait;
  // Without the journal nothing could switch the home screen back on later.
  if (Result on = RestoreTodayItemStates(); !on) return SwitchOnFailure(on);
  Broadcast();
  RemoveJournal();
  return Result::Ok();
}

Result BackupSettingsFile(BackupMode mode) {
  const std::wstring backup = GetPathToCorvaneHomeSettingsXmlFileBackup();
  if (PathExists(backup) && mode == BackupMode::kKeepExisting) return Result::Ok();
  const std::wstring live = GetPathToCorvaneHomeSettingsXmlFileActual();
  // A good backup is never replaced by a file that would not load back.
  if (mode == BackupMode::kReplaceExisting) {
    if (Result loads = CheckSettingsFileLoads(live); !loads) return loads;
  }
  // The copy replaces the old backup atomically; deleting it first would
  // lose it whenever the copy fails.
  if (PathExists(backup)) SetDeviceFileAttributes(backup, kAttrNormal);
  return CopyWithNormalAttributes(live, backup);
}

bool IsEditOpen() { return g_state.editOpen; }
bool IsHomeScreenSuspended() { return g_state.homeScreenSuspended; }
void SetSettleMilliseconds(unsigned milliseconds) { g_state.settleMilliseconds = milliseconds; }

void ResetEditTransaction() {
  const unsigned settle = g_state.settleMilliseconds;
  g_state = TransactionState{};
  g_state.settleMilliseconds = settle;
}

namespace {

constexpr std::string_view kPairedHeader = "tilewright paired commit 1";

std::optional<std::filesystem::path> PairedRecordHost() {
  return ToHostPath(GetPathToProgramFolder() + L"\\PairedCommit.pending");
}

// Every write replaces the registry file by a rename, so a new inode says it
// was written.
std::string RegistryIdentity() {
  struct stat st {};
  if (::stat(CurrentDevice().RegistryFile().c_str(), &st) != 0) return "absent";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

}  // namespace

Result BeginPairedCommit() {
  const std::wstring live = GetPathToCorvaneHomeSettingsXmlFileActual();
  const auto liveHost = ToHostPath(live);
  const auto record = PairedRecordHost();
  if (!liveHost || !record) return Result::FromErrno(L"write", GetPathToProgramFolder(), ENOENT);
  errno = 0;
  const ResultOr<std::string> before = ReadHostFile(*liveHost);
  if (!before) return Result::FromErrno(L"read", live, errno != 0 ? errno : EIO);
  return WriteFileAtomically(*record, std::string(kPairedHeader) + "\n" + RegistryIdentity() + "\n" + *before,
                             GetPathToProgramFolder() + L"\\PairedCommit.pending");
}

void EndPairedCommit() {
  if (const auto record = PairedRecordHost()) ::unlink(record->c_str());
}

Result RecoverPairedCommit() {
  const auto record = PairedRecordHost();
  if (!record) return Result::Ok();
  const ResultOr<std::string> text = ReadHostFile(*record);
  if (!text) return Result::Ok();
  const std::size_t header = text->find('\n');
  const std::size_t identity = header == std::string::npos ? header : text->find('\n', header + 1);
  // A registry file replaced since says the edit landed whole: nothing to
  // put back. A record that does not parse is not one of ours.
  if (identity != std::string::npos && text->compare(0, header, kPairedHeader) == 0 &&
      text->substr(header + 1, identity - header - 1) == RegistryIdentity()) {
    const std::wstring live = GetPathToCorvaneHomeSettingsXmlFileActual();
    const auto liveHost = ToHostPath(live);
    if (!liveHost) return Result::FromErrno(L"write", live, ENOENT);
    if (Result restored = WriteFileAtomically(*liveHost, std::string_view(*text).substr(identity + 1), live);
        !restored)
      return restored;
  }
  EndPairedCommit();
  return Result::Ok();
}

std::wstring GetPathToTodayJournal() { return GetPathToProgramFolder() + L"\\TodayItems.journal"; }

Result RecoverTodayItemStates() {
  const auto host = ToHostPath(GetPathToTodayJournal());
  if (!host) return Result::Ok();
  const auto text = ReadHostFile(*host, 1 << 20);
  if (!text) return Result::Ok();
  std::uint32_t date = 0;
  std::vector<TodayItemState> items;
  if (ParseJournal(*text, date, items)) {
    RegistryBatch batch;
    WriteTodayValue(kTodayKey, L"Date", date);
    for (const auto& item : items)
      WriteTodayValue(std::wstring(kTodayItemsKey) + L"\\" + item.name, L"Enabled", item.enabled);
    // The journal outlives a failed write, for the start after this one.
    if (Result on = batch.Commit(); !on) return SwitchOnFailure(on);
    Broadcast();
  }
  ::unlink(host->c_str());
  return Result::Ok();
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
    // A change that is landing finishes first; nothing after it starts.
    g_commitMutex.lock();
    // The journal holds exactly what RestartHomeScreen would write back.
    // A failed write keeps the journal for the next start.
    static_cast<void>(RecoverTodayItemStates());
    ::_exit(128 + signal);
  }).detach();
}

CommitGuard::CommitGuard() { g_commitMutex.lock(); }
CommitGuard::~CommitGuard() { g_commitMutex.unlock(); }

namespace {

int g_lockFd = -1;
std::filesystem::path g_lockedFolder;

}  // namespace

Result LockDevice() {
  const std::filesystem::path folder = CurrentDevice().Folder();
  if (g_lockFd >= 0 && g_lockedFolder == folder) return Result::Ok();
  ReleaseDeviceLock();
  const std::filesystem::path file = folder / "tilewright.lock";
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Result::FromErrno(L"open the device lock", FromUtf8(file.string()), errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return Result::Failed(kDeviceBusyMessage);
    return Result::FromErrno(L"lock", FromUtf8(file.string()), error);
  }
  g_lockFd = fd;
  g_lockedFolder = folder;
  return Result::Ok();
}

void ReleaseDeviceLock() {
  if (g_lockFd >= 0) ::close(g_lockFd);
  g_lockFd = -1;
  g_lockedFolder.clear();
}
