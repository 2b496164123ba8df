/*
 * Draws a push button as a flat colour swatch with a Windows-style panel edge and centred yellow
 * text. It also draws an inset focus frame while focused.
 */
#include "ui/color_button.h"

#include <qdrawutil.h>

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>

namespace {

constexpr int kFocusInset = 3;
const QColor kDisabledColor(192, 192, 192);
const QColor kTextColor(255, 255, 120);

int ClampPart(int value) { return std::clamp(value, 0, 255); }

}  // namespace

// Without autoDefault, focusing the swatch in a dialog does not make it the default button that
// Enter presses.
CColorButton::CColorButton(QWidget* parent) : QPushButton(parent) { setAutoDefault(false); }

void CColorButton::SetColor(int red, int green, int blue) {
  red_ = ClampPart(red);
  green_ = ClampPart(green);
  blue_ = ClampPart(blue);
  update();
}

void CColorButton::GetColor(int& red, int& green, int& blue) const {
  red = red_;
  green = green_;
  blue = blue_;
}

void CColorButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QRect area = rect();
  // A disabled button always paints fixed grey, whatever colour is stored.
  painter.fillRect(area, isEnabled() ? QColor(red_, green_, blue_) : kDisabledColor);
  qDrawWinPanel(&painter, area, palette(), isDown());
  if (!text().isEmpty()) {
    painter.setPen(kTextColor);
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text());
  }
  if (hasFocus()) {
    // The focus frame sits 3 pixels inside the edge, so a 100x30 button gets a 94x24 frame.
    area.adjust(kFocusInset, kFocusInset, -kFocusInset, -kFocusInset);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = area;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
  }
}
