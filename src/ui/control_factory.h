#pragma once
// Standard controls made from a dialog template's entries, and what the page
// needs to lay them out and name them.

#include <QRect>
#include <QString>

#include "ui/resources.h"

class QWidget;

// The toolkit's control for the template's kind, with the template's text
// and style.
QWidget* CreateStandardControl(const ControlTemplate& control, QWidget* parent);
// A field that takes its name from the label before it.
bool IsLabelledField(ControlKind kind);
// A label's text as a name: without its "&" and trailing colons.
QString LabelName(QString text);
// How wide a control at rect may grow: to pageRight (the page's right edge)
// or the first control to its right on the same line, whichever is nearer.
int RoomToTheRight(const DialogTemplate& dialog, const ControlTemplate& control, const QRect& rect,
                   int pageRight);
