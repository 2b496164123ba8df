/*
 * Tests reading the home-screen model in two ways: from the device's live settings XML and
 * registry, and from a theme archive. For a theme, its XML is merged in memory with the user's tab
 * order and visibility, and its pictures are held as byte strings in the source. Snapshots of the
 * device folder show that neither read writes anything. A table test checks that the preview and a
 * theme apply resolve image-list paths the same way, and failures are checked for messages that
 * name their cause.
 */
#include "features/home_screen_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "features/demo_content.h"
#include "features/demo_device.h"
#include "platform/host_files.h"
#include "platform/text.h"
#include "support/device_paths.h"
#include "support/test_device.h"
#include "themes/theme_file_set.h"

namespace {

namespace fs = std::filesystem;

// Every file below the device folder with its bytes.
std::map<std::string, std::string> TreeOf(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    tree[fs::relative(entry.path(), folder).string()] =
        entry.is_regular_file() ? ReadHostFile(entry.path()).value_or("<unreadable>") : "<folder>";
  }
  return tree;
}

class HomeScreenSettingsTest : public testing::Test {
 protected:
  // Every test in the fixture starts from the demo settings file and the demo registry.
  void SetUp() override {
    device_.WriteFile(kLive, kDemoSettingsXml);
    device_.WriteRegistry(kDemoRegistryText);
  }
  TestDevice device_;
};

TEST_F(HomeScreenSettingsTest, DeviceSettingsComeFromTheFileAndTheRegistry) {
  HomeScreenSource source;
  ASSERT_TRUE(ReadDeviceHomeScreen(&source));
  const HomeScreenSettings& s = source.settings;
  ASSERT_EQ(s.tabs.size(), 10u);
  EXPECT_EQ(s.tabs[0], (TabRecord{L"Home", 1}));
  EXPECT_EQ(s.tabs[4], (TabRecord{L"Internet", 0}));
  for (unsigned char shown : s.items) EXPECT_EQ(shown, 1);
  EXPECT_EQ(s.background, L"\\Windows\\hh_bg.png");
  EXPECT_EQ(s.tabBar, L"\\Windows\\hh_tabbar.png");
  EXPECT_EQ(s.itemPictures[0], L"\\Windows\\hh_clock.png");  // IDHOMEWG_CLOCK_FACE
  EXPECT_EQ(s.operatorName, L"Demo Mobile");
  EXPECT_EQ(s.softkeyLabels[0], L"Phone");
  EXPECT_EQ(s.softkeyLabels[1], L"Calendar");
  ASSERT_EQ(s.fonts.size(), kFontPurposeCount);
  EXPECT_FALSE(s.fonts[kFontHomeTabTitle].useDefault);
  EXPECT_EQ(s.fonts[kFontHomeTabTitle].face, L"DejaVu Sans");
  EXPECT_TRUE(s.fonts[kFontMissedCalls].useDefault);
  // A device read takes its pictures from the device, so no theme pictures are held.
  EXPECT_TRUE(source.themePictures.empty());
}

TEST_F(HomeScreenSettingsTest, HiddenItemsAndImageListsWithoutPath) {
  std::string xml = kDemoSettingsXml;
  // Replacing one item's rectangle with "-1,-1,-1,-1" hides that item, and dropping the path
  // attribute leaves an image list with no folder.
  for (const std::string& from :
       {std::string("\"10,185,230,210\""), std::string("<ImageList path=\"\\Windows\">")}) {
    const std::size_t at = xml.find(from);
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, from.size(), from[0] == '"' ? "\"-1,-1,-1,-1\"" : "<ImageList>");
  }
  device_.WriteFile(kLive, xml);
  HomeScreenSource source;
  ASSERT_TRUE(ReadDeviceHomeScreen(&source));
  // The hidden rectangle belongs to item 3, and the background still resolves to
  // \Windows\hh_bg.png.
  EXPECT_EQ(source.settings.items[3], 0);  // missed calls
  EXPECT_EQ(source.settings.items[2], 1);
  EXPECT_EQ(source.settings.background, L"\\Windows\\hh_bg.png");
}

// The preview draws the pictures a theme apply would replace: both read the
// image lists through the same walk, so a folder spelled oddly or a name that
// leaves its folder cannot make them disagree.
TEST(HomeScreenImageLists, PicturesAreTheFilesAThemeReplaces) {
  struct Case {
    const char* lists;
    const wchar_t* background;
    const wchar_t* tabBar;
  };
  const Case cases[] = {
      // The first name leaves the hh_ folder: it names \Windows\bg.png, no home-screen file.
      {R"(<ImageList path="\Windows"><Image name="hh_old\..\bg.png"/><Image name="hh_bg.png"/></ImageList>)",
       L"\\Windows\\hh_bg.png", L""},
      {R"(<ImageList path="\Windows\Themes\.\"><Image name="hh_tabbar.png"/></ImageList>)", L"",
       L"\\Windows\\Themes\\hh_tabbar.png"},
      {R"(<ImageList path="\Windows\"><Image name="\hh_bg.png"/></ImageList>)", L"\\Windows\\hh_bg.png", L""},
      {R"(<ImageList path="\Windows\Sub"><Image name="..\hh_bg.png"/><Image name="hh_tabbar.png"/></ImageList>)",
       L"\\Windows\\hh_bg.png", L"\\Windows\\Sub\\hh_tabbar.png"},
  };
  // Each case parses one document, reads the preview's background and tab bar, and then collects
  // the files a theme apply would replace; every non-empty drawn path must be among them. Case 2
  // drops the ".\" and the trailing slash. Case 3 joins "\Windows\" and "\hh_bg.png" with one
  // backslash. Case 4 resolves "..\hh_bg.png" from Sub to \Windows\hh_bg.png.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lists);
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse((std::string("<CorvaneHome>") + c.lists + "</CorvaneHome>").c_str()),
              tinyxml2::XML_SUCCESS);
    HomeScreenSettings settings;
    ReadHomeScreenDocument(doc, &settings);
    EXPECT_EQ(settings.background, c.background);
    EXPECT_EQ(settings.tabBar, c.tabBar);
    std::vector<std::wstring> replaced;
    CollectThemeReferences(doc, &replaced, nullptr);
    for (const std::wstring& drawn : {settings.background, settings.tabBar}) {
      if (!drawn.empty()) {
        EXPECT_NE(std::find(replaced.begin(), replaced.end(), drawn), replaced.end());
      }
    }
  }
}

TEST_F(HomeScreenSettingsTest, ReadingWritesNothingEvenWithoutTheHomeKey) {
  // With no home key, the operator name and softkey labels read as empty, and the read still
  // creates nothing.
  device_.WriteRegistry("[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\FONT]\n");
  const auto before = TreeOf(device_.Folder());
  HomeScreenSource source;
  ASSERT_TRUE(ReadDeviceHomeScreen(&source));
  EXPECT_TRUE(source.settings.operatorName.empty());
  EXPECT_TRUE(source.settings.softkeyLabels[0].empty());
  EXPECT_EQ(TreeOf(device_.Folder()), before);
}

TEST_F(HomeScreenSettingsTest, MissingLiveFileFails) {
  // Deletes the host file behind kLive directly.
  fs::remove(device_.Host(kLive));
  HomeScreenSource source;
  const Result result = ReadDeviceHomeScreen(&source);
  EXPECT_FALSE(result);
  // The failure message names the missing settings file.
  EXPECT_THAT(result.message(), testing::HasSubstr(L"CorvaneHomeSettings.xml"));
}

TEST_F(HomeScreenSettingsTest, ThemeIsComputedInMemoryWithTheUsersTabs) {
  // The theme lists its tabs in another order, shows Internet and hides the
  // alarm; the user's order and visibility win, the theme's positions stay.
  std::string themeXml = kDemoSettingsXml;
  const auto replace = [&themeXml](const std::string& from, const std::string& to) {
    const std::size_t at = themeXml.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    themeXml.replace(at, from.size(), to);
  };
  replace("<Internet enable=\"0\"/>", "<Internet enable=\"1\"/>");
  replace("\"200,75,230,95\"", "\"-1,-1,-1,-1\"");
  replace("<Image name=\"hh_bg.png\"/>", "<Image name=\"hh_bg.png\"/><Image name=\"hh_extra_tabbar.png\"/>");
  // A 4 by 4 PNG whose bytes are compared later, to prove the preview uses the archive's copy
  // rather than the device's "device background".
  const std::string themeBackground = EncodeGradientPng(4, 4, 0xFF0000, 0xFF0000);
  // The picture sits in a subfolder with its name in capitals, yet it is matched to hh_bg.png;
  // preview.jpg is never used.
  device_.WriteArchive(L"\\Storage Card\\Red.zip", {{L"CorvaneHomeSettings.xml", themeXml},
                                                    {L"pics/HH_BG.PNG", themeBackground},
                                                    {L"preview.jpg", "not drawn"}});
  device_.WriteFile(L"\\Windows\\hh_bg.png", "device background");
  const auto before = TreeOf(device_.Folder());

  HomeScreenSource source;
  ASSERT_TRUE(ReadThemeHomeScreen(L"\\Storage Card\\Red.zip", &source));
  EXPECT_EQ(TreeOf(device_.Folder()), before);  // nothing written, nothing created

  const HomeScreenSettings& s = source.settings;
  ASSERT_EQ(s.tabs.size(), 10u);
  EXPECT_EQ(s.tabs[4], (TabRecord{L"Internet", 0}));
  // Item 4, whose rectangle the theme set to -1s, is hidden.
  EXPECT_EQ(s.items[4], 0);
  const std::string* background = FindThemePicture(source, s.background);
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(*background, themeBackground);
  EXPECT_EQ(FindThemePicture(source, s.tabBar), nullptr);  // the device's own file
  EXPECT_EQ(s.operatorName, L"Demo Mobile");               // the registry is not the theme's
}

TEST_F(HomeScreenSettingsTest, ThemeFailuresSayWhatIsWrong) {
  device_.WriteArchive(L"\\Storage Card\\NoSettings.zip", {{L"hh_bg.png", "x"}});
  device_.WriteArchive(L"\\Storage Card\\Broken.zip", {{L"CorvaneHomeSettings.xml", "<CorvaneHome><Tabs>"}});
  device_.WriteFile(L"\\NotAZip.zip", "plain text");
  // Each archive fails for a different reason, and the message must contain the text for that
  // reason: missing file, not a zip, no settings file, or settings XML that does not parse.
  const struct {
    const wchar_t* archive;
    const wchar_t* says;
  } cases[] = {
      {L"\\Missing.zip", L"cannot read \\Missing.zip: no such file"},
      {L"\\NotAZip.zip", L"cannot read \\NotAZip.zip: it is not a zip archive"},
      {L"\\Storage Card\\NoSettings.zip", L"holds no CorvaneHomeSettings.xml"},
      {L"\\Storage Card\\Broken.zip", L"damaged"},
  };
  for (const auto& c : cases) {
    HomeScreenSource source;
    const Result result = ReadThemeHomeScreen(c.archive, &source);
    EXPECT_FALSE(result) << c.archive;
    EXPECT_NE(result.message().find(c.says), std::wstring::npos) << ToUtf8(result.message());
  }
}

}  // namespace
