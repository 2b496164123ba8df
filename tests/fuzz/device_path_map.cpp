// Device path mapping alone, without the settings file device_paths writes
// for every input: the whole input is one device path.

#include "fuzz_support.h"
#include "parser_checks.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckDevicePath(FuzzDevice(), FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
