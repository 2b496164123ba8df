#include "ui/config_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/home_preview_window.h"
#include "ui/page_registry.h"
#include "ui/qt_services.h"
#include "ui/resources.h"
#include "ui/scrolling_page.h"

namespace {
constexpr int kSheetWidth = 300;
constexpr int kSheetHeight = 420;
}  // namespace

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
  previewButton_ = new QPushButton(QStringLiteral("preview"), topBar);
  previewButton_->setAutoDefault(false);
  previewButton_->setFlat(true);
  previewButton_->setStyleSheet(QStringLiteral("color: white; padding: 2px 8px;"));
  connect(previewButton_, &QPushButton::clicked, this, [this] { ShowPreview(); });
  topLayout->addWidget(previewButton_);
  okButton_ = new QPushButton(QStringLiteral("ok"), topBar);
  okButton_->setAutoDefault(false);
  okButton_->setFlat(true);
  okButton_->setStyleSheet(QStringLiteral("color: white; font-weight: bold; padding: 2px 8px;"));
  connect(okButton_, &QPushButton::clicked, this, &CConfigSheet::PressOk);
  topLayout->addWidget(okButton_);
  layout->addWidget(topBar);

  tabs_ = new QTabWidget(this);
  tabs_->setTabPosition(QTabWidget::South);
  tabs_->setUsesScrollButtons(true);
  tabs_->setDocumentMode(true);
  layout->addWidget(tabs_, 1);

  softKeys_ = new QStackedWidget(this);
  layout->addWidget(softKeys_);

  for (auto& page : pages) {
    CScrollingPage* raw = page.release();
    raw->AttachToHost(this, [this](int result) { EndDialog(result); });
    pages_.push_back(raw);
    tabs_->addTab(raw, raw->Caption());
  }
  connect(tabs_, &QTabWidget::currentChanged, this, &CConfigSheet::OnCurrentChanged);
  resize(kSheetWidth, kSheetHeight);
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
  if (!page->IsInitialised()) {
    page->EnsureInitialised();
    if (CSoftKeyBar* bar = page->SoftKeyBar()) softKeys_->addWidget(bar);
  }
  if (CSoftKeyBar* bar = page->SoftKeyBar()) softKeys_->setCurrentWidget(bar);
  page->OnSetActive();
}

void CConfigSheet::PressOk() {
  if (CScrollingPage* active = GetPage(activeIndex_); active && !active->OnKillActive()) return;
  for (CScrollingPage* page : pages_) {
    if (page->IsInitialised()) page->OnOK();
  }
  done(kSheetResultOk);
}

void CConfigSheet::EndDialog(int result) { done(result); }

CHomePreviewWindow* CConfigSheet::ShowPreview() {
  if (!preview_) {
    preview_ = new CHomePreviewWindow(this);
    preview_->move(frameGeometry().topRight() + QPoint(8, 0));
  }
  preview_->show();
  preview_->raise();
  return preview_;
}

void CConfigSheet::reject() { done(kSheetResultCancel); }
