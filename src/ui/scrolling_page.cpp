#include "ui/scrolling_page.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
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
#include <algorithm>

#include "ui/color_button.h"

namespace {

// A drop-down list's template height includes its opened list; the closed
// box is one line high.
constexpr int kDropDownClosedHeightDu = 13;
constexpr int kBottomRequestStep = 50;
constexpr int kPagePixelFont = 11;

QWidget* CreateStandardControl(const ControlTemplate& c, QWidget* parent) {
  const QString text = QString::fromUtf8(c.text);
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
    auto* key = new QPushButton(QString::fromUtf8(items[i].text), this);
    key->setAutoDefault(false);
    key->setFlat(true);
    key->setStyleSheet(QStringLiteral("color: white; font-weight: bold; padding: 2px 10px;"));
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

void CScrollingPage::CreateControls() {
  if (controlsCreated_) return;
  controlsCreated_ = true;
  const DialogTemplate* dialog = FindDialogTemplate(templateId_);
  if (!dialog) return;
  QButtonGroup* radioGroup = nullptr;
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
    }
    if (c.id != IDC_STATIC) controls_[c.id] = widget;
  }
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
  scrollOffset_ = 0;
  initialised_ = true;
}

void CScrollingPage::SendCommand(int command) {
  if (command == 1) {
    OnOK();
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

void CScrollingPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QScreen* display = screen();
  const int screenWidth = display ? display->geometry().width() : width();
  QFont bold = font();
  bold.setWeight(QFont::Bold);
  painter.setFont(bold);
  painter.setPen(QColor(0, 0, 156));
  const QRect band(8, -scrollOffset_, screenWidth - 8, kTitleBandHeight);
  painter.drawText(band, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title_);
  painter.setPen(QPen(Qt::black, 1));
  painter.drawLine(0, kTitleBandHeight - scrollOffset_, screenWidth, kTitleBandHeight - scrollOffset_);
}

void NotifyShellPageDeactivated(QWidget*, int) {}

int RunPageModally(CScrollingPage& page, QWidget* parent) {
  QDialog dialog(parent);
  if (const DialogTemplate* t = FindDialogTemplate(page.TemplateId()); t && t->caption) {
    dialog.setWindowTitle(QString::fromUtf8(t->caption));
  }
  dialog.setWindowIcon(LoadAppIcon());
  page.EnsureInitialised();
  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(&page, 1);
  if (page.SoftKeyBar()) layout->addWidget(page.SoftKeyBar());
  page.AttachToHost(nullptr, [&dialog](int result) { dialog.done(result); });
  page.show();
  // The layout knows no size for a page; open at the template's size.
  if (const DialogTemplate* t = FindDialogTemplate(page.TemplateId())) {
    const QSize pageSize = DialogUnitsToPixels(0, 0, t->cx, t->cy).size();
    const int barHeight = page.SoftKeyBar() ? page.SoftKeyBar()->sizeHint().height() : 0;
    dialog.resize(pageSize.width(), pageSize.height() + barHeight);
  }
  const int result = dialog.exec();
  page.AttachToHost(nullptr, nullptr);
  // The page belongs to the caller; take it and its bar back before the dialog goes.
  if (page.SoftKeyBar()) page.SoftKeyBar()->setParent(nullptr);
  page.setParent(nullptr);
  // Closing the window is Cancel.
  return result == QDialog::Rejected ? 2 : result;
}
