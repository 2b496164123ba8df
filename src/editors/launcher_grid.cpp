/*
 * Reads, checks and writes the launcher grid of the home settings file: the column and row counts
 * among the LauncherWidget's properties, plus the start point and interval that follow from the
 * column count. Reading uses the actual settings file and leaves both counts at 0 when the file or
 * a property is absent. Writing validates first, starts an edit, loads the working settings file,
 * rewrites the properties in place and saves.
 */
#include "editors/launcher_grid.h"

#include <cstring>
#include <string>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "platform/services.h"
#include "settings/settings_document.h"

const wchar_t* const kLauncherColumnsMessage = L"ERROR numcol != 3, 4, or 5";
const wchar_t* const kLauncherRowsMessage = L"ERROR numrow != 3, 6, or 9";
const wchar_t* const kNoLauncherGridMessage =
    L"the settings file has no launcher grid to set (no IDLAUNCHERWG_COLUMN or IDLAUNCHERWG_ROW in "
    L"LauncherWidget)";

namespace {

constexpr const char* kColumnName = "IDLAUNCHERWG_COLUMN";
constexpr const char* kRowName = "IDLAUNCHERWG_ROW";
constexpr const char* kStartPointName = "IDLAUNCHERWG_START_POINT";
constexpr const char* kIntervalName = "IDLAUNCHERWG_Y_INTERVAL";

bool NameIs(const tinyxml2::XMLElement& property, const char* name) {
  const char* actual = property.Attribute("name");
  return actual && std::strcmp(actual, name) == 0;
}

}  // namespace

// Reads the actual settings file, while WriteLauncherGrid writes the working one.
void ReadLauncherGrid(int& columns, int& rows) {
  ReadLauncherGrid(GetPathToCorvaneHomeSettingsXmlFileActual(), columns, rows);
}

void ReadLauncherGrid(const std::wstring& file, int& columns, int& rows) {
  columns = 0;
  rows = 0;
  const auto document = SettingsDocument::Open(file);
  if (!document) return;  // the counts stay 0
  ReadLauncherGrid((*document)->Doc(), columns, rows);
}

// Both counts are reset before the scan, so a count whose property is missing stays 0, which
// CheckLauncherGrid refuses.
void ReadLauncherGrid(tinyxml2::XMLDocument& doc, int& columns, int& rows) {
  columns = 0;
  rows = 0;
  ForEachWidgetProperty(doc, "LauncherWidget", [&](tinyxml2::XMLElement& property) {
    if (NameIs(property, kColumnName)) {
      ReadIntAttribute(property, "value", columns);
    } else if (NameIs(property, kRowName)) {
      ReadIntAttribute(property, "value", rows);
    }
  });
}

Result CheckLauncherGrid(int columns, int rows) {
  // Columns are checked first, so a grid with both counts wrong reports only the column message.
  if (columns != 3 && columns != 4 && columns != 5) return Result::Failed(kLauncherColumnsMessage);
  if (rows != 3 && rows != 6 && rows != 9) return Result::Failed(kLauncherRowsMessage);
  return Result::Ok();
}

Result WriteLauncherGrid(int columns, int rows) {
  if (Result valid = CheckLauncherGrid(columns, rows); !valid) return valid;
  // Only a valid grid starts the transaction.
  if (Result started = StartEditing(); !started) return started;
  std::unique_ptr<SettingsDocument> document;
  if (Result loaded = SettingsDocument::Load(GetPathToCorvaneHomeSettingsXmlFileWorking(), &document);
      !loaded)
    return loaded;
  // When neither property is present, the loaded document is not saved.
  if (!ApplyLauncherGrid(document->Doc(), columns, rows)) return Result::Failed(kNoLauncherGridMessage);
  return document->Save();
}

bool ApplyLauncherGrid(tinyxml2::XMLDocument& doc, int columns, int rows) {
  // The text is a single digit, '0' + n, which needs n in 0..9; the values CheckLauncherGrid
  // accepts keep that true in WriteLauncherGrid. Example: 4 columns and 6 rows write "4" and "6".
  const std::string columnText(1, static_cast<char>('0' + columns));
  const std::string rowText(1, static_cast<char>('0' + rows));
  // Three columns give the start point "20, 2", four give "5, 2" and any other count gives "0, 0";
  // only five columns get the interval "0".
  const char* startPoint = columns == 3 ? "20, 2" : columns == 4 ? "5, 2" : "0, 0";
  const char* interval = columns == 5 ? "0" : "2";
  bool found = false;
  ForEachWidgetProperty(doc, "LauncherWidget", [&](tinyxml2::XMLElement& property) {
    if (NameIs(property, kColumnName)) {
      found = true;
      property.SetAttribute("value", columnText.c_str());
    } else if (NameIs(property, kStartPointName)) {
      property.SetAttribute("value", startPoint);
    } else if (NameIs(property, kRowName)) {
      found = true;
      property.SetAttribute("value", rowText.c_str());
    } else if (NameIs(property, kIntervalName)) {
      property.SetAttribute("value", interval);
    }
  });
  // found means that at least one of the column and row properties exists. The start point and
  // interval are rewritten only where their properties exist, and they never set found.
  return found;
}
