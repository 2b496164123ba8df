/*
 * Checks ImportThemeArchive, which accepts a zip only if some entry is named
 * CorvaneHomeSettings.xml or contains hh_ or HH_, then registers it in the theme list and extracts
 * its preview. Refusals come back as the result's message rather than as a shown message.
 */
#include "themes/theme_import.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/file_locations.h"
#include "support/test_device.h"
#include "themes/theme_list.h"
#include "themes/zip_archive.h"

namespace {

const std::wstring kList = L"\\Program Files\\Tilewright\\Themes\\AvailableThemes.xml";

std::vector<std::wstring> Listed() {
  std::vector<std::wstring> names;
  EXPECT_TRUE(RefreshThemeList(&names).ok());
  return names;
}

// Summer.Night.zip is registered as Summer, the text before the first dot. The same path in
// another case adds nothing, while the copy in another folder becomes Summer-1 with its own
// preview; the copy qualifies only through hh_ in theme/hh_home.xml.
TEST(ThemeImport, RegistersByBaseNameOncePerPathAndNumbersCopies) {
  TestDevice device;
  const std::wstring card = L"\\Storage Card\\Summer.Night.zip";
  const std::wstring copy = L"\\My Documents\\Summer.Night.zip";
  device.WriteArchive(card, {{L"CorvaneHomeSettings.xml", "<CorvaneHome/>"}, {L"pics/preview.jpg", "card"}});
  device.WriteArchive(copy, {{L"theme/hh_home.xml", "<x/>"}, {L"preview.jpeg", "copy"}});

  EXPECT_TRUE(ImportThemeArchive(card));
  EXPECT_TRUE(ImportThemeArchive(L"\\STORAGE CARD\\summer.night.ZIP"));
  EXPECT_EQ(Listed(), std::vector<std::wstring>{L"Summer"});
  EXPECT_TRUE(ImportThemeArchive(copy));
  EXPECT_EQ(Listed(), (std::vector<std::wstring>{L"Summer", L"Summer-1"}));
  EXPECT_EQ(FindThemePath(L"Summer-1"), copy);
  EXPECT_EQ(device.ReadFile(L"\\Program Files\\Tilewright\\Themes\\Summer.jpeg"), "card");
  EXPECT_EQ(device.ReadFile(L"\\Program Files\\Tilewright\\Themes\\Summer-1.jpeg"), "copy");
  EXPECT_TRUE(device.Services().messages.empty());
}

TEST(ThemeImport, RefusesArchiveWithoutSettingsAndMissingFile) {
  TestDevice device;
  const std::wstring archive = L"\\Storage Card\\Plain.zip";
  device.WriteArchive(archive,
                      {{L"corvanehomesettings.xml", "x"}, {L"Hh_x.png", "x"}, {L"preview.jpg", "x"}});

  // Both tests are case-sensitive: corvanehomesettings.xml and Hh_x.png do not count, so none of
  // the three entries qualifies and nothing is written.
  EXPECT_EQ(
      ImportThemeArchive(archive).message(),
      std::wstring{L"Unable to find CorvaneHomeSettings.xml or a hh_* file in the selected "
                   L"archive.\nAborting import.\nNone of its 3 entries is named CorvaneHomeSettings.xml "
                   L"or has hh_ or HH_ in its name."});
  EXPECT_FALSE(ImportThemeArchive(L"\\Storage Card\\Gone.zip"));
  EXPECT_TRUE(device.Services().messages.empty());
  EXPECT_FALSE(device.Exists(kList));
  EXPECT_FALSE(device.Exists(L"\\Program Files\\Tilewright\\Themes\\Plain.jpeg"));
}

}  // namespace
