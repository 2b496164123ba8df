#pragma once
// The Themes page: the installed themes in a sorted list with the selected
// one's preview, and Apply Theme, Add and Remove. The list is refreshed every
// time the page becomes current, which also registers archives copied into
// the Themes folder meanwhile.

#include <QFutureWatcher>
#include <QImage>
#include <QPixmap>
#include <QThreadPool>
#include <string>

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
constexpr int IDC_ADD_THEME_FROM_COMPUTER = 1041;
constexpr int IDC_SAVE_CURRENT_THEME = 1042;

class CThemesPage : public CScrollingPage {
  Q_OBJECT
 public:
  CThemesPage();

  // Refreshes the theme list and shows its names.
  void FillThemeList();
  // Shows the selected theme's preview; nothing when no name is selected.
  // Preview pictures are decoded on a worker thread and shown when ready.
  void ShowSelectedPreview();
  // Waits for the preview being decoded and shows it.
  void WaitForPreview();
  // Applies the selected theme and ends the sheet with OK, whatever the
  // apply gave.
  void OnApplyTheme();
  // Takes the selected theme off the list after asking, and deletes its
  // archive when told to (always together, for an archive in the Themes folder).
  void OnRemoveTheme();
  // Asks for a name and saves the device's current home screen as a theme
  // archive in the Themes folder, then selects it.
  void OnSaveCurrentAsTheme();
  // Lets the user pick an archive on the computer, checks it and copies it
  // into the Themes folder; an archive that fails the check is not copied.
  void OnAddFromComputer();
  // Checks an archive on this computer and copies it into the Themes folder,
  // as "Add From Computer" does with the file chosen.
  void ImportFromComputer(const QString& file);

  bool OnSetActive() override;
  // The sheet closed with OK while this page is current applies the selection;
  // after asking, unless the user chose it in this window.
  Result OnOK() override;
  Result OnApply() override;

  int PreviewWidth() const { return previewWidth_; }
  int PreviewHeight() const { return previewHeight_; }
  // The width of the widest name in the list's font, in pixels.
  int HorizontalExtent() const { return horizontalExtent_; }
  QListWidget* ThemeList() const { return list_; }
  QLabel* Preview() const { return preview_; }

 protected:
  void OnInitDialog() override;

 private:
  struct DecodedPreview {
    QImage image;
    QString refusal;  // why a picture was not decoded at all
  };
  void SetPreview(const QPixmap& bitmap);
  void SelectTheme(const std::wstring& name);
  // Decodes the picture at path off the window's thread; when it cannot be
  // decoded, the theme at drawArchive (if any) is drawn, else the
  // no-preview picture is decoded.
  void DecodePreview(const std::wstring& path, const std::wstring& drawArchive);
  void OnPreviewDecoded();

  QListWidget* list_ = nullptr;
  QLabel* preview_ = nullptr;
  QPushButton* removeButton_ = nullptr;
  int previewWidth_ = 75;
  int previewHeight_ = 100;
  int horizontalExtent_ = 0;
  QFutureWatcher<DecodedPreview>* decoded_ = nullptr;
  std::wstring decodingPath_;
  std::wstring drawArchive_;
  std::wstring chosenTheme_;  // the name the user last selected in the list
  bool decoding_ = false;
  // Last, so that it is destroyed first: its destructor waits for the job
  // that is running, which then finds nobody listening.
  QThreadPool decoder_;
};

// The Add button: pick an archive anywhere on the device, check it holds a
// home-screen settings file, register it and refill the page's list.
void ImportTheme(CThemesPage& page);
