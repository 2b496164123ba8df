#pragma once
// Picks a file of the device image: a tree rooted at "My Device" that lists
// folders always and files only when their extension is in the caller's
// filter, and a folder's contents only when it is first expanded.

#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "ui/scrolling_page.h"

class QTreeWidget;
class QTreeWidgetItem;

class CFileChooserPage : public CScrollingPage {
  Q_OBJECT
 public:
  // filter: extensions without the point, separated by "|" ("exe|lnk").
  // The chooser always opens at the root; startFolder is accepted for the
  // callers' sake only.
  CFileChooserPage(QWidget* owner, std::wstring_view startFolder, std::wstring filter);
  ~CFileChooserPage() override;

  // Runs the chooser modally over its owner: 1 after OK (soft key or a double
  // tap on a file), 2 otherwise.
  int DoModal();

  // The device path of the item selected at OK; empty after Cancel. May name
  // a folder or a file deleted meanwhile: callers check it.
  const std::wstring& GetChosenPath() const { return chosenPath_; }

  QTreeWidget* Tree() const { return tree_; }
  QTreeWidgetItem* RootItem() const;
  // "\" for the root; the parent's path, a backslash and the item's text for
  // any other item.
  std::wstring GetItemPath(const QTreeWidgetItem* item) const;

  Result OnOK() override;
  void OnCancel() override;

 protected:
  void OnInitDialog() override;

 private:
  void ListFolder(QTreeWidgetItem* folderItem, const std::wstring& folderPath);
  void OnItemExpanded(QTreeWidgetItem* item);
  void OnItemDoubleClicked(QTreeWidgetItem* item);

  QWidget* owner_;
  std::vector<std::wstring> listedFolders_;
  QTreeWidget* tree_ = nullptr;
  std::wstring filter_;
  std::wstring chosenPath_;
};
