/*
 * Tests that CreateDemoDevice builds a device image the app's models can read, and that it refuses
 * a folder that already exists. A fixture gives each test a fresh temporary parent folder and a
 * device path inside it that does not yet exist, then clears the current device and removes the
 * parent after the test. The demo's gradient picture is also taken apart by hand, so its
 * compressed data can be checked byte by byte.
 */
#include "features/demo_device.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/file_locations.h"
#include "editors/font_settings.h"
#include "editors/launcher_grid.h"
#include "editors/softkeys.h"
#include "editors/tab_list.h"
#include "editors/widget_visibility.h"
#include "features/demo_content.h"
#include "platform/device_image.h"
#include "platform/file_services.h"
#include "platform/text.h"
#include "settings/registry_key.h"

namespace fs = std::filesystem;

namespace {

class DemoDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tw-demo-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern then names the new folder.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    parent_ = pattern;
    // The device folder is left uncreated, because CreateDemoDevice refuses a folder that already
    // exists.
    folder_ = parent_ / "device";
  }
  void TearDown() override {
    // The current device is cleared first, so it never points at the image that is about to be
    // removed.
    SetCurrentDevice(nullptr);
    std::error_code ec;
    fs::remove_all(parent_, ec);
  }
  fs::path parent_;
  fs::path folder_;
};

TEST_F(DemoDevice, EveryModelReadsWhatTheDemoHolds) {
  const Result made = CreateDemoDevice(folder_);
  ASSERT_TRUE(made) << ToUtf8(made.message());
  // Nothing of the staging folder is left beside the image.
  EXPECT_EQ(std::distance(fs::directory_iterator(parent_), fs::directory_iterator()), 1);

  auto device = DeviceImage::Open(folder_);
  ASSERT_TRUE(device) << ToUtf8(device.message());
  // Made current so that the model reads below have a device to read; TearDown clears it again.
  SetCurrentDevice(&*device);
  EXPECT_TRUE(CheckRegistryFile().ok());

  int columns = 0, rows = 0;
  ReadLauncherGrid(columns, rows);
  EXPECT_EQ(columns, 4);
  EXPECT_EQ(rows, 3);

  std::vector<TabRecord> tabs;
  ReadTabList(tabs);
  EXPECT_GE(tabs.size(), 5u);

  // The flags start at zero, so any flag the reader leaves unset fails the check below.
  unsigned char flags[8] = {};
  ReadWidgetVisibility(GetPathToCorvaneHomeSettingsXmlFileActual(), flags);
  for (unsigned char flag : flags) EXPECT_NE(flag, 0);
  std::vector<std::wstring> names;

  RegistryKey today;
  std::uint32_t date = 0;
  ASSERT_EQ(today.OpenKey(kLocalMachine, L"\\Software\\Microsoft\\Today"), kRegSuccess);
  EXPECT_EQ(today.ReadDword(L"Date", date), kRegSuccess);
  RegistryKey items;
  ASSERT_EQ(items.OpenKey(kLocalMachine, L"\\Software\\Microsoft\\Today\\Items"), kRegSuccess);
  std::wstring name;
  // Subkeys are counted by index until EnumSubkey stops returning success.
  for (std::uint32_t i = 0; items.EnumSubkey(i, name) == kRegSuccess; ++i) names.push_back(name);
  EXPECT_GE(names.size(), 2u);
  EXPECT_NE(std::find(names.begin(), names.end(), L"Velmora 2D"), names.end());

  int ownFonts = 0;
  for (const FontRecord& record : BuildFontList()) ownFonts += record.useDefault ? 0 : 1;
  EXPECT_GE(ownFonts, 2);

  std::wstring label, command, parameter;
  ReadSoftkey(1, label, command, parameter);
  EXPECT_EQ(label, L"Phone");
  EXPECT_TRUE(PathExists(command));

  int pictures = 0;
  // rfind with position 0 is a prefix test for "hh_".
  for (const FindEntry& entry : FindFiles(L"\\Windows")) pictures += entry.name.rfind(L"hh_", 0) == 0 ? 1 : 0;
  EXPECT_GE(pictures, 3);
}

TEST_F(DemoDevice, RefusesAFolderThatExists) {
  fs::create_directories(folder_);
  const Result refused = CreateDemoDevice(folder_);
  EXPECT_FALSE(refused);
  EXPECT_FALSE(refused.message().empty());
  // After the refusal the existing folder must still be empty.
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST(DemoPicture, IsAPngWhoseDataInflatesToTheImage) {
  const std::string png = EncodeGradientPng(3, 2, 0xFF0000, 0x0000FF);
  ASSERT_EQ(png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)), 0);
  // IHDR at 8, IDAT right after it.
  const std::size_t idat = 8 + 4 + 4 + 13 + 4;
  ASSERT_EQ(png.compare(idat + 4, 4, "IDAT"), 0);
  // The chunk length is stored big-endian in the four bytes at idat.
  const std::size_t length =
      (static_cast<unsigned char>(png[idat]) << 24) | (static_cast<unsigned char>(png[idat + 1]) << 16) |
      (static_cast<unsigned char>(png[idat + 2]) << 8) | static_cast<unsigned char>(png[idat + 3]);
  // Two rows of one filter byte plus 3 pixels of 3 bytes each: 2 * 10 = 20 bytes.
  std::string raw(2 * (1 + 3 * 3), '\0');
  uLongf rawSize = static_cast<uLongf>(raw.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize,
                       reinterpret_cast<const Bytef*>(png.data() + idat + 8), static_cast<uLong>(length)),
            Z_OK);
  ASSERT_EQ(rawSize, raw.size());
  EXPECT_EQ(raw.substr(0, 4), std::string("\0\xFF\0\0", 4));   // top row red
  EXPECT_EQ(raw.substr(10, 4), std::string("\0\0\0\xFF", 4));  // bottom row blue
}

}  // namespace
