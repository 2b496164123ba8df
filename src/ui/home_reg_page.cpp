#include "ui/home_reg_page.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "editors/operator_display.h"
#include "features/home_screen_settings.h"
#include "platform/registry_store.h"
#include "platform/services.h"
#include "settings/registry_key.h"
#include "ui/file_chooser_page.h"
#include "ui/resources.h"

namespace {

std::optional<std::wstring> RunFileChooser(QWidget* owner, const std::wstring& filter) {
  CFileChooserPage chooser(owner, L"\\", filter);
  if (chooser.DoModal() != 1) return std::nullopt;
  return chooser.GetChosenPath();
}

// The caret after the last character, so the end of a long path is visible.
void SetTextShowingEnd(QLineEdit* edit, const std::wstring& text) {
  edit->setText(QString::fromStdWString(text));
  edit->setCursorPosition(static_cast<int>(edit->text().size()));
}

}  // namespace

CHomeRegPage::CHomeRegPage()
    : CScrollingPage(IDD_HOME_REG, IDS_HOME_REG, IDS_HOME_REG_TITLE, false), runChooser_(RunFileChooser) {}

void CHomeRegPage::OnInitDialog() {
  CScrollingPage::OnInitDialog();
  name_ = GetControlAs<QLineEdit>(IDC_HOME_REG_NAME);
  image_ = GetControlAs<QLineEdit>(IDC_HOME_REG_IMAGE);
  hideNetwork_ = GetControlAs<QCheckBox>(IDC_HOME_REG_HIDE_NETWORK);
  if (!name_ || !image_ || !hideNetwork_) return;
  // No longer than a read returns, or the next read shows the field empty.
  name_->setMaxLength(static_cast<int>(kEditableTextMax));
  image_->setMaxLength(static_cast<int>(kEditableTextMax));

  SetTextShowingEnd(name_, ReadCustomerName());
  SetTextShowingEnd(image_, ReadCustomerIcon());
  hideNetwork_->setChecked(ReadHideNetworkName());

  connect(name_, &QLineEdit::textEdited, this, [this] { nameSet_ = true; });
  if (auto* choose = GetControlAs<QPushButton>(IDC_HOME_REG_CHOOSE_IMAGE)) {
    connect(choose, &QPushButton::clicked, this, &CHomeRegPage::OnChooseImage);
  }
  if (auto* defaults = GetControlAs<QPushButton>(IDC_HOME_REG_DEFAULTS)) {
    connect(defaults, &QPushButton::clicked, this, &CHomeRegPage::OnSetDefaults);
  }
}

void CHomeRegPage::OverlayPendingEdits(HomeScreenSettings* settings) const {
  settings->operatorName = name_ ? name_->text().toStdWString() : std::wstring();
  settings->operatorImage = image_ ? image_->text().toStdWString() : std::wstring();
  if (hideNetwork_) settings->hideNetworkName = hideNetwork_->isChecked();
}

Result CHomeRegPage::OnOK() {
  if (!name_ || !image_ || !hideNetwork_) return Result::Ok();
  if (Result started = StartEditing(); !started) return started;
  // All three every time, changed or not, in one write of the registry file.
  RegistryBatch batch;
  for (const Result& written : {WriteHideNetworkName(hideNetwork_->isChecked()),
                                WriteCustomerName(name_->text().toStdWString(),
                                                  nameSet_ ? UnshownText::kReplace : UnshownText::kKeep),
                                WriteCustomerIcon(image_->text().toStdWString(),
                                                  imageSet_ ? UnshownText::kReplace : UnshownText::kKeep)}) {
    if (!written) {
      batch.Discard();  // all three or none
      return written;
    }
  }
  return batch.Commit();
}

void CHomeRegPage::OnChooseImage() {
  if (!runChooser_ || !image_) return;
  const std::optional<std::wstring> path = runChooser_(this, L"png");
  // The chooser may hand back a file deleted meanwhile; a folder passes, as
  // the existence test is all the image gets.
  if (path && PathExists(*path)) {
    SetTextShowingEnd(image_, *path);
    imageSet_ = true;
  }
}

void CHomeRegPage::OnSetDefaults() {
  if (!name_ || !image_ || !hideNetwork_) return;
  image_->clear();
  name_->clear();
  hideNetwork_->setChecked(false);
  nameSet_ = true;
  imageSet_ = true;
}
