#pragma once
// How tilewright-cli answers the shell: its exit codes, and failures on
// standard error, one line each ("tilewright-cli: what failed"), or one JSON
// object per line ({"error":"what failed"}) when the command asked for --json,
// so that a script reads both answers the same way.

#include <string_view>

#include "platform/result.h"

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;  // a failure, or No to a question
constexpr int kExitUsage = 2;

void SetJsonErrors(bool json);
bool JsonErrors();
void PrintError(std::string_view text);
void PrintError(std::wstring_view text);
// A line that does not end the command: "tilewright-cli: warning: ...", or
// {"warning":"..."}.
void PrintWarning(std::string_view text);
// Ok gives 0; a failure is printed and gives 1; Declined gives 1 and prints
// its reason when it has one (a plain No follows the question's own line).
int Finish(const Result& result);
// The command a usage error is about ("themes remove"; empty for the program
// as a whole), so that the pointer to the help names that command's help.
void SetUsageCommand(std::string_view path);
// A short usage error: the line, then where the help is.
int PrintUsageError(std::string_view text);
