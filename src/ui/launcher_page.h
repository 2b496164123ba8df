#pragma once
// The Launcher page: three, four or five columns and three, six or nine rows
// of the launcher tab's grid.

#include <array>

#include "ui/scrolling_page.h"

class QRadioButton;

constexpr int IDC_LAUNCHER_COLUMNS_3 = 1004;
constexpr int IDC_LAUNCHER_COLUMNS_4 = 1005;
constexpr int IDC_LAUNCHER_COLUMNS_5 = 1006;
constexpr int IDC_LAUNCHER_ROWS_3 = 1016;
constexpr int IDC_LAUNCHER_ROWS_6 = 1017;
constexpr int IDC_LAUNCHER_ROWS_9 = 1018;

class CLauncherPage : public CScrollingPage {
  Q_OBJECT
 public:
  // Reads the grid from the live file, once for the whole run.
  CLauncherPage();

  int StoredRows() const { return rows_; }
  int StoredColumns() const { return columns_; }

  Result OnOK() override;
  ApplyTarget ApplyWrites() const override { return ApplyTarget::kWorkingCopy; }

 protected:
  void OnInitDialog() override;

 private:
  int rows_ = 0;
  int columns_ = 0;
  std::array<QRadioButton*, 3> columnButtons_{};
  std::array<QRadioButton*, 3> rowButtons_{};
};
