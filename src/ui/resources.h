#pragma once
// The program's resources, keyed by their numbers: dialog templates, the
// string table, the two soft-key menus and the icon. Positions in templates
// are dialog units; DialogUnitsToPixels turns them into pixels with the
// pinned base units, so a page looks the same on every machine.

#include <QIcon>
#include <QRect>
#include <QString>
#include <span>

// Dialog templates.
constexpr int IDD_FILE_CHOOSER = 101;
constexpr int IDD_PROGRESS = 102;
constexpr int IDD_TABS = 103;
constexpr int IDD_LAUNCHER = 104;
constexpr int IDD_RESTORE = 105;
constexpr int IDD_THEMES = 106;
constexpr int IDD_HOME_XML = 107;
constexpr int IDD_ABOUT = 108;
constexpr int IDD_SOFTKEYS = 109;
constexpr int IDD_HOME_REG = 110;
constexpr int IDD_FONTS = 111;
constexpr int IDD_COLOR_CHOOSER = 112;

// Icon and menus.
constexpr int IDI_TILEWRIGHT = 128;
constexpr int IDR_MENU_APPLY_CANCEL = 129;
constexpr int IDR_MENU_OK_CANCEL = 130;

// String table.
constexpr int IDS_RESTORE = 131;
constexpr int IDS_RESTORE_TITLE = 132;
constexpr int IDS_LAUNCHER = 133;
constexpr int IDS_LAUNCHER_TITLE = 134;
constexpr int IDS_TABS = 135;
constexpr int IDS_TABS_TITLE = 136;
constexpr int IDS_THEMES = 137;
constexpr int IDS_THEMES_TITLE = 138;
constexpr int IDS_HOME_XML = 139;
constexpr int IDS_HOME_XML_TITLE = 140;
constexpr int IDS_ABOUT = 141;
constexpr int IDS_ABOUT_TITLE = 142;
constexpr int IDS_SOFTKEYS = 143;
constexpr int IDS_SOFTKEYS_TITLE = 144;
constexpr int IDS_HOME_REG = 145;
constexpr int IDS_HOME_REG_TITLE = 146;
constexpr int IDS_FILE_CHOOSER_TITLE = 147;
constexpr int IDS_COLOR_CHOOSER_TITLE = 148;
constexpr int IDS_FONTS = 149;
constexpr int IDS_FONTS_TITLE = 150;

// Control id of static texts that nothing looks up.
constexpr int IDC_STATIC = -1;
// The page's own scroll bar.
constexpr int IDC_PAGE_SCROLLBAR = 64000;

enum class ControlKind {
  Text,     // static text
  Picture,  // static picture (icon or bitmap)
  PushButton,
  CheckBox,     // toggles itself
  RadioButton,  // automatic; kGroupStart begins a new group
  Edit,         // one line
  ListBox,
  DropDownList,  // height includes the opened list
  ListView,      // report view, one column
  TreeView,
  Slider,  // horizontal
  ProgressBar,
  ColorButton,  // owner-drawn push button
};

enum ControlStyle : unsigned {
  kStyleNone = 0,
  kCentered = 1u << 0,
  kGroupStart = 1u << 1,
  kReadOnly = 1u << 2,
  kSorted = 1u << 3,
  kNoBorder = 1u << 4,
  kMultiLine = 1u << 5,
  kHorizontalScroll = 1u << 6,
  kDisabled = 1u << 7,
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* text;
  int x, y, cx, cy;  // dialog units
  unsigned style = kStyleNone;
};

struct DialogTemplate {
  int id;
  int cx, cy;           // dialog units
  const char* caption;  // null for child dialogs without caption
  std::span<const ControlTemplate> controls;
};

// Null for an unknown id.
const DialogTemplate* FindDialogTemplate(int id);

// Base units pinned to 6 x 13 pixels.
QRect DialogUnitsToPixels(int x, int y, int cx, int cy);
int DialogUnitsToPixelsX(int x);
int DialogUnitsToPixelsY(int y);

// Empty for an unknown id.
QString LoadResourceString(int id);
// A text of the templates or menus in the user's language.
QString TrResource(const char* text);

struct MenuItemTemplate {
  const char* text;
  int command;
};
// The two top-level items of a soft-key menu; empty for an unknown id.
std::span<const MenuItemTemplate> FindMenu(int id);

// The program's icon (resource 128).
QIcon LoadAppIcon();
