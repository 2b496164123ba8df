#pragma once
// A window beside the sheet that shows the home screen as the pages' current
// edits would leave it, before anything is applied. It follows the pages: a
// light timer asks for their pending edits and redraws when something changed.

#include <QDialog>
#include <QImage>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "features/home_pictures.h"
#include "features/home_screen_settings.h"
#include "preview/picture_fit.h"

class QComboBox;
class QLabel;
class QPushButton;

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

  // The user's own picture for one of the home screen's pictures (the
  // index-th of PictureList), made from a PNG or JPEG on this computer. It is
  // drawn at once and written only by StoreChosenPictures, at the sheet's ok.
  // Choosing another fit in FitList while that picture is selected makes it
  // again with that fit.
  [[nodiscard]] Result ChoosePicture(int index, const QString& file, PictureFit fit);
  void ForgetChosenPictures();
  bool HasChosenPictures() const { return !chosen_.empty(); }
  // Writes the chosen pictures in the sheet's open edit, each as a staged
  // replacement with an undo snapshot; the sheet commits the edit.
  [[nodiscard]] Result StoreChosenPictures();
  QComboBox* PictureList() const { return pictureList_; }
  QComboBox* FitList() const { return fitList_; }
  QPushButton* ChooseButton() const { return chooseButton_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void OnChoose();
  // The fit list follows the picture selected, and a change of fit makes
  // that picture's chosen file again.
  void OnPictureSelected(int index);
  void OnFitChanged();

  struct Chosen {
    HomePicture picture;
    std::string bytes;
    QString file;
    PictureFit fit;
  };

  PendingEdits pendingEdits_;
  HomeScreenSource base_;
  bool haveBase_ = false;
  HomeScreenSettings shown_;
  bool drawn_ = false;
  QImage picture_;
  QLabel* pictureLabel_ = nullptr;
  QLabel* problems_ = nullptr;
  QTimer timer_;
  std::vector<HomePicture> pictures_;
  std::vector<Chosen> chosen_;
  bool chosenChanged_ = false;
  QComboBox* pictureList_ = nullptr;
  QComboBox* fitList_ = nullptr;
  QPushButton* chooseButton_ = nullptr;
  QPushButton* forgetButton_ = nullptr;
};
