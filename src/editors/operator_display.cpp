/*
 * Reads and writes the operator display values as named values of the home screen's registry key
 * under the local machine root, and checks the operator image path. Each read and write helper
 * except WriteHomeText creates its own RegistryKey locally, so the calls share no state and can
 * come in any order. String writes go through WriteHomeText, which picks by UnshownText between a
 * plain write and WriteStringIfShown. RegistryWriteResult turns each status into a Result naming
 * the key and, once it is open, the value.
 */
#include "editors/operator_display.h"

#include <cstdint>

#include "platform/device_path.h"
#include "platform/file_services.h"
#include "platform/text.h"
#include "settings/registry_key.h"

const wchar_t* const kHomeRegistryKey = L"\\Software\\Corvane\\Velmora2D\\Home";

namespace {

// Reading creates the key, so the page always finds it when it stores.
std::wstring ReadHomeString(const wchar_t* name) {
  RegistryKey key;
  if (key.CreateKey(kLocalMachine, kHomeRegistryKey) != kRegSuccess) return {};
  std::wstring text;
  std::uint32_t capacity = kStringReadCapacity;
  // Any failed read gives an empty string, so a caller cannot tell a missing value from an empty
  // one.
  if (key.ReadString(name, text, capacity) != kRegSuccess) return {};
  return text;
}

Result WriteHomeString(const wchar_t* name, std::wstring_view text, UnshownText unshown) {
  RegistryKey key;
  // When the key cannot be created, the result names no value, since no value was reached.
  if (const RegStatus created = key.CreateKey(kLocalMachine, kHomeRegistryKey); created != kRegSuccess)
    return RegistryWriteResult(created, kHomeRegistryKey, {});
  return RegistryWriteResult(WriteHomeText(key, name, text, unshown), kHomeRegistryKey, name);
}

}  // namespace

std::wstring ReadCustomerName() { return ReadHomeString(L"CustomerName"); }

std::wstring ReadCustomerIcon() { return ReadHomeString(L"CustomerIcon"); }

bool ReadHideNetworkName() {
  RegistryKey key;
  // The key is created here too, so reading a missing key leaves an empty key behind and gives
  // false.
  if (key.CreateKey(kLocalMachine, kHomeRegistryKey) != kRegSuccess) return false;
  std::uint32_t value = 0;
  return key.ReadDword(L"HideNetworkName", value) == kRegSuccess && value != 0;
}

RegStatus WriteHomeText(RegistryKey& key, std::wstring_view name, std::wstring_view text,
                        UnshownText unshown) {
  // kReplace writes the text even when empty; the std::wstring copy supplies the terminator a
  // string_view may lack, and its c_str lives until the call returns.
  if (unshown == UnshownText::kReplace) return key.WriteString(name, std::wstring(text).c_str());
  // kKeep leaves the decision to WriteStringIfShown.
  return WriteStringIfShown(key, name, text);
}

Result WriteCustomerName(std::wstring_view name, UnshownText unshown) {
  return WriteHomeString(L"CustomerName", name, unshown);
}

Result WriteCustomerIcon(std::wstring_view imagePath, UnshownText unshown) {
  return WriteHomeString(L"CustomerIcon", imagePath, unshown);
}

Result WriteHideNetworkName(bool hide) {
  RegistryKey key;
  if (const RegStatus created = key.CreateKey(kLocalMachine, kHomeRegistryKey); created != kRegSuccess)
    return RegistryWriteResult(created, kHomeRegistryKey, {});
  return RegistryWriteResult(key.WriteDword(L"HideNetworkName", hide ? 1 : 0), kHomeRegistryKey,
                             L"HideNetworkName");
}

Result CheckOperatorImage(std::wstring_view imagePath) {
  if (imagePath.empty()) return Result::Ok();
  // The view is copied once so the failure messages can be built with operator+, which string_view
  // does not offer.
  const std::wstring path(imagePath);
  const std::optional<FindEntry> entry = FindFile(path);
  if (!entry) return Result::Failed(L"no such file on the device: " + path);
  // The folder test comes before the extension test, so a folder called logo.png gets the folder
  // message.
  if (entry->IsFolder()) return Result::Failed(path + L" is a folder: the operator image is a PNG file");
  if (!EqualsIgnoreCase(GetFileExtension(path), L"png"))
    return Result::Failed(path + L" is not a PNG file: the operator image is a PNG picture");
  return Result::Ok();
}
