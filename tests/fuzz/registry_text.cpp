// The registry text reader in memory: any bytes parse or fail with a line and
// a message; what parses writes back to the same tree. Read as regedit
// imports a phone's export, the same bytes fail only where they fail
// strictly too, and every line skipped is named by its number.

#include "platform/registry_text.h"

#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "parser_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  RegNode imported;
  RegParseError importError;
  std::vector<RegParseError> skipped;
  const bool importedOk = ImportRegistryText(text, imported, importError, skipped);
  if (importedOk) {
    for (const RegParseError& line : skipped)
      FuzzCheck(line.line > 0 && !line.message.empty(), "a skipped line without its number or reason");
  } else {
    FuzzCheck(!importError.message.empty(), "an import refused without a message");
  }

  RegNode tree;
  RegParseError error;
  if (!ParseRegistryText(text, tree, error)) {
    FuzzCheck(!error.message.empty(), "a refusal without a message");
    return 0;
  }
  FuzzCheck(importedOk, "an import refused of text that reads strictly");
  CheckRegistryRoundTrip(tree);
  return 0;
}
