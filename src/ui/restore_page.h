#pragma once
// The Restore page: back up and restore the settings file and the installed
// theme, each behind a yes/no question; and the history of every committed
// change, newest first, each step with what made it, what it touched and
// small drawings of the home screen before and after it, to undo or redo to.
// Both restores, and an undo or redo that landed, end the sheet; refused or
// failed, they leave it open with every edit in place.

#include <cstdint>

#include "platform/result.h"
#include "ui/scrolling_page.h"

constexpr int IDC_BACKUP_SETTINGS = 1007;
constexpr int IDC_RESTORE_SETTINGS = 1008;
constexpr int IDC_RESTORE_THEME = 1009;
constexpr int IDC_BACKUP_THEME = 1010;
constexpr int IDC_UNDO_CHANGES = 1040;
constexpr int IDC_UNDO_HISTORY = 1080;
constexpr int IDC_UNDO_TO_SELECTED = 1081;
constexpr int IDC_REDO_TO_SELECTED = 1082;

class CRestorePage : public CScrollingPage {
  Q_OBJECT
 public:
  CRestorePage();

  void OnBackupSettings();
  void OnRestoreSettings();
  void OnBackupTheme();
  void OnRestoreTheme();
  // Undoes the newest step in effect, after a question naming what changes.
  void OnUndoChanges();
  // Undoes the selected step and every later one in effect, or redoes every
  // undone step up to the selected one, after a question naming what
  // changes.
  void OnUndoToSelected();
  void OnRedoToSelected();

 protected:
  void OnInitDialog() override;

 private:
  void FillHistory();
  void EndRunIfDone(const Result& result);
  void MoveHistory(bool undo, std::uint32_t to);
  // The selected step's number (0 for none) and whether it is undone.
  std::uint32_t SelectedStep(bool* undone) const;
};
