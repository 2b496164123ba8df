/*
 * Shows the left and right soft keys, each as a label field and a command field, read with
 * ReadSoftkey and written with WriteSoftkey on OK. Each Softkey ties its number to its fields, the
 * values as loaded and two flags telling the store which parts changed. Typing in the label sets
 * only labelChanged; choosing a file or Defaults sets both. SoftkeyValuesToStore merges the loaded
 * values with the fields' text.
 */
#include "ui/softkeys_page.h"

#include <QLineEdit>
#include <QPushButton>

#include "app/file_locations.h"
#include "features/home_screen_settings.h"
#include "platform/services.h"
#include "platform/text.h"
#include "settings/registry_key.h"
#include "ui/file_chooser_page.h"
#include "ui/resources.h"

namespace {

std::optional<std::wstring> RunFileChooser(QWidget* owner, const std::wstring& filter) {
  CFileChooserPage chooser(owner, L"\\", filter);
  // Any result other than 1 counts as cancelled; OnChooseCommand checks the returned path.
  if (chooser.DoModal() != 1) return std::nullopt;
  return chooser.GetChosenPath();
}

}  // namespace

CSoftkeysPage::CSoftkeysPage()
    : CScrollingPage(IDD_SOFTKEYS, IDS_SOFTKEYS, IDS_SOFTKEYS_TITLE, false), runChooser_(RunFileChooser) {}

void CSoftkeysPage::OnInitDialog() {
  CScrollingPage::OnInitDialog();
  struct Ids {
    int name, command, choose;
  };
  // The two rows match softkeys_ by index: entry 0 is the left key, number 1.
  const Ids ids[] = {{IDC_SOFTKEYS_LEFT_NAME, IDC_SOFTKEYS_LEFT_COMMAND, IDC_SOFTKEYS_LEFT_CHOOSE},
                     {IDC_SOFTKEYS_RIGHT_NAME, IDC_SOFTKEYS_RIGHT_COMMAND, IDC_SOFTKEYS_RIGHT_CHOOSE}};
  for (std::size_t i = 0; i < softkeys_.size(); ++i) {
    Softkey& softkey = softkeys_[i];
    softkey.number = static_cast<int>(i) + 1;
    softkey.name = GetControlAs<QLineEdit>(ids[i].name);
    softkey.command = GetControlAs<QLineEdit>(ids[i].command);
    // A key missing either field keeps null pointers, and every other method skips it.
    if (!softkey.name || !softkey.command) continue;
    // No longer than a read returns, or the next read shows the field empty.
    softkey.name->setMaxLength(static_cast<int>(kEditableTextMax));
    softkey.command->setMaxLength(static_cast<int>(kEditableTextMax));

    ReadSoftkey(softkey.number, softkey.loaded.label, softkey.loaded.command, softkey.loaded.parameter);
    // The flags are cleared at load, so only later edits count.
    softkey.commandChanged = false;
    softkey.labelChanged = false;
    // textEdited fires for user typing only, not for the setText below, so loading does not mark
    // the label changed.
    connect(softkey.name, &QLineEdit::textEdited, this, [this, i] { softkeys_[i].labelChanged = true; });
    softkey.name->setText(QString::fromStdWString(softkey.loaded.label));
    softkey.name->setCursorPosition(static_cast<int>(softkey.name->text().size()));
    softkey.command->setText(
        QString::fromStdWString(SoftkeyCommandFieldText(softkey.loaded.command, softkey.loaded.parameter)));
    // The command starts at its first character, so the start of a long path stays visible.
    softkey.command->setCursorPosition(0);

    if (auto* choose = GetControlAs<QPushButton>(ids[i].choose)) {
      connect(choose, &QPushButton::clicked, this, [this, i] { OnChooseCommand(softkeys_[i]); });
    }
  }
  if (auto* defaults = GetControlAs<QPushButton>(IDC_SOFTKEYS_DEFAULTS)) {
    connect(defaults, &QPushButton::clicked, this, &CSoftkeysPage::OnSetDefaults);
  }
}

void CSoftkeysPage::OverlayPendingEdits(HomeScreenSettings* settings) const {
  for (std::size_t i = 0; i < softkeys_.size(); ++i) {
    const QLineEdit* name = softkeys_[i].name;
    // A key with no field shows an empty label in the preview.
    settings->softkeyLabels[i] = name ? name->text().toStdWString() : std::wstring();
  }
}

Result CSoftkeysPage::OnOK() {
  for (const Softkey& softkey : softkeys_) {
    if (!softkey.name || !softkey.command) continue;
    const SoftkeyValues values =
        SoftkeyValuesToStore(softkey.loaded, softkey.commandChanged, softkey.name->text().toStdWString(),
                             softkey.command->text().toStdWString());
    // The first failed write is returned at once; by then the left key may already be stored.
    if (Result written = WriteSoftkey(softkey.number, values.label, values.command, values.parameter,
                                      {softkey.labelChanged, softkey.commandChanged});
        !written)
      return written;
  }
  return Result::Ok();
}

void CSoftkeysPage::OnChooseCommand(Softkey& softkey) {
  if (!runChooser_ || !softkey.name || !softkey.command) return;
  const std::optional<std::wstring> path = runChooser_(this, L"exe|lnk");
  // A cancelled chooser, a missing file or a file not accepted as a command leaves both fields
  // unchanged.
  if (!path || !PathExists(*path) || !IsSoftkeyCommandFile(*path)) return;
  // The chosen file's name replaces the label typed before.
  softkey.name->setText(QString::fromStdWString(GetFileBaseName(*path)));
  softkey.command->setText(QString::fromStdWString(*path));
  softkey.command->setCursorPosition(0);
  // Both flags are set, so OnOK stores the chosen values even if they equal the loaded ones.
  softkey.commandChanged = true;
  softkey.labelChanged = true;
}

void CSoftkeysPage::OnSetDefaults() {
  for (Softkey& softkey : softkeys_) {
    if (!softkey.name || !softkey.command) continue;
    softkey.name->clear();
    softkey.command->clear();
    // The cleared fields, with both flags set, are what OnOK passes to SoftkeyValuesToStore and
    // WriteSoftkey.
    softkey.commandChanged = true;
    softkey.labelChanged = true;
  }
}
