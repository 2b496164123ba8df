#pragma once
// The Themes page: the installed themes in a sorted list with the selected
// one's preview, and Apply Theme, Add and Remove. The list is refreshed every
// time the page becomes current, which also registers archives copied into
// the Themes folder meanwhile.

#include <QPixmap>

#include "features/user_actions.h"  // the removal questions
#include "ui/scrolling_page.h"

class QLabel;
class QListWidget;
class QPushButton;

constexpr int IDC_THEME_LIST = 1013;
constexpr int IDC_APPLY_THEME = 1014;
constexpr int IDC_ADD_THEME = 1015;
constexpr int IDC_REMOVE_THEME = 1019;
constexpr int IDC_THEME_PREVIEW = 1024;

class CThemesPage : public CScrollingPage {
  Q_OBJECT
 public:
  CThemesPage();

  // Refreshes the theme list and shows its names.
  void FillThemeList();
  // Shows the selected theme's preview; nothing when no name is selected.
  void ShowSelectedPreview();
  // Applies the selected theme and ends the sheet with OK, whatever the
  // apply gave.
  void OnApplyTheme();
  // Takes the selected theme off the list after asking, and deletes its
  // archive when told to (always together, for an archive in the Themes folder).
  void OnRemoveTheme();

  bool OnSetActive() override;
  // The sheet closed with OK while this page is current applies the selection.
  void OnOK() override;

  int PreviewWidth() const { return previewWidth_; }
  int PreviewHeight() const { return previewHeight_; }
  // The width of the widest name in the list's font, in pixels.
  int HorizontalExtent() const { return horizontalExtent_; }
  QListWidget* ThemeList() const { return list_; }
  QLabel* Preview() const { return preview_; }

 protected:
  void OnInitDialog() override;

 private:
  void SetPreview(const QPixmap& bitmap);

  QListWidget* list_ = nullptr;
  QLabel* preview_ = nullptr;
  QPushButton* removeButton_ = nullptr;
  int previewWidth_ = 75;
  int previewHeight_ = 100;
  int horizontalExtent_ = 0;
};

// The Add button: pick an archive anywhere on the device, check it holds a
// home-screen settings file, register it and refill the page's list.
void ImportTheme(CThemesPage& page);
