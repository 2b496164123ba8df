#include "ui/restore_page.h"

#include <QPushButton>

#include "app/backup_restore.h"
#include "app/edit_transaction.h"
#include "app/snapshots.h"
#include "platform/services.h"
#include "ui/config_sheet.h"
#include "ui/resources.h"

namespace {

const wchar_t* const kBackupCaption = L"Backup Settings?";
const wchar_t* const kRestoreCaption = L"Restore Settings?";

bool Confirm(const wchar_t* caption, const wchar_t* text) { return GetServices().AskYesNo(caption, text); }

void Report(const Result& result) {
  if (!result && !result.message().empty()) GetServices().ShowMessage(result.message());
}

}  // namespace

CRestorePage::CRestorePage() : CScrollingPage(IDD_RESTORE, IDS_RESTORE, IDS_RESTORE_TITLE, false) {}

void CRestorePage::OnInitDialog() {
  CScrollingPage::OnInitDialog();
  const struct {
    int id;
    void (CRestorePage::*handler)();
  } buttons[] = {
      {IDC_BACKUP_SETTINGS, &CRestorePage::OnBackupSettings},
      {IDC_RESTORE_SETTINGS, &CRestorePage::OnRestoreSettings},
      {IDC_BACKUP_THEME, &CRestorePage::OnBackupTheme},
      {IDC_RESTORE_THEME, &CRestorePage::OnRestoreTheme},
      {IDC_UNDO_CHANGES, &CRestorePage::OnUndoChanges},
  };
  for (const auto& button : buttons) {
    if (auto* control = GetControlAs<QPushButton>(button.id)) {
      connect(control, &QPushButton::clicked, this, button.handler);
    }
  }
}

void CRestorePage::OnBackupSettings() {
  if (!Confirm(kBackupCaption,
               L"This will backup you Velmora 2D xml settings and delete any previous backups.\n"
               L"Would you like to continue?"))
    return;
  BackupSettingsFile(true);
}

void CRestorePage::OnRestoreSettings() {
  if (!Confirm(kRestoreCaption,
               L"This will restore all Velmora 2D xml settings from your backup copy.\n"
               L"Would you like to continue?"))
    return;
  Report(RestoreSettingsFile());
  EndDialog(kSheetResultCancel);
}

void CRestorePage::OnBackupTheme() {
  if (!Confirm(kBackupCaption,
               L"This will backup you Velmora 2D theme files and delete any previous backups.\n"
               L"Would you like to continue?"))
    return;
  BackupThemeFiles();
}

void CRestorePage::OnRestoreTheme() {
  if (!Confirm(kRestoreCaption,
               L"This will restore all Velmora 2D theme files from your backup copy.\n"
               L"Would you like to continue?"))
    return;
  Report(RestoreThemeFiles());
  EndDialog(kSheetResultCancel);
}

void CRestorePage::OnUndoChanges() {
  if (!Confirm(kUndoCaption, kUndoQuestion)) return;
  Report(UndoLastSnapshot());
  EndDialog(kSheetResultCancel);
}
