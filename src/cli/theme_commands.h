#pragma once
// tilewright-cli themes check|export and import --host: each prints what it
// did or why not and returns the exit code (0 done, 1 refused or failed).

#include <string>

int RunThemesCheck(const std::string& path, bool host, bool json);
int RunThemesExport(const std::string& name);
int RunThemesImportHost(const std::string& file);
