#pragma once
// The Restore page: back up and restore the settings file and the installed
// theme, each behind a yes/no question, and undo the last apply or restore.
// Both restores and the undo end the sheet once they ran; refused or failed,
// they leave it open. The undo history lists the kept
// snapshots newest first, each with a small drawing of the home screen as it
// was before it.

#include "platform/result.h"
#include "ui/scrolling_page.h"

constexpr int IDC_BACKUP_SETTINGS = 1007;
constexpr int IDC_RESTORE_SETTINGS = 1008;
constexpr int IDC_RESTORE_THEME = 1009;
constexpr int IDC_BACKUP_THEME = 1010;
constexpr int IDC_UNDO_CHANGES = 1040;
constexpr int IDC_UNDO_HISTORY = 1080;
constexpr int IDC_UNDO_TO_SELECTED = 1081;

class CRestorePage : public CScrollingPage {
  Q_OBJECT
 public:
  CRestorePage();

  void OnBackupSettings();
  void OnRestoreSettings();
  void OnBackupTheme();
  void OnRestoreTheme();
  // Puts back the files as they were before the last apply or restore; ends
  // the sheet like a restore.
  void OnUndoChanges();
  // Undoes the snapshot selected in the history and every later one, after
  // a question; ends the sheet like a restore.
  void OnUndoToSelected();

 protected:
  void OnInitDialog() override;

 private:
  void FillHistory();
  void EndRunIfDone(const Result& result);
};
