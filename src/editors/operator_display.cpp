#include "editors/operator_display.h"

#include <cstdint>

#include "settings/registry_key.h"

const wchar_t* const kHomeRegistryKey = L"\\Software\\Corvane\\Velmora2D\\Home";

namespace {

// Reading creates the key, so the page always finds it when it stores.
std::wstring ReadHomeString(const wchar_t* name) {
  RegistryKey key;
  if (key.CreateKey(kLocalMachine, kHomeRegistryKey) != kRegSuccess) return {};
  std::wstring text;
  std::uint32_t capacity = kStringReadCapacity;
  if (key.ReadString(name, text, capacity) != kRegSuccess) return {};
  return text;
}

void WriteHomeString(const wchar_t* name, std::wstring_view text) {
  RegistryKey key;
  if (key.CreateKey(kLocalMachine, kHomeRegistryKey) != kRegSuccess) return;
  WriteStringIfShown(key, name, text);
}

}  // namespace

std::wstring ReadCustomerName() { return ReadHomeString(L"CustomerName"); }

std::wstring ReadCustomerIcon() { return ReadHomeString(L"CustomerIcon"); }

bool ReadHideNetworkName() {
  RegistryKey key;
  if (key.CreateKey(kLocalMachine, kHomeRegistryKey) != kRegSuccess) return false;
  std::uint32_t value = 0;
  return key.ReadDword(L"HideNetworkName", value) == kRegSuccess && value != 0;
}

void WriteCustomerName(std::wstring_view name) { WriteHomeString(L"CustomerName", name); }

void WriteCustomerIcon(std::wstring_view imagePath) { WriteHomeString(L"CustomerIcon", imagePath); }

void WriteHideNetworkName(bool hide) {
  RegistryKey key;
  if (key.CreateKey(kLocalMachine, kHomeRegistryKey) != kRegSuccess) return;
  key.WriteDword(L"HideNetworkName", hide ? 1 : 0);
}
