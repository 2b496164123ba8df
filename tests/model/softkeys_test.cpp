/*
 * Checks the softkey model: ReadSoftkey and WriteSoftkey move a softkey's label, command and
 * parameter through the registry values SK<n>, SK<n>Cmd and SK<n>CmdParam under the home key. The
 * field helpers translate between what the editor's command field shows and what is stored. A
 * shortcut is stored as the command kOpener with the shortcut path as its parameter, and it is
 * shown again as that path. Each test builds its own TestDevice, so the registry and files start
 * empty. Writing alone does not create the home key; reading does, and only after that do writes
 * land.
 */
#include "editors/softkeys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/edit_transaction.h"
#include "editors/operator_display.h"
#include "platform/text.h"
#include "settings/registry_key.h"
#include "support/test_device.h"

namespace {

const std::wstring kOpener = L"\\Program Files\\Tilewright\\OpenShortcut.exe";
const std::wstring kCalendar = L"\\Windows\\Start Menu\\Calendar.lnk";

// Returns nullopt when the home key cannot be opened or the read fails, so a test can tell a
// missing value from an empty string; capacity is the buffer size handed to ReadString.
std::optional<std::wstring> StoredString(std::wstring_view name) {
  RegistryKey key;
  if (key.OpenKey(kLocalMachine, kHomeRegistryKey) != kRegSuccess) return std::nullopt;
  std::wstring text;
  std::uint32_t capacity = 4096;
  if (key.ReadString(name, text, capacity) != kRegSuccess) return std::nullopt;
  return text;
}

TEST(SoftkeysTest, ReadsEachSoftkeyFromItsOwnValues) {
  TestDevice device;
  // SK2Cmd is a DWORD rather than a string, so reading slot 2 must give an empty command instead
  // of leaving the earlier value.
  device.WriteRegistry(
      "[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\Home]\r\n"
      "\"SK1\"=\"Mail\"\r\n\"SK1Cmd\"=\"\\\\Windows\\\\tmail.exe\"\r\n\"SK1CmdParam\"=\"\"\r\n"
      "\"SK2\"=\"Cal\"\r\n\"SK2Cmd\"=dword:00000001\r\n\"SK2CmdParam\"=\"-x\"\r\n");
  // Seeding with "old" shows that each output is assigned on a successful read, even when the
  // stored value is empty.
  std::wstring label = L"old", command = L"old", parameter = L"old";
  ReadSoftkey(1, label, command, parameter);
  EXPECT_EQ(label, L"Mail");
  EXPECT_EQ(command, L"\\Windows\\tmail.exe");
  EXPECT_EQ(parameter, L"");
  ReadSoftkey(2, label, command, parameter);
  EXPECT_EQ(label, L"Cal");
  EXPECT_EQ(command, L"");  // not a string
  EXPECT_EQ(parameter, L"-x");

  // Slots 0 and 3 are outside the handled range, so all three outputs must come back as they were.
  for (int n : {0, 3}) {
    label = command = parameter = L"kept";
    ReadSoftkey(n, label, command, parameter);
    EXPECT_EQ(label + command + parameter, L"keptkeptkept");
  }
}

TEST(SoftkeysTest, ReadingCreatesTheMissingKeyThatWritingNeeds) {
  TestDevice device;
  // With no key yet, WriteSoftkey still reports success and leaves the home screen suspended, but
  // the probe below shows nothing was created.
  EXPECT_TRUE(WriteSoftkey(1, L"Mail", L"\\Windows\\tmail.exe", L"").ok());
  EXPECT_TRUE(IsHomeScreenSuspended());
  RegistryKey probe;
  EXPECT_NE(probe.OpenKey(kLocalMachine, kHomeRegistryKey), kRegSuccess) << "writing must not create the key";

  std::wstring label, command, parameter;
  // This read creates the missing key, which the following writes fill; SK1 stays absent because
  // its write happened before the key existed.
  ReadSoftkey(1, label, command, parameter);
  EXPECT_TRUE(WriteSoftkey(2, L"Cal", kOpener, kCalendar).ok());
  // Slot 3 also reports success, yet SK3 is checked below to be absent.
  EXPECT_TRUE(WriteSoftkey(3, L"Bad", L"bad", L"bad").ok());
  EXPECT_EQ(StoredString(L"SK2"), L"Cal");
  EXPECT_EQ(StoredString(L"SK2Cmd"), kOpener);
  EXPECT_EQ(StoredString(L"SK2CmdParam"), kCalendar);
  EXPECT_EQ(StoredString(L"SK1"), std::nullopt);
  EXPECT_EQ(StoredString(L"SK3"), std::nullopt);

  // Empty strings are stored as empty values, not deleted, so StoredString returns "" rather than
  // nullopt.
  EXPECT_TRUE(WriteSoftkey(2, L"", L"", L"").ok());
  EXPECT_EQ(StoredString(L"SK2"), L"");
  EXPECT_EQ(StoredString(L"SK2Cmd"), L"");
  EXPECT_EQ(StoredString(L"SK2CmdParam"), L"");
}

TEST(SoftkeysTest, CommandFieldShowsOnlyExistingShortcutsOrPrograms) {
  TestDevice device;
  device.WriteFile(L"\\Windows\\tmail.exe", "");
  device.WriteFile(kCalendar, "");
  device.WriteFile(L"\\Windows\\readme.txt", "");
  struct Case {
    std::wstring command, parameter, shown;
  };
  // The field shows the parameter when it names an existing file, otherwise the command when it
  // names an existing program, otherwise nothing. The opener itself need not exist, a missing or
  // non-shortcut parameter falls back to the command, and the shown text keeps the stored spelling
  // even when only a differently cased file exists.
  const Case cases[] = {
      {L"\\Windows\\tmail.exe", L"", L"\\Windows\\tmail.exe"},
      {L"\\WINDOWS\\TMAIL.EXE", L"", L"\\WINDOWS\\TMAIL.EXE"},
      {kOpener, kCalendar, kCalendar},
      {L"\\Windows\\tmail.exe", L"\\Windows\\gone.lnk", L"\\Windows\\tmail.exe"},
      {L"\\Windows\\gone.exe", L"", L""},
      {L"\\Windows\\readme.txt", L"", L""},
      {L"\\Windows\\tmail.exe", L"\\Windows\\readme.txt", L"\\Windows\\tmail.exe"},
      {L"", L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.command));
    EXPECT_EQ(SoftkeyCommandFieldText(c.command, c.parameter), c.shown);
  }
}

TEST(SoftkeysTest, ShortcutFieldIsStoredThroughTheCompanionProgram) {
  TestDevice device;
  struct Case {
    std::wstring field, command, parameter;
  };
  // Storing reverses the display: a .lnk path, in any case, becomes the opener plus the path as
  // parameter; any other path becomes the command with an empty parameter; an empty field clears
  // both.
  const Case cases[] = {
      {kCalendar, kOpener, kCalendar},
      {L"X.LNK", kOpener, L"X.LNK"},  // no existence test when storing
      {L"\\Windows\\tmail.exe", L"\\Windows\\tmail.exe", L""},
      {L"", L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.field));
    // Pre-filled with "stale" so each case proves both outputs are assigned.
    std::wstring command = L"stale", parameter = L"stale";
    SoftkeyCommandFromField(c.field, command, parameter);
    EXPECT_EQ(command, c.command);
    EXPECT_EQ(parameter, c.parameter);
  }
}

TEST(SoftkeysTest, UnchangedCommandFieldKeepsWhatWasStored) {
  TestDevice device;
  // The boolean says whether the command field was touched; when it is false, the stored command
  // and parameter survive even though the field came back empty.
  const SoftkeyValues loaded{L"Old", L"\\Windows\\gone.exe", L"-silent"};
  // The field shows nothing for a missing program; an untouched softkey keeps it.
  const SoftkeyValues kept = SoftkeyValuesToStore(loaded, false, L"New label", L"");
  EXPECT_EQ(kept.label, L"New label");
  EXPECT_EQ(kept.command, loaded.command);
  EXPECT_EQ(kept.parameter, loaded.parameter);

  // Once touched, an empty field clears both the command and the parameter.
  const SoftkeyValues cleared = SoftkeyValuesToStore(loaded, true, L"", L"");
  EXPECT_EQ(cleared.command, L"");
  EXPECT_EQ(cleared.parameter, L"");

  // A shortcut chosen in the field is stored through the opener, as SoftkeyCommandFromField does.
  const SoftkeyValues chosen = SoftkeyValuesToStore(loaded, true, L"Calendar", kCalendar);
  EXPECT_EQ(chosen.command, kOpener);
  EXPECT_EQ(chosen.parameter, kCalendar);
}

}  // namespace

// The one rule both the page's chooser and the CLI apply to a command.
TEST(SoftkeysTest, ACommandIsAProgramOrAShortcutInAnyCase) {
  // Only the extension decides, compared without case: .exe and .lnk pass, while another extension
  // after .exe, a bare name exe, and an empty path fail.
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"\\Windows\\cprog.exe", true}, {L"\\Start Menu\\Calendar.LNK", true},
      {L"\\Windows\\op.png", false},   {L"\\Windows\\cprog.exe.txt", false},
      {L"\\Windows\\exe", false},      {L"", false},
  };
  for (const auto& [path, accepted] : cases) {
    SCOPED_TRACE(ToUtf8(path));
    EXPECT_EQ(IsSoftkeyCommandFile(path), accepted);
  }
}
