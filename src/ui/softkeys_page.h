#pragma once
// The "Softkeys" page: label and command of the home screen's two softkeys.
// A command is chosen as a program (.exe) or a shortcut (.lnk) with the file
// chooser; both softkeys are written on every OK.

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "editors/softkeys.h"
#include "ui/scrolling_page.h"

class QLineEdit;

constexpr int IDC_SOFTKEYS_LEFT_NAME = 1037;
constexpr int IDC_SOFTKEYS_LEFT_COMMAND = 1038;
constexpr int IDC_SOFTKEYS_LEFT_CHOOSE = 1039;
constexpr int IDC_SOFTKEYS_RIGHT_COMMAND = 1043;
constexpr int IDC_SOFTKEYS_RIGHT_CHOOSE = 1044;
constexpr int IDC_SOFTKEYS_RIGHT_NAME = 1045;
constexpr int IDC_SOFTKEYS_DEFAULTS = 1046;

class CSoftkeysPage : public CScrollingPage {
  Q_OBJECT
 public:
  // Runs a file chooser with a filter; the chosen path after OK, nothing
  // otherwise. The page's own runs the modal CFileChooserPage.
  using ChooserRunner =
      std::function<std::optional<std::wstring>(QWidget* owner, const std::wstring& filter)>;

  CSoftkeysPage();

  void SetChooserRunner(ChooserRunner runner) { runChooser_ = std::move(runner); }

  Result OnOK() override;
  ApplyTarget ApplyWrites() const override { return ApplyTarget::kDevice; }
  void OverlayPendingEdits(HomeScreenSettings* settings) const override;

 protected:
  void OnInitDialog() override;

 private:
  // One softkey's fields and what was read for it at start.
  struct Softkey {
    int number = 0;
    QLineEdit* name = nullptr;
    QLineEdit* command = nullptr;
    SoftkeyValues loaded;
    // Set once "..." or "Set Defaults" changed the command field; until then
    // the stored command and parameter are kept, even those it cannot show.
    bool commandChanged = false;
    // Set once the user changed the label: it then replaces a stored label
    // too long to show, even when empty.
    bool labelChanged = false;
  };

  void OnChooseCommand(Softkey& softkey);
  void OnSetDefaults();

  ChooserRunner runChooser_;
  std::array<Softkey, 2> softkeys_;
};
