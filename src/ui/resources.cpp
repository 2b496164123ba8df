#include "ui/resources.h"

#include <QPixmap>
#include <array>

namespace {

using K = ControlKind;

const ControlTemplate kFileChooserControls[] = {
    {1028, K::TreeView, "", 4, 20, 148, 128, kHorizontalScroll},
};

const ControlTemplate kProgressControls[] = {
    {1011, K::Text, "", 7, 7, 136, 43, kMultiLine},
    {1029, K::ProgressBar, "", 7, 59, 136, 14},
    {1012, K::PushButton, "Cancel", 50, 79, 50, 14, kDisabled},
};

const ControlTemplate kTabsControls[] = {
    {1003, K::ListView, "", 4, 20, 92, 128},
    {1001, K::PushButton, "Move Up", 102, 20, 50, 30, kMultiLine},
    {1002, K::PushButton, "Move Down", 102, 55, 50, 30, kMultiLine},
};

const ControlTemplate kLauncherControls[] = {
    {IDC_STATIC, K::Text, "Number Of Columns:", 4, 20, 70, 8, kGroupStart},
    {1004, K::RadioButton, "Three", 4, 30, 35, 10, kGroupStart},
    {1005, K::RadioButton, "Four", 4, 40, 35, 10},
    {1006, K::RadioButton, "Five", 4, 50, 35, 10},
    {IDC_STATIC, K::Text, "Number of Rows:", 4, 70, 78, 8, kGroupStart},
    {1016, K::RadioButton, "Three", 4, 80, 35, 10, kGroupStart},
    {1017, K::RadioButton, "Six", 4, 90, 35, 10},
    {1018, K::RadioButton, "Nine", 4, 100, 35, 10},
};

const ControlTemplate kRestoreControls[] = {
    {1007, K::PushButton, "Backup VLR Settings", 18, 20, 120, 30},
    {1008, K::PushButton, "Restore VLR Settings", 18, 53, 120, 30},
    {1010, K::PushButton, "Backup VLR Theme", 17, 86, 120, 30},
    {1009, K::PushButton, "Restore VLR Theme", 17, 118, 120, 30},
    {1040, K::PushButton, "Undo VLR Changes", 17, 151, 120, 30},
};

const ControlTemplate kThemesControls[] = {
    {1013, K::ListBox, "", 4, 20, 92, 128, kSorted},
    {1014, K::PushButton, "Apply Theme", 102, 20, 50, 18},
    {1015, K::PushButton, "Add", 102, 42, 50, 18, kMultiLine},
    {1019, K::PushButton, "Remove", 102, 64, 50, 18, kMultiLine},
    {1024, K::Picture, "", 102, 86, 15, 13},
};

const ControlTemplate kHomeXmlControls[] = {
    {1020, K::CheckBox, "Enable Analog Clock", 4, 20, 80, 10},
    {1021, K::CheckBox, "Enable Digital Clock", 4, 35, 77, 10},
    {1022, K::CheckBox, "Enable Missed Calls", 4, 80, 77, 10},
    {1023, K::CheckBox, "Enable Calendar", 4, 110, 68, 10},
    {1024, K::CheckBox, "Enable Alarm Status", 4, 50, 80, 10},
    {1026, K::CheckBox, "Enable Line 2", 4, 95, 58, 10},
    {1025, K::CheckBox, "Enable Line 1", 4, 65, 58, 10},
    {1027, K::CheckBox, "Enable Line 3", 4, 125, 58, 10},
};

const ControlTemplate kAboutControls[] = {
    {1030, K::Picture, "", 4, 20, 20, 20},
    {1031, K::Text, "Tilewright by its developers", 30, 20, 122, 8},
    {1032, K::Text, "Version", 30, 30, 89, 8},
    {1033, K::Text, "Thanks to the forum's helpers:", 4, 40, 148, 8, kCentered},
    {1034, K::Text, "testers, artists, coders, writers", 4, 50, 148, 8, kCentered},
    {IDC_STATIC, K::Text, "*** Thanks to all the donators ***", 4, 65, 148, 8, kCentered},
    {1036, K::ListBox, "", 4, 75, 148, 73, kHorizontalScroll},
};

const ControlTemplate kSoftkeysControls[] = {
    {IDC_STATIC, K::Text, "Left Softkey Name", 4, 20, 148, 8},
    {1037, K::Edit, "", 4, 28, 148, 14},
    {IDC_STATIC, K::Text, "Left Softkey Command", 4, 45, 148, 8},
    {1038, K::Edit, "", 4, 53, 120, 14, kReadOnly},
    {1039, K::PushButton, "...", 127, 53, 25, 14},
    {IDC_STATIC, K::Text, "Right Softkey Name", 4, 75, 148, 8},
    {1045, K::Edit, "", 4, 83, 148, 14},
    {IDC_STATIC, K::Text, "Right Softkey Command", 4, 100, 148, 8},
    {1043, K::Edit, "", 4, 108, 120, 14, kReadOnly},
    {1044, K::PushButton, "...", 127, 108, 25, 14},
    {1046, K::PushButton, "Set Defaults", 53, 134, 50, 14},
};

const ControlTemplate kHomeRegControls[] = {
    {IDC_STATIC, K::Text, "Custom Name", 4, 20, 148, 8},
    {1047, K::Edit, "", 4, 30, 148, 14},
    {IDC_STATIC, K::Text, "Custom Image", 4, 50, 148, 8},
    {1048, K::Edit, "", 4, 60, 120, 14, kReadOnly},
    {1049, K::PushButton, "...", 127, 60, 25, 14},
    {1050, K::CheckBox, "Hide Network Name", 4, 85, 148, 10},
    {1051, K::PushButton, "Set Defaults", 53, 134, 50, 14},
};

const ControlTemplate kFontsControls[] = {
    {IDC_STATIC, K::Text, "Font Purpose", 4, 20, 58, 8},
    {1053, K::DropDownList, "", 4, 28, 148, 30},
    {IDC_STATIC, K::Text, "Font Face", 4, 42, 72, 8},
    {1054, K::DropDownList, "", 4, 50, 72, 30, kSorted},
    {IDC_STATIC, K::Text, "Font Size", 82, 42, 70, 8},
    {1055, K::DropDownList, "", 80, 50, 72, 30},
    {1056, K::CheckBox, "Bold", 4, 64, 73, 10},
    {1057, K::CheckBox, "Italic", 80, 64, 72, 10},
    {IDC_STATIC, K::Text, "Font Color", 4, 76, 71, 8},
    {1052, K::ColorButton, "", 4, 84, 72, 14},
    {IDC_STATIC, K::Text, "Text Alignment", 80, 76, 72, 8},
    {1058, K::DropDownList, "", 80, 84, 72, 30},
    {1059, K::CheckBox, "Use The Default Font Settings", 4, 100, 148, 10},
    {1061, K::Edit, "", 4, 112, 148, 20, kReadOnly | kNoBorder},
    {1060, K::PushButton, "Set All Fonts To Their Default State", 4, 134, 148, 14},
};

const ControlTemplate kColorChooserControls[] = {
    {IDC_STATIC, K::Text, "Basic Colors", 4, 22, 51, 8}, {1068, K::DropDownList, "", 61, 20, 91, 30},
    {IDC_STATIC, K::Text, "Red", 4, 47, 30, 8},          {1063, K::Slider, "", 40, 45, 112, 12},
    {IDC_STATIC, K::Text, "Green", 4, 62, 30, 8},        {1064, K::Slider, "", 40, 60, 112, 12},
    {IDC_STATIC, K::Text, "Blue", 4, 77, 30, 8},         {1065, K::Slider, "", 40, 75, 112, 12},
    {1067, K::Text, "0,0,0", 4, 90, 148, 8, kCentered},  {1062, K::ColorButton, "", 4, 100, 148, 48},
};

const DialogTemplate kDialogs[] = {
    {IDD_FILE_CHOOSER, 156, 156, "Dialog", kFileChooserControls},
    {IDD_PROGRESS, 150, 100, "Dialog", kProgressControls},
    {IDD_TABS, 156, 156, nullptr, kTabsControls},
    {IDD_LAUNCHER, 156, 156, nullptr, kLauncherControls},
    {IDD_RESTORE, 156, 156, nullptr, kRestoreControls},
    {IDD_THEMES, 156, 156, nullptr, kThemesControls},
    {IDD_HOME_XML, 156, 156, nullptr, kHomeXmlControls},
    {IDD_ABOUT, 156, 156, nullptr, kAboutControls},
    {IDD_SOFTKEYS, 156, 156, nullptr, kSoftkeysControls},
    {IDD_HOME_REG, 156, 156, nullptr, kHomeRegControls},
    {IDD_FONTS, 156, 156, nullptr, kFontsControls},
    {IDD_COLOR_CHOOSER, 156, 156, "Dialog", kColorChooserControls},
};

struct StringEntry {
  int id;
  const char* text;
};

const StringEntry kStrings[] = {
    {IDS_RESTORE, "Restore"},
    {IDS_RESTORE_TITLE, "Restore Settings"},
    {IDS_LAUNCHER, "Launcher"},
    {IDS_LAUNCHER_TITLE, "Launcher Tab Settings"},
    {IDS_TABS, "Tabs"},
    {IDS_TABS_TITLE, "Tab Settings"},
    {IDS_THEMES, "Themes"},
    {IDS_THEMES_TITLE, "Theme Settings"},
    {IDS_HOME_XML, "Home XML"},
    {IDS_HOME_XML_TITLE, "Home Tab XML Settings"},
    {IDS_ABOUT, "About"},
    {IDS_ABOUT_TITLE, "About VLRC"},
    {IDS_SOFTKEYS, "Softkeys"},
    {IDS_SOFTKEYS_TITLE, "Softkey Settings"},
    {IDS_HOME_REG, "Home Reg"},
    {IDS_HOME_REG_TITLE, "Home Tab Registry Settings"},
    {IDS_FILE_CHOOSER_TITLE, "Choose a file"},
    {IDS_COLOR_CHOOSER_TITLE, "Coose a color"},
    {IDS_FONTS, "Fonts"},
    {IDS_FONTS_TITLE, "Velmora 2D Font Settings"},
};

const MenuItemTemplate kApplyCancelMenu[] = {{"Apply", 1}, {"Cancel", 2}};
const MenuItemTemplate kOkCancelMenu[] = {{"OK", 1}, {"Cancel", 2}};

}  // namespace

const DialogTemplate* FindDialogTemplate(int id) {
  for (const DialogTemplate& dialog : kDialogs) {
    if (dialog.id == id) return &dialog;
  }
  return nullptr;
}

int DialogUnitsToPixelsX(int x) { return x * 6 / 4; }
int DialogUnitsToPixelsY(int y) { return y * 13 / 8; }

QRect DialogUnitsToPixels(int x, int y, int cx, int cy) {
  // Each edge is converted on its own, as the toolkit maps a dialog rectangle.
  const int left = DialogUnitsToPixelsX(x);
  const int top = DialogUnitsToPixelsY(y);
  const int right = DialogUnitsToPixelsX(x + cx);
  const int bottom = DialogUnitsToPixelsY(y + cy);
  return QRect(left, top, right - left, bottom - top);
}

QString LoadResourceString(int id) {
  for (const StringEntry& entry : kStrings) {
    if (entry.id == id) return QString::fromUtf8(entry.text);
  }
  return QString();
}

std::span<const MenuItemTemplate> FindMenu(int id) {
  if (id == IDR_MENU_APPLY_CANCEL) return kApplyCancelMenu;
  if (id == IDR_MENU_OK_CANCEL) return kOkCancelMenu;
  return {};
}

// The resource file sits in a static library, whose automatic registration
// the linker may drop.
static void RegisterResourceFile() { Q_INIT_RESOURCE(tilewright); }

QIcon LoadAppIcon() {
  static const bool registered = (RegisterResourceFile(), true);
  (void)registered;
  QIcon icon;
  for (int size : {16, 32, 48, 64}) {
    icon.addFile(QStringLiteral(":/tilewright/icon-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}
