#pragma once
// Draws the home screen as the phone would show it for a set of settings: a
// 240 x 320 portrait screen with the operator band at the top, the home tab's
// items where their positions and rectangles put them, the tab strip with the
// visible tabs and the softkey bar. Whatever cannot be resolved (a missing
// picture, an unknown face) is drawn as a placeholder and listed. QtGui only:
// the window and the command line both use it.

#include <QImage>
#include <QRect>
#include <QStringList>
#include <string>
#include <vector>

#include "features/home_screen_settings.h"

constexpr int kHomeScreenWidth = 240;
constexpr int kHomeScreenHeight = 320;

// The layout at scale 1. Item coordinates are relative to the home area's
// top-left corner.
constexpr int kTopBandHeight = 26;
constexpr int kSoftkeyBarHeight = 26;
constexpr int kTabStripHeight = 36;
constexpr int kHomeAreaTop = kTopBandHeight;
constexpr int kSoftkeyBarTop = kHomeScreenHeight - kSoftkeyBarHeight;
constexpr int kTabStripTop = kSoftkeyBarTop - kTabStripHeight;

// Drawn where a picture cannot be shown.
constexpr QRgb kPlaceholderColor = 0xFFFF00FF;

struct HomeScreenPreview {
  QImage image;  // null only for a scale outside 1 .. kMaxPreviewScale
  std::vector<std::wstring> unresolved;
};

// Needs a QGuiApplication.
HomeScreenPreview RenderHomeScreen(const HomeScreenSource& source, int scale);

// Where an item stands on the screen at scale 1: its rectangle (or its
// position with the item's usual size), from the settings or, for an item
// shown again, from the reference copy. Empty for a hidden item or one
// without a usable position.
QRect HomeItemRect(const HomeScreenSettings& settings, int item);

// The cell of the index-th of count visible tabs in the tab strip.
QRect TabCellRect(int index, int count);

// The families of the font files in the device's Windows folder, loaded
// once per file; never the host's fonts.
QStringList DeviceFontFamilies();

// The device's home screen as it is now, as the JPEG preview picture of a
// theme archive (240 x 320, portrait 3:4 as the Themes page shows it). Needs
// a QGuiApplication.
[[nodiscard]] Result RenderDevicePreviewJpeg(std::string* jpeg);
