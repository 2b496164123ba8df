#pragma once
// The last page: icon, name, version, thanks and the credit lines.

#include <QStringList>

#include "ui/scrolling_page.h"

class QLabel;
class QListWidget;

constexpr int IDC_ABOUT_ICON = 1030;
constexpr int IDC_ABOUT_VERSION = 1032;
constexpr int IDC_ABOUT_CREDITS = 1036;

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

 protected:
  void OnInitDialog() override;

 private:
  QLabel* version_ = nullptr;
  QListWidget* credits_ = nullptr;
  int horizontalExtent_ = 0;
};
