#pragma once
// The two soft keys of a page, built from a menu resource. The page owns the
// bar; its host (the sheet or a modal chooser dialog) shows it below the page.

#include <QWidget>
#include <functional>

class QPushButton;

class CSoftKeyBar : public QWidget {
  Q_OBJECT
 public:
  CSoftKeyBar(int menuId, std::function<void(int)> sendCommand);
  QPushButton* LeftKey() const { return left_; }
  QPushButton* RightKey() const { return right_; }

 private:
  QPushButton* left_ = nullptr;
  QPushButton* right_ = nullptr;
};
