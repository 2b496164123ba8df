#include "ui/about_page.h"

#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>

#include "ui/resources.h"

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
  return QString::asprintf("Version %d.%d.%d", TW_VERSION_MAJOR, TW_VERSION_MINOR, TW_VERSION_BUILD);
}

CAboutPage::CAboutPage() : CScrollingPage(IDD_ABOUT, IDS_ABOUT, IDS_ABOUT_TITLE, false) {}

void CAboutPage::OnInitDialog() {
  CScrollingPage::OnInitDialog();
  if (auto* icon = GetControlAs<QLabel>(IDC_ABOUT_ICON)) {
    icon->setPixmap(LoadAppIcon().pixmap(icon->size()));
  }
  version_ = GetControlAs<QLabel>(IDC_ABOUT_VERSION);
  credits_ = GetControlAs<QListWidget>(IDC_ABOUT_CREDITS);
  if (version_) version_->setText(AboutVersionText());
  if (!credits_) return;
  credits_->clear();
  credits_->addItems(AboutCreditLines());
  const QFontMetrics metrics(credits_->font());
  horizontalExtent_ = 0;
  for (int i = 0; i < credits_->count(); ++i) {
    horizontalExtent_ = std::max(horizontalExtent_, metrics.horizontalAdvance(credits_->item(i)->text()));
  }
}
