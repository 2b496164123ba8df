#pragma once
// The last page: icon, name, version, thanks and the credit lines.

#include <QStringList>
#include <functional>

#include "ui/scrolling_page.h"

class QLabel;
class QListWidget;

constexpr int IDC_ABOUT_ICON = 1030;
constexpr int IDC_ABOUT_VERSION = 1032;
constexpr int IDC_ABOUT_CREDITS = 1036;
constexpr int IDC_ABOUT_EXPORT_CHANGES = 1070;
constexpr int IDC_ABOUT_EXPORT_CABINET = 1071;

// Asks for the folder that "Export Changes For The Phone..." writes; an empty
// string when the user cancels. Tests replace it.
extern std::function<QString(QWidget* parent)> g_chooseChangesFolder;
// Asks for the cabinet file "Export Changes As A Cabinet..." writes; empty
// when the user cancels. Tests replace it.
extern std::function<QString(QWidget* parent)> g_chooseCabinetFile;

// The 22 lines of the credits list, in their order.
QStringList AboutCreditLines();
// "Version major.minor.build" from the program's version constants.
QString AboutVersionText();

class CAboutPage : public CScrollingPage {
  Q_OBJECT
 public:
  CAboutPage();

  // The width of the longest credit line in the list's font, in pixels.
  int HorizontalExtent() const { return horizontalExtent_; }

  // Writes what changed since the device's baseline to a folder the user
  // picks, for carrying back to the phone; the outcome in a message box.
  void OnExportChanges();
  // The same changes as one cabinet the phone installs by itself; what it
  // cannot carry is named in the message box.
  void OnExportCabinet();

 protected:
  void OnInitDialog() override;

 private:
  QLabel* version_ = nullptr;
  QListWidget* credits_ = nullptr;
  int horizontalExtent_ = 0;
};
