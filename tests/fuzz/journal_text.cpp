// The Today-items journal's parser and writer in memory, without the recovery
// on a device that today_journal runs for every input.

#include "fuzz_support.h"
#include "parser_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckJournalRoundTrip(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
