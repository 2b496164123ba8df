// The registry file reader: any bytes parse or fail with a line, never crash
// or hang; what parses is written and read back to the same tree, and the
// piecewise file reader agrees with the string reader.

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "platform/registry_text.h"

namespace {

bool SameValues(const RegNode& a, const RegNode& b) {
  if (a.Values().size() != b.Values().size()) return false;
  for (std::size_t i = 0; i < a.Values().size(); ++i) {
    const StoredRegValue& x = a.Values()[i];
    const StoredRegValue& y = b.Values()[i];
    if (x.Name() != y.Name() || x.Type() != y.Type() || !SameData(x.Data(), y.Data())) return false;
  }
  return true;
}

// Walks both trees side by side without recursion (the reader bounds depth,
// but the check should not rely on it).
bool SameTree(const RegNode& a, const RegNode& b) {
  std::vector<std::pair<const RegNode*, const RegNode*>> pending{{&a, &b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (x->Name() != y->Name() || !SameValues(*x, *y) || x->SubkeyCount() != y->SubkeyCount()) return false;
    for (std::size_t i = 0; i < x->SubkeyCount(); ++i) pending.emplace_back(&x->Subkey(i), &y->Subkey(i));
  }
  return true;
}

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
  FuzzCheck(SameTree(tree, fromFile), "the file reader and the text reader build different trees");

  const std::string written = FormatRegistryText(tree);
  RegNode again;
  FuzzCheck(ParseRegistryText(written, again, error), "written registry text does not load");
  FuzzCheck(SameTree(tree, again), "written registry text loads to another tree");
  FuzzCheck(FormatRegistryText(again) == written, "a second write gives other text");

  std::string streamed;
  FuzzCheck(WriteRegistryText(tree,
                              [&](std::string_view piece) {
                                streamed += piece;
                                return true;
                              }),
            "the streaming writer failed");
  FuzzCheck(streamed == written, "the streaming writer and the string writer disagree");
  return 0;
}
