#pragma once
// A window beside the sheet that shows the home screen as the pages' current
// edits would leave it, before anything is applied. It follows the pages: a
// light timer asks for their pending edits and redraws when something changed.

#include <QDialog>
#include <QImage>
#include <QTimer>
#include <functional>

#include "features/home_screen_settings.h"

class QLabel;

class CHomePreviewWindow : public QDialog {
  Q_OBJECT
 public:
  // Puts the edits not yet stored over settings read from the device.
  using PendingEdits = std::function<void(HomeScreenSettings* settings)>;

  CHomePreviewWindow(PendingEdits pendingEdits, QWidget* parent);

  // Asks for the pending edits again and redraws when the result differs from the
  // picture shown.
  void Refresh();
  const QImage& Picture() const { return picture_; }
  QLabel* ProblemsLabel() const { return problems_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  PendingEdits pendingEdits_;
  HomeScreenSource base_;
  bool haveBase_ = false;
  HomeScreenSettings shown_;
  bool drawn_ = false;
  QImage picture_;
  QLabel* pictureLabel_ = nullptr;
  QLabel* problems_ = nullptr;
  QTimer timer_;
};
