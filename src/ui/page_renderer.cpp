/*
 * Shows a sheet off screen and activates each page in turn. Pending events are processed so the
 * page is laid out and painted, and then the whole sheet is grabbed to a PNG. The first folder or
 * file that fails stops the run with its message.
 */
#include "ui/page_renderer.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>

#include "ui/config_sheet.h"
#include "ui/scrolling_page.h"

bool RenderSheetPages(const QString& folder, QString* error) {
  if (!QDir().mkpath(folder)) {
    if (error) *error = QStringLiteral("cannot create %1").arg(folder);
    return false;
  }
  CConfigSheet sheet;
  sheet.setAttribute(Qt::WA_DontShowOnScreen);
  sheet.show();
  for (int i = 0; i < sheet.GetPageCount(); ++i) {
    sheet.SetActivePage(i);
    QApplication::processEvents();
    QString name = sheet.GetPage(i)->Caption().toLower();
    name.replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString path =
        QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(i + 1, 2, 10, QLatin1Char('0')).arg(name));
    if (!sheet.grab().save(path, "PNG")) {
      if (error) *error = QStringLiteral("cannot write %1").arg(path);
      return false;
    }
  }
  sheet.EndDialog(kSheetResultCancel);
  return true;
}
