#pragma once
// The phone's registry, one open key per object. Paths are relative to the
// root, with "\" as separator; a leading backslash changes nothing and the
// empty path names the root. Key and value names compare ignoring case.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_tree.h"  // the value type constants
#include "platform/result.h"

using RegStatus = std::int32_t;
constexpr RegStatus kRegSuccess = 0;
constexpr RegStatus kRegNotFound = 2;
constexpr RegStatus kRegInvalidHandle = 6;
constexpr RegStatus kRegInvalidData = 13;
constexpr RegStatus kRegMoreData = 234;
constexpr RegStatus kRegNoMoreItems = 259;
constexpr RegStatus kRegStoreFailure = 1021;  // the registry file could not be read or written

enum class RegistryRoot { LocalMachine };
constexpr RegistryRoot kLocalMachine = RegistryRoot::LocalMachine;

class RegistryKey {
 public:
  RegistryKey();
  ~RegistryKey();  // closes the key
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  RegStatus CreateKey(RegistryRoot root, std::wstring_view path);
  RegStatus OpenKey(RegistryRoot root, std::wstring_view path);
  void CloseKey();
  bool IsOpen() const;

  RegStatus ReadDword(std::wstring_view name, std::uint32_t& value);
  // capacity: on entry the buffer size in UTF-16 units including the
  // terminator; on return the units stored (terminator included), 0 on failure.
  RegStatus ReadString(std::wstring_view name, std::wstring& text, std::uint32_t& capacity);
  // A null text is "no text at all" and fails with 13.
  RegStatus WriteString(std::wstring_view name, const wchar_t* text);
  RegStatus WriteDword(std::wstring_view name, std::uint32_t value);
  RegStatus DeleteSubkey(std::wstring_view path);
  RegStatus EnumSubkey(std::uint32_t index, std::wstring& name);
  RegStatus FlushKey();

  // Raw access for tooling and tests: any type, data byte for byte.
  RegStatus WriteValue(std::wstring_view name, std::uint32_t type, const std::vector<std::uint8_t>& data);
  RegStatus QueryValue(std::wstring_view name, std::uint32_t& type, std::vector<std::uint8_t>& data);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// What the editors read a string with, in UTF-16 units with the terminator;
// their fields take one unit less.
constexpr std::uint32_t kStringReadCapacity = 260;
constexpr std::uint32_t kEditableTextMax = kStringReadCapacity - 1;
// Number of UTF-16 units of text.
std::size_t Utf16Length(std::wstring_view text);

// Writes text unless the stored value is one a read of capacity units cannot
// return (too long, or not a string) and text is what that read gave, empty:
// an editor overwrites only what it could show, or what the user typed.
RegStatus WriteStringIfShown(RegistryKey& key, std::wstring_view name, std::wstring_view text,
                             std::uint32_t capacity = kStringReadCapacity);

// Ok for kRegSuccess; otherwise a failure naming the key and the value.
Result RegistryWriteResult(RegStatus status, std::wstring_view keyPath, std::wstring_view valueName);

// While one lives, CreateKey creates nothing: a missing key fails as it does
// for OpenKey, so readers that create their key read it as empty. For runs
// that promise to leave the registry file as it was.
class RegistryReadOnlyScope {
 public:
  RegistryReadOnlyScope();
  ~RegistryReadOnlyScope();
  RegistryReadOnlyScope(const RegistryReadOnlyScope&) = delete;
  RegistryReadOnlyScope& operator=(const RegistryReadOnlyScope&) = delete;

 private:
  bool previous_;
};

// Parses the current device's registry file; the failure names the file and
// the line.
Result CheckRegistryFile();
