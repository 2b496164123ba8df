#include "ui/home_preview_window.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "preview/home_screen_preview.h"
#include "ui/config_sheet.h"
#include "ui/fonts_page.h"
#include "ui/home_reg_page.h"
#include "ui/resources.h"
#include "ui/scrolling_page.h"
#include "ui/softkeys_page.h"
#include "ui/tabs_page.h"

namespace {

// Cheap enough to run while the window is open: reading the controls costs
// microseconds and a redraw happens only after a change.
constexpr int kFollowIntervalMs = 250;

std::wstring TextOf(const CScrollingPage& page, int id) {
  const auto* field = page.GetControlAs<QLineEdit>(id);
  return field ? field->text().toStdWString() : std::wstring();
}

}  // namespace

void OverlayPageEdits(const CConfigSheet& sheet, HomeScreenSettings* settings) {
  for (int i = 0; i < sheet.GetPageCount(); ++i) {
    const CScrollingPage* page = sheet.GetPage(i);
    if (!page || !page->IsInitialised()) continue;
    if (const auto* fonts = qobject_cast<const CFontsPage*>(page)) {
      if (fonts->Records().size() == settings->fonts.size()) settings->fonts = fonts->Records();
      continue;
    }
    switch (page->TemplateId()) {
      case IDD_TABS:
        if (const auto* list = page->GetControlAs<QTreeWidget>(IDC_TABS_LIST)) {
          settings->tabs.clear();
          for (int row = 0; row < list->topLevelItemCount(); ++row) {
            const QTreeWidgetItem* item = list->topLevelItem(row);
            settings->tabs.push_back(
                TabRecord{item->text(0).toStdWString(), item->checkState(0) == Qt::Checked ? 1 : 0});
          }
        }
        break;
      case IDD_HOME_XML:
        for (int item = 0; item < kHomeItemCount; ++item) {
          if (const auto* box =
                  page->GetControlAs<QCheckBox>(kHomeItems[static_cast<std::size_t>(item)].controlId))
            settings->items[static_cast<std::size_t>(item)] = box->isChecked() ? 1 : 0;
        }
        break;
      case IDD_HOME_REG:
        settings->operatorName = TextOf(*page, IDC_HOME_REG_NAME);
        settings->operatorImage = TextOf(*page, IDC_HOME_REG_IMAGE);
        if (const auto* hide = page->GetControlAs<QCheckBox>(IDC_HOME_REG_HIDE_NETWORK))
          settings->hideNetworkName = hide->isChecked();
        break;
      case IDD_SOFTKEYS:
        settings->softkeyLabels = {TextOf(*page, IDC_SOFTKEYS_LEFT_NAME),
                                   TextOf(*page, IDC_SOFTKEYS_RIGHT_NAME)};
        break;
      default:
        break;
    }
  }
}

CHomePreviewWindow::CHomePreviewWindow(CConfigSheet* sheet) : QDialog(sheet), sheet_(sheet) {
  setWindowTitle(QStringLiteral("Home Screen Preview"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  pictureLabel_ = new QLabel(this);
  pictureLabel_->setFixedSize(kHomeScreenWidth, kHomeScreenHeight);
  layout->addWidget(pictureLabel_);
  problems_ = new QLabel(this);
  problems_->setWordWrap(true);
  problems_->setMaximumWidth(kHomeScreenWidth);
  layout->addWidget(problems_);

  const Result read = ReadDeviceHomeScreen(&base_);
  haveBase_ = read.ok();
  if (!haveBase_) problems_->setText(QString::fromStdWString(read.message()));
  timer_.setInterval(kFollowIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &CHomePreviewWindow::Refresh);
  Refresh();
}

void CHomePreviewWindow::Refresh() {
  if (!haveBase_) return;
  HomeScreenSource source = base_;
  if (sheet_) OverlayPageEdits(*sheet_, &source.settings);
  if (drawn_ && SameHomeScreen(source.settings, shown_)) return;
  const HomeScreenPreview preview = RenderHomeScreen(source, 1);
  picture_ = preview.image;
  pictureLabel_->setPixmap(QPixmap::fromImage(picture_));
  QStringList problems;
  for (const std::wstring& problem : preview.unresolved) problems << QString::fromStdWString(problem);
  problems_->setText(problems.join(QLatin1Char('\n')));
  shown_ = source.settings;
  drawn_ = true;
}

void CHomePreviewWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Refresh();
  timer_.start();
}

void CHomePreviewWindow::hideEvent(QHideEvent* event) {
  timer_.stop();
  QDialog::hideEvent(event);
}

QPixmap RenderThemePreviewBitmap(std::wstring_view archivePath, int width, int height) {
  if (width <= 0 || height <= 0 || archivePath.empty()) return {};
  HomeScreenSource source;
  if (!ReadThemeHomeScreen(archivePath, &source)) return {};
  const QImage image = RenderHomeScreen(source, 1).image;
  if (image.isNull()) return {};
  return QPixmap::fromImage(image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}
