#include "ui/app_startup.h"

#include "app/edit_transaction.h"
#include "ui/config_sheet.h"

int ExecSheet(CConfigSheet& sheet) { return sheet.exec(); }

int RunConfigSheet(const SheetRunner& runSheet) {
  if (!RunStartupChecks()) return kStartupRefused;
  int result = 0;
  {
    CConfigSheet sheet;
    result = runSheet(sheet);
    if (result == kSheetResultOk) CommitEditing();
    RestartHomeScreen();
  }
  return result;
}
