#include "ui/home_preview_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/device_path.h"
#include "platform/services.h"
#include "platform/text.h"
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
  // The window follows its content: a longer list of problems makes it
  // taller instead of laying the controls over the picture.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  pictureLabel_ = new QLabel(this);
  pictureLabel_->setFixedSize(kHomeScreenWidth, kHomeScreenHeight);
  layout->addWidget(pictureLabel_);

  // The user's own pictures: which one, how it is fitted, and the choice.
  pictureList_ = new QComboBox(this);
  pictureList_->setMaximumWidth(kHomeScreenWidth);
  layout->addWidget(pictureList_);
  auto* row = new QHBoxLayout;
  fitList_ = new QComboBox(this);
  fitList_->addItem(tr("Crop to fill"), static_cast<int>(PictureFit::kCover));
  fitList_->addItem(tr("Fit inside"), static_cast<int>(PictureFit::kContain));
  fitList_->addItem(tr("Stretch"), static_cast<int>(PictureFit::kStretch));
  row->addWidget(fitList_);
  chooseButton_ = new QPushButton(tr("Choose Picture..."), this);
  row->addWidget(chooseButton_);
  layout->addLayout(row);
  forgetButton_ = new QPushButton(tr("Keep Current Pictures"), this);
  forgetButton_->setEnabled(false);
  layout->addWidget(forgetButton_);
  // Below the controls, so that a long list cannot push them out of reach.
  problems_ = new QLabel(this);
  problems_->setWordWrap(true);
  problems_->setMaximumWidth(kHomeScreenWidth);
  layout->addWidget(problems_);
  connect(chooseButton_, &QPushButton::clicked, this, &CHomePreviewWindow::OnChoose);
  connect(forgetButton_, &QPushButton::clicked, this, &CHomePreviewWindow::ForgetChosenPictures);

  const Result read = ReadDeviceHomeScreen(&base_);
  haveBase_ = read.ok();
  if (!haveBase_) problems_->setText(QString::fromStdWString(read.message()));
  // A device without its settings has no pictures to choose for.
  if (haveBase_ && ListHomePictures(&pictures_)) {
    for (const HomePicture& picture : pictures_)
      pictureList_->addItem(QString::fromStdWString(picture.partName + L": " + picture.reference));
  } else {
    pictures_.clear();
  }
  pictureList_->setEnabled(!pictures_.empty());
  chooseButton_->setEnabled(!pictures_.empty());
  timer_.setInterval(kFollowIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &CHomePreviewWindow::Refresh);
  Refresh();
}

void CHomePreviewWindow::Refresh() {
  if (!haveBase_) return;
  HomeScreenSource source = base_;
  if (sheet_) OverlayPageEdits(*sheet_, &source.settings);
  if (drawn_ && !chosenChanged_ && SameHomeScreen(source.settings, shown_)) return;
  // A chosen picture is drawn where the device's file would be.
  for (const Chosen& chosen : chosen_)
    source.themePictures[FoldCase(GetFileNamePart(chosen.picture.devicePath))] = chosen.bytes;
  chosenChanged_ = false;
  const HomeScreenPreview preview = RenderHomeScreen(source, 1);
  picture_ = preview.image;
  pictureLabel_->setPixmap(QPixmap::fromImage(picture_));
  QStringList problems;
  for (const std::wstring& problem : preview.unresolved) problems << QString::fromStdWString(problem);
  problems_->setText(problems.join(QLatin1Char('\n')));
  shown_ = source.settings;
  drawn_ = true;
}

Result CHomePreviewWindow::ChoosePicture(int index, const QString& file, PictureFit fit) {
  if (index < 0 || index >= static_cast<int>(pictures_.size()))
    return Result::Failed(L"there is no home-screen picture to replace");
  const HomePicture& picture = pictures_[static_cast<std::size_t>(index)];
  std::string bytes;
  if (Result made = MakeReplacementPicture(picture, base_.settings, file.toStdString(), fit, &bytes); !made)
    return made;
  std::erase_if(chosen_, [&](const Chosen& c) { return c.picture.devicePath == picture.devicePath; });
  chosen_.push_back({picture, std::move(bytes)});
  forgetButton_->setEnabled(true);
  chosenChanged_ = true;
  Refresh();
  return Result::Ok();
}

void CHomePreviewWindow::ForgetChosenPictures() {
  chosen_.clear();
  forgetButton_->setEnabled(false);
  chosenChanged_ = true;
  Refresh();
}

Result CHomePreviewWindow::StoreChosenPictures() {
  Result result = Result::Ok();
  for (const Chosen& chosen : chosen_) {
    if (Result stored = ReplaceHomePicture(chosen.picture, chosen.bytes, false); !stored && result)
      result = std::move(stored);
  }
  chosen_.clear();
  forgetButton_->setEnabled(false);
  return result;
}

void CHomePreviewWindow::OnChoose() {
  const QString file = QFileDialog::getOpenFileName(this, tr("Choose Picture"), QDir::homePath(),
                                                    tr("Pictures (*.png *.jpg *.jpeg)"));
  if (file.isEmpty()) return;
  const auto fit = static_cast<PictureFit>(fitList_->currentData().toInt());
  static_cast<void>(ReportResult(ChoosePicture(pictureList_->currentIndex(), file, fit)));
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
