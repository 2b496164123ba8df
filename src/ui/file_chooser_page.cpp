#include "ui/file_chooser_page.h"

#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QTreeWidget>
#include <algorithm>

#include "platform/file_services.h"
#include "platform/services.h"
#include "platform/text.h"
#include "ui/modal_page_runner.h"

namespace {

constexpr int kTreeId = 1028;

// An item below the root, with what the listing knew about its entry. The
// sort key is the name folded once, so sorting a large folder compares
// strings instead of converting and folding both names per comparison. Unlike
// the theme list, the chooser keeps this plain case-insensitive order: it is
// the order in which the device's file system compares names, and a folder of
// thousands of files is sorted here each time it is opened, where collating
// by language would cost many times as much.
class ChooserItem : public QTreeWidgetItem {
 public:
  ChooserItem(bool folder, const std::wstring& name) : isFolder(folder), sortKey(FoldCase(name)) {
    setText(0, QString::fromStdWString(name));
  }

  // Folders before files, each group by name ignoring case.
  bool operator<(const QTreeWidgetItem& other) const override {
    const auto* record = dynamic_cast<const ChooserItem*>(&other);
    if (!record) return QTreeWidgetItem::operator<(other);
    if (record->isFolder != isFolder) return isFolder;
    return sortKey < record->sortKey;
  }

  const bool isFolder;
  const std::wstring sortKey;
};

void UseExplicitIconTheme() {
  // Without a platform theme (offscreen, or a bare X server) Qt neither looks
  // in the system's icon folders nor picks a theme, and finds no file icons.
  static const bool done = [] {
    if (QIcon::hasThemeIcon(QStringLiteral("folder"))) return true;
    QStringList paths = QIcon::themeSearchPaths();
    const QStringList systemPaths = QStandardPaths::locateAll(
        QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory);
    for (const QString& path : systemPaths) {
      if (!paths.contains(path)) paths << path;
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    return true;
  }();
  (void)done;
}

QIcon FolderIcon() {
  static const QIcon icon = QIcon::fromTheme(QStringLiteral("folder"));
  return icon;
}

// Looking an icon up in the theme probes the icon folders file by file; a
// folder of pictures needs one lookup per extension, not one per file.
QIcon FileIcon(const std::wstring& extension, const QString& name) {
  static const QMimeDatabase mimeTypes;
  static QHash<QString, QIcon> byExtension;
  const QString key = QString::fromStdWString(FoldCase(extension));
  auto found = byExtension.constFind(key);
  if (found != byExtension.constEnd()) return *found;
  const QMimeType mime = mimeTypes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
  byExtension.insert(key, icon);
  return icon;
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  std::wstring path = folder;
  if (path.empty() || path.back() != L'\\') path += L'\\';
  path += name;
  return path;
}

std::vector<std::wstring> SplitFilter(const std::wstring& filter) {
  std::vector<std::wstring> extensions;
  std::size_t start = 0;
  for (std::size_t bar = filter.find(L'|'); bar != std::wstring::npos; bar = filter.find(L'|', start)) {
    extensions.push_back(filter.substr(start, bar - start));
    start = bar + 1;
  }
  extensions.push_back(filter.substr(start));
  return extensions;
}

std::wstring ExtensionOf(const std::wstring& name) {
  const std::size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? name : name.substr(dot + 1);
}

bool IsExistingFolder(const std::wstring& path) {
  const auto entry = FindFile(path);
  return entry && entry->IsFolder();
}

}  // namespace

CFileChooserPage::CFileChooserPage(QWidget* owner, std::wstring_view, std::wstring filter)
    : CScrollingPage(IDD_FILE_CHOOSER, 0, IDS_FILE_CHOOSER_TITLE, true),
      owner_(owner),
      filter_(std::move(filter)) {}

CFileChooserPage::~CFileChooserPage() = default;

int CFileChooserPage::DoModal() { return RunPageModally(*this, owner_); }

QTreeWidgetItem* CFileChooserPage::RootItem() const { return tree_ ? tree_->topLevelItem(0) : nullptr; }

void CFileChooserPage::OnInitDialog() {
  CScrollingPage::OnInitDialog();
  tree_ = GetControlAs<QTreeWidget>(kTreeId);
  if (!tree_) return;
  UseExplicitIconTheme();
  tree_->setRootIsDecorated(true);
  tree_->setItemsExpandable(true);

  auto* root = new QTreeWidgetItem(QStringList{tr("My Device")});
  root->setIcon(0, QIcon::fromTheme(QStringLiteral("drive-harddisk"), FolderIcon()));
  tree_->addTopLevelItem(root);
  ListFolder(root, L"\\");

  connect(tree_, &QTreeWidget::itemExpanded, this, &CFileChooserPage::OnItemExpanded);
  // Double click or Enter: a file is the choice; a folder opens or closes.
  connect(tree_, &QTreeWidget::itemActivated, this,
          [this](QTreeWidgetItem* item, int) { OnItemDoubleClicked(item); });
  root->setExpanded(true);
  tree_->setCurrentItem(root);
}

void CFileChooserPage::ListFolder(QTreeWidgetItem* folderItem, const std::wstring& folderPath) {
  WaitCursor wait;
  const std::vector<std::wstring> extensions = SplitFilter(filter_);
  QList<QTreeWidgetItem*> items;
  for (const FindEntry& entry : FindFiles(folderPath)) {
    // A host name holding the separator would name another file on the
    // device; it cannot be chosen safely.
    if (entry.name.find(L'\\') != std::wstring::npos) continue;
    const bool folder = entry.IsFolder();
    const std::wstring extension = folder ? std::wstring() : ExtensionOf(entry.name);
    if (!folder) {
      const bool wanted = std::any_of(extensions.begin(), extensions.end(),
                                      [&](const std::wstring& e) { return EqualsIgnoreCase(e, extension); });
      if (!wanted) continue;
    }
    auto* item = new ChooserItem(folder, entry.name);
    item->setIcon(0, folder ? FolderIcon() : FileIcon(extension, item->text(0)));
    if (folder) item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    items.push_back(item);
  }
  listedFolders_.push_back(folderPath);
  if (!items.isEmpty()) {
    // Sorted before they are added: the view then takes them in one batch.
    std::sort(items.begin(), items.end(),
              [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return *a < *b; });
    folderItem->addChildren(items);
    folderItem->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
  } else {
    folderItem->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
  }
}

std::wstring CFileChooserPage::GetItemPath(const QTreeWidgetItem* item) const {
  if (!item || !item->parent()) return L"\\";
  return JoinPath(GetItemPath(item->parent()), item->text(0).toStdWString());
}

void CFileChooserPage::OnItemExpanded(QTreeWidgetItem* item) {
  const std::wstring path = GetItemPath(item);
  if (IsExistingFolder(path) &&
      std::find(listedFolders_.begin(), listedFolders_.end(), path) == listedFolders_.end()) {
    ListFolder(item, path);
  }
  // One open branch at a time: expanding a folder closes its siblings.
  if (QTreeWidgetItem* parent = item->parent()) {
    for (int i = 0; i < parent->childCount(); ++i) {
      if (parent->child(i) != item) parent->child(i)->setExpanded(false);
    }
  }
}

void CFileChooserPage::OnItemDoubleClicked(QTreeWidgetItem* item) {
  if (!item) return;
  if (!IsExistingFolder(GetItemPath(item))) {
    SendCommand(1);
  } else if (QApplication::mouseButtons() == Qt::NoButton) {
    // A double click toggles the folder by itself; Enter does not.
    item->setExpanded(!item->isExpanded());
  }
}

Result CFileChooserPage::OnOK() {
  chosenPath_ = GetItemPath(tree_ ? tree_->currentItem() : nullptr);
  EndDialog(1);
  return Result::Ok();
}

void CFileChooserPage::OnCancel() {
  chosenPath_.clear();
  EndDialog(2);
}
