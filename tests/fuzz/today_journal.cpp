// The Today-items journal: any bytes parse without crashing; what parses is
// written and parses back to the same states; a journal left on the device is
// recovered, removed, and leaves a registry that still loads.

#include <string>

#include "app/edit_transaction.h"
#include "fuzz_support.h"
#include "parser_checks.h"
#include "platform/device_image.h"
#include "platform/registry_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckJournalRoundTrip(text);

  const DeviceImage& device = FuzzDevice();
  const std::string registry =
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Today]\r\n\"Date\"=dword:00000000\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Today\\Items\\HomeScreen]\r\n\"Enabled\"=dword:00000000\r\n";
  WriteHostBytes(device.RegistryFile(), registry);
  const auto journal = device.HostPath(GetPathToTodayJournal());
  FuzzCheck(journal.has_value(), "no host path for the journal");
  WriteHostBytes(*journal, text);
  ResetEditTransaction();
  static_cast<void>(RecoverTodayItemStates());
  FuzzCheck(!std::filesystem::exists(*journal), "a recovered journal was left behind");
  RegNode tree;
  RegParseError error;
  FuzzCheck(ParseRegistryText(ReadHostBytes(device.RegistryFile()), tree, error),
            "recovery left a registry that does not load");
  return 0;
}
