#include "cli/cli_output.h"

#include <iostream>
#include <string>

#include "cli/json.h"
#include "platform/text.h"

namespace {

bool g_jsonErrors = false;
std::string g_usageCommand;

}  // namespace

void SetJsonErrors(bool json) { g_jsonErrors = json; }
bool JsonErrors() { return g_jsonErrors; }

void PrintError(std::string_view text) {
  // What the command printed so far comes first, also when both streams go
  // to one file.
  std::cout.flush();
  if (g_jsonErrors)
    std::cerr << "{\"error\":" << JsonString(text) << "}\n";
  else
    std::cerr << "tilewright-cli: " << text << "\n";
}

void PrintError(std::wstring_view text) { PrintError(ToUtf8(text)); }

void PrintWarning(std::string_view text) {
  if (g_jsonErrors)
    std::cerr << "{\"warning\":" << JsonString(text) << "}\n";
  else
    std::cerr << "tilewright-cli: warning: " << text << "\n";
}

int Finish(const Result& result) {
  if (result.ok()) return kExitOk;
  // A No to a question was answered on the question's own line; any other
  // refusal says why.
  if (!result.message().empty()) PrintError(result.message());
  return kExitRefused;
}

void SetUsageCommand(std::string_view path) { g_usageCommand = path; }

int PrintUsageError(std::string_view text) {
  if (g_jsonErrors) {
    std::cerr << "{\"error\":" << JsonString(text) << ",\"usage\":true}\n";
  } else {
    std::cerr << "tilewright-cli: " << text << "\n"
              << "Try 'tilewright-cli " << g_usageCommand << (g_usageCommand.empty() ? "" : " ")
              << "--help' for more information.\n";
  }
  return kExitUsage;
}
