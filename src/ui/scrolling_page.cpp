#include "ui/scrolling_page.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "ui/color_button.h"

namespace {

// A drop-down list's template height includes its opened list; the closed
// box is one line high.
constexpr int kDropDownClosedHeightDu = 13;
constexpr int kBottomRequestStep = 50;
constexpr int kPagePixelFont = 11;
constexpr int kWheelNotch = 120;
// Room kept above or below a control that Tab scrolled into view.
constexpr int kFocusMargin = 4;
constexpr int kFocusMinVisible = 16;

constexpr int kListFocusFrameWidth = 2;

struct ControlName {
  int templateId;
  int controlId;
  const char* name;
};

// Controls that no label names; a screen reader speaks these names.
const ControlName kControlNames[] = {
    {IDD_FILE_CHOOSER, 1028, QT_TRANSLATE_NOOP("CScrollingPage", "Files on the device")},
    {IDD_TABS, 1003, QT_TRANSLATE_NOOP("CScrollingPage", "Tabs")},
    {IDD_THEMES, 1013, QT_TRANSLATE_NOOP("CScrollingPage", "Themes")},
    {IDD_THEMES, 1024, QT_TRANSLATE_NOOP("CScrollingPage", "Theme preview")},
    {IDD_ABOUT, 1030, QT_TRANSLATE_NOOP("CScrollingPage", "Program icon")},
    {IDD_ABOUT, 1036, QT_TRANSLATE_NOOP("CScrollingPage", "Credits")},
    {IDD_SOFTKEYS, 1039, QT_TRANSLATE_NOOP("CScrollingPage", "Choose the left softkey command")},
    {IDD_SOFTKEYS, 1044, QT_TRANSLATE_NOOP("CScrollingPage", "Choose the right softkey command")},
    {IDD_HOME_REG, 1049, QT_TRANSLATE_NOOP("CScrollingPage", "Choose the custom image")},
    {IDD_FONTS, 1061, QT_TRANSLATE_NOOP("CScrollingPage", "Font preview")},
    {IDD_COLOR_CHOOSER, 1062, QT_TRANSLATE_NOOP("CScrollingPage", "Colour sample")},
};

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

// How wide a control at rect may grow: to the page's right edge or the first
// control to its right on the same line, whichever is nearer.
int RoomToTheRight(const DialogTemplate& dialog, const ControlTemplate& control, const QRect& rect) {
  int right = DialogUnitsToPixelsX(dialog.cx) - kPageScrollBarWidth;
  for (const ControlTemplate& other : dialog.controls) {
    if (&other == &control) continue;
    const QRect o = DialogUnitsToPixels(other.x, other.y, other.cx, other.cy);
    if (o.left() >= rect.right() && o.top() < rect.bottom() && o.bottom() > rect.top())
      right = std::min(right, o.left() - 2);
  }
  return std::max(rect.width(), right - rect.left());
}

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
  return new QWidget(parent);
}

}  // namespace

CSoftKeyBar::CSoftKeyBar(int menuId, std::function<void(int)> sendCommand) {
  setObjectName(QStringLiteral("softKeyBar"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(32, 32, 48));
  setPalette(pal);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  const auto items = FindMenu(menuId);
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto* key = new QPushButton(TrResource(items[i].text), this);
    key->setAutoDefault(false);
    key->setFlat(true);
    key->setStyleSheet(
        QStringLiteral("QPushButton { color: white; font-weight: bold; padding: 2px 10px;"
                       " border: 1px solid transparent; }"
                       "QPushButton:focus { border: 1px dotted white; }"));
    const int command = items[i].command;
    connect(key, &QPushButton::clicked, this, [sendCommand, command] { sendCommand(command); });
    if (i == 0) {
      left_ = key;
      layout->addWidget(key);
      layout->addStretch(1);
    } else {
      right_ = key;
      layout->addWidget(key);
    }
  }
}

CScrollingPage::CScrollingPage(int templateId, int captionId, int titleId, bool chooser)
    : templateId_(templateId),
      chooser_(chooser),
      caption_(captionId != 0 ? LoadResourceString(captionId) : QString()),
      title_(LoadResourceString(titleId)) {
  QFont pageFont = font();
  pageFont.setPixelSize(kPagePixelFont);
  setFont(pageFont);
  if (const DialogTemplate* dialog = FindDialogTemplate(templateId_)) {
    const QRect size = DialogUnitsToPixels(0, 0, dialog->cx, dialog->cy);
    resize(size.size());
  }
}

CScrollingPage::~CScrollingPage() {
  // The host may have taken the bar; it is ours to delete when still alive.
  delete softKeyBar_.data();
}

void CScrollingPage::EnsureInitialised() {
  if (initialised_) return;
  CreateControls();
  OnInitDialog();
  // The host sized the page before it was created; the toolkit reports that
  // size to a new window, so the scroll bar matches it from the start.
  if (initialised_) OnSizeChanged(width(), height());
}

// Alt plus a letter reaches every button and every labelled field. The
// letters are chosen from the texts as shown, so a translation gets its own
// without anyone keeping lists per language: the first letter of a word where
// it is free on the page, else any free letter.
static void AssignMnemonics(QWidget& page) {
  std::set<QChar> used;
  std::vector<std::pair<QWidget*, QString>> unmarked;
  for (QObject* child : page.children()) {
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(child))
      text = button->text();
    else if (auto* label = qobject_cast<QLabel*>(child); label && label->buddy())
      text = label->text();
    else
      continue;
    if (text.isEmpty()) continue;
    if (const qsizetype at = text.indexOf(QLatin1Char('&')); at >= 0) {
      if (at + 1 < text.size()) used.insert(text.at(at + 1).toLower());
      continue;
    }
    unmarked.emplace_back(static_cast<QWidget*>(child), text);
  }
  for (auto& [widget, text] : unmarked) {
    qsizetype chosen = -1;
    for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
      for (qsizetype i = 0; i < text.size(); ++i) {
        const bool wordStart = i == 0 || !text.at(i - 1).isLetterOrNumber();
        if (text.at(i).isLetter() && (pass == 1 || wordStart) && !used.count(text.at(i).toLower())) {
          chosen = i;
          break;
        }
      }
    }
    if (chosen < 0) continue;
    used.insert(text.at(chosen).toLower());
    text.insert(chosen, QLatin1Char('&'));
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
      button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(widget))
      label->setText(text);
  }
}

// Tab walks the page as it reads: row by row from the top, left to right in a
// row, whatever order the template lists the controls in.
static void OrderTabStops(QWidget& page) {
  std::vector<QWidget*> stops;
  for (QObject* child : page.children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget && !widget->isWindow() && (widget->focusPolicy() & Qt::TabFocus)) stops.push_back(widget);
  }
  std::stable_sort(stops.begin(), stops.end(),
                   [](QWidget* a, QWidget* b) { return a->geometry().top() < b->geometry().top(); });
  // A control starting within the upper half of the row's first one shares
  // its row.
  for (std::size_t rowStart = 0; rowStart < stops.size();) {
    const QRect first = stops[rowStart]->geometry();
    std::size_t rowEnd = rowStart + 1;
    while (rowEnd < stops.size() && stops[rowEnd]->geometry().top() < first.top() + first.height() / 2)
      ++rowEnd;
    std::stable_sort(stops.begin() + static_cast<std::ptrdiff_t>(rowStart),
                     stops.begin() + static_cast<std::ptrdiff_t>(rowEnd),
                     [](QWidget* a, QWidget* b) { return a->geometry().left() < b->geometry().left(); });
    rowStart = rowEnd;
  }
  for (std::size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

void CScrollingPage::CreateControls() {
  if (controlsCreated_) return;
  controlsCreated_ = true;
  const DialogTemplate* dialog = FindDialogTemplate(templateId_);
  if (!dialog) return;
  QButtonGroup* radioGroup = nullptr;
  QLabel* lastLabel = nullptr;
  // The caption over a group of radio buttons: "Three" alone does not say
  // whether it counts columns or rows.
  QString groupCaption;
  for (const ControlTemplate& c : dialog->controls) {
    QWidget* widget = CreateControl(c);
    if (widget) {
      widget->setParent(this);
    } else {
      widget = CreateStandardControl(c, this);
    }
    QRect rect = DialogUnitsToPixels(c.x, c.y, c.cx, c.cy);
    if (c.kind == ControlKind::DropDownList) {
      rect.setHeight(std::min(rect.height(), DialogUnitsToPixelsY(kDropDownClosedHeightDu)));
    }
    if (c.kind == ControlKind::Text || c.kind == ControlKind::CheckBox ||
        c.kind == ControlKind::RadioButton) {
      // The host's fonts run wider than the phone's: let a caption take the
      // room it needs, up to the page's right edge, rather than clip it.
      const int pageRight = DialogUnitsToPixelsX(dialog->cx) - kPageScrollBarWidth;
      const int wanted = std::min(widget->sizeHint().width(), pageRight - rect.left());
      if (wanted > rect.width() && !(c.style & kCentered)) rect.setWidth(wanted);
    }
    if (c.kind == ControlKind::PushButton) {
      // A translated caption may need more room than the phone's layout
      // gave: the button grows to the right, never into its neighbour.
      const int wanted = widget->sizeHint().width();
      if (wanted > rect.width()) rect.setWidth(std::min(wanted, RoomToTheRight(*dialog, c, rect)));
    }
    widget->setGeometry(rect);
    widget->setEnabled((c.style & kDisabled) == 0);
    // Children made after the page is shown stay hidden unless told.
    widget->show();
    widget->setProperty("controlId", c.id);
    if (c.style & kGroupStart) radioGroup = nullptr;
    if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
      // Radio buttons exclude each other within a group of the template only.
      if (!radioGroup) {
        radioGroup = new QButtonGroup(this);
        radioGroup->setExclusive(true);
      }
      radioGroup->addButton(radio);
      if (!groupCaption.isEmpty())
        radio->setAccessibleName(groupCaption + QStringLiteral(": ") + LabelName(radio->text()));
    }
    if (c.kind == ControlKind::Text && (c.style & kGroupStart)) groupCaption = LabelName(TrResource(c.text));
    if (c.id != IDC_STATIC) controls_[c.id] = widget;
    if (qobject_cast<QAbstractItemView*>(widget)) widget->installEventFilter(this);
    // A field takes the name of the label just before it in the template.
    if (lastLabel && IsLabelledField(c.kind)) {
      lastLabel->setBuddy(widget);
      widget->setAccessibleName(LabelName(lastLabel->text()));
    }
    lastLabel = c.kind == ControlKind::Text ? qobject_cast<QLabel*>(widget) : nullptr;
    for (const ControlName& named : kControlNames) {
      if (named.templateId == templateId_ && named.controlId == c.id) {
        widget->setAccessibleName(QCoreApplication::translate("CScrollingPage", named.name));
      }
    }
  }
  AssignMnemonics(*this);
  OrderTabStops(*this);
}

QWidget* CScrollingPage::CreateControl(const ControlTemplate&) { return nullptr; }

QWidget* CScrollingPage::GetControl(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void CScrollingPage::OnInitDialog() {
  if (initialised_) return;
  CreateControls();

  softKeyBar_ = new CSoftKeyBar(chooser_ ? IDR_MENU_OK_CANCEL : IDR_MENU_APPLY_CANCEL,
                                [this](int command) { SendCommand(command); });

  contentExtent_ = QRect();
  int right = 0;
  int bottom = 0;
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    right = std::max(right, child->geometry().right() + 1);
    bottom = std::max(bottom, child->geometry().bottom() + 1);
  }
  contentExtent_ = QRect(0, 0, right, bottom);

  scrollBar_ = new QScrollBar(Qt::Vertical, this);
  scrollBar_->setObjectName(QStringLiteral("pageScrollBar"));
  scrollBar_->setProperty("controlId", IDC_PAGE_SCROLLBAR);
  scrollBar_->setGeometry(0, 0, kPageScrollBarWidth, bottom);
  scrollBar_->move(width() - kPageScrollBarWidth, 0);
  scrollBar_->setRange(0, bottom);
  scrollBar_->setValue(0);
  scrollBar_->hide();
  connect(scrollBar_, &QAbstractSlider::actionTriggered, this, &CScrollingPage::OnScrollAction);
  // The wheel over the bar moves by the page's step, as over the content.
  scrollBar_->installEventFilter(this);
  // Tab into a control below or above the visible part brings it into view.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && isAncestorOf(now)) ScrollIntoView(now);
  });
  scrollOffset_ = 0;
  initialised_ = true;
}

void CScrollingPage::SendCommand(int command) {
  if (command == 1) {
    OnOK();
    MarkSaved();
  } else if (command == 2) {
    OnCancel();
  }
}

void CScrollingPage::EndDialog(int result) {
  if (endDialog_) endDialog_(result);
}

void CScrollingPage::AttachToHost(CConfigSheet* sheet, std::function<void(int)> endDialog) {
  sheet_ = sheet;
  endDialog_ = std::move(endDialog);
}

bool CScrollingPage::OnKillActive() {
  NotifyShellPageDeactivated(this, 2);
  return true;
}

void CScrollingPage::MoveChildren(int dy) {
  if (dy == 0) return;
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child == scrollBar_) continue;
    child->move(child->x(), child->y() + dy);
  }
}

void CScrollingPage::PlaceScrollBar(int height) {
  scrollBar_->setGeometry(width() - kPageScrollBarWidth, 0, kPageScrollBarWidth, height);
}

void CScrollingPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!initialised_) return;
  OnSizeChanged(event->size().width(), event->size().height());
}

void CScrollingPage::OnSizeChanged(int, int height) {
  // Back to the origin first, so the content is laid out as in the template.
  MoveChildren(scrollBar_->value());
  scrollOffset_ = 0;
  {
    const QSignalBlocker blocker(scrollBar_);
    scrollBar_->setValue(0);
  }
  const int contentBottom = contentExtent_.bottom() + 1;
  if (height < contentBottom) {
    PlaceScrollBar(height);
    scrollBar_->setRange(0, contentBottom - height);
    scrollBar_->setPageStep(height);
    scrollBar_->show();
  } else {
    scrollBar_->hide();
    update();
  }
}

void CScrollingPage::OnScrollAction(int action) {
  const int limit = scrollBar_->maximum();
  const int half = limit / 2;
  const int step = half > 30 ? half : 30;
  int delta = 0;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
    case QAbstractSlider::SliderPageStepSub:
      if (scrollOffset_ <= 0) {
        scrollBar_->setSliderPosition(scrollOffset_);
        return;
      }
      delta = -std::min(scrollOffset_, step);
      break;
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderPageStepAdd:
      if (scrollOffset_ >= limit) {
        scrollBar_->setSliderPosition(scrollOffset_);
        return;
      }
      delta = std::min(limit - scrollOffset_, step);
      break;
    case QAbstractSlider::SliderMove:
      delta = scrollBar_->sliderPosition() - scrollOffset_;
      break;
    case QAbstractSlider::SliderToMinimum:
      if (scrollOffset_ <= 0) {
        scrollBar_->setSliderPosition(scrollOffset_);
        return;
      }
      delta = -scrollOffset_;
      break;
    case QAbstractSlider::SliderToMaximum:
      // Bounded by the limit, like every other request.
      if (scrollOffset_ >= limit) {
        scrollBar_->setSliderPosition(scrollOffset_);
        return;
      }
      delta = std::min(limit - scrollOffset_, kBottomRequestStep);
      break;
    default:
      delta = 0;
      break;
  }
  scrollOffset_ += delta;
  // The bar takes its value from the slider position once this returns.
  scrollBar_->setSliderPosition(scrollOffset_);
  MoveChildren(-delta);
  PlaceScrollBar(scrollBar_->height());
  repaint();
}

void CScrollingPage::ScrollContentBy(int delta) {
  scrollOffset_ += delta;
  {
    const QSignalBlocker blocker(scrollBar_);
    scrollBar_->setValue(scrollOffset_);
  }
  MoveChildren(-delta);
  PlaceScrollBar(scrollBar_->height());
  update();
}

void CScrollingPage::ScrollIntoView(QWidget* widget) {
  if (!initialised_ || !scrollBar_->isVisible() || !widget || widget == scrollBar_) return;
  while (widget->parentWidget() && widget->parentWidget() != this) widget = widget->parentWidget();
  if (widget->parentWidget() != this || widget == scrollBar_) return;
  const QRect area = widget->geometry();
  int delta = 0;
  if (area.top() < 0) {
    delta = area.top() - kFocusMargin;
  } else if (height() - area.top() < std::min(area.height(), kFocusMinVisible)) {
    // Hardly any of it shows; one that shows enough is left where it is.
    delta = std::min(area.bottom() + 1 - height() + kFocusMargin, area.top() - kFocusMargin);
  }
  delta = std::clamp(scrollOffset_ + delta, 0, scrollBar_->maximum()) - scrollOffset_;
  if (delta != 0) ScrollContentBy(delta);
}

void CScrollingPage::wheelEvent(QWheelEvent* event) {
  if (!initialised_ || !scrollBar_->isVisible()) {
    event->ignore();
    return;
  }
  wheelRemainder_ += event->angleDelta().y();
  while (std::abs(wheelRemainder_) >= kWheelNotch) {
    const bool up = wheelRemainder_ > 0;
    wheelRemainder_ += up ? -kWheelNotch : kWheelNotch;
    OnScrollAction(up ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
  }
  event->accept();
}

bool CScrollingPage::eventFilter(QObject* watched, QEvent* event) {
  // Keyboard focus must be plain to see on the lists as on the other
  // controls: a frame in the highlight colour while a list has it.
  if (auto* view = qobject_cast<QAbstractItemView*>(watched);
      view && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    if (event->type() == QEvent::FocusIn) {
      view->setProperty("unfocusedFrame", view->frameStyle());
      view->setProperty("unfocusedLineWidth", view->lineWidth());
      QPalette focused = view->palette();
      focused.setColor(QPalette::WindowText, focused.color(QPalette::Highlight));
      view->setPalette(focused);
      view->setFrameStyle(QFrame::Box | QFrame::Plain);
      view->setLineWidth(kListFocusFrameWidth);
    } else if (view->property("unfocusedFrame").isValid()) {
      view->setPalette(QPalette());
      view->setFrameStyle(view->property("unfocusedFrame").toInt());
      view->setLineWidth(view->property("unfocusedLineWidth").toInt());
    }
    return false;
  }
  if (watched == scrollBar_ && event->type() == QEvent::Wheel) {
    wheelEvent(static_cast<QWheelEvent*>(event));
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

QWidget* CScrollingPage::FirstFocusControl() const {
  for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
    if (!isAncestorOf(w) || w == scrollBar_) continue;
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this)) return w;
  }
  return nullptr;
}

// The values a user can change on a page, in control order. Lists of
// choices (a selection is not a change) are left out.
QString CScrollingPage::ControlValues() const {
  QString values;
  for (const auto& [id, widget] : controls_) {
    values += QString::number(id) + QLatin1Char('=');
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      values += edit->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isCheckable()) {
      values += button->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      values += combo->currentText();
    } else if (auto* tree = qobject_cast<QTreeWidget*>(widget); tree && templateId_ != IDD_FILE_CHOOSER) {
      for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        values += item->text(0) + QLatin1Char(item->checkState(0) == Qt::Checked ? '+' : '-');
      }
    } else if (auto* swatch = qobject_cast<CColorButton*>(widget)) {
      int red = 0, green = 0, blue = 0;
      swatch->GetColor(red, green, blue);
      values += QString::asprintf("%d,%d,%d", red, green, blue);
    }
    values += QLatin1Char('\n');
  }
  return values;
}

bool CScrollingPage::HasUnsavedChanges() const { return initialised_ && ControlValues() != savedValues_; }

void CScrollingPage::MarkSaved() { savedValues_ = ControlValues(); }

QColor TitleBandColor(const QPalette& palette) {
  const QColor background = palette.color(QPalette::Window);
  if (background.lightness() >= 128) return QColor(0, 0, 156);
  const QColor link = palette.color(QPalette::Link);
  return std::abs(link.lightness() - background.lightness()) >= 96 ? link
                                                                   : palette.color(QPalette::WindowText);
}

void CScrollingPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QScreen* display = screen();
  const int screenWidth = display ? display->geometry().width() : width();
  QFont bold = font();
  bold.setWeight(QFont::Bold);
  painter.setFont(bold);
  painter.setPen(TitleBandColor(palette()));
  const QRect band(8, -scrollOffset_, screenWidth - 8, kTitleBandHeight);
  painter.drawText(band, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title_);
  painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
  painter.drawLine(0, kTitleBandHeight - scrollOffset_, screenWidth, kTitleBandHeight - scrollOffset_);
}

void NotifyShellPageDeactivated(QWidget*, int) {}

namespace {

// The modal window of a chooser: Enter confirms, as the soft key "OK" does.
class ChooserDialog : public QDialog {
 public:
  ChooserDialog(CScrollingPage& page, QWidget* parent) : QDialog(parent), page_(page) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || event->modifiers() & ~Qt::KeypadModifier) {
      QDialog::keyPressEvent(event);
      return;
    }
    // A list has acted on Enter itself (activated its item) before passing it on.
    if (isVisible() && !qobject_cast<QAbstractItemView*>(focusWidget())) page_.SendCommand(1);
    event->accept();
  }

 private:
  CScrollingPage& page_;
};

}  // namespace

int RunPageModally(CScrollingPage& page, QWidget* parent) {
  ChooserDialog dialog(page, parent);
  dialog.setWindowTitle(page.Title());
  dialog.setWindowIcon(LoadAppIcon());
  page.EnsureInitialised();
  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(&page, 1);
  if (page.SoftKeyBar()) layout->addWidget(page.SoftKeyBar());
  page.AttachToHost(nullptr, [&dialog](int result) { dialog.done(result); });
  page.show();
  // The layout knows no size for a page; open at the template's size, and
  // never narrower than its controls.
  if (const DialogTemplate* t = FindDialogTemplate(page.TemplateId())) {
    const QSize pageSize = DialogUnitsToPixels(0, 0, t->cx, t->cy).size();
    const int barHeight = page.SoftKeyBar() ? page.SoftKeyBar()->sizeHint().height() : 0;
    dialog.setMinimumWidth(pageSize.width());
    dialog.resize(pageSize.width(), pageSize.height() + barHeight);
  }
  if (QWidget* first = page.FirstFocusControl()) first->setFocus(Qt::TabFocusReason);
  const int result = dialog.exec();
  page.AttachToHost(nullptr, nullptr);
  // The page belongs to the caller; take it and its bar back before the dialog goes.
  if (page.SoftKeyBar()) page.SoftKeyBar()->setParent(nullptr);
  page.setParent(nullptr);
  // Closing the window is Cancel.
  return result == QDialog::Rejected ? 2 : result;
}
