#pragma once
// Everything the home screen shows, gathered from the settings file and the
// registry through the editors' readers: the input of the home-screen preview.
// Reading writes nothing, not even the keys that the pages' readers create.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "editors/font_settings.h"
#include "editors/tab_list.h"
#include "editors/widget_visibility.h"
#include "platform/result.h"

namespace tinyxml2 {
class XMLDocument;
}

// Indexes into HomeScreenSettings::fonts (kFontPurposes order) of the
// purposes that the home tab shows.
constexpr std::size_t kFontHomeTabTitle = 0;
constexpr std::size_t kFontTabTitle = 2;
constexpr std::size_t kFontUnreadCount = 3;
constexpr std::size_t kFontMissedCalls = 4;
constexpr std::size_t kFontAppointmentTime = 5;
constexpr std::size_t kFontAppointmentText = 6;

struct HomeScreenSettings {
  std::vector<TabRecord> tabs;                        // in order, hidden ones included
  std::array<unsigned char, kHomeItemCount> items{};  // visibility flags
  // The POS and RECT properties of HomeWidget, and those of the reference
  // copy that a hidden item gets back when it is shown again.
  std::vector<PositionProperty> positions;
  std::vector<PositionProperty> referencePositions;
  // Device paths of the pictures; "" when the settings name none.
  std::wstring background;                                // an image-list picture whose name holds "bg"
  std::wstring tabBar;                                    // an image-list picture whose name holds "tabbar"
  std::array<std::wstring, kHomeItemCount> itemPictures;  // hh_ properties of HomeWidget
  std::wstring operatorName;
  std::wstring operatorImage;
  bool hideNetworkName = false;
  std::array<std::wstring, 2> softkeyLabels;
  std::vector<FontRecord> fonts;  // kFontPurposes order
};

bool SameHomeScreen(const HomeScreenSettings& a, const HomeScreenSettings& b);

// The largest scale a preview is drawn at.
constexpr int kMaxPreviewScale = 8;

// What a preview draws from: the settings, and the pictures that a theme
// would put in place of the device's files, keyed by folded file name.
struct HomeScreenSource {
  HomeScreenSettings settings;
  std::map<std::wstring, std::string> themePictures;
};

// The theme's picture for a device path, or null when the device's file is used.
const std::string* FindThemePicture(const HomeScreenSource& source, std::wstring_view devicePath);

// The live settings file and the registry. Fails when the settings file
// cannot be loaded.
[[nodiscard]] Result ReadDeviceHomeScreen(HomeScreenSource* source);

// What applying the archive would give, computed in memory: its settings
// file with the user's tab order and visibility carried over, its pictures in
// place of the installed ones, the registry as it is.
[[nodiscard]] Result ReadThemeHomeScreen(std::wstring_view archivePath, HomeScreenSource* source);

// The same for an archive on this computer; shown names it in messages.
[[nodiscard]] Result ReadHostThemeHomeScreen(const std::filesystem::path& hostPath, HomeScreenSource* source,
                                             std::wstring_view shown);
// The home screen as it was before (or after) history step number: each file
// as the history kept it then, else the device's file as it is; the registry
// as it is.
[[nodiscard]] Result ReadStepHomeScreen(std::uint32_t number, bool after, HomeScreenSource* source);
// The part that the settings file gives (tabs, items, positions, pictures).
void ReadHomeScreenDocument(tinyxml2::XMLDocument& doc, HomeScreenSettings* settings);
