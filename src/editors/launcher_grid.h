#pragma once

#include <string>

#include "platform/result.h"

namespace tinyxml2 {
class XMLDocument;
}

// The launcher tab's grid size, kept as four properties of LauncherWidget.

// Both counts are 0 unless the live file gives them.
void ReadLauncherGrid(int& columns, int& rows);
// The same from another copy of the settings (a working copy, say).
void ReadLauncherGrid(const std::wstring& file, int& columns, int& rows);
// The same from a document already loaded.
void ReadLauncherGrid(tinyxml2::XMLDocument& doc, int& columns, int& rows);
// Columns 3, 4 or 5 and rows 3, 6 or 9 go into the working copy (which starts
// the edit transaction) together with the start point and interval that the
// column count needs. Other counts are refused with a message.
// Fails with the settings file's own message when it cannot be read or
// written, and says so when it has no launcher property to set.
Result WriteLauncherGrid(int columns, int rows);
// The grid's four properties set in a loaded document, for a grid that
// CheckLauncherGrid accepts; false when it has no launcher property to set.
bool ApplyLauncherGrid(tinyxml2::XMLDocument& doc, int columns, int rows);
// The grid limits: Ok for 3, 4 or 5 columns and 3, 6 or 9 rows; otherwise a
// failure with kLauncherColumnsMessage (tested first) or kLauncherRowsMessage.
Result CheckLauncherGrid(int columns, int rows);

extern const wchar_t* const kLauncherColumnsMessage;
extern const wchar_t* const kLauncherRowsMessage;
extern const wchar_t* const kNoLauncherGridMessage;
