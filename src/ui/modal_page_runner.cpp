#include "ui/modal_page_runner.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "ui/resources.h"
#include "ui/scrolling_page.h"
#include "ui/soft_key_bar.h"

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
