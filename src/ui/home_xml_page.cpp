/*
 * Shows one checkbox per home item, set from the flags read from the live settings file when the
 * page is first shown. On OK the boxes are gathered into flags and compared with the last loaded
 * or written ones; only when one differs is an edit started and the working copy written.
 * OverlayPendingEdits copies the boxes' current states into a settings object, so other views can
 * draw unsaved choices.
 */
#include "ui/home_xml_page.h"

#include <QCheckBox>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "features/home_screen_settings.h"
#include "platform/services.h"
#include "ui/resources.h"

CHomeXmlPage::CHomeXmlPage() : CScrollingPage(IDD_HOME_XML, IDS_HOME_XML, IDS_HOME_XML_TITLE, false) {}

void CHomeXmlPage::OnInitDialog() {
  CScrollingPage::OnInitDialog();
  ReadWidgetVisibility(GetPathToCorvaneHomeSettingsXmlFileActual(), loaded_.data());
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    boxes_[i] = GetControlAs<QCheckBox>(kHomeItems[i].controlId);
    if (boxes_[i]) boxes_[i]->setChecked(loaded_[i] != 0);
  }
  // The keyboard focus stays where the sheet puts it.
}

void CHomeXmlPage::OverlayPendingEdits(HomeScreenSettings* settings) const {
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    if (boxes_[i]) settings->items[i] = boxes_[i]->isChecked() ? 1 : 0;
  }
}

Result CHomeXmlPage::OnOK() {
  if (!IsInitialised()) return Result::Ok();
  HomeItemFlags flags{};
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    // A box that was not found writes 0, which hides its item.
    flags[i] = boxes_[i] && boxes_[i]->isChecked() ? 1 : 0;
  }
  bool changed = false;
  // Flags compare only as zero or non-zero, so a stored 2 and a checked box (1) count as
  // unchanged.
  for (std::size_t i = 0; i < flags.size(); ++i) changed = changed || (flags[i] != 0) != (loaded_[i] != 0);
  if (!changed) return Result::Ok();
  if (Result started = StartEditing(); !started) return started;
  // What was written is what a later change is compared with, as on the
  // Launcher page.
  Result written = WriteWidgetVisibility(GetPathToCorvaneHomeSettingsXmlFileWorking(), flags.data());
  if (written) loaded_ = flags;
  return written;
}
