#include "ui/scrolling_page.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTreeWidget>
#include <QWheelEvent>
#include <algorithm>

#include "app/edit_session.h"
#include "platform/services.h"
#include "ui/color_button.h"
#include "ui/control_factory.h"
#include "ui/page_keyboard.h"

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

}  // namespace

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
      const int pageRight = DialogUnitsToPixelsX(dialog->cx) - kPageScrollBarWidth;
      if (wanted > rect.width()) rect.setWidth(std::min(wanted, RoomToTheRight(*dialog, c, rect, pageRight)));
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
  if (command == 1 && !sheet_) {
    // A chooser's OK ends its own modal run; it writes nothing.
    if (!ReportResult(OnApply())) return;
    MarkSaved();
  } else if (command == 1) {
    // What Apply writes to the registry lands now, as one step of the
    // history; the settings file waits in the working copy for OK. A page
    // that cannot store lands nothing of the registry and stays unsaved.
    EditSession session(L"window: " + Caption().toStdWString() + L" (Apply)", EditSession::Settings::kLeave);
    if (!ReportResult(session.Open()) || !ReportResult(OnApply()) || !ReportResult(session.Commit())) return;
    applied_ = true;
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
