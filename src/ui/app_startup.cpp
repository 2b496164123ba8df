/*
 * Runs the configuration sheet between the start-up checks and the home-screen restart, saving the
 * window's geometry across runs.
 */
#include "ui/app_startup.h"

#include <QSettings>

#include "app/edit_session.h"
#include "app/edit_transaction.h"
#include "features/startup.h"
#include "platform/services.h"
#include "ui/config_sheet.h"

int ExecSheet(CConfigSheet& sheet) {
  // The window opens where the user left it, at the size it had.
  QSettings settings;
  sheet.restoreGeometry(settings.value(QStringLiteral("sheet/geometry")).toByteArray());
  // Fitting after the restore keeps a saved geometry from a larger screen inside the current one.
  sheet.FitToScreen();
  const int result = sheet.exec();
  // Saved on every close, OK or Cancel.
  settings.setValue(QStringLiteral("sheet/geometry"), sheet.saveGeometry());
  return result;
}

int RunConfigSheet(const SheetRunner& runSheet) {
  if (!RunStartupChecks()) return kStartupRefused;
  int result = 0;
  {
    CConfigSheet sheet;
    result = runSheet(sheet);
    // Only OK commits the open edit; a failed commit is reported and turns the result into
    // kSheetResultCommitFailed.
    if (result == kSheetResultOk && !ReportResult(CommitOpenEdit(L"window: OK")))
      result = kSheetResultCommitFailed;
    // The home screen restarts on every exit, even Cancel; its failure only changes a result that
    // is still OK.
    if (!ReportResult(RestartHomeScreen()) && result == kSheetResultOk) result = kSheetResultCommitFailed;
  }
  return result;
}
