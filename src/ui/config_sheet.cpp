#include "ui/config_sheet.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/edit_session.h"
#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "platform/device_image.h"
#include "platform/host_files.h"
#include "platform/services.h"
#include "ui/home_preview_window.h"
#include "ui/page_registry.h"
#include "ui/progress_dialog.h"
#include "ui/qt_services.h"
#include "ui/resources.h"
#include "ui/scrolling_page.h"

namespace {
constexpr int kSheetWidth = 300;
constexpr int kSheetHeight = 420;
}  // namespace

int SheetMinimumWidth() {
  const DialogTemplate* page = FindDialogTemplate(IDD_THEMES);
  return page ? DialogUnitsToPixelsX(page->cx) : kSheetWidth;
}

CConfigSheet::CConfigSheet(QWidget* parent) : QDialog(parent) { Build(CreateSheetPages()); }

CConfigSheet::CConfigSheet(std::vector<std::unique_ptr<CScrollingPage>> pages, QWidget* parent)
    : QDialog(parent) {
  Build(std::move(pages));
}

CConfigSheet::~CConfigSheet() {
  if (GetMainWindow() == this) SetMainWindow(nullptr);
  // The preview reads the pages; it goes before them.
  delete preview_;
  preview_ = nullptr;
  // Pages go in list order, before the rest of the window; the tab widget
  // must not report the page changes that this causes.
  disconnect(tabs_, nullptr, this, nullptr);
  for (CScrollingPage* page : pages_) delete page;
  pages_.clear();
}

void CConfigSheet::Build(std::vector<std::unique_ptr<CScrollingPage>> pages) {
  setWindowTitle(QStringLiteral("Tilewright"));
  setWindowIcon(LoadAppIcon());
  SetMainWindow(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* topBar = new QWidget(this);
  topBar->setObjectName(QStringLiteral("topBar"));
  topBar->setAutoFillBackground(true);
  QPalette topPalette = topBar->palette();
  topPalette.setColor(QPalette::Window, QColor(32, 32, 48));
  topBar->setPalette(topPalette);
  auto* topLayout = new QHBoxLayout(topBar);
  topLayout->setContentsMargins(6, 2, 4, 2);
  auto* caption = new QLabel(windowTitle(), topBar);
  caption->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
  topLayout->addWidget(caption);
  topLayout->addStretch(1);
  // The preview opens beside the sheet rather than inside it: the pages keep
  // their phone-sized layout, and the picture stays in view whichever page
  // is being edited.
  previewButton_ = new QPushButton(tr("preview"), topBar);
  previewButton_->setAutoDefault(false);
  previewButton_->setFlat(true);
  previewButton_->setStyleSheet(QStringLiteral("color: white; padding: 2px 8px;"));
  connect(previewButton_, &QPushButton::clicked, this, [this] { ShowPreview(); });
  topLayout->addWidget(previewButton_);
  okButton_ = new QPushButton(tr("ok"), topBar);
  // Return stores and closes, as in any dialog, wherever a control does not
  // take Return itself.
  okButton_->setAutoDefault(false);
  okButton_->setDefault(true);
  okButton_->setFlat(true);
  okButton_->setAccessibleName(tr("ok: store every page and close"));
  okButton_->setStyleSheet(
      QStringLiteral("QPushButton { color: white; font-weight: bold; padding: 2px 8px;"
                     " border: 1px solid transparent; }"
                     "QPushButton:focus { border: 1px dotted white; }"));
  connect(okButton_, &QPushButton::clicked, this, &CConfigSheet::PressOk);
  topLayout->addWidget(okButton_);
  layout->addWidget(topBar);

  tabs_ = new QTabWidget(this);
  tabs_->setTabPosition(QTabWidget::South);
  tabs_->setUsesScrollButtons(true);
  // The bar's scroll arrows are for the mouse; the keyboard moves between
  // pages with Ctrl+Tab and the arrow keys, so Tab passes the arrows by.
  for (QToolButton* arrow : tabs_->tabBar()->findChildren<QToolButton*>()) arrow->setFocusPolicy(Qt::NoFocus);
  // A screen reader names the containers the focus passes through.
  tabs_->setAccessibleName(QCoreApplication::translate("CConfigSheet", "Pages"));
  tabs_->tabBar()->setAccessibleName(QCoreApplication::translate("CConfigSheet", "Pages"));
  tabs_->setDocumentMode(true);
  layout->addWidget(tabs_, 1);

  softKeys_ = new QStackedWidget(this);
  layout->addWidget(softKeys_);

  for (auto& page : pages) {
    CScrollingPage* raw = page.release();
    raw->AttachToHost(this, [this](int result) { EndDialog(result); });
    pages_.push_back(raw);
    tabs_->addTab(raw, raw->Caption());
    raw->setAccessibleName(raw->Caption());
  }
  connect(tabs_, &QTabWidget::currentChanged, this, &CConfigSheet::OnCurrentChanged);
  setMinimumWidth(SheetMinimumWidth());
  resize(kSheetWidth, kSheetHeight);
  FitToScreen();
  const auto addShortcut = [this](QKeySequence keys, int step) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, step] { StepPage(step); });
  };
  addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), 1);
  addShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1);
  addShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1);
  addShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1);
  addShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1);
  // Ctrl+Return stores and closes even from a control that takes Return;
  // Ctrl+Q closes as the window's close button does, asking first.
  for (const QKeySequence& keys :
       {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &CConfigSheet::PressOk);
  }
  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  quit->setContext(Qt::WindowShortcut);
  connect(quit, &QShortcut::activated, this, &QWidget::close);
  if (!pages_.empty()) {
    tabs_->setCurrentIndex(0);
    ActivatePage(0);
  }
}

CScrollingPage* CConfigSheet::GetPage(int index) const {
  if (index < 0 || index >= GetPageCount()) return nullptr;
  return pages_[static_cast<std::size_t>(index)];
}

int CConfigSheet::GetActiveIndex() const { return activeIndex_; }

bool CConfigSheet::SetActivePage(int index) {
  if (!GetPage(index)) return false;
  tabs_->setCurrentIndex(index);
  return activeIndex_ == index;
}

void CConfigSheet::OnCurrentChanged(int index) {
  if (switching_ || index == activeIndex_) return;
  if (CScrollingPage* old = GetPage(activeIndex_); old && !old->OnKillActive()) {
    // The page refuses to be left.
    switching_ = true;
    tabs_->setCurrentIndex(activeIndex_);
    switching_ = false;
    return;
  }
  ActivatePage(index);
}

void CConfigSheet::ActivatePage(int index) {
  CScrollingPage* page = GetPage(index);
  if (!page) return;
  activeIndex_ = index;
  const bool first = !page->IsInitialised();
  if (first) {
    page->EnsureInitialised();
    if (CSoftKeyBar* bar = page->SoftKeyBar()) softKeys_->addWidget(bar);
  }
  if (CSoftKeyBar* bar = page->SoftKeyBar()) softKeys_->setCurrentWidget(bar);
  page->OnSetActive();
  // What the page loaded is what "Discard your changes?" compares with.
  if (first) page->MarkSaved();
}

void CConfigSheet::FocusActivePage() {
  CScrollingPage* page = GetPage(activeIndex_);
  if (!page) return;
  if (QWidget* control = page->FirstFocusControl()) {
    control->setFocus(Qt::TabFocusReason);
  } else {
    tabs_->tabBar()->setFocus(Qt::TabFocusReason);
  }
}

void CConfigSheet::StepPage(int step) {
  const int count = GetPageCount();
  if (count == 0 || !isEnabled()) return;
  const int next = ((activeIndex_ + step) % count + count) % count;
  if (SetActivePage(next)) FocusActivePage();
}

void CConfigSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  FocusActivePage();
}

namespace {

// What a page's Apply stored in the working copy is lost unless the sheet
// ends with OK. Registry values are written at once, so a page that changed
// only those leaves the working copy equal to the live file.
bool WorkingCopyHoldsEdits() {
  if (!IsEditOpen()) return false;
  const auto working = ToHostPath(GetPathToCorvaneHomeSettingsXmlFileWorking());
  const auto live = ToHostPath(GetPathToCorvaneHomeSettingsXmlFileActual());
  if (!working || !live) return true;
  return ReadHostFile(*working) != ReadHostFile(*live);
}

}  // namespace

bool CConfigSheet::HasUnsavedChanges() const {
  return WorkingCopyHoldsEdits() || (preview_ && preview_->HasChosenPictures()) ||
         std::any_of(pages_.begin(), pages_.end(),
                     [](const CScrollingPage* page) { return page->HasUnsavedChanges(); });
}

void CConfigSheet::PressOk() {
  if (CScrollingPage* active = GetPage(activeIndex_); active && !active->OnKillActive()) return;
  // The pages' stores land as one step, named by the pages that had changes.
  std::wstring changed;
  for (const CScrollingPage* page : pages_) {
    if (page->IsInitialised() && page->HasUnsavedChanges())
      changed += (changed.empty() ? L"" : L", ") + page->Caption().toStdWString();
  }
  EditSession session(L"window: " + (changed.empty() ? std::wstring(L"OK") : changed));
  if (!ReportResult(session.Open())) return;
  // A page that cannot store keeps the window open with its edits, after
  // the message; the others' stores still land, and ok tries again.
  bool stored = true;
  for (CScrollingPage* page : pages_) {
    if (page->IsInitialised() && !ReportResult(page->OnOK())) stored = false;
  }
  if (!ReportResult(session.Commit())) return;
  // The pictures chosen in the preview land after the pages' edit, as their
  // own step; one that cannot be stored keeps the window open too.
  if (preview_ && preview_->HasChosenPictures() && !ReportResult(preview_->StoreChosenPictures()))
    stored = false;
  if (stored) done(kSheetResultOk);
}

void CConfigSheet::EndDialog(int result) { done(result); }

void CConfigSheet::OverlayPendingEdits(HomeScreenSettings* settings) const {
  for (const CScrollingPage* page : pages_) {
    if (page && page->IsInitialised()) page->OverlayPendingEdits(settings);
  }
}

CHomePreviewWindow* CConfigSheet::ShowPreview() {
  if (!preview_) {
    preview_ =
        new CHomePreviewWindow([this](HomeScreenSettings* settings) { OverlayPendingEdits(settings); }, this);
    preview_->move(frameGeometry().topRight() + QPoint(8, 0));
  }
  preview_->show();
  preview_->raise();
  return preview_;
}

void CConfigSheet::reject() {
  if (LongOperationRunning()) {
    // Ending the modal run from inside the operation's event pump would
    // leave the operation half done; the close waits for its end.
    if (closeDeferred_) return;
    closeDeferred_ = true;
    RunAfterLongOperation([sheet = QPointer<CConfigSheet>(this)] {
      if (!sheet) return;
      sheet->closeDeferred_ = false;
      if (sheet->isVisible()) sheet->reject();
    });
    return;
  }
  if (const QString question = CloseQuestion();
      !question.isEmpty() && !GetServices().AskYesNo(L"Tilewright", question.toStdWString())) {
    return;
  }
  done(kSheetResultCancel);
}

QString CConfigSheet::CloseQuestion() const {
  // The pages' Apply does not mean one thing: a registry page has written the
  // device for good, a settings-file page only the working copy, which
  // closing drops. The question says which is which.
  QStringList unsaved, pending, written;
  for (const CScrollingPage* page : pages_) {
    if (page->HasUnsavedChanges()) unsaved << page->Caption();
    if (!page->Applied()) continue;
    if (page->ApplyWrites() == CScrollingPage::ApplyTarget::kDevice) written << page->Caption();
    if (page->ApplyWrites() == CScrollingPage::ApplyTarget::kWorkingCopy) pending << page->Caption();
  }
  if (preview_ && preview_->HasChosenPictures()) unsaved << tr("pictures chosen in the preview");
  if (!WorkingCopyHoldsEdits()) {
    pending.clear();
  } else if (pending.isEmpty()) {
    pending << tr("the settings file");
  }
  const QString separator = QStringLiteral(", ");
  QStringList lines;
  if (!unsaved.isEmpty() || !pending.isEmpty()) {
    lines << tr("Discard your changes?");
  } else if (!written.isEmpty()) {
    lines << tr("Close without ok?");
  } else {
    return {};
  }
  lines << QString();
  if (!unsaved.isEmpty()) lines << tr("Not saved yet, lost on closing: %1.").arg(unsaved.join(separator));
  if (!pending.isEmpty())
    lines << tr("Applied, but kept only by ok, lost on closing: %1.").arg(pending.join(separator));
  if (!written.isEmpty()) lines << tr("Already written by Apply, kept: %1.").arg(written.join(separator));
  return lines.join(QLatin1Char('\n'));
}

void CConfigSheet::FitToScreen() {
  const QScreen* where = screen();
  if (!where) return;
  const QRect free = where->availableGeometry();
  // The frame is known once the window is shown; before, leave room for a
  // title bar.
  const QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 32);
  const QSize room = free.size() - frame;
  const QSize fitted(std::max(std::min(width(), room.width()), minimumWidth()),
                     std::min(height(), room.height()));
  if (fitted != size()) resize(fitted);
  QRect placed = frameGeometry();
  if (!free.contains(placed)) {
    placed.moveRight(std::min(placed.right(), free.right()));
    placed.moveBottom(std::min(placed.bottom(), free.bottom()));
    placed.moveLeft(std::max(placed.left(), free.left()));
    placed.moveTop(std::max(placed.top(), free.top()));
    move(placed.topLeft());
  }
}
