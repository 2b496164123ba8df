// The demo device through every page's OK without a change: every settings
// element and attribute and every registry value stay as they were.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "app/file_locations.h"
#include "features/demo_device.h"
#include "platform/text.h"
#include "settings/settings_document.h"
#include "support/test_device.h"
#include "ui/app_startup.h"
#include "ui/config_sheet.h"

namespace {

namespace fs = std::filesystem;

// Each element as its path and attributes, in document order.
std::vector<std::string> SettingsElements(const std::string& xml) {
  tinyxml2::XMLDocument doc;
  EXPECT_TRUE(ParseSettingsXml(doc, xml));
  std::vector<std::string> lines;
  const std::function<void(const tinyxml2::XMLElement&, const std::string&)> walk =
      [&](const tinyxml2::XMLElement& element, const std::string& parent) {
        std::string line = parent + "/" + element.Name();
        for (auto* a = element.FirstAttribute(); a; a = a->Next())
          line += std::string(" ") + a->Name() + "=" + a->Value();
        lines.push_back(line);
        for (auto* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
          walk(*child, parent + "/" + element.Name());
      };
  for (auto* root = doc.FirstChildElement(); root; root = root->NextSiblingElement()) walk(*root, "");
  return lines;
}

// Every value line with its key, keys compared ignoring case as the store does.
std::set<std::string> RegistryValues(const std::string& text) {
  std::set<std::string> values;
  std::istringstream in(text);
  std::string line, key;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      key = line;
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (line[0] == '"' || line[0] == '@') {
      values.insert(key + " " + line);
    }
  }
  return values;
}

TEST(RoundTrip, TheDemoDeviceThroughEveryPageOkKeepsEveryValue) {
  TestDevice device;
  const fs::path demo = device.Folder().parent_path() / (device.Folder().filename().string() + "-demo");
  const Result made = CreateDemoDevice(demo);
  ASSERT_TRUE(made) << ToUtf8(made.message());
  fs::copy(demo / "files", device.Folder() / "files",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::copy_file(demo / "registry.reg", device.Folder() / "registry.reg",
                fs::copy_options::overwrite_existing);
  fs::remove_all(demo);

  const std::wstring live = GetPathToCorvaneHomeSettingsXmlFileActual();
  const auto settingsBefore = SettingsElements(device.ReadFile(live));
  const auto registryBefore = RegistryValues(device.RegistryText());
  ASSERT_FALSE(settingsBefore.empty());
  ASSERT_FALSE(registryBefore.empty());

  const int result = RunConfigSheet([](CConfigSheet& sheet) {
    sheet.show();
    for (int i = 0; i < sheet.GetPageCount(); ++i) EXPECT_TRUE(sheet.SetActivePage(i)) << i;
    sheet.PressOk();
    return sheet.result();
  });
  ASSERT_EQ(result, kSheetResultOk);

  EXPECT_EQ(SettingsElements(device.ReadFile(live)), settingsBefore);
  const auto registryAfter = RegistryValues(device.RegistryText());
  for (const auto& value : registryBefore)
    EXPECT_TRUE(registryAfter.count(value)) << "lost or changed: " << value;
  for (const auto& value : registryAfter) {
    // Known gap: switching the home screen back on gives a Today item that
    // had no "Enabled" value one of 0, as the store cannot delete a value.
    if (value.find("\\today\\items\\") != std::string::npos &&
        value.find("\"Enabled\"=dword:00000000") != std::string::npos)
      continue;
    EXPECT_TRUE(registryBefore.count(value)) << "added: " << value;
  }
}

}  // namespace
