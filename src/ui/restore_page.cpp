#include "ui/restore_page.h"

#include <QPushButton>
#include <string>
#include <vector>

#include "app/edit_transaction.h"
#include "app/snapshots.h"
#include "features/backup_restore.h"
#include "features/user_actions.h"
#include "platform/services.h"
#include "ui/resources.h"
#include "ui/sheet_results.h"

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

void CRestorePage::OnBackupSettings() { ReportResult(BackupSettingsAsking()); }

void CRestorePage::OnRestoreSettings() {
  const Result restored = RestoreSettingsAsking();
  if (restored.kind() == Result::Kind::kDeclined) return;
  ReportResult(restored);
  EndDialog(kSheetResultCancel);
}

void CRestorePage::OnBackupTheme() { ReportResult(BackupThemeAsking()); }

void CRestorePage::OnRestoreTheme() {
  std::vector<std::wstring> skipped;
  const Result restored = RestoreThemeAsking(&skipped);
  if (restored.kind() == Result::Kind::kDeclined) return;
  if (ReportResult(restored) && !skipped.empty()) {
    std::wstring text = L"These entries of the theme were left out because an apply does not write them:";
    for (const std::wstring& entry : skipped) text += L"\n" + entry;
    GetServices().ShowMessage(text);
  }
  EndDialog(kSheetResultCancel);
}

void CRestorePage::OnUndoChanges() {
  if (!GetServices().AskYesNo(kUndoCaption, kUndoQuestion)) return;
  ReportResult(UndoLastSnapshot());
  EndDialog(kSheetResultCancel);
}
