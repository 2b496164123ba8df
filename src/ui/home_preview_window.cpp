/*
 * Shows the home screen that the device's stored settings would give with the pages' pending edits
 * laid over them, and lets the user replace the home screen's pictures with pictures from this
 * computer. The constructor reads the device once into base_. Refresh copies base_, applies
 * pendingEdits_, and redraws only when the settings differ from shown_ or the chosen pictures have
 * changed. Chosen pictures live in chosen_, one per device path, and are drawn in place of the
 * device's files until StoreChosenPictures writes them. A timer calls Refresh while the window is
 * visible.
 */
#include "ui/home_preview_window.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <utility>

#include "platform/device_path.h"
#include "platform/services.h"
#include "platform/text.h"
#include "preview/home_screen_preview.h"
#include "ui/page_keyboard.h"

namespace {

// Cheap enough to run while the window is open: asking the pages costs
// microseconds and a redraw happens only after a change.
constexpr int kFollowIntervalMs = 250;

}  // namespace

CHomePreviewWindow::CHomePreviewWindow(PendingEdits pendingEdits, QWidget* parent)
    : QDialog(parent), pendingEdits_(std::move(pendingEdits)) {
  setWindowTitle(tr("Home Screen Preview"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  // The window follows its content: a longer list of problems makes it
  // taller instead of laying the controls over the picture.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  pictureLabel_ = new QLabel(this);
  pictureLabel_->setFixedSize(kHomeScreenWidth, kHomeScreenHeight);
  // A screen reader names what the focus and the picture are, not only the
  // lists' current values.
  pictureLabel_->setAccessibleName(tr("The home screen as it will look"));
  layout->addWidget(pictureLabel_);

  // The user's own pictures: which one, how it is fitted, and the choice.
  pictureList_ = new QComboBox(this);
  pictureList_->setMaximumWidth(kHomeScreenWidth);
  pictureList_->setAccessibleName(tr("Picture to replace"));
  layout->addWidget(pictureList_);
  auto* row = new QHBoxLayout;
  fitList_ = new QComboBox(this);
  fitList_->setAccessibleName(tr("How the picture is fitted"));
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
  AssignMnemonics(*this);
  connect(chooseButton_, &QPushButton::clicked, this, &CHomePreviewWindow::OnChoose);
  connect(pictureList_, &QComboBox::currentIndexChanged, this, &CHomePreviewWindow::OnPictureSelected);
  connect(fitList_, &QComboBox::currentIndexChanged, this, &CHomePreviewWindow::OnFitChanged);
  connect(forgetButton_, &QPushButton::clicked, this, &CHomePreviewWindow::ForgetChosenPictures);

  // When the read fails, its message stays in the problems label and Refresh draws nothing. The
  // picture list and the choose button are enabled only when ListHomePictures succeeds and returns
  // at least one picture.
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
  // The first drawing happens here, before the window is shown.
  Refresh();
}

void CHomePreviewWindow::Refresh() {
  if (!haveBase_) return;
  HomeScreenSource source = base_;
  if (pendingEdits_) pendingEdits_(&source.settings);
  // The comparison with shown_ covers the settings only, so any change to the chosen pictures must
  // set chosenChanged_ to force a redraw.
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
  // Records the settings without the chosen pictures; chosenChanged_ tracks those instead.
  shown_ = source.settings;
  drawn_ = true;
}

// Makes the picture from base_.settings, not from the pending edits. A new choice for the same
// device path replaces the earlier one, so chosen_ holds at most one entry per picture.
Result CHomePreviewWindow::ChoosePicture(int index, const QString& file, PictureFit fit) {
  if (index < 0 || index >= static_cast<int>(pictures_.size()))
    return Result::Failed(L"there is no home-screen picture to replace");
  const HomePicture& picture = pictures_[static_cast<std::size_t>(index)];
  std::string bytes;
  if (Result made = MakeReplacementPicture(picture, base_.settings, file.toStdString(), fit, &bytes); !made)
    return made;
  std::erase_if(chosen_, [&](const Chosen& c) { return c.picture.devicePath == picture.devicePath; });
  chosen_.push_back({picture, std::move(bytes), file, fit});
  if (index == pictureList_->currentIndex()) {
    // Blocking signals keeps OnFitChanged from making the picture a second time.
    const QSignalBlocker quiet(fitList_);
    fitList_->setCurrentIndex(fitList_->findData(static_cast<int>(fit)));
  }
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
    // Tries every picture and returns the first failure.
    if (Result stored = ReplaceHomePicture(chosen.picture, chosen.bytes, false); !stored && result)
      result = std::move(stored);
  }
  chosen_.clear();
  forgetButton_->setEnabled(false);
  return result;
}

// A cancelled dialog returns an empty name and changes nothing. The new picture uses the fit
// currently shown in the fit list.
void CHomePreviewWindow::OnChoose() {
  const QString file = QFileDialog::getOpenFileName(this, tr("Choose Picture"), QDir::homePath(),
                                                    tr("Pictures (*.png *.jpg *.jpeg)"));
  if (file.isEmpty()) return;
  const auto fit = static_cast<PictureFit>(fitList_->currentData().toInt());
  static_cast<void>(ReportResult(ChoosePicture(pictureList_->currentIndex(), file, fit)));
}

// Shows the fit of this picture's earlier choice, with signals blocked so the change does not
// remake it. A picture with no choice leaves the fit list as it is.
void CHomePreviewWindow::OnPictureSelected(int index) {
  if (index < 0 || index >= static_cast<int>(pictures_.size())) return;
  const std::wstring& path = pictures_[static_cast<std::size_t>(index)].devicePath;
  for (const Chosen& chosen : chosen_) {
    if (chosen.picture.devicePath != path) continue;
    const QSignalBlocker quiet(fitList_);
    fitList_->setCurrentIndex(fitList_->findData(static_cast<int>(chosen.fit)));
  }
}

// Only a picture already chosen with a different fit is made again; a picture not yet chosen keeps
// the fit for its next choice.
void CHomePreviewWindow::OnFitChanged() {
  const int index = pictureList_->currentIndex();
  if (index < 0 || index >= static_cast<int>(pictures_.size())) return;
  const auto fit = static_cast<PictureFit>(fitList_->currentData().toInt());
  const std::wstring& path = pictures_[static_cast<std::size_t>(index)].devicePath;
  for (const Chosen& chosen : chosen_) {
    if (chosen.picture.devicePath != path || chosen.fit == fit) continue;
    // ChoosePicture replaces the entry this loop is on.
    const QString file = chosen.file;
    static_cast<void>(ReportResult(ChoosePicture(index, file, fit)));
    return;
  }
}

// Refreshes at once, so edits made while hidden show without waiting for the first tick. hideEvent
// stops the timer, so a hidden window does not poll.
void CHomePreviewWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Refresh();
  timer_.start();
}

void CHomePreviewWindow::hideEvent(QHideEvent* event) {
  timer_.stop();
  QDialog::hideEvent(event);
}
