/*
 * Lists the installed themes with a preview of the selected one, and runs the apply, import,
 * export and removal actions on them. Preview pictures are decoded on a one-thread pool through a
 * QPromise whose future the decoded_ watcher follows. decoding_, decodingPath_ and drawArchive_
 * tell OnPreviewDecoded which request it awaits and what to fall back to. Selections the page
 * makes itself happen with the list's signals blocked, so chosenTheme_ holds only the user's
 * choice, and OnOK asks before applying a theme the user never picked.
 */
#include "ui/themes_page.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPromise>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/file_locations.h"
#include "features/user_actions.h"
#include "platform/device_path.h"
#include "platform/services.h"
#include "platform/text.h"
#include "preview/home_screen_preview.h"
#include "preview/theme_order.h"
#include "themes/theme_apply.h"
#include "themes/theme_export.h"
#include "themes/theme_import.h"
#include "themes/theme_list.h"
#include "ui/file_chooser_page.h"
#include "ui/preview_bitmap.h"
#include "ui/resources.h"
#include "ui/sheet_results.h"

namespace {

class ThemeNameItem : public QListWidgetItem {
 public:
  explicit ThemeNameItem(const QString& text) : QListWidgetItem(text) {}
  // Used when the list sorts: names are ordered by ThemeNameLess instead of Qt's plain text
  // comparison.
  bool operator<(const QListWidgetItem& other) const override { return ThemeNameLess(text(), other.text()); }
};

// The selected name, or nothing when the selection is not a row of the list.
bool SelectedName(const QListWidget* list, std::wstring* name) {
  if (!list) return false;
  const int row = list->currentRow();
  // currentRow() is -1 when no item is current.
  if (row < 0 || row >= list->count()) return false;
  *name = list->item(row)->text().toStdWString();
  return true;
}

}  // namespace

CThemesPage::CThemesPage() : CScrollingPage(IDD_THEMES, IDS_THEMES, IDS_THEMES_TITLE, false) {
  // One thread, so at most one decode runs at a time.
  decoder_.setMaxThreadCount(1);
  decoded_ = new QFutureWatcher<DecodedPreview>(this);
  // The watcher is the page's child, and OnPreviewDecoded runs on the page's thread, where it may
  // touch widgets.
  connect(decoded_, &QFutureWatcherBase::finished, this, [this] { OnPreviewDecoded(); });
}

void CThemesPage::OnInitDialog() {
  CScrollingPage::OnInitDialog();
  list_ = GetControlAs<QListWidget>(IDC_THEME_LIST);
  preview_ = GetControlAs<QLabel>(IDC_THEME_PREVIEW);
  removeButton_ = GetControlAs<QPushButton>(IDC_REMOVE_THEME);
  // The page's own selections are made with the list's signals blocked, so
  // this hears only the user's choice.
  if (list_)
    connect(list_, &QListWidget::currentRowChanged, this, [this] {
      // Cleared first, so that a change to no row leaves chosenTheme_ empty rather than holding
      // the previous name.
      chosenTheme_.clear();
      static_cast<void>(SelectedName(list_, &chosenTheme_));
      ShowSelectedPreview();
    });
  if (auto* apply = GetControlAs<QPushButton>(IDC_APPLY_THEME))
    connect(apply, &QPushButton::clicked, this, [this] { OnApplyTheme(); });
  if (auto* add = GetControlAs<QPushButton>(IDC_ADD_THEME))
    connect(add, &QPushButton::clicked, this, [this] { ImportTheme(*this); });
  if (removeButton_) connect(removeButton_, &QPushButton::clicked, this, [this] { OnRemoveTheme(); });
  if (auto* fromComputer = GetControlAs<QPushButton>(IDC_ADD_THEME_FROM_COMPUTER))
    connect(fromComputer, &QPushButton::clicked, this, [this] { OnAddFromComputer(); });
  if (auto* save = GetControlAs<QPushButton>(IDC_SAVE_CURRENT_THEME))
    connect(save, &QPushButton::clicked, this, [this] { OnSaveCurrentAsTheme(); });

  WaitCursor wait;
  if (removeButton_) {
    // The preview box takes the Remove button's width and a 3:4 width-to-height ratio; a 75-pixel
    // button gives 75 by 100, the defaults.
    previewWidth_ = removeButton_->width();
    previewHeight_ = previewWidth_ * 4 / 3;
  }
  // The no-preview picture is decoded up front, before any theme is listed.
  DecodePreview(GetPathToNullThemePreview(), {});
}

bool CThemesPage::OnSetActive() {
  CScrollingPage::OnSetActive();
  WaitCursor wait;
  FillThemeList();
  if (list_ && list_->count() > 0) {
    // Row 0 is made current silently, leaving chosenTheme_ as it was, so OnOK still asks before
    // applying it; the preview is then shown explicitly.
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
  // A failed refresh is reported, and the list is still filled with whatever names it returned,
  // possibly none.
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
  // Example: a widest name of 240 pixels in a 200-pixel viewport keeps the scroll bar on;
  // otherwise it shows only as needed.
  list_->setHorizontalScrollBarPolicy(horizontalExtent_ > list_->viewport()->width() ? Qt::ScrollBarAlwaysOn
                                                                                     : Qt::ScrollBarAsNeeded);
}

void CThemesPage::ShowSelectedPreview() {
  std::wstring name;
  if (!SelectedName(list_, &name)) return;
  // A theme without a preview picture of its own shows its home screen as
  // applying it would leave it, drawn in memory; the no-preview picture only
  // when that cannot be drawn either.
  const std::wstring preview = FindThemePreview(name);
  const std::wstring noPreview = GetPathToNullThemePreview();
  // A result equal to the no-preview path means that the theme has no picture of its own.
  if (preview != noPreview) {
    DecodePreview(preview, FindThemePath(name));
    return;
  }
  WaitCursor wait;
  const QPixmap drawn = RenderThemePreviewBitmap(FindThemePath(name), previewWidth_, previewHeight_);
  if (!drawn.isNull()) {
    // Any decode in flight is cancelled, the watcher emptied and decoding_ cleared, so a late
    // result cannot replace the drawn picture.
    if (decoding_) decoded_->future().cancel();
    decoding_ = false;
    decoded_->setFuture({});
    SetPreview(drawn);
    return;
  }
  DecodePreview(noPreview, {});
}

void CThemesPage::DecodePreview(const std::wstring& path, const std::wstring& drawArchive) {
  // A selection that moves on makes the picture still queued pointless.
  if (decoding_) decoded_->future().cancel();
  auto promise = std::make_shared<QPromise<DecodedPreview>>();
  promise->start();
  // Set before setFuture, so that OnPreviewDecoded knows which path and which fallback the result
  // belongs to.
  decodingPath_ = path;
  drawArchive_ = drawArchive;
  decoding_ = true;
  decoded_->setFuture(promise->future());
  // Copied, so the worker reads no member of the page.
  const int width = previewWidth_;
  const int height = previewHeight_;
  decoder_.start([promise, path, width, height] {
    // A job cancelled while queued skips the decode; finish() runs either way, so the watcher
    // always reports finished.
    if (!promise->isCanceled()) {
      DecodedPreview decoded;
      decoded.image = LoadPreviewImage(path, width, height, &decoded.refusal);
      promise->addResult(std::move(decoded));
    }
    promise->finish();
  });
}

void CThemesPage::OnPreviewDecoded() {
  const QFuture<DecodedPreview> future = decoded_->future();
  // A result counts only while a decode is awaited, its future is not cancelled and it holds a
  // result; the finish of a cancelled request is dropped here.
  if (!decoding_ || future.isCanceled() || future.resultCount() == 0) return;
  decoding_ = false;
  const DecodedPreview decoded = future.result();
  if (!decoded.image.isNull()) {
    SetPreview(QPixmap::fromImage(decoded.image));
    return;
  }
  // A refusal is shown as wrapped text with a tooltip, in a label of the preview box's size, and
  // ends the chain with no fallback.
  if (!decoded.refusal.isEmpty()) {
    if (!preview_) return;
    preview_->clear();
    preview_->setWordWrap(true);
    preview_->setText(decoded.refusal);
    preview_->setToolTip(decoded.refusal);
    preview_->resize(previewWidth_, previewHeight_);
    return;
  }
  if (!drawArchive_.empty()) {
    WaitCursor wait;
    const QPixmap drawn = RenderThemePreviewBitmap(drawArchive_, previewWidth_, previewHeight_);
    if (!drawn.isNull()) {
      SetPreview(drawn);
      return;
    }
  }
  const std::wstring noPreview = GetPathToNullThemePreview();
  // The fallback to the no-preview picture happens once: when that picture fails too, this
  // comparison stops the chain and the preview is cleared.
  if (decodingPath_ != noPreview) {
    DecodePreview(noPreview, {});
    return;
  }
  SetPreview({});
}

void CThemesPage::WaitForPreview() {
  // A picture that cannot be decoded is followed by the no-preview picture.
  for (int round = 0; round < 3 && decoding_; ++round) {
    decoder_.waitForDone();
    decoded_->waitForFinished();
    // Delivers the watcher's queued finished notice so that OnPreviewDecoded runs now; it may
    // start the next decode and keep decoding_ set, which is why there is another round, up to
    // three.
    QCoreApplication::sendPostedEvents(decoded_);
    QCoreApplication::processEvents();
  }
}

void CThemesPage::SetPreview(const QPixmap& bitmap) {
  if (!preview_) return;
  // Clears the tooltip that a refusal left behind.
  preview_->setToolTip({});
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
  // The skipped entries are listed only when the apply succeeded; a failure is shown by
  // ReportResult alone.
  if (ReportResult(applied) && !skipped.empty()) {
    std::wstring text = L"These entries of the theme were left out because an apply does not write them:";
    for (const std::wstring& entry : skipped) text += L"\n" + entry;
    GetServices().ShowMessage(text);
  }
  // The apply committed its own transaction; the run ends here either way.
  EndDialog(kSheetResultOk);
}

void CThemesPage::OnRemoveTheme() {
  std::wstring name;
  if (!SelectedName(list_, &name)) return;
  // The list is refilled whatever the removal gave, so that it matches the stored themes.
  ReportResult(RemoveThemeAsking(name));
  FillThemeList();
}

void CThemesPage::SelectTheme(const std::wstring& name) {
  if (!list_) return;
  const auto found = list_->findItems(QString::fromStdWString(name), Qt::MatchExactly);
  if (!found.isEmpty()) {
    // Selected with signals blocked, so chosenTheme_ keeps the user's last choice; a name not
    // found changes no selection.
    const QSignalBlocker quiet(list_);
    list_->setCurrentItem(found.front());
  }
  ShowSelectedPreview();
}

void CThemesPage::OnSaveCurrentAsTheme() {
  bool accepted = false;
  const QString name = QInputDialog::getText(this, tr("Save Current As Theme"), tr("Name of the new theme:"),
                                             QLineEdit::Normal, {}, &accepted);
  if (!accepted) return;
  WaitCursor wait;
  const std::wstring wideName = name.toStdWString();
  ThemeExportReport report;
  std::string jpeg;
  // Each step runs only when the one before succeeded, so ReportResult shows the first failure:
  // the name check, the device preview rendered as JPEG, then the export.
  Result result = CheckThemeExportName(wideName);
  if (result) result = RenderDevicePreviewJpeg(&jpeg);
  if (result) result = ExportCurrentTheme(wideName, jpeg, &report);
  if (!ReportResult(result)) return;
  if (!report.leftOut.empty()) {
    std::wstring text = L"These files were left out of the theme:";
    for (const std::wstring& left : report.leftOut) text += L"\n" + left;
    GetServices().ShowMessage(text);
  }
  FillThemeList();
  // The new theme is selected by the name the export reports.
  SelectTheme(report.themeName);
}

void CThemesPage::OnAddFromComputer() {
  const QString file = QFileDialog::getOpenFileName(this, tr("Add From Computer"), QDir::homePath(),
                                                    tr("Theme archives (*.vlrct *.zip);;All files (*)"));
  // An empty path means the dialog was cancelled.
  if (!file.isEmpty()) ImportFromComputer(file);
}

void CThemesPage::ImportFromComputer(const QString& file) {
  WaitCursor wait;
  HostImportReport report;
  // QFile::encodeName gives the name in the local 8-bit encoding, which std::filesystem::path
  // takes from a narrow string.
  if (!ReportResult(
          ImportHostThemeArchive(std::filesystem::path(QFile::encodeName(file).toStdString()), &report)))
    return;
  FillThemeList();
  SelectTheme(report.themeName);
}

Result CThemesPage::OnOK() {
  std::wstring name;
  // There is nothing to apply when the page is not shown in the sheet or no row is current.
  if (!isVisibleTo(window()) || !SelectedName(list_, &name)) return Result::Ok();
  // The first theme is selected by the page itself; replacing the pictures
  // with it takes the user's word. No leaves the rest of the ok to run.
  if (name != chosenTheme_ &&
      !GetServices().AskYesNo(L"Tilewright",
                              tr("Apply the theme %1 too? It replaces the home-screen pictures.")
                                  .arg(QString::fromStdWString(name))
                                  .toStdWString()))
    return Result::Ok();
  // The apply reports its own outcome and ends the run either way.
  OnApplyTheme();
  return Result::Ok();
}

Result CThemesPage::OnApply() {
  // Apply applies the selection at once, without the question that OnOK asks.
  OnApplyTheme();
  return Result::Ok();
}

void ImportTheme(CThemesPage& page) {
  // The chooser starts at the device's root and filters for the vlrct and zip extensions.
  CFileChooserPage chooser(&page, L"\\", L"vlrct|zip");
  if (chooser.DoModal() != 1) return;
  WaitCursor wait;
  // The list is refilled only when the import succeeded, and the new theme is not selected.
  if (ReportResult(ImportThemeArchive(chooser.GetChosenPath()))) page.FillThemeList();
}
