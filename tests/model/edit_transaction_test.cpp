/*
 * Exercises the edit transaction on a test device. StartEditing records the Today registry values
 * in a journal, sets them to zero, broadcasts once, waits the settle time and copies the live
 * settings file to a working copy. CommitEditing copies that copy back and deletes it, and
 * RestartHomeScreen writes the recorded values back and removes the journal. Startup checks are
 * tested for making a first backup, for stopping on a missing live file or an unreadable registry,
 * and for mending a switch-off left by a killed process. Forked children show that SIGTERM
 * restores the values and that a kill during commit never leaves a partial live file.
 */
#include "app/edit_transaction.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/file_locations.h"
#include "features/startup.h"
#include "platform/atomic_files.h"
#include "platform/file_services.h"
#include "settings/registry_key.h"
#include "support/device_paths.h"
#include "test_device.h"

namespace {

// Four Today values: Date and three items, where NoValue has no "Enabled" at all, so switching off
// and restoring a missing value are both covered.
constexpr const char* kTodayRegistry = R"([HKEY_LOCAL_MACHINE\Software\Microsoft\Today]
"Date"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\Microsoft\Today\Items\HomeScreen]
"Enabled"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\Microsoft\Today\Items\Calendar]
"Enabled"=dword:00000002

[HKEY_LOCAL_MACHINE\Software\Microsoft\Today\Items\NoValue]
"Other"="x"
)";

const std::wstring kBackup = L"\\Program Files\\Tilewright\\CorvaneHomeSettings-BACKUP.xml";

// Today values as "Date,HomeScreen,Calendar,NoValue"; -1 for a missing value.
std::string TodayValues() {
  std::string out;
  // Appends one value per call, with a comma before every value after the first. A key that fails
  // to open or a value that fails to read adds -1, so kTodayRegistry before any edit gives
  // "1,1,2,-1".
  const auto read = [&](const std::wstring& key, const wchar_t* name) {
    RegistryKey k;
    std::uint32_t value = 0;
    const bool ok = k.OpenKey(kLocalMachine, key) == kRegSuccess && k.ReadDword(name, value) == kRegSuccess;
    out += (out.empty() ? "" : ",") + (ok ? std::to_string(value) : std::string("-1"));
  };
  read(L"\\Software\\Microsoft\\Today", L"Date");
  for (const wchar_t* item : {L"HomeScreen", L"Calendar", L"NoValue"})
    read(std::wstring(L"\\Software\\Microsoft\\Today\\Items\\") + item, L"Enabled");
  return out;
}

}  // namespace

TEST(EditTransaction, SwitchesOffOnceCopiesAndCommits) {
  TestDevice device;
  device.WriteRegistry(kTodayRegistry);
  device.WriteFile(kLive, "v1");
  // The settle time set here is what the fake services record as a sleep, checked as {5000} below.
  SetSettleMilliseconds(5000);
  auto& services = device.Services();

  EXPECT_TRUE(StartEditing().ok());
  // All four read 0, including NoValue, so the switch-off writes "Enabled" even where it was
  // missing.
  EXPECT_EQ(TodayValues(), "0,0,0,0");
  EXPECT_EQ(services.broadcasts, 1);
  EXPECT_EQ(services.sleeps, std::vector<unsigned>{5000});
  EXPECT_EQ(device.ReadFile(kWorking), "v1");

  // A second call in the same transaction copies nothing.
  device.WriteFile(kWorking, "edited");
  EXPECT_TRUE(StartEditing().ok());
  EXPECT_EQ(device.ReadFile(kWorking), "edited");

  EXPECT_TRUE(CommitEditing().ok());
  EXPECT_EQ(device.ReadFile(kLive), "edited");
  EXPECT_FALSE(device.Exists(kWorking));

  // After a commit only the copy is made again: no switch-off, no wait.
  EXPECT_TRUE(StartEditing().ok());
  EXPECT_EQ(device.ReadFile(kWorking), "edited");
  // The broadcast count is still 1 and there is one sleep: the commit ended the copy, not the
  // switch-off.
  EXPECT_EQ(services.broadcasts, 1);
  EXPECT_EQ(services.sleeps.size(), 1u);

  EXPECT_TRUE(RestartHomeScreen().ok());
  // A missing "Enabled" comes back as 0, as it was recorded.
  EXPECT_EQ(TodayValues(), "1,1,2,0");
  EXPECT_EQ(services.broadcasts, 2);
  EXPECT_EQ(services.waitCursorDepth, 0);
  // Restoring ends the transaction, so the journal that startup would use for mending is gone.
  EXPECT_FALSE(PathExists(GetPathToTodayJournal()));
}

// Without a prior StartEditing, commit and restart succeed as no-ops: the registry text is
// unchanged byte for byte and nothing is broadcast.
TEST(EditTransaction, NothingStartedTouchesNothing) {
  TestDevice device;
  device.WriteRegistry(kTodayRegistry);
  device.WriteFile(kLive, "v1");
  const std::string registryBefore = device.RegistryText();
  EXPECT_TRUE(CommitEditing().ok());
  EXPECT_TRUE(RestartHomeScreen().ok());
  EXPECT_EQ(device.RegistryText(), registryBefore);
  EXPECT_EQ(device.Services().broadcasts, 0);
}

TEST(EditTransaction, MissingDateIsRestoredAsZero) {
  TestDevice device;
  device.WriteRegistry("[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Today]\n\"Other\"=dword:00000001\n");
  device.WriteFile(kLive, "v1");
  EXPECT_TRUE(StartEditing().ok());
  EXPECT_TRUE(RestartHomeScreen().ok());
  RegistryKey today;
  // Seeded with 7, so a read that leaves the output untouched cannot pass as 0.
  std::uint32_t date = 7;
  ASSERT_EQ(today.OpenKey(kLocalMachine, L"Software\\Microsoft\\Today"), kRegSuccess);
  EXPECT_EQ(today.ReadDword(L"Date", date), kRegSuccess);
  EXPECT_EQ(date, 0u);
}

TEST(EditTransaction, ReadOnlyLiveFileIsCopiedBothWaysAndStaysReadOnly) {
  TestDevice device;
  device.WriteFile(kLive, "<v1/>");
  ASSERT_TRUE(SetDeviceFileAttributes(kLive, kAttrReadOnly | kAttrHidden));
  const std::uint32_t before = GetDeviceFileAttributes(kLive);
  EXPECT_TRUE(StartEditing().ok());
  // The working copy drops the read-only and hidden bits so it can be edited, and the commit puts
  // the live file's original attributes back.
  EXPECT_EQ(GetDeviceFileAttributes(kWorking), kAttrNormal);
  device.WriteFile(kWorking, "<v2/>");
  EXPECT_TRUE(CommitEditing().ok());
  EXPECT_EQ(device.ReadFile(kLive), "<v2/>");
  EXPECT_EQ(GetDeviceFileAttributes(kLive), before);
  EXPECT_TRUE(BackupSettingsFile(BackupMode::kReplaceExisting).ok());
  EXPECT_EQ(device.ReadFile(kBackup), "<v2/>");
  // The backup also gets normal attributes, though it is copied from a read-only, hidden file.
  EXPECT_EQ(GetDeviceFileAttributes(kBackup), kAttrNormal);
}

TEST(EditTransaction, StartupBacksUpOnlyWhenNoBackupExists) {
  {
    // Each block builds its own device, so the second starts with no state left over from the
    // first.
    TestDevice device;
    device.WriteFile(kLive, "<live/>");
    // With no backup present, startup copies the live file to kBackup.
    ASSERT_TRUE(RunStartupChecks());
    EXPECT_EQ(device.ReadFile(kBackup), "<live/>");
  }
  {
    TestDevice device;
    device.WriteFile(kLive, "<live/>");
    device.WriteFile(kBackup, "<older/>");
    ASSERT_TRUE(RunStartupChecks());
    // Startup leaves an existing backup alone, but kReplaceExisting overwrites it.
    EXPECT_EQ(device.ReadFile(kBackup), "<older/>");
    EXPECT_TRUE(BackupSettingsFile(BackupMode::kReplaceExisting).ok());
    EXPECT_EQ(device.ReadFile(kBackup), "<live/>");
    // A copy that cannot be made leaves the previous backup in place.
    ASSERT_TRUE(DeleteDeviceFile(kLive));
    EXPECT_FALSE(BackupSettingsFile(BackupMode::kReplaceExisting).ok());
    EXPECT_EQ(device.ReadFile(kBackup), "<live/>");
  }
}

TEST(EditTransaction, StartupStopsWithTheMessageWhenTheLiveFileIsMissing) {
  TestDevice device;
  EXPECT_FALSE(RunStartupChecks());
  // Exactly one message is shown, and no backup is made when there is nothing to copy.
  ASSERT_EQ(device.Services().messages.size(), 1u);
  EXPECT_EQ(device.Services().messages[0],
            L"Unable to find Velmora 2D settings file.\nIs Velmora 2D installed?\nExiting...");
  EXPECT_FALSE(device.Exists(kBackup));
}

TEST(EditTransaction, StartupRefusesACorruptRegistryAndLeavesIt) {
  TestDevice device;
  device.WriteFile(kLive, "live");
  device.WriteRegistry("[HKEY_LOCAL_MACHINE\\Software]\n\"Broken\"=dword:zz\n");
  const std::string before = device.RegistryText();
  // A registry value that cannot be parsed makes startup fail with a message naming registry.reg,
  // and the registry text is not rewritten.
  EXPECT_FALSE(RunStartupChecks());
  ASSERT_EQ(device.Services().messages.size(), 1u);
  EXPECT_NE(device.Services().messages[0].find(L"registry.reg"), std::wstring::npos);
  EXPECT_EQ(device.RegistryText(), before);
}

TEST(EditTransaction, AProcessKilledAfterTheSwitchOffIsMendedByTheNextStartup) {
  TestDevice device;
  device.WriteRegistry(kTodayRegistry);
  device.WriteFile(kLive, "v1");
  // The child switches the home screen off and then kills itself with SIGKILL, so no handler or
  // destructor can restore anything and the values stay at zero for the parent.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    EXPECT_TRUE(StartEditing().ok());
    ::kill(::getpid(), SIGKILL);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(TodayValues(), "0,0,0,0");
  // Startup reads the journal left behind, writes back the recorded values, deletes the journal
  // and clears the suspended state.
  ASSERT_TRUE(RunStartupChecks());
  EXPECT_EQ(TodayValues(), "1,1,2,0");
  EXPECT_FALSE(PathExists(GetPathToTodayJournal()));
  EXPECT_FALSE(IsHomeScreenSuspended());
}

TEST(EditTransaction, SigtermSwitchesTheHomeScreenBackOn) {
  TestDevice device;
  device.WriteRegistry(kTodayRegistry);
  device.WriteFile(kLive, "v1");
  // The pipe holds the parent back until the child has finished StartEditing, so the SIGTERM
  // cannot arrive before the switch-off.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Installed before StartEditing, so the handler is in place for the whole time the values are
    // zero.
    InstallHomeScreenSignalGuard();
    EXPECT_TRUE(StartEditing().ok());
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(TodayValues(), "0,0,0,0");
  ::kill(child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  // The guarded process writes the values back and exits normally with 128 plus the signal number
  // (143 for SIGTERM on Linux), rather than dying from the signal.
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(TodayValues(), "1,1,2,0");
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(EditTransaction, AProcessKilledDuringCommitLeavesACompleteLiveFile) {
  TestDevice device;
  // The two contents differ in length, so the size printed on failure shows which one, if either,
  // was written whole.
  const std::string oldContent(200000, 'o');
  const std::string newContent(300000, 'n');
  // Each round kills the child later, after 2000 + round * 1500 microseconds: 2 ms in round 0 up
  // to 30.5 ms in round 19, so the kill lands at varying points of the loop.
  for (int round = 0; round < 20; ++round) {
    device.WriteFile(kLive, oldContent);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop; it swaps the live file between the new and old contents
      // until it is killed, and its own expectations cannot fail the parent's test.
      for (;;) {
        EXPECT_TRUE(StartEditing().ok());
        device.WriteFile(kWorking, newContent);
        EXPECT_TRUE(CommitEditing().ok());
        EXPECT_TRUE(WriteFileAtomically(device.Host(kLive), oldContent).ok());
      }
    }
    ::usleep(static_cast<useconds_t>(2000 + round * 1500));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const std::string live = device.ReadFile(kLive);
    // Wherever the kill lands, the live file must equal one of the two whole contents, never a mix
    // or a truncated file.
    EXPECT_TRUE(live == oldContent || live == newContent) << "round " << round << " size " << live.size();
  }
}
