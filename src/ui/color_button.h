#pragma once
// The colour swatch: a push button that paints itself in one colour (grey
// while disabled) with a raised edge, or a sunken one while pressed.

#include <QPushButton>

class CColorButton : public QPushButton {
  Q_OBJECT
 public:
  explicit CColorButton(QWidget* parent = nullptr);

  // Each part is clamped to 0 .. 255; the button repaints.
  void SetColor(int red, int green, int blue);
  void GetColor(int& red, int& green, int& blue) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int red_ = 192;
  int green_ = 192;
  int blue_ = 192;
};
