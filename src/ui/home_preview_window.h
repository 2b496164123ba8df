#pragma once
// A window beside the sheet that shows the home screen as the pages' current
// edits would leave it, before anything is applied. It follows the pages: a
// light timer reads their controls and redraws when something changed.

#include <QDialog>
#include <QImage>
#include <QTimer>

#include "features/home_screen_settings.h"

class QLabel;
class CConfigSheet;

// Puts what the sheet's opened pages hold now over settings read from the
// device: the fonts, the tab list, the item check boxes, the operator fields
// and the softkey labels. Pages not yet opened change nothing.
void OverlayPageEdits(const CConfigSheet& sheet, HomeScreenSettings* settings);

class CHomePreviewWindow : public QDialog {
  Q_OBJECT
 public:
  explicit CHomePreviewWindow(CConfigSheet* sheet);

  // Reads the pages again and redraws when the result differs from the
  // picture shown.
  void Refresh();
  const QImage& Picture() const { return picture_; }
  QLabel* ProblemsLabel() const { return problems_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  CConfigSheet* sheet_;
  HomeScreenSource base_;
  bool haveBase_ = false;
  HomeScreenSettings shown_;
  bool drawn_ = false;
  QImage picture_;
  QLabel* pictureLabel_ = nullptr;
  QLabel* problems_ = nullptr;
  QTimer timer_;
};

// A theme's home screen, for the Themes page when the theme brings no
// preview picture: width x height, or a null pixmap when it cannot be read.
QPixmap RenderThemePreviewBitmap(std::wstring_view archivePath, int width, int height);
