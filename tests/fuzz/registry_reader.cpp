// The registry file reader: any bytes parse or fail with a line, never crash
// or hang; what parses is written and read back to the same tree, and the
// piecewise file reader agrees with the string reader. The file reader's
// buffer makes this slow; registry_text fuzzes the text reader alone.

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "parser_checks.h"
#include "platform/registry_text.h"

namespace {

bool ParseThroughFile(std::string_view bytes, RegNode& tree, RegParseError& error) {
  const int fd = ::memfd_create("registry", MFD_CLOEXEC);
  FuzzCheck(fd >= 0, "memfd_create failed");
  FuzzCheck(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
            "memfd write failed");
  FuzzCheck(::lseek(fd, 0, SEEK_SET) == 0, "memfd seek failed");
  const bool parsed = ParseRegistryFile(fd, tree, error);
  ::close(fd);
  return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  RegNode tree;
  RegParseError error;
  const bool parsed = ParseRegistryText(bytes, tree, error);

  RegNode fromFile;
  RegParseError fileError;
  const bool parsedFromFile = ParseThroughFile(bytes, fromFile, fileError);
  FuzzCheck(parsed == parsedFromFile, "the file reader and the text reader disagree");
  if (!parsed) {
    FuzzCheck(!error.message.empty(), "a refusal without a message");
    FuzzCheck(error.line == fileError.line, "the two readers name different lines");
    return 0;
  }
  FuzzCheck(SameRegistryTree(tree, fromFile), "the file reader and the text reader build different trees");
  CheckRegistryRoundTrip(tree);
  return 0;
}
