// The registry text reader in memory: any bytes parse or fail with a line and
// a message; what parses writes back to the same tree.

#include "platform/registry_text.h"

#include <string_view>

#include "fuzz_support.h"
#include "parser_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RegNode tree;
  RegParseError error;
  if (!ParseRegistryText(std::string_view(reinterpret_cast<const char*>(data), size), tree, error)) {
    FuzzCheck(!error.message.empty(), "a refusal without a message");
    return 0;
  }
  CheckRegistryRoundTrip(tree);
  return 0;
}
