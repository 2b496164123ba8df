// The settings document: any bytes load or are refused with a reason, never
// crash; a loaded document saves to a file that loads again and saves to the
// same text a second time.

#include "settings/settings_document.h"

#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/device_image.h"

namespace {

const wchar_t kSettings[] = L"\\Windows\\CorvaneHomeSettings.xml";

std::string LoadAndSave(const std::filesystem::path& host, const char* what) {
  std::unique_ptr<SettingsDocument> document;
  FuzzCheck(SettingsDocument::Load(kSettings, &document).ok(), what);
  FuzzCheck(document->Save().ok(), "a loaded document does not save");
  return ReadHostBytes(host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto host = FuzzDevice().HostPath(kSettings);
  FuzzCheck(host.has_value(), "no host path for the settings file");
  WriteHostBytes(*host, bytes);

  std::unique_ptr<SettingsDocument> document;
  const Result loaded = SettingsDocument::Load(kSettings, &document);
  if (!loaded) {
    FuzzCheck(ReadHostBytes(*host) == bytes, "a file that does not load was changed");
    return 0;
  }
  FuzzCheck(document->Save().ok(), "a loaded document does not save");
  const std::string first = ReadHostBytes(*host);
  const std::string second = LoadAndSave(*host, "a saved document does not load again");
  FuzzCheck(first == second, "a saved document saves to other text the second time");
  return 0;
}
