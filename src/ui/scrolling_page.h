#pragma once
// The page base that every sheet page and both choosers derive from: the
// controls of a dialog template, a bold title band, a soft-key bar with two
// commands, and a vertical scroll bar of its own for screens too short for
// the controls.

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>

#include "platform/result.h"
#include "ui/resources.h"
#include "ui/soft_key_bar.h"

class QScrollBar;
class QWheelEvent;
class CConfigSheet;
struct HomeScreenSettings;

constexpr int kPageScrollBarWidth = 10;
constexpr int kTitleBandHeight = 24;

// The title band's text colour: the phone's dark blue on a light window,
// a colour of the palette that stands out on a dark one.
QColor TitleBandColor(const QPalette& palette);

class CScrollingPage : public QWidget {
  Q_OBJECT
 public:
  // captionId 0: no tab caption (choosers).
  CScrollingPage(int templateId, int captionId, int titleId, bool chooser);
  ~CScrollingPage() override;

  // Creates the window's controls and runs OnInitDialog, the first time only.
  void EnsureInitialised();
  bool IsInitialised() const { return initialised_; }

  // Null for an unknown id and before initialisation.
  QWidget* GetControl(int id) const;
  template <class T>
  T* GetControlAs(int id) const {
    return qobject_cast<T*>(GetControl(id));
  }

  int TemplateId() const { return templateId_; }
  const QString& Caption() const { return caption_; }
  const QString& Title() const { return title_; }
  bool IsChooser() const { return chooser_; }
  int ScrollOffset() const { return scrollOffset_; }
  QScrollBar* ScrollBar() const { return scrollBar_; }
  const QRect& ContentExtent() const { return contentExtent_; }
  CSoftKeyBar* SoftKeyBar() const { return softKeyBar_; }

  // A soft-key command: 1 runs OnApply, 2 runs OnCancel, others nothing. A
  // failed Apply is reported, and the page's values still count as unsaved.
  void SendCommand(int command);
  // Ends the modal run that hosts the page (the sheet or a chooser dialog).
  void EndDialog(int result);
  // The sheet the page belongs to; null for a chooser run by itself.
  CConfigSheet* GetSheet() const { return sheet_; }
  // Set by the host.
  void AttachToHost(CConfigSheet* sheet, std::function<void(int)> endDialog);

  // The first control that Tab reaches; null when there is none.
  QWidget* FirstFocusControl() const;
  // Scrolls the content so that this child (or the child holding it) is in view.
  void ScrollIntoView(QWidget* widget);
  // True when the page holds another value than after loading or the last
  // Apply; by default, when a control shows one.
  virtual bool HasUnsavedChanges() const;
  // The values held now count as stored.
  virtual void MarkSaved();
  // Where the page's Apply puts its values: the settings file's working copy
  // (in place only once the window ends with ok) or the device at once.
  enum class ApplyTarget { kNothing, kWorkingCopy, kDevice };
  virtual ApplyTarget ApplyWrites() const { return ApplyTarget::kNothing; }
  // The page's Apply ran in this window.
  bool Applied() const { return applied_; }
  // Puts the edits the page holds but has not stored over settings read from
  // the device, for the live preview; a page that changes nothing it draws
  // keeps the default. Called only once the page is initialised.
  virtual void OverlayPendingEdits(HomeScreenSettings* /*settings*/) const {}

  // Stores the page's values; the caller reports a failure.
  virtual Result OnOK() { return Result::Ok(); }
  // The page's own Apply soft key: its OK handling, by the user's choice.
  virtual Result OnApply() { return OnOK(); }
  virtual void OnCancel() {}
  virtual bool OnSetActive() { return true; }
  virtual bool OnKillActive();

 protected:
  // Pages run this first, then load their values.
  virtual void OnInitDialog();
  // Lets a page make a control of its own class (an owner-drawn button, say);
  // return null for the standard control of the template's kind.
  virtual QWidget* CreateControl(const ControlTemplate& control);

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void OnScrollAction(int action);
  void OnSizeChanged(int width, int height);
  void MoveChildren(int dy);
  void PlaceScrollBar(int height);
  void ScrollContentBy(int delta);
  QString ControlValues() const;

  const int templateId_;
  const bool chooser_;
  const QString caption_;
  const QString title_;
  QScrollBar* scrollBar_ = nullptr;
  QRect contentExtent_;
  bool initialised_ = false;
  bool controlsCreated_ = false;
  int scrollOffset_ = 0;
  QPointer<CSoftKeyBar> softKeyBar_;
  std::map<int, QWidget*> controls_;
  CConfigSheet* sheet_ = nullptr;
  std::function<void(int)> endDialog_;
  QString savedValues_;
  bool applied_ = false;
  int wheelRemainder_ = 0;
};

// The shell's notice that a page is left; nothing to do on this platform.
void NotifyShellPageDeactivated(QWidget* page, int request);
