#include "ui/themes_page.h"

#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>
#include <string>
#include <vector>

#include "app/file_locations.h"
#include "features/user_actions.h"
#include "platform/device_path.h"
#include "platform/file_services.h"
#include "platform/services.h"
#include "platform/text.h"
#include "themes/theme_apply.h"
#include "themes/theme_import.h"
#include "themes/theme_list.h"
#include "ui/file_chooser_page.h"
#include "ui/home_preview_window.h"
#include "ui/preview_bitmap.h"
#include "ui/resources.h"
#include "ui/sheet_results.h"

namespace {

// The list sorts names as the phone's list box does: ignoring case.
class ThemeNameItem : public QListWidgetItem {
 public:
  explicit ThemeNameItem(const QString& text) : QListWidgetItem(text) {}
  bool operator<(const QListWidgetItem& other) const override {
    const int folded = text().compare(other.text(), Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : text() < other.text();
  }
};

// The selected name, or nothing when the selection is not a row of the list.
bool SelectedName(const QListWidget* list, std::wstring* name) {
  if (!list) return false;
  const int row = list->currentRow();
  if (row < 0 || row >= list->count()) return false;
  *name = list->item(row)->text().toStdWString();
  return true;
}

}  // namespace

CThemesPage::CThemesPage() : CScrollingPage(IDD_THEMES, IDS_THEMES, IDS_THEMES_TITLE, false) {}

void CThemesPage::OnInitDialog() {
  CScrollingPage::OnInitDialog();
  list_ = GetControlAs<QListWidget>(IDC_THEME_LIST);
  preview_ = GetControlAs<QLabel>(IDC_THEME_PREVIEW);
  removeButton_ = GetControlAs<QPushButton>(IDC_REMOVE_THEME);
  if (list_) connect(list_, &QListWidget::currentRowChanged, this, [this] { ShowSelectedPreview(); });
  if (auto* apply = GetControlAs<QPushButton>(IDC_APPLY_THEME))
    connect(apply, &QPushButton::clicked, this, [this] { OnApplyTheme(); });
  if (auto* add = GetControlAs<QPushButton>(IDC_ADD_THEME))
    connect(add, &QPushButton::clicked, this, [this] { ImportTheme(*this); });
  if (removeButton_) connect(removeButton_, &QPushButton::clicked, this, [this] { OnRemoveTheme(); });

  WaitCursor wait;
  if (removeButton_) {
    previewWidth_ = removeButton_->width();
    previewHeight_ = previewWidth_ * 4 / 3;
  }
  SetPreview(LoadPreviewBitmap(GetPathToNullThemePreview(), previewWidth_, previewHeight_));
}

bool CThemesPage::OnSetActive() {
  CScrollingPage::OnSetActive();
  WaitCursor wait;
  FillThemeList();
  if (list_ && list_->count() > 0) {
    const QSignalBlocker quiet(list_);
    list_->setCurrentRow(0);
  }
  ShowSelectedPreview();
  return true;
}

void CThemesPage::FillThemeList() {
  if (!list_) return;
  WaitCursor wait;
  std::vector<std::wstring> names;
  ReportResult(RefreshThemeList(&names));
  // Only the user's choice of a name changes the preview, as on the phone.
  const QSignalBlocker quiet(list_);
  list_->clear();
  for (const std::wstring& name : names) list_->addItem(new ThemeNameItem(QString::fromStdWString(name)));
  const QFontMetrics metrics(list_->font());
  horizontalExtent_ = 0;
  for (int i = 0; i < list_->count(); ++i)
    horizontalExtent_ = std::max(horizontalExtent_, metrics.horizontalAdvance(list_->item(i)->text()));
  // The widest name sets how far the list scrolls sideways: a long name is
  // shown whole, never cut off.
  list_->setTextElideMode(Qt::ElideNone);
  list_->setHorizontalScrollBarPolicy(horizontalExtent_ > list_->viewport()->width() ? Qt::ScrollBarAlwaysOn
                                                                                     : Qt::ScrollBarAsNeeded);
}

void CThemesPage::ShowSelectedPreview() {
  WaitCursor wait;
  std::wstring name;
  if (!SelectedName(list_, &name)) return;
  // A theme without a preview picture of its own shows its home screen as
  // applying it would leave it, drawn in memory; the no-preview picture only
  // when that cannot be drawn either.
  const std::wstring preview = FindThemePreview(name);
  const std::wstring noPreview = GetPathToNullThemePreview();
  QPixmap bitmap;
  if (preview != noPreview) bitmap = LoadPreviewBitmap(preview, previewWidth_, previewHeight_);
  if (bitmap.isNull()) bitmap = RenderThemePreviewBitmap(FindThemePath(name), previewWidth_, previewHeight_);
  if (bitmap.isNull()) bitmap = LoadPreviewBitmap(noPreview, previewWidth_, previewHeight_);
  SetPreview(bitmap);
}

void CThemesPage::SetPreview(const QPixmap& bitmap) {
  if (!preview_) return;
  if (bitmap.isNull()) {
    preview_->clear();
    return;
  }
  // A bitmap picture takes the size of its bitmap.
  preview_->setPixmap(bitmap);
  preview_->resize(bitmap.size());
}

void CThemesPage::OnApplyTheme() {
  std::wstring name;
  if (!SelectedName(list_, &name)) return;
  std::vector<std::wstring> skipped;
  const Result applied = ApplyThemeByName(name, &skipped);
  if (ReportResult(applied) && !skipped.empty()) {
    std::wstring text = L"These files of the theme were left out, as they are no home-screen files:";
    for (const std::wstring& entry : skipped) text += L"\n" + entry;
    GetServices().ShowMessage(text);
  }
  // The apply committed its own transaction; the run ends here either way.
  EndDialog(kSheetResultOk);
}

void CThemesPage::OnRemoveTheme() {
  std::wstring name;
  if (!SelectedName(list_, &name)) return;
  ReportResult(RemoveThemeAsking(name));
  FillThemeList();
}

void CThemesPage::OnOK() {
  if (isVisibleTo(window())) OnApplyTheme();
}

void ImportTheme(CThemesPage& page) {
  CFileChooserPage chooser(&page, L"\\", L"vlrct|zip");
  if (chooser.DoModal() != 1) return;
  WaitCursor wait;
  if (ReportResult(ImportThemeArchive(chooser.GetChosenPath()))) page.FillThemeList();
}
