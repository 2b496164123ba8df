#include "ui/app_startup.h"

#include "app/edit_transaction.h"
#include "platform/services.h"
#include "ui/config_sheet.h"

int ExecSheet(CConfigSheet& sheet) { return sheet.exec(); }

int RunConfigSheet(const SheetRunner& runSheet) {
  if (!RunStartupChecks()) return kStartupRefused;
  int result = 0;
  {
    CConfigSheet sheet;
    result = runSheet(sheet);
    if (result == kSheetResultOk && !ReportResult(CommitEditing())) result = kSheetResultCommitFailed;
    RestartHomeScreen();
  }
  return result;
}
