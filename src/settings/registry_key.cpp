#include "settings/registry_key.h"

#include <algorithm>
#include <filesystem>

#include "platform/device_image.h"
#include "platform/registry_store.h"
#include "platform/text.h"

namespace {

// The store's words for this thread's last failure, so that a write's Result
// carries the system's reason, not only the status.
thread_local std::string tLastStoreFailure;
thread_local bool tReadOnly = false;

RegStatus StoreFailure(const std::string& message) {
  tLastStoreFailure = message;
  return kRegStoreFailure;
}

// The current device's registry file. Building the path took more than the
// lookup of a key in a batch's held tree; the folder's name says whether the
// one built last is still right. Per thread: the signal guard opens keys too.
const std::filesystem::path& CurrentRegistryFile() {
  thread_local std::string folder;
  thread_local std::filesystem::path file;
  const std::string& now = CurrentDevice().Folder().native();
  if (file.empty() || now != folder) {
    folder = now;
    file = CurrentDevice().RegistryFile();
  }
  return file;
}

// The platform's codes for what the file store cannot take.
constexpr RegStatus kRegInvalidParameter = 87;
constexpr RegStatus kRegBadPathname = 161;

using Path = std::vector<std::u16string>;

// Changes wait in the key until it is flushed or closed, and are then replayed
// on the file as it is at that moment, so that a writer that saved in the
// meantime keeps its values.
struct PendingChange {
  bool removeKey = false;
  Path path;  // below the local-machine root
  std::u16string name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

void Apply(RegNode& tree, const PendingChange& change) {
  if (change.removeKey) {
    const Path parent(change.path.begin(), change.path.end() - 1);
    if (RegNode* node = FindLocalMachineKey(tree, parent)) node->RemoveSubkey(change.path.back());
  } else {
    // A key removed by another writer since it was opened comes back rather
    // than losing the values written to it.
    CreateLocalMachineKey(tree, change.path).SetValue(change.name, change.type, change.data);
  }
}

// True when prefix names path itself or a key above it.
bool IsWithin(const Path& path, const Path& prefix) {
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin(),
                                                    [](const std::u16string& x, const std::u16string& y) {
                                                      return RegistryNamesEqual(x, y);
                                                    });
}

std::vector<std::uint8_t> StringData(std::u16string_view units) {
  std::vector<std::uint8_t> data;
  data.reserve(units.size() * 2 + 2);
  for (char16_t u : units) {
    data.push_back(static_cast<std::uint8_t>(u & 0xFF));
    data.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  data.push_back(0);
  data.push_back(0);
  return data;
}

}  // namespace

struct RegistryKey::State {
  bool open = false;
  std::filesystem::path file;
  Path path;
  // Reads look through these to the file, so the key sees its own writes
  // without a copy of the whole tree.
  std::vector<PendingChange> pending;

  RegStatus Save() {
    if (pending.empty()) return kRegSuccess;
    const Result saved = UpdateRegistryFile(file, [this](RegNode& tree) {
      for (const auto& change : pending) Apply(tree, change);
    });
    if (!saved) return StoreFailure(ToUtf8(saved.message()));
    pending.clear();
    return kRegSuccess;
  }

  RegStatus Record(PendingChange change) {
    // Checked on every write: a file that stopped parsing takes no new changes.
    if (const auto loaded = LoadRegistryFile(file); !loaded) return StoreFailure(ToUtf8(loaded.message()));
    pending.push_back(std::move(change));
    return kRegSuccess;
  }

  bool RemovedByPending(const Path& key) const {
    for (const auto& change : pending)
      if (change.removeKey && IsWithin(key, change.path)) return true;
    return false;
  }

  // The held key as the file has it (nullptr when the file lacks it); hold
  // keeps the loaded tree alive. Fails for a key that neither the file nor
  // this object's own writes hold.
  RegStatus Key(const RegNode*& key, std::shared_ptr<const RegNode>& hold) const {
    if (!open) return kRegInvalidHandle;
    auto loaded = LoadRegistryFile(file);
    if (!loaded) return StoreFailure(ToUtf8(loaded.message()));
    hold = std::move(loaded).value();
    key = FindLocalMachineKey(*hold, path);
    if (key != nullptr) return kRegSuccess;
    for (const auto& change : pending)
      if (!change.removeKey) return kRegSuccess;  // written here, so it will exist
    return kRegNotFound;
  }

  RegStatus Find(std::wstring_view wideName, RegValue& out) const {
    const RegNode* key = nullptr;
    std::shared_ptr<const RegNode> hold;
    if (const RegStatus status = Key(key, hold); status != kRegSuccess) return status;
    const std::u16string name = RegistryNameFromWide(wideName);
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
      if (it->removeKey || !RegistryNamesEqual(it->name, name)) continue;
      out.name = it->name;
      out.type = it->type;
      out.data = it->data;
      return kRegSuccess;
    }
    const StoredRegValue* value = key != nullptr ? key->FindValue(name) : nullptr;
    if (value == nullptr) return kRegNotFound;
    out = value->Copy();
    return kRegSuccess;
  }

  RegStatus Open(std::wstring_view keyPath, bool create) {
    if (!HasCurrentDevice()) return StoreFailure("no device image is open");
    Path parts;
    if (!SplitRegistryPath(keyPath, parts)) return kRegBadPathname;
    // The held key's changes go out first, so the new key sees them.
    if (const RegStatus status = Save(); status != kRegSuccess) return status;
    const std::filesystem::path& target = CurrentRegistryFile();
    auto loaded = LoadRegistryFile(target);
    if (!loaded) return StoreFailure(ToUtf8(loaded.message()));
    std::shared_ptr<const RegNode> disk = std::move(loaded).value();
    if (FindLocalMachineKey(*disk, parts) == nullptr) {
      if (!create) return kRegNotFound;
      disk.reset();
      if (const Result created =
              UpdateRegistryFile(target, [&parts](RegNode& tree) { CreateLocalMachineKey(tree, parts); });
          !created)
        return StoreFailure(ToUtf8(created.message()));
    }
    Close();
    open = true;
    file = target;
    path = std::move(parts);
    return kRegSuccess;
  }

  void Close() {
    if (!open) return;
    (void)Save();  // nobody to tell when this fails; FlushKey is the way to know
    open = false;
    pending.clear();
    path.clear();
  }
};

RegistryKey::RegistryKey() : state_(std::make_unique<State>()) {}

RegistryKey::~RegistryKey() { state_->Close(); }

RegStatus RegistryKey::CreateKey(RegistryRoot root, std::wstring_view path) {
  (void)root;  // the local machine is the only root
  return state_->Open(path, !tReadOnly);
}

RegistryReadOnlyScope::RegistryReadOnlyScope() : previous_(tReadOnly) { tReadOnly = true; }

RegistryReadOnlyScope::~RegistryReadOnlyScope() { tReadOnly = previous_; }

RegStatus RegistryKey::OpenKey(RegistryRoot root, std::wstring_view path) {
  (void)root;
  return state_->Open(path, false);
}

void RegistryKey::CloseKey() { state_->Close(); }

bool RegistryKey::IsOpen() const { return state_->open; }

RegStatus RegistryKey::ReadDword(std::wstring_view name, std::uint32_t& value) {
  RegValue stored;
  if (const RegStatus status = state_->Find(name, stored); status != kRegSuccess) return status;
  const auto& d = stored.data;
  if (d.size() > 4) return kRegMoreData;
  if (stored.type != kRegDword) return kRegInvalidData;
  // A number shorter than 4 bytes has no defined value.
  if (d.size() != 4) return kRegInvalidData;
  value = d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24);
  return kRegSuccess;
}

RegStatus RegistryKey::ReadString(std::wstring_view name, std::wstring& text, std::uint32_t& capacity) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(capacity) * 2;
  capacity = 0;
  text.clear();
  RegValue stored;
  if (const RegStatus status = state_->Find(name, stored); status != kRegSuccess) return status;
  const auto& d = stored.data;
  if (d.size() > bytes) return kRegMoreData;
  if (stored.type != kRegSz && stored.type != kRegExpandSz) return kRegInvalidData;
  if (d.empty()) return kRegSuccess;
  if (d.size() % 2 != 0 || d[d.size() - 2] != 0 || d[d.size() - 1] != 0) return kRegInvalidData;
  std::u16string units;
  for (size_t i = 0; i + 2 < d.size(); i += 2) {
    const auto u = static_cast<char16_t>(d[i] | (d[i + 1] << 8));
    if (u == 0) break;  // what a caller reading the buffer as text would see
    units += u;
  }
  text = FromUtf16(units);
  capacity = static_cast<std::uint32_t>(d.size() / 2);
  return kRegSuccess;
}

RegStatus RegistryKey::WriteString(std::wstring_view name, const wchar_t* text) {
  if (!state_->open) return kRegInvalidHandle;
  if (text == nullptr) return kRegInvalidData;
  return WriteValue(name, kRegSz, StringData(ToUtf16(text)));
}

std::size_t Utf16Length(std::wstring_view text) {
  std::size_t units = 0;
  for (const wchar_t c : text) units += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
  return units;
}

RegStatus WriteStringIfShown(RegistryKey& key, std::wstring_view name, std::wstring_view text,
                             std::uint32_t capacity) {
  if (text.empty()) {
    std::wstring current;
    const RegStatus read = key.ReadString(name, current, capacity);
    if (read == kRegMoreData || read == kRegInvalidData) return kRegSuccess;
  }
  return key.WriteString(name, std::wstring(text).c_str());
}

RegStatus RegistryKey::WriteDword(std::wstring_view name, std::uint32_t value) {
  return WriteValue(name, kRegDword,
                    {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                     static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
}

RegStatus RegistryKey::WriteValue(std::wstring_view name, std::uint32_t type,
                                  const std::vector<std::uint8_t>& data) {
  if (!state_->open) return kRegInvalidHandle;
  if (!IsStorableRegistryName(name)) return kRegInvalidParameter;
  PendingChange change;
  change.path = state_->path;
  change.name = RegistryNameFromWide(name);
  change.type = type;
  change.data = data;
  return state_->Record(std::move(change));
}

RegStatus RegistryKey::QueryValue(std::wstring_view name, std::uint32_t& type,
                                  std::vector<std::uint8_t>& data) {
  RegValue stored;
  if (const RegStatus status = state_->Find(name, stored); status != kRegSuccess) return status;
  type = stored.type;
  data = std::move(stored.data);
  return kRegSuccess;
}

RegStatus RegistryKey::DeleteSubkey(std::wstring_view path) {
  if (!state_->open) return kRegInvalidHandle;
  Path parts;
  // The empty path would be the held key itself; that is not a subkey.
  if (!SplitRegistryPath(path, parts) || parts.empty()) return kRegBadPathname;
  PendingChange change;
  change.removeKey = true;
  change.path = state_->path;
  change.path.insert(change.path.end(), parts.begin(), parts.end());
  {
    const RegNode* key = nullptr;
    std::shared_ptr<const RegNode> hold;
    if (const RegStatus status = state_->Key(key, hold); status != kRegSuccess) return status;
    const RegNode* target = key;
    for (const auto& part : parts) {
      if (target == nullptr) break;
      target = target->FindSubkey(part);
    }
    if (target == nullptr || state_->RemovedByPending(change.path)) return kRegNotFound;
  }
  return state_->Record(std::move(change));
}

RegStatus RegistryKey::EnumSubkey(std::uint32_t index, std::wstring& name) {
  const RegNode* key = nullptr;
  std::shared_ptr<const RegNode> hold;
  if (const RegStatus status = state_->Key(key, hold); status != kRegSuccess) return status;
  if (key == nullptr) return kRegNoMoreItems;
  const RegNode* found = nullptr;
  if (state_->pending.empty() || std::none_of(state_->pending.begin(), state_->pending.end(),
                                              [](const PendingChange& c) { return c.removeKey; })) {
    if (index < key->SubkeyCount()) found = &key->Subkey(index);
  } else {
    // Keys this object deleted are gone from the count already.
    Path child = state_->path;
    child.emplace_back();
    for (std::size_t i = 0, seen = 0; i < key->SubkeyCount(); ++i) {
      child.back() = key->Subkey(i).Name();
      if (state_->RemovedByPending(child)) continue;
      if (seen++ == index) {
        found = &key->Subkey(i);
        break;
      }
    }
  }
  if (found == nullptr) return kRegNoMoreItems;
  if (found->Name().size() >= 260) return kRegMoreData;  // callers pass 260 units
  name = RegistryNameToWide(found->Name());
  return kRegSuccess;
}

RegStatus RegistryKey::FlushKey() {
  if (!state_->open) return kRegInvalidHandle;
  return state_->Save();
}

Result CheckRegistryFile() {
  if (!HasCurrentDevice()) return Result::Failed(L"no device image is open");
  return LoadRegistryFile(CurrentDevice().RegistryFile()).result();
}

Result RegistryWriteResult(RegStatus status, std::wstring_view keyPath, std::wstring_view valueName) {
  if (status == kRegSuccess) return Result::Ok();
  std::wstring what = L"cannot write " + std::wstring(keyPath);
  if (!valueName.empty()) what += L"\\" + std::wstring(valueName);
  what += L" in the registry: ";
  if (status == kRegStoreFailure)
    what += tLastStoreFailure.empty() ? L"the registry file could not be read or written"
                                      : FromUtf8(tLastStoreFailure);
  else
    what += L"error " + std::to_wstring(status);
  return Result::Failed(what);
}
