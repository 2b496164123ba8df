// The settings document's parser and printer in memory, without the files of
// the settings_document target, so that the parser gets many more inputs a
// second: any bytes parse or are refused with a reason; what parses prints
// to text that parses again and prints the same a second time.

#include <tinyxml2.h>

#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "settings/settings_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tinyxml2::XMLDocument doc;
  if (const Result parsed = ParseSettingsXml(doc, bytes); !parsed) {
    FuzzCheck(!parsed.message().empty(), "a refusal without a reason");
    return 0;
  }
  const std::string first = PrintSettingsXml(doc);
  tinyxml2::XMLDocument again;
  FuzzCheck(ParseSettingsXml(again, first).ok(), "printed settings do not parse again");
  FuzzCheck(PrintSettingsXml(again) == first, "printed settings print to other text the second time");
  return 0;
}
