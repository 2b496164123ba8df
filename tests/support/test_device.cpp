/*
 * TestDevice builds a throwaway device image and installs it and its FakeServices as the current
 * device and services, and its destructor clears both. The other methods map device paths to host
 * paths, then read or write files, archives and the registry file through that mapping.
 * Construction and destruction set and clear process-wide state, so the object must outlive any
 * model code that uses the current device.
 */
#include "test_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "platform/host_files.h"
#include "platform/text.h"
#include "themes/zip_archive.h"

namespace fs = std::filesystem;

// Sample settings with launcher and home widget properties, five tabs with Music disabled, and an
// image list under \Windows.
const char* const kSampleSettingsXml = R"(<?xml version="1.0" encoding="utf-8"?>
<CorvaneHome>
    <WidgetProperty>
        <LauncherWidget>
            <Property name="IDLAUNCHERWG_COLUMN" value="4"/>
            <Property name="IDLAUNCHERWG_ROW" value="3"/>
            <Property name="IDLAUNCHERWG_START_POINT" value="5, 2"/>
            <Property name="IDLAUNCHERWG_Y_INTERVAL" value="2"/>
            <Property name="IDLAUNCHERWG_ICON" value="hh_launcher.png"/>
        </LauncherWidget>
        <HomeWidget>
            <Property name="IDHOMEWG_ANALOGCLOCK_POS" value="10,20"/>
            <Property name="IDHOMEWG_CLOCKBTN_POS" value="30,40"/>
            <Property name="IDHOMEWG_CLOCKBTN_RECT" value="30,40,100,60"/>
            <Property name="IDHOMEWG_CALENDARBTN_POS" value="5,120"/>
            <Property name="IDHOMEWG_MISSEDCALLBTN_POS" value="5,150"/>
            <Property name="IDHOMEWG_ALARMSTATUS_POS" value="200,20"/>
            <Property name="IDHOMEWG_LINE1_RECT" value="0,180,240,200"/>
            <Property name="IDHOMEWG_LINE2_RECT" value="0,200,240,220"/>
            <Property name="IDHOMEWG_LINE2_POS" value="0,200"/>
            <Property name="IDHOMEWG_LINE3_RECT" value="0,220,240,240"/>
            <Property name="IDHOMEWG_BG" value="\Windows\hh_home_bg.png"/>
        </HomeWidget>
    </WidgetProperty>
    <Tabs>
        <Home enable="1"/>
        <People enable="1"/>
        <Messaging enable="1"/>
        <Music enable="0"/>
        <Settings enable="1"/>
    </Tabs>
    <ImageList path="\Windows">
        <Image name="hh_tab_bg.png"/>
        <Image name="bg.png"/>
    </ImageList>
</CorvaneHome>
)";

TestDevice::TestDevice() {
  std::string pattern = (fs::temp_directory_path() / "tw-device-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  // Both program folders exist before DeviceImage::Open sees the image.
  fs::create_directories(folder_ / "files" / "Windows");
  fs::create_directories(folder_ / "files" / "Program Files" / "Tilewright");
  auto opened = DeviceImage::Open(folder_);
  if (!opened) throw std::runtime_error(ToUtf8(opened.message()));
  device_ = std::make_unique<DeviceImage>(std::move(*opened));
  // An empty text gets only the header, so the registry file exists from the start.
  WriteRegistry("");
  SetCurrentDevice(device_.get());
  SetServices(&services_);
  // Settle time is zero, and any edit transaction left by an earlier test is reset before this one
  // starts.
  SetSettleMilliseconds(0);
  ResetEditTransaction();
}

TestDevice::~TestDevice() {
  // Teardown runs in reverse order: transaction, then services, then current device, then the
  // folder.
  ResetEditTransaction();
  SetServices(nullptr);
  SetCurrentDevice(nullptr);
  std::error_code ec;
  // Read-only folders would stop the removal.
  for (auto it = fs::recursive_directory_iterator(folder_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Errors land in ec and are ignored, so the destructor does not throw.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(folder_, ec);
}

fs::path TestDevice::Host(std::wstring_view devicePath) const {
  auto host = device_->HostPath(devicePath);
  // Throws rather than returning an empty path, so a device path the image does not map fails the
  // test as an exception.
  if (!host) throw std::runtime_error("device path does not map: " + ToUtf8(devicePath));
  return *host;
}

void TestDevice::WriteFile(std::wstring_view devicePath, std::string_view content) const {
  const fs::path host = Host(devicePath);
  fs::create_directories(host.parent_path());
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string TestDevice::ReadFile(std::wstring_view devicePath) const {
  // When ReadHostFile yields nothing, the result is "".
  return ReadHostFile(Host(devicePath)).value_or("");
}

bool TestDevice::Exists(std::wstring_view devicePath) const {
  std::error_code ec;
  // A filesystem error counts as absent.
  return fs::exists(Host(devicePath), ec);
}

void TestDevice::MakeFolder(std::wstring_view devicePath) const { fs::create_directories(Host(devicePath)); }

void TestDevice::WriteArchive(const std::wstring& devicePath, const ArchiveEntries& entries) const {
  MakeFolder(GetParentFolder(devicePath));
  ZipWriter writer;
  // An ASSERT in a void helper returns only from this helper. The calling test keeps running
  // unless it checks for a fatal failure.
  ASSERT_TRUE(writer.Create(devicePath));
  for (const auto& [name, bytes] : entries) ASSERT_TRUE(writer.AddBytes(name, bytes));
  ASSERT_TRUE(writer.Close());
}

void TestDevice::WriteRegistry(std::string_view regText) const {
  std::string text(regText);
  // rfind with position 0 only tests for a prefix, so text that already starts with either regedit
  // header is written unchanged.
  if (text.rfind("Windows Registry Editor Version 5.00", 0) != 0 && text.rfind("REGEDIT4", 0) != 0)
    text = "Windows Registry Editor Version 5.00\r\n\r\n" + text;
  std::ofstream out(device_->RegistryFile(), std::ios::binary | std::ios::trunc);
  out << text;
}

std::string TestDevice::RegistryText() const {
  const std::string raw = ReadHostFile(device_->RegistryFile()).value_or("");
  // FF FE at the start marks UTF-16LE. Each following pair is read low byte first, and an odd last
  // byte is dropped.
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF &&
      static_cast<unsigned char>(raw[1]) == 0xFE) {
    std::u16string units;
    for (size_t i = 2; i + 1 < raw.size(); i += 2)
      units += static_cast<char16_t>(static_cast<unsigned char>(raw[i]) |
                                     (static_cast<unsigned char>(raw[i + 1]) << 8));
    return ToUtf8(FromUtf16(units));
  }
  // Anything else is returned byte for byte.
  return raw;
}
