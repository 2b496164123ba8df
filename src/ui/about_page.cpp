/*
 * Builds the About page and its two export actions. Initialisation fills the icon, the version
 * label and the credits list, then records the pixel width of the widest credit line. Both export
 * handlers share one path: they return silently with no current device or when the chooser returns
 * an empty string, write under a wait cursor, and report the outcome in one message box. The
 * choosers are replaceable function objects, so the write and the message can run without a real
 * file dialog.
 */
#include "ui/about_page.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "features/device_changes.h"
#include "features/device_package.h"
#include "platform/device_image.h"
#include "platform/services.h"
#include "ui/resources.h"

// Lines are returned in display order; the last two are shown as they stand, not as names.
QStringList AboutCreditLines() {
  return {
      QStringLiteral("Icon designers - the program icon"),
      QStringLiteral("Theme authors - theme files for development"),
      QStringLiteral("Forum moderators - a home for the project"),
      QStringLiteral("Beta testers - testing on many phones"),
      QStringLiteral("Early adopters - the first bug reports"),
      QStringLiteral("Donators - money for test devices"),
      QStringLiteral("Translators - wording of the messages"),
      QStringLiteral("Registry explorers - the font key layout"),
      QStringLiteral("Skin makers - tab and softkey pictures"),
      QStringLiteral("Launcher fans - grid size testing"),
      QStringLiteral("Weather tab users - font reports"),
      QStringLiteral("Music tab users - font reports"),
      QStringLiteral("Photo tab users - layout reports"),
      QStringLiteral("Home tab users - clock and calendar tests"),
      QStringLiteral("Shortcut collectors - softkey command ideas"),
      QStringLiteral("Operators' customers - custom name tests"),
      QStringLiteral("Backup testers - restore on real devices"),
      QStringLiteral("Documentation writers - help texts"),
      QStringLiteral("Code reviewers - careful reading"),
      QStringLiteral("Everyone who reported a crash - the logs"),
      QStringLiteral("..."),
      QStringLiteral("<Donate $1 or more to have your name added here>"),
  };
}

QString AboutVersionText() {
  // Each constant fills one %d, so major 1, minor 2 and build 30 give "Version 1.2.30".
  return QString::asprintf("Version %d.%d.%d", TW_VERSION_MAJOR, TW_VERSION_MINOR, TW_VERSION_BUILD);
}

// The lambda is only the default value; an empty result is how cancelling reaches OnExportChanges.
std::function<QString(QWidget*)> g_chooseChangesFolder = [](QWidget* parent) {
  return QFileDialog::getExistingDirectory(
      parent, QCoreApplication::translate("Resources", "Export Changes For The Phone"), QDir::homePath());
};

// The suggested name sits in the home folder, but the user can type a name without the extension;
// OnExportCabinet adds it.
std::function<QString(QWidget*)> g_chooseCabinetFile = [](QWidget* parent) {
  return QFileDialog::getSaveFileName(
      parent, QCoreApplication::translate("Resources", "Export Changes As A Cabinet"),
      QDir::homePath() + QStringLiteral("/tilewright-changes.cab"),
      QCoreApplication::translate("Resources", "Cabinets for the phone (*.cab)"));
};

CAboutPage::CAboutPage() : CScrollingPage(IDD_ABOUT, IDS_ABOUT, IDS_ABOUT_TITLE, false) {}

void CAboutPage::OnInitDialog() {
  CScrollingPage::OnInitDialog();
  if (auto* icon = GetControlAs<QLabel>(IDC_ABOUT_ICON)) {
    // The icon is rendered at the label's current size rather than the icon's own size.
    icon->setPixmap(LoadAppIcon().pixmap(icon->size()));
  }
  if (auto* exportButton = GetControlAs<QPushButton>(IDC_ABOUT_EXPORT_CHANGES))
    connect(exportButton, &QPushButton::clicked, this, &CAboutPage::OnExportChanges);
  if (auto* cabinetButton = GetControlAs<QPushButton>(IDC_ABOUT_EXPORT_CABINET))
    connect(cabinetButton, &QPushButton::clicked, this, &CAboutPage::OnExportCabinet);
  // Both pointers stay null when the dialog lacks the control; every later use checks them first.
  version_ = GetControlAs<QLabel>(IDC_ABOUT_VERSION);
  credits_ = GetControlAs<QListWidget>(IDC_ABOUT_CREDITS);
  if (version_) version_->setText(AboutVersionText());
  // Without a list, horizontalExtent_ keeps its earlier value, 0 on a fresh page.
  if (!credits_) return;
  // Clearing first keeps a second initialisation from listing every line twice.
  credits_->clear();
  credits_->addItems(AboutCreditLines());
  const QFontMetrics metrics(credits_->font());
  // The extent is measured with the list's font at this moment; a later font change is not
  // reflected until the next initialisation.
  horizontalExtent_ = 0;
  for (int i = 0; i < credits_->count(); ++i) {
    horizontalExtent_ = std::max(horizontalExtent_, metrics.horizontalAdvance(credits_->item(i)->text()));
  }
}

void CAboutPage::OnExportChanges() {
  // Without a device nothing happens and no message is shown.
  if (!HasCurrentDevice()) return;
  const QString folder = g_chooseChangesFolder(this);
  if (folder.isEmpty()) return;
  // The write fills this object; its key and file lists are read afterwards for the message.
  DeviceChanges changes;
  GetServices().BeginWaitCursor();
  const Result written = WriteChangesFolder(CurrentDevice().Folder(), folder.toStdString(), changes);
  // The wait cursor is ended before any message box, on success and on failure alike.
  GetServices().EndWaitCursor();
  // A failed write shows only the Result's own message, with no counts.
  if (!written) {
    GetServices().ShowMessage(written.message());
    return;
  }
  // An empty change set still counts as a successful write.
  if (changes.Empty()) {
    GetServices().ShowMessage(L"Nothing changed since the baseline; " + folder.toStdWString() +
                              L" says so in its README.txt.");
    return;
  }
  // With 3 keys and 5 files this reads "...: 3 registry keys and 5 files."
  GetServices().ShowMessage(L"The changes for the phone are in " + folder.toStdWString() + L": " +
                            std::to_wstring(changes.keys.size()) + L" registry keys and " +
                            std::to_wstring(changes.files.size()) +
                            L" files. Its README.txt says what to copy and delete on the phone.");
}

void CAboutPage::OnExportCabinet() {
  if (!HasCurrentDevice()) return;
  QString file = g_chooseCabinetFile(this);
  if (file.isEmpty()) return;
  // The check ignores case, so "phone.CAB" is kept and "phone" becomes "phone.cab".
  if (!file.endsWith(QStringLiteral(".cab"), Qt::CaseInsensitive)) file += QStringLiteral(".cab");
  DeviceChanges changes;
  CabinetPlan plan;
  GetServices().BeginWaitCursor();
  // The plan is filled by the write: the files and value count for the message, and the omissions.
  const Result written = WriteDevicePackage(CurrentDevice().Folder(), file.toStdString(), changes, plan);
  GetServices().EndWaitCursor();
  // For example 4 files and 12 values give "...: 4 files and 12 registry values."
  std::wstring message = written ? L"The changes for the phone are in " + file.toStdWString() + L": " +
                                       std::to_wstring(plan.files.size()) + L" files and " +
                                       std::to_wstring(plan.values) +
                                       L" registry values. Copy it to the phone's storage card and tap it "
                                       L"there; the README.txt beside it says more."
                                 : written.message();
  // Omissions are appended even after a failed write, below its error text, each as "what (why)".
  if (!plan.omitted.empty()) {
    message += L"\n\nNot in the cabinet, to do by hand on the phone:";
    for (const PackageOmission& left : plan.omitted) message += L"\n" + left.what + L" (" + left.why + L")";
  }
  GetServices().ShowMessage(message);
}
