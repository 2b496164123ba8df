/*
 * Turns a dialog template's control entries into Qt widgets and supplies the layout helpers a page
 * uses around them. CreateStandardControl maps each kind to a widget and applies the entry's
 * translated text and style bits. IsLabelledField and LabelName let a page name a field after the
 * label before it. RoomToTheRight tells how far a control may widen without reaching a neighbour.
 */
#include "ui/control_factory.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTreeWidget>
#include <algorithm>

#include "ui/color_button.h"

// Only these field kinds take their name from a label; every other kind, such as check boxes and
// push buttons, returns false.
bool IsLabelledField(ControlKind kind) {
  switch (kind) {
    case ControlKind::Edit:
    case ControlKind::ListBox:
    case ControlKind::DropDownList:
    case ControlKind::ListView:
    case ControlKind::TreeView:
    case ControlKind::Slider:
    case ControlKind::ColorButton:
      return true;
    default:
      return false;
  }
}

int RoomToTheRight(const DialogTemplate& dialog, const ControlTemplate& control, const QRect& rect,
                   int pageRight) {
  // Starts at the page's right edge and only moves left, to 2 pixels before any control found to
  // the right.
  int right = pageRight;
  for (const ControlTemplate& other : dialog.controls) {
    if (&other == &control) continue;
    const QRect o = DialogUnitsToPixels(other.x, other.y, other.cx, other.cy);
    // A control counts when it starts at or past this rect's right edge and its vertical span
    // overlaps the rect's. For example, with a rect at left 10 and width 50 (right 59), a
    // neighbour at left 100 and a page right of 300, the limit becomes 98 and the width 88.
    if (o.left() >= rect.right() && o.top() < rect.bottom() && o.bottom() > rect.top())
      right = std::min(right, o.left() - 2);
  }
  // Never narrower than the control's own width, even when a neighbour overlaps it.
  return std::max(rect.width(), right - rect.left());
}

// For example, "&Name::" becomes "Name".
QString LabelName(QString text) {
  text.remove(QLatin1Char('&'));
  while (text.endsWith(QLatin1Char(':'))) text.chop(1);
  return text.trimmed();
}

QWidget* CreateStandardControl(const ControlTemplate& c, QWidget* parent) {
  const QString text = TrResource(c.text);
  switch (c.kind) {
    case ControlKind::Text: {
      auto* label = new QLabel(text, parent);
      label->setAlignment(((c.style & kCentered) ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
      label->setWordWrap((c.style & kMultiLine) != 0);
      return label;
    }
    case ControlKind::Picture: {
      auto* label = new QLabel(parent);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return label;
    }
    case ControlKind::ColorButton: {
      auto* button = new CColorButton(parent);
      button->setAutoDefault(false);
      return button;
    }
    case ControlKind::PushButton: {
      auto* button = new QPushButton(text, parent);
      // Enter in an edit field must not press a page button.
      button->setAutoDefault(false);
      return button;
    }
    case ControlKind::CheckBox:
      return new QCheckBox(text, parent);
    case ControlKind::RadioButton:
      return new QRadioButton(text, parent);
    case ControlKind::Edit: {
      auto* edit = new QLineEdit(parent);
      edit->setReadOnly((c.style & kReadOnly) != 0);
      edit->setFrame((c.style & kNoBorder) == 0);
      return edit;
    }
    case ControlKind::ListBox: {
      auto* list = new QListWidget(parent);
      list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
      // The horizontal scroll bar appears only when the template asks for horizontal scrolling.
      list->setHorizontalScrollBarPolicy((c.style & kHorizontalScroll) ? Qt::ScrollBarAsNeeded
                                                                       : Qt::ScrollBarAlwaysOff);
      if (c.style & kSorted) list->setSortingEnabled(true);
      return list;
    }
    case ControlKind::DropDownList:
      return new QComboBox(parent);
    case ControlKind::ListView: {
      auto* view = new QTreeWidget(parent);
      view->setColumnCount(1);
      // The header label is set but hidden, so it never shows.
      view->setHeaderLabels({QStringLiteral("Item Name")});
      view->setHeaderHidden(true);
      view->setRootIsDecorated(false);
      view->setSelectionMode(QAbstractItemView::SingleSelection);
      return view;
    }
    case ControlKind::TreeView: {
      auto* tree = new QTreeWidget(parent);
      tree->setColumnCount(1);
      tree->setHeaderHidden(true);
      tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
      tree->header()->setStretchLastSection(false);
      return tree;
    }
    case ControlKind::Slider:
      return new QSlider(Qt::Horizontal, parent);
    case ControlKind::ProgressBar:
      return new QProgressBar(parent);
  }
  // A kind the switch does not handle gets an empty plain widget.
  return new QWidget(parent);
}
