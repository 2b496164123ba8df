/*
 * Tests the registry-backed operator display settings under the Home key: the customer name and
 * icon texts and the hide-network-name flag. Each test builds a TestDevice, seeds registry text
 * when it needs to, and calls the Read/Write functions. It then checks what is stored through
 * local helpers that open the key directly. The helpers use their own RegistryKey reads, so they
 * see stored types, and texts longer than the product's read returns.
 */
#include "editors/operator_display.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/registry_key.h"
#include "support/test_device.h"

namespace {

// Registry file header for the Home key. Tests append value lines to it before loading it into the
// device.
constexpr const char* kHomeKey = "[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\Home]\r\n";

std::optional<std::uint32_t> StoredType(std::wstring_view name) {
  RegistryKey key;
  if (key.OpenKey(kLocalMachine, L"Software\\Corvane\\Velmora2D\\Home") != kRegSuccess) return std::nullopt;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  if (key.QueryValue(name, type, data) != kRegSuccess) return std::nullopt;
  return type;
}

std::optional<std::wstring> StoredString(std::wstring_view name) {
  RegistryKey key;
  if (key.OpenKey(kLocalMachine, L"Software\\Corvane\\Velmora2D\\Home") != kRegSuccess) return std::nullopt;
  std::wstring text;
  // Larger than the 300-character values stored below, so this helper reads text that
  // ReadCustomerName returns as empty.
  std::uint32_t capacity = 4096;
  if (key.ReadString(name, text, capacity) != kRegSuccess) return std::nullopt;
  return text;
}

std::optional<std::uint32_t> StoredDword(std::wstring_view name) {
  RegistryKey key;
  if (key.OpenKey(kLocalMachine, L"Software\\Corvane\\Velmora2D\\Home") != kRegSuccess) return std::nullopt;
  std::uint32_t value = 0;
  if (key.ReadDword(name, value) != kRegSuccess) return std::nullopt;
  return value;
}

TEST(OperatorDisplayTest, MissingKeyReadsEmptyAndIsCreated) {
  TestDevice device;
  // With no Home key, each read gives its default, and the reads leave the key created behind
  // them.
  EXPECT_EQ(ReadCustomerName(), L"");
  EXPECT_EQ(ReadCustomerIcon(), L"");
  EXPECT_FALSE(ReadHideNetworkName());
  RegistryKey key;
  EXPECT_EQ(key.OpenKey(kLocalMachine, kHomeRegistryKey), kRegSuccess);
}

TEST(OperatorDisplayTest, HideNetworkNameCountsOnlyNonZeroNumbersAndIsStoredAsNumber) {
  struct Case {
    const char* stored;
    bool shown;
  };
  // Only a DWORD counts. Any nonzero number reads as true, while the string "1" and an absent
  // value read as false.
  const Case cases[] = {
      {"\"HideNetworkName\"=dword:00000002\r\n", true},
      {"\"HideNetworkName\"=dword:00000001\r\n", true},
      {"\"HideNetworkName\"=dword:00000000\r\n", false},
      {"\"HideNetworkName\"=\"1\"\r\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    TestDevice device;
    device.WriteRegistry(std::string(kHomeKey) + c.stored);
    const bool shown = ReadHideNetworkName();
    EXPECT_EQ(shown, c.shown);
    // Writing back what was read stores a DWORD of 1 or 0 in every case, so a string value is
    // replaced by a number.
    EXPECT_TRUE(WriteHideNetworkName(shown).ok());
    EXPECT_EQ(StoredType(L"HideNetworkName"), kRegDword);
    EXPECT_EQ(StoredDword(L"HideNetworkName"), shown ? 1u : 0u);
  }
}

TEST(OperatorDisplayTest, TextsRoundTripUpToTheReadCapacity) {
  TestDevice device;
  EXPECT_TRUE(WriteCustomerName(L"Operator \u00e9").ok());
  EXPECT_TRUE(WriteCustomerIcon(L"\\Windows\\logo.png").ok());
  EXPECT_EQ(ReadCustomerName(), L"Operator \u00e9");
  EXPECT_EQ(ReadCustomerIcon(), L"\\Windows\\logo.png");

  // 259 characters plus the terminator exactly fill the 260-character read buffer, so this is the
  // longest name that reads back.
  const std::wstring longest(259, L'n');
  EXPECT_TRUE(WriteCustomerName(longest).ok());
  EXPECT_EQ(ReadCustomerName(), longest);

  // Stored whole, but beyond what the 260-character buffer can read back.
  const std::wstring tooLong(300, L'x');
  EXPECT_TRUE(WriteCustomerName(tooLong).ok());
  EXPECT_EQ(StoredString(L"CustomerName"), tooLong);
  EXPECT_EQ(ReadCustomerName(), L"");
}

// A save of what the read gave (empty) keeps a value the read could not
// return; a text the user typed replaces it.
TEST(OperatorDisplayTest, AValueTheReadCouldNotReturnSurvivesASaveOfWhatWasRead) {
  TestDevice device;
  const std::wstring tooLong(300, L'x');
  EXPECT_TRUE(WriteCustomerName(tooLong).ok());
  {
    RegistryKey key;
    ASSERT_EQ(key.OpenKey(kLocalMachine, kHomeRegistryKey), kRegSuccess);
    // An icon stored as a DWORD, which the text read also returns as empty.
    ASSERT_EQ(key.WriteDword(L"CustomerIcon", 5), kRegSuccess);
  }
  const std::wstring name = ReadCustomerName();
  const std::wstring icon = ReadCustomerIcon();
  EXPECT_EQ(name, L"");
  EXPECT_EQ(icon, L"");
  // Saving the empty texts just read leaves both stored values as they were: the 300-character
  // string and the DWORD.
  EXPECT_TRUE(WriteCustomerName(name).ok());
  EXPECT_TRUE(WriteCustomerIcon(icon).ok());
  EXPECT_EQ(StoredString(L"CustomerName"), tooLong);
  EXPECT_EQ(StoredType(L"CustomerIcon"), kRegDword);

  EXPECT_TRUE(WriteCustomerName(L"Typed").ok());
  EXPECT_EQ(StoredString(L"CustomerName"), L"Typed");
}

TEST(OperatorDisplayTest, DefaultsAreStoredAsEmptyValuesNotDeleted) {
  TestDevice device;
  device.WriteRegistry(std::string(kHomeKey) +
                       "\"CustomerName\"=\"Carrier\"\r\n\"CustomerIcon\"=\"\\\\x.png\"\r\n"
                       "\"HideNetworkName\"=dword:00000001\r\n");
  EXPECT_TRUE(WriteHideNetworkName(false).ok());
  // Empty texts are written as empty REG_SZ values, and a false flag is written as a DWORD of 0.
  // Each value stays present with that content.
  EXPECT_TRUE(WriteCustomerName(L"").ok());
  EXPECT_TRUE(WriteCustomerIcon(L"").ok());
  EXPECT_EQ(StoredString(L"CustomerName"), L"");
  EXPECT_EQ(StoredString(L"CustomerIcon"), L"");
  EXPECT_EQ(StoredType(L"CustomerName"), kRegSz);
  EXPECT_EQ(StoredDword(L"HideNetworkName"), 0u);
}

}  // namespace
