#pragma once
// Picks a colour: eight named basic colours and three sliders for red, green
// and blue, with the colour shown as text and as a swatch.

#include "ui/scrolling_page.h"

class QComboBox;
class QLabel;
class QSlider;
class CColorButton;

class CColorChooserPage : public CScrollingPage {
  Q_OBJECT
 public:
  explicit CColorChooserPage(QWidget* owner);

  // Each part clamped to 0 .. 255. Before the chooser runs it only stores the
  // colour to start from.
  void SetColor(int red, int green, int blue);
  // The colour shown when OK was given; read it only after a result of 1.
  void GetColor(int& red, int& green, int& blue) const;

  // Runs the chooser modally over its owner: 1 after OK, 2 after Cancel.
  int DoModal();

  Result OnOK() override;
  void OnCancel() override;

 protected:
  void OnInitDialog() override;

 private:
  void Refresh();
  void OnSliderChanged();
  void OnBasicColorChosen();

  QWidget* owner_;
  QSlider* redSlider_ = nullptr;
  QSlider* greenSlider_ = nullptr;
  QSlider* blueSlider_ = nullptr;
  QLabel* colorText_ = nullptr;
  CColorButton* sample_ = nullptr;
  bool initialised_ = false;
  int red_ = 255;
  int green_ = 255;
  int blue_ = 255;
  QComboBox* basicColors_ = nullptr;
};
