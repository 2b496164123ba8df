#pragma once
// The "Home Reg" page: the home tab's custom name, custom image and the
// network-name switch, read from the registry when first shown and all
// written on every OK.

#include <functional>
#include <optional>
#include <string>

#include "ui/scrolling_page.h"

class QCheckBox;
class QLineEdit;

constexpr int IDC_HOME_REG_NAME = 1047;
constexpr int IDC_HOME_REG_IMAGE = 1048;
constexpr int IDC_HOME_REG_CHOOSE_IMAGE = 1049;
constexpr int IDC_HOME_REG_HIDE_NETWORK = 1050;
constexpr int IDC_HOME_REG_DEFAULTS = 1051;

class CHomeRegPage : public CScrollingPage {
  Q_OBJECT
 public:
  // Runs a file chooser with a filter; the chosen path after OK, nothing
  // otherwise. The page's own runs the modal CFileChooserPage.
  using ChooserRunner =
      std::function<std::optional<std::wstring>(QWidget* owner, const std::wstring& filter)>;

  CHomeRegPage();

  void SetChooserRunner(ChooserRunner runner) { runChooser_ = std::move(runner); }

  Result OnOK() override;
  ApplyTarget ApplyWrites() const override { return ApplyTarget::kDevice; }
  void OverlayPendingEdits(HomeScreenSettings* settings) const override;

 protected:
  void OnInitDialog() override;

 private:
  void OnChooseImage();
  void OnSetDefaults();

  ChooserRunner runChooser_;
  QLineEdit* name_ = nullptr;
  QLineEdit* image_ = nullptr;
  QCheckBox* hideNetwork_ = nullptr;
  // Set once the user changed the field: its text then replaces a stored
  // value too long to show, even when empty.
  bool nameSet_ = false;
  bool imageSet_ = false;
};
