#pragma once
// The one modal property sheet of the program: nine pages under tabs at the
// bottom, the current page's soft keys, and an "ok" in the top bar.

#include <QDialog>
#include <memory>
#include <vector>

#include "ui/sheet_results.h"

class QPushButton;
class CHomePreviewWindow;
class QStackedWidget;
class QTabWidget;
class CScrollingPage;
struct HomeScreenSettings;

class CConfigSheet : public QDialog {
  Q_OBJECT
 public:
  // The nine pages of the page registry.
  explicit CConfigSheet(QWidget* parent = nullptr);
  // Any pages, for tests; the sheet takes them.
  CConfigSheet(std::vector<std::unique_ptr<CScrollingPage>> pages, QWidget* parent);
  ~CConfigSheet() override;

  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  CScrollingPage* GetPage(int index) const;
  int GetActiveIndex() const;
  // Shows a page, creating it the first time; false when it cannot be shown.
  bool SetActivePage(int index);
  // Shrinks and moves the window into the screen's free area: a large scale
  // factor or a remembered place from a bigger screen must not leave the
  // soft keys out of reach.
  void FitToScreen();

  // What "ok" does: the OK handling of every page that was shown, then the
  // sheet ends with 1; when one of them fails the window stays open.
  void PressOk();
  // Ends the modal run with this result; no page's OK handling runs.
  void EndDialog(int result);

  QTabWidget* Tabs() const { return tabs_; }
  QPushButton* OkButton() const { return okButton_; }
  QPushButton* PreviewButton() const { return previewButton_; }
  // Shows the home-screen preview beside the sheet, creating it the first time.
  CHomePreviewWindow* ShowPreview();
  // Puts the edits of every opened page, not yet stored, over settings read
  // from the device; pages not yet opened change nothing.
  void OverlayPendingEdits(HomeScreenSettings* settings) const;
  QStackedWidget* SoftKeyArea() const { return softKeys_; }

  // Closing the window, or Escape, cancels: after asking when a page has
  // unsaved changes, and only once a running long operation has ended.
  void reject() override;
  // Ctrl+Tab and Ctrl+PgDn (step 1), Ctrl+Shift+Tab and Ctrl+PgUp (step -1),
  // with focus on the new page's first control.
  void StepPage(int step);
  bool HasUnsavedChanges() const;
  // What closing asks: "Discard your changes?" with the pages not saved yet,
  // those whose Apply only ok keeps, and those whose Apply is written already;
  // empty when closing loses nothing and nothing was written.
  QString CloseQuestion() const;
  void accept() override { PressOk(); }

 private:
  void Build(std::vector<std::unique_ptr<CScrollingPage>> pages);
  void OnCurrentChanged(int index);
  void ActivatePage(int index);
  void FocusActivePage();
  void showEvent(QShowEvent* event) override;

  QTabWidget* tabs_ = nullptr;
  QStackedWidget* softKeys_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QPushButton* previewButton_ = nullptr;
  CHomePreviewWindow* preview_ = nullptr;  // a child of the sheet
  std::vector<CScrollingPage*> pages_;     // owned through the tab widget
  int activeIndex_ = -1;
  bool switching_ = false;
  bool shown_ = false;
  bool closeDeferred_ = false;
};

// The sheet's width at which every control of a page is in reach.
int SheetMinimumWidth();
