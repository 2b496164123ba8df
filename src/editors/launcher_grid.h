#pragma once
// The launcher tab's grid size, kept as four properties of LauncherWidget.

// Both counts are 0 unless the live file gives them.
void ReadLauncherGrid(int& columns, int& rows);
// Columns 3, 4 or 5 and rows 3, 6 or 9 go into the working copy (which starts
// the edit transaction) together with the start point and interval that the
// column count needs. Other counts are refused with a message.
void WriteLauncherGrid(int columns, int rows);

extern const wchar_t* const kLauncherColumnsMessage;
extern const wchar_t* const kLauncherRowsMessage;
