#include "ui/home_preview_window.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <utility>

#include "preview/home_screen_preview.h"

namespace {

// Cheap enough to run while the window is open: asking the pages costs
// microseconds and a redraw happens only after a change.
constexpr int kFollowIntervalMs = 250;

}  // namespace

CHomePreviewWindow::CHomePreviewWindow(PendingEdits pendingEdits, QWidget* parent)
    : QDialog(parent), pendingEdits_(std::move(pendingEdits)) {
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
  if (pendingEdits_) pendingEdits_(&source.settings);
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
