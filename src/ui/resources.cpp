/*
 * Holds the program's resources as static tables and answers lookups by number: dialog templates
 * with their controls, the string table and the two soft-key menus. Each lookup is a linear scan
 * that gives null, an empty string or an empty span for an unknown id. Texts are marked with
 * QT_TRANSLATE_NOOP in the "Resources" context, so the tables keep plain English and the text is
 * translated only when TrResource or LoadResourceString hands it out. Dialog-unit positions become
 * pixels through fixed base units, and the icon comes from a Qt resource file that is registered
 * once, on first use.
 */
#include "ui/resources.h"

#include <QCoreApplication>
#include <QPixmap>
#include <array>

namespace {

using K = ControlKind;

// Each row is id, kind, text, x, y, width, height and an optional style, all in dialog units; an
// empty text leaves the control blank, because TrResource turns it into an empty string.
const ControlTemplate kFileChooserControls[] = {
    {1028, K::TreeView, "", 4, 20, 148, 128, kHorizontalScroll},
};

// Laid out for the 150 x 100 progress window: a multi-line text, the bar below it and a Cancel
// button that is created disabled, which matches the dialog's default of an operation that cannot
// be cancelled.
const ControlTemplate kProgressControls[] = {
    {1011, K::Text, "", 7, 7, 136, 43, kMultiLine},
    {1029, K::ProgressBar, "", 7, 59, 136, 14},
    {1012, K::PushButton, QT_TRANSLATE_NOOP("Resources", "Cancel"), 50, 79, 50, 14, kDisabled},
};

// The two move buttons are 50 x 30 units and multi-line, so their labels can take two lines.
const ControlTemplate kTabsControls[] = {
    {1003, K::ListView, "", 4, 20, 92, 128},
    {1001, K::PushButton, QT_TRANSLATE_NOOP("Resources", "Move Up"), 102, 20, 50, 30, kMultiLine},
    {1002, K::PushButton, QT_TRANSLATE_NOOP("Resources", "Move Down"), 102, 55, 50, 30, kMultiLine},
};

// kGroupStart on the first radio button of each block starts a new exclusive group, so the column
// count and the row count are chosen separately. The two IDC_STATIC labels share one id because
// nothing looks them up.
const ControlTemplate kLauncherControls[] = {
    {IDC_STATIC, K::Text, QT_TRANSLATE_NOOP("Resources", "Number Of Columns:"), 4, 20, 70, 8, kGroupStart},
    {1004, K::RadioButton, QT_TRANSLATE_NOOP("Resources", "Three"), 4, 30, 35, 10, kGroupStart},
    {1005, K::RadioButton, QT_TRANSLATE_NOOP("Resources", "Four"), 4, 40, 35, 10},
    {1006, K::RadioButton, QT_TRANSLATE_NOOP("Resources", "Five"), 4, 50, 35, 10},
    {IDC_STATIC, K::Text, QT_TRANSLATE_NOOP("Resources", "Number of Rows:"), 4, 70, 78, 8, kGroupStart},
    {1016, K::RadioButton, QT_TRANSLATE_NOOP("Resources", "Three"), 4, 80, 35, 10, kGroupStart},
    {1017, K::RadioButton, QT_TRANSLATE_NOOP("Resources", "Six"), 4, 90, 35, 10},
    {1018, K::RadioButton, QT_TRANSLATE_NOOP("Resources", "Nine"), 4, 100, 35, 10},
};

// The restore page reads these by id: five action buttons, then the history list and the two
// buttons that act on its selected row.
const ControlTemplate kRestoreControls[] = {
    {1007, K::PushButton, QT_TRANSLATE_NOOP("Resources", "Backup VLR Settings"), 18, 20, 120, 30},
    {1008, K::PushButton, QT_TRANSLATE_NOOP("Resources", "Restore VLR Settings"), 18, 53, 120, 30},
    {1010, K::PushButton, QT_TRANSLATE_NOOP("Resources", "Backup VLR Theme"), 17, 86, 120, 30},
    {1009, K::PushButton, QT_TRANSLATE_NOOP("Resources", "Restore VLR Theme"), 17, 118, 120, 30},
    {1040, K::PushButton, QT_TRANSLATE_NOOP("Resources", "Undo VLR Changes"), 17, 151, 120, 30},
    {IDC_STATIC, K::Text, QT_TRANSLATE_NOOP("Resources", "Undo History:"), 4, 188, 148, 8},
    {1080, K::ListBox, "", 4, 198, 148, 110, kHorizontalScroll},
    {1081, K::PushButton, QT_TRANSLATE_NOOP("Resources", "Undo To Selected"), 17, 312, 120, 18},
    {1082, K::PushButton, QT_TRANSLATE_NOOP("Resources", "Redo To Selected"), 17, 334, 120, 18},
};

// kSorted lets the list keep its own order, whatever order themes are added in.
const ControlTemplate kThemesControls[] = {
    {1013, K::ListBox, "", 4, 20, 92, 92, kSorted},
    {1014, K::PushButton, QT_TRANSLATE_NOOP("Resources", "Apply Theme"), 102, 20, 50, 18},
    {1015, K::PushButton, QT_TRANSLATE_NOOP("Resources", "Add"), 102, 42, 50, 18, kMultiLine},
    {1019, K::PushButton, QT_TRANSLATE_NOOP("Resources", "Remove"), 102, 64, 50, 18, kMultiLine},
    {1024, K::Picture, "", 102, 86, 15, 13},
    {1041, K::PushButton, QT_TRANSLATE_NOOP("Resources", "Add From Computer..."), 4, 116, 92, 14},
    {1042, K::PushButton, QT_TRANSLATE_NOOP("Resources", "Save Current As Theme"), 4, 134, 92, 14},
};

// The array order is not the on-screen order: Alarm Status sits fifth here but at y 50, between
// the two clocks and Missed Calls.
const ControlTemplate kHomeXmlControls[] = {
    {1020, K::CheckBox, QT_TRANSLATE_NOOP("Resources", "Enable Analog Clock"), 4, 20, 80, 10},
    {1021, K::CheckBox, QT_TRANSLATE_NOOP("Resources", "Enable Digital Clock"), 4, 35, 77, 10},
    {1022, K::CheckBox, QT_TRANSLATE_NOOP("Resources", "Enable Missed Calls"), 4, 80, 77, 10},
    {1023, K::CheckBox, QT_TRANSLATE_NOOP("Resources", "Enable Calendar"), 4, 110, 68, 10},
    {1024, K::CheckBox, QT_TRANSLATE_NOOP("Resources", "Enable Alarm Status"), 4, 50, 80, 10},
    {1026, K::CheckBox, QT_TRANSLATE_NOOP("Resources", "Enable Line 2"), 4, 95, 58, 10},
    {1025, K::CheckBox, QT_TRANSLATE_NOOP("Resources", "Enable Line 1"), 4, 65, 58, 10},
    {1027, K::CheckBox, QT_TRANSLATE_NOOP("Resources", "Enable Line 3"), 4, 125, 58, 10},
};

// The donors' list box is 43 units high and scrolls sideways for long lines.
const ControlTemplate kAboutControls[] = {
    {1030, K::Picture, "", 4, 20, 20, 20},
    {1031, K::Text, QT_TRANSLATE_NOOP("Resources", "Tilewright by its developers"), 30, 20, 122, 8},
    {1032, K::Text, QT_TRANSLATE_NOOP("Resources", "Version"), 30, 30, 89, 8},
    {1033, K::Text, QT_TRANSLATE_NOOP("Resources", "Thanks to the forum's helpers:"), 4, 40, 148, 8,
     kCentered},
    {1034, K::Text, QT_TRANSLATE_NOOP("Resources", "testers, artists, coders, writers"), 4, 50, 148, 8,
     kCentered},
    {IDC_STATIC, K::Text, QT_TRANSLATE_NOOP("Resources", "*** Thanks to all the donators ***"), 4, 65, 148, 8,
     kCentered},
    {1036, K::ListBox, "", 4, 75, 148, 43, kHorizontalScroll},
    {1070, K::PushButton, QT_TRANSLATE_NOOP("Resources", "Export Changes For The Phone..."), 4, 121, 148, 14},
    {1071, K::PushButton, QT_TRANSLATE_NOOP("Resources", "Export Changes As A Cabinet..."), 4, 138, 148, 14},
};

// Each command edit cannot be typed into; it and its "..." button fill the row exactly: 4 + 120
// reaches 124, a 3-unit gap brings the button to 127, and 127 + 25 = 152 = 4 + 148.
const ControlTemplate kSoftkeysControls[] = {
    {IDC_STATIC, K::Text, QT_TRANSLATE_NOOP("Resources", "Left Softkey Name"), 4, 20, 148, 8},
    {1037, K::Edit, "", 4, 28, 148, 14},
    {IDC_STATIC, K::Text, QT_TRANSLATE_NOOP("Resources", "Left Softkey Command"), 4, 45, 148, 8},
    {1038, K::Edit, "", 4, 53, 120, 14, kReadOnly},
    {1039, K::PushButton, QT_TRANSLATE_NOOP("Resources", "..."), 127, 53, 25, 14},
    {IDC_STATIC, K::Text, QT_TRANSLATE_NOOP("Resources", "Right Softkey Name"), 4, 75, 148, 8},
    {1045, K::Edit, "", 4, 83, 148, 14},
    {IDC_STATIC, K::Text, QT_TRANSLATE_NOOP("Resources", "Right Softkey Command"), 4, 100, 148, 8},
    {1043, K::Edit, "", 4, 108, 120, 14, kReadOnly},
    {1044, K::PushButton, QT_TRANSLATE_NOOP("Resources", "..."), 127, 108, 25, 14},
    {1046, K::PushButton, QT_TRANSLATE_NOOP("Resources", "Set Defaults"), 53, 134, 50, 14},
};

// The image path uses the same read-only edit beside a "..." button as the soft-key commands, and
// Set Defaults sits at the same spot as on that page.
const ControlTemplate kHomeRegControls[] = {
    {IDC_STATIC, K::Text, QT_TRANSLATE_NOOP("Resources", "Custom Name"), 4, 20, 148, 8},
    {1047, K::Edit, "", 4, 30, 148, 14},
    {IDC_STATIC, K::Text, QT_TRANSLATE_NOOP("Resources", "Custom Image"), 4, 50, 148, 8},
    {1048, K::Edit, "", 4, 60, 120, 14, kReadOnly},
    {1049, K::PushButton, QT_TRANSLATE_NOOP("Resources", "..."), 127, 60, 25, 14},
    {1050, K::CheckBox, QT_TRANSLATE_NOOP("Resources", "Hide Network Name"), 4, 85, 148, 10},
    {1051, K::PushButton, QT_TRANSLATE_NOOP("Resources", "Set Defaults"), 53, 134, 50, 14},
};

// A drop-down height of 30 includes the opened list, so the closed box takes less room than its
// row suggests. The read-only edit without a border at y 112 serves as a two-line text area.
const ControlTemplate kFontsControls[] = {
    {IDC_STATIC, K::Text, QT_TRANSLATE_NOOP("Resources", "Font Purpose"), 4, 20, 58, 8},
    {1053, K::DropDownList, "", 4, 28, 148, 30},
    {IDC_STATIC, K::Text, QT_TRANSLATE_NOOP("Resources", "Font Face"), 4, 42, 72, 8},
    {1054, K::DropDownList, "", 4, 50, 72, 30, kSorted},
    {IDC_STATIC, K::Text, QT_TRANSLATE_NOOP("Resources", "Font Size"), 82, 42, 70, 8},
    {1055, K::DropDownList, "", 80, 50, 72, 30},
    {1056, K::CheckBox, QT_TRANSLATE_NOOP("Resources", "Bold"), 4, 64, 73, 10},
    {1057, K::CheckBox, QT_TRANSLATE_NOOP("Resources", "Italic"), 80, 64, 72, 10},
    {IDC_STATIC, K::Text, QT_TRANSLATE_NOOP("Resources", "Font Color"), 4, 76, 71, 8},
    {1052, K::ColorButton, "", 4, 84, 72, 14},
    {IDC_STATIC, K::Text, QT_TRANSLATE_NOOP("Resources", "Text Alignment"), 80, 76, 72, 8},
    {1058, K::DropDownList, "", 80, 84, 72, 30},
    {1059, K::CheckBox, QT_TRANSLATE_NOOP("Resources", "Use The Default Font Settings"), 4, 100, 148, 10},
    {1061, K::Edit, "", 4, 112, 148, 20, kReadOnly | kNoBorder},
    {1060, K::PushButton, QT_TRANSLATE_NOOP("Resources", "Set All Fonts To Their Default State"), 4, 134, 148,
     14},
};

// One slider for each of red, green and blue. The text 1067 starts as "0,0,0", and the tall color
// button below it gives a 148 x 48 swatch.
const ControlTemplate kColorChooserControls[] = {
    {IDC_STATIC, K::Text, QT_TRANSLATE_NOOP("Resources", "Basic Colors"), 4, 22, 51, 8},
    {1068, K::DropDownList, "", 61, 20, 91, 30},
    {IDC_STATIC, K::Text, QT_TRANSLATE_NOOP("Resources", "Red"), 4, 47, 30, 8},
    {1063, K::Slider, "", 40, 45, 112, 12},
    {IDC_STATIC, K::Text, QT_TRANSLATE_NOOP("Resources", "Green"), 4, 62, 30, 8},
    {1064, K::Slider, "", 40, 60, 112, 12},
    {IDC_STATIC, K::Text, QT_TRANSLATE_NOOP("Resources", "Blue"), 4, 77, 30, 8},
    {1065, K::Slider, "", 40, 75, 112, 12},
    {1067, K::Text, QT_TRANSLATE_NOOP("Resources", "0,0,0"), 4, 90, 148, 8, kCentered},
    {1062, K::ColorButton, "", 4, 100, 148, 48},
};

// One entry for each dialog id, with its size in units and its caption. The child pages have no
// caption, and the file chooser, progress window and color chooser carry "Dialog". Only the
// progress window is not 156 x 156.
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

// An id paired with its untranslated, source-language text.
struct StringEntry {
  int id;
  const char* text;
};

// Lookup goes by id, so the order of entries does not matter.
const StringEntry kStrings[] = {
    {IDS_RESTORE, QT_TRANSLATE_NOOP("Resources", "Restore")},
    {IDS_RESTORE_TITLE, QT_TRANSLATE_NOOP("Resources", "Restore Settings")},
    {IDS_LAUNCHER, QT_TRANSLATE_NOOP("Resources", "Launcher")},
    {IDS_LAUNCHER_TITLE, QT_TRANSLATE_NOOP("Resources", "Launcher Tab Settings")},
    {IDS_TABS, QT_TRANSLATE_NOOP("Resources", "Tabs")},
    {IDS_TABS_TITLE, QT_TRANSLATE_NOOP("Resources", "Tab Settings")},
    {IDS_THEMES, QT_TRANSLATE_NOOP("Resources", "Themes")},
    {IDS_THEMES_TITLE, QT_TRANSLATE_NOOP("Resources", "Theme Settings")},
    {IDS_HOME_XML, QT_TRANSLATE_NOOP("Resources", "Home XML")},
    {IDS_HOME_XML_TITLE, QT_TRANSLATE_NOOP("Resources", "Home Tab XML Settings")},
    {IDS_ABOUT, QT_TRANSLATE_NOOP("Resources", "About")},
    {IDS_ABOUT_TITLE, QT_TRANSLATE_NOOP("Resources", "About VLRC")},
    {IDS_SOFTKEYS, QT_TRANSLATE_NOOP("Resources", "Softkeys")},
    {IDS_SOFTKEYS_TITLE, QT_TRANSLATE_NOOP("Resources", "Softkey Settings")},
    {IDS_HOME_REG, QT_TRANSLATE_NOOP("Resources", "Home Reg")},
    {IDS_HOME_REG_TITLE, QT_TRANSLATE_NOOP("Resources", "Home Tab Registry Settings")},
    {IDS_FILE_CHOOSER_TITLE, QT_TRANSLATE_NOOP("Resources", "Choose a file")},
    {IDS_COLOR_CHOOSER_TITLE, QT_TRANSLATE_NOOP("Resources", "Coose a color")},
    {IDS_FONTS, QT_TRANSLATE_NOOP("Resources", "Fonts")},
    {IDS_FONTS_TITLE, QT_TRANSLATE_NOOP("Resources", "Velmora 2D Font Settings")},
};

// Both menus use command 1 for their first item and 2 for Cancel, so a handler can tell the items
// apart by command alone.
const MenuItemTemplate kApplyCancelMenu[] = {{QT_TRANSLATE_NOOP("Resources", "Apply"), 1},
                                             {QT_TRANSLATE_NOOP("Resources", "Cancel"), 2}};
const MenuItemTemplate kOkCancelMenu[] = {{QT_TRANSLATE_NOOP("Resources", "OK"), 1},
                                          {QT_TRANSLATE_NOOP("Resources", "Cancel"), 2}};

}  // namespace

// A linear scan over the twelve templates. The pointer it returns points into a static array, so
// it stays valid for the whole run.
const DialogTemplate* FindDialogTemplate(int id) {
  for (const DialogTemplate& dialog : kDialogs) {
    if (dialog.id == id) return &dialog;
  }
  return nullptr;
}

// A horizontal unit is a quarter of the 6-pixel base, and integer division truncates: x 7 gives 42
// / 4 = 10 pixels.
int DialogUnitsToPixelsX(int x) { return x * 6 / 4; }
// A vertical unit is an eighth of the 13-pixel base: y 59 gives 767 / 8 = 95 pixels.
int DialogUnitsToPixelsY(int y) { return y * 13 / 8; }

QRect DialogUnitsToPixels(int x, int y, int cx, int cy) {
  // Each edge is converted on its own, as the toolkit maps a dialog rectangle.
  const int left = DialogUnitsToPixelsX(x);
  const int top = DialogUnitsToPixelsY(y);
  const int right = DialogUnitsToPixelsX(x + cx);
  const int bottom = DialogUnitsToPixelsY(y + cy);
  // The progress text {7, 7, 136, 43} gives left 10, top 11, right 858 / 4 = 214 and bottom 650 /
  // 8 = 81, so the result is QRect(10, 11, 204, 70). Converting the height 43 alone would give 69
  // and leave a one-pixel gap above the next control.
  return QRect(left, top, right - left, bottom - top);
}

// Null or empty text gives an empty string without a translation lookup; any other text is looked
// up in the "Resources" context and comes back unchanged when it has no translation.
QString TrResource(const char* text) {
  return text && *text ? QCoreApplication::translate("Resources", text) : QString();
}

// Returns the first entry with a matching id, translated, and an empty string for an unknown id.
QString LoadResourceString(int id) {
  for (const StringEntry& entry : kStrings) {
    if (entry.id == id) return TrResource(entry.text);
  }
  return QString();
}

// The spans view static arrays of two items each; any other id gives an empty span, which a caller
// can test with empty().
std::span<const MenuItemTemplate> FindMenu(int id) {
  if (id == IDR_MENU_APPLY_CANCEL) return kApplyCancelMenu;
  if (id == IDR_MENU_OK_CANCEL) return kOkCancelMenu;
  return {};
}

// The resource file sits in a static library, whose automatic registration
// the linker may drop.
static void RegisterResourceFile() { Q_INIT_RESOURCE(tilewright); }

// Qt picks the closest of these sizes when the icon is drawn at a given size.
QIcon LoadAppIcon() {
  // A function-local static runs its initializer once, even with concurrent callers, so the
  // resource file is registered before the first addFile and never again.
  static const bool registered = (RegisterResourceFile(), true);
  (void)registered;
  QIcon icon;
  // Each size names its own file in the registered resource, for example
  // ":/tilewright/icon-32.png" for 32 x 32.
  for (int size : {16, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/tilewright/icon-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}
