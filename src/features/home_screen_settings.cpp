#include "features/home_screen_settings.h"

#include <tinyxml2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "app/file_locations.h"
#include "app/history.h"
#include "editors/operator_display.h"
#include "editors/softkeys.h"
#include "features/picture_limits.h"
#include "platform/device_image.h"
#include "platform/host_files.h"
#include "platform/text.h"
#include "settings/registry_key.h"
#include "settings/settings_document.h"
#include "themes/theme_file_set.h"
#include "themes/theme_plan.h"
#include "themes/zip_archive.h"

namespace {

constexpr std::wstring_view kSettingsLeaf = L"CorvaneHomeSettings.xml";

// A drawing reads the archive as the apply does, but only the settings and
// the pictures it draws, each within a home-screen picture's cap and all
// within this, so that an entry it does not draw (a large preview.jpg, say)
// never stops it and a hostile archive cannot fill memory.
constexpr std::uint64_t kMaxDrawnThemeBytes = std::uint64_t{64} << 20;

bool SameFont(const FontRecord& a, const FontRecord& b) {
  return a.useDefault == b.useDefault && a.face == b.face && a.size == b.size && a.fmt == b.fmt &&
         a.clr == b.clr && a.bold == b.bold && a.italic == b.italic;
}

bool SameProperties(const std::vector<PositionProperty>& a, const std::vector<PositionProperty>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].value != b[i].value) return false;
  }
  return true;
}

std::wstring FoldedLeaf(std::wstring_view path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return FoldCase(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

// The image lists' pictures by the part they play: the files a theme apply
// replaces, so only a home-screen file counts.
void ReadImageLists(tinyxml2::XMLDocument& doc, HomeScreenSettings* settings) {
  for (auto* home = doc.FirstChildElement("CorvaneHome"); home;
       home = home->NextSiblingElement("CorvaneHome")) {
    for (const ImageListPicture& picture : ListImageListPictures(*home)) {
      if (!IsHomeScreenFileName(GetFileNamePart(picture.path))) continue;
      const std::wstring leaf = FoldedLeaf(picture.path);
      if (Contains(leaf, L"tabbar")) {
        if (settings->tabBar.empty()) settings->tabBar = picture.path;
      } else if (Contains(leaf, L"bg") && settings->background.empty()) {
        settings->background = picture.path;
      }
    }
  }
}

// HomeWidget keeps full paths. A picture property belongs to the item whose
// key its name holds; a clock face without a key is the analog clock's.
void ReadItemPictures(tinyxml2::XMLDocument& doc, HomeScreenSettings* settings) {
  ForEachWidgetProperty(doc, "HomeWidget", [settings](tinyxml2::XMLElement& property) {
    const std::wstring name = NarrowToWide(property.Attribute("name"));
    const std::wstring value = NarrowToWide(property.Attribute("value"));
    if (!IsHomeScreenFileName(value) || Contains(name, L"POS") || Contains(name, L"RECT")) return;
    int item = FindHomeItem(name);
    if (item < 0 && Contains(name, L"CLOCK")) item = 0;
    if (item < 0) return;
    std::wstring& slot = settings->itemPictures[static_cast<std::size_t>(item)];
    if (slot.empty()) slot = value;
  });
}

void ReadHomeScreenRegistry(HomeScreenSettings* settings) {
  // The pages' readers create the home key when it is missing; a preview
  // must leave the registry as it found it.
  bool homeKeyExists = false;
  {
    RegistryKey key;
    homeKeyExists = key.OpenKey(kLocalMachine, kHomeRegistryKey) == kRegSuccess;
  }
  if (homeKeyExists) {
    settings->operatorName = ReadCustomerName();
    settings->operatorImage = ReadCustomerIcon();
    settings->hideNetworkName = ReadHideNetworkName();
    for (int n = 1; n <= 2; ++n) {
      std::wstring command;
      std::wstring parameter;
      ReadSoftkey(n, settings->softkeyLabels[static_cast<std::size_t>(n - 1)], command, parameter);
    }
  }
  settings->fonts = BuildFontList();
}

}  // namespace

bool SameHomeScreen(const HomeScreenSettings& a, const HomeScreenSettings& b) {
  if (a.tabs != b.tabs || a.items != b.items || !SameProperties(a.positions, b.positions) ||
      !SameProperties(a.referencePositions, b.referencePositions) || a.background != b.background ||
      a.tabBar != b.tabBar || a.itemPictures != b.itemPictures || a.operatorName != b.operatorName ||
      a.operatorImage != b.operatorImage || a.hideNetworkName != b.hideNetworkName ||
      a.softkeyLabels != b.softkeyLabels || a.fonts.size() != b.fonts.size())
    return false;
  for (std::size_t i = 0; i < a.fonts.size(); ++i) {
    if (!SameFont(a.fonts[i], b.fonts[i])) return false;
  }
  return true;
}

const std::string* FindThemePicture(const HomeScreenSource& source, std::wstring_view devicePath) {
  const auto it = source.themePictures.find(FoldedLeaf(devicePath));
  return it == source.themePictures.end() ? nullptr : &it->second;
}

void ReadHomeScreenDocument(tinyxml2::XMLDocument& doc, HomeScreenSettings* settings) {
  ReadTabList(doc, settings->tabs);
  CollectPositionProperties(doc, L"HomeWidget", &settings->positions);
  WidgetVisibilityFromProperties(settings->positions, settings->items.data());
  ReadImageLists(doc, settings);
  ReadItemPictures(doc, settings);
}

Result ReadDeviceHomeScreen(HomeScreenSource* source) {
  const std::wstring live = GetPathToCorvaneHomeSettingsXmlFileActual();
  const auto document = SettingsDocument::Open(live);
  if (!document) return document.result();
  *source = HomeScreenSource{};
  HomeScreenSettings& settings = source->settings;
  ReadHomeScreenDocument((*document)->Doc(), &settings);
  CollectPositionProperties(GetPathToCorvaneHomeSettingsXmlFileActive(), L"HomeWidget",
                            &settings.referencePositions);
  ReadHomeScreenRegistry(&settings);
  return Result::Ok();
}

namespace {

// archivePath names the archive in messages.
Result ReadOpenThemeHomeScreen(ZipReader& archive, std::wstring_view archivePath, HomeScreenSource* source) {
  // An apply extracts every settings entry over the same file: the last wins.
  std::optional<std::size_t> settingsEntry;
  for (std::size_t i = 0; i < archive.EntryCount(); ++i) {
    if (!archive.EntryIsLink(i) && EqualsIgnoreCase(EntryLeaf(archive.EntryName(i)), kSettingsLeaf))
      settingsEntry = i;
  }
  if (!settingsEntry)
    return Result::Failed(L"the theme archive " + std::wstring(archivePath) +
                          L" holds no CorvaneHomeSettings.xml");
  std::string bytes;
  if (archive.EntrySize(*settingsEntry) > kMaxSettingsFileBytes)
    return Result::Failed(L"the settings file in the theme archive " + std::wstring(archivePath) +
                          L" is larger than " + std::to_wstring(kMaxSettingsFileBytes >> 20) +
                          L" MB, the most a settings file may be");
  if (Result read = archive.ReadEntry(*settingsEntry, &bytes); !read) return read;
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  if (bytes.size() > kMaxSettingsFileBytes || !ParseSettingsXml(doc, bytes))
    return Result::Failed(L"the settings file in the theme archive " + std::wstring(archivePath) +
                          L" is damaged or not a settings file");

  *source = HomeScreenSource{};
  HomeScreenSettings& settings = source->settings;
  std::vector<TabRecord> userTabs;
  ReadTabList(userTabs);
  ApplyTabList(doc, userTabs);
  ReadHomeScreenDocument(doc, &settings);
  // After an apply the theme's own settings are the reference copy.
  settings.referencePositions = settings.positions;
  ReadHomeScreenRegistry(&settings);

  // Each picture the preview draws comes from the archive entry of the same
  // name, as the apply would put it there; only those entries are read.
  std::uint64_t read = 0;
  std::vector<std::wstring> wanted = {settings.background, settings.tabBar};
  wanted.insert(wanted.end(), settings.itemPictures.begin(), settings.itemPictures.end());
  for (const std::wstring& path : wanted) {
    if (path.empty()) continue;
    const std::wstring leaf = FoldedLeaf(path);
    if (source->themePictures.count(leaf)) continue;
    std::optional<std::size_t> entry;
    for (std::size_t i = 0; i < archive.EntryCount(); ++i) {
      if (!archive.EntryIsLink(i) && FoldCase(EntryLeaf(archive.EntryName(i))) == leaf) entry = i;
    }
    if (!entry) continue;
    // An entry that cannot be read, or one too large to be a home-screen
    // picture, leaves the device's file in the picture.
    const std::uint64_t size = archive.EntrySize(*entry);
    if (size > kMaxPictureFileBytes || size > kMaxDrawnThemeBytes - read) continue;
    read += size;
    if (std::string picture; archive.ReadEntry(*entry, &picture))
      source->themePictures.emplace(leaf, std::move(picture));
  }
  return Result::Ok();
}

}  // namespace

Result ReadThemeHomeScreen(std::wstring_view archivePath, HomeScreenSource* source) {
  ZipReader archive;
  if (Result opened = archive.Open(archivePath, ThemeZipLimits()); !opened) return opened;
  return ReadOpenThemeHomeScreen(archive, archivePath, source);
}

Result ReadHostThemeHomeScreen(const std::filesystem::path& hostPath, HomeScreenSource* source,
                               std::wstring_view shown) {
  ZipReader archive;
  if (Result opened = archive.OpenHost(hostPath, ThemeZipLimits(), shown); !opened) return opened;
  return ReadOpenThemeHomeScreen(archive, shown, source);
}

Result ReadStepHomeScreen(std::uint32_t number, bool after, HomeScreenSource* source) {
  // Host path of each file as it was then, by its object (empty: the file
  // did not exist): the step's own side, else what the next step that touched
  // it found. Files no step from there on touched are as they are.
  std::map<std::string, std::filesystem::path> before;
  const ResultOr<std::vector<Step>> history = ReadHistory();
  if (!history) return history.result();
  bool found = false;
  for (const Step& step : *history) {
    if (step.number < number) continue;
    const bool own = step.number == number;
    found = found || own;
    for (const StepFile& file : step.files) {
      const std::string& id = own && after ? file.after : file.before;
      before.emplace(file.target.string(), id.empty() ? std::filesystem::path() : HistoryObjectPath(id));
    }
  }
  if (!found) return Result::Failed(L"there is no step " + std::to_wstring(number));
  constexpr std::uintmax_t kMaxPictureBytes = std::uintmax_t{16} << 20;
  // The bytes of a device file as it was; nothing when it did not exist,
  // kept says whether the history held it.
  const auto then = [&](const std::wstring& devicePath, std::uintmax_t limit,
                        bool* kept) -> std::optional<std::string> {
    *kept = false;
    const auto host = ToHostPath(devicePath);
    if (!host) return std::nullopt;
    const auto it = before.find(host->string());
    *kept = it != before.end();
    if (*kept && it->second.empty()) return std::nullopt;
    ResultOr<std::string> bytes = ReadHostFile(*kept ? it->second : *host, limit);
    if (!bytes) return std::nullopt;
    return std::move(bytes).value();
  };

  bool kept = false;
  const std::wstring live = GetPathToCorvaneHomeSettingsXmlFileActual();
  const std::optional<std::string> settingsBytes = then(live, kMaxSettingsFileBytes, &kept);
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  if (!settingsBytes || !ParseSettingsXml(doc, *settingsBytes))
    return Result::Failed(L"cannot read " + live +
                          (after ? L" as it was after step " : L" as it was before step ") +
                          std::to_wstring(number));
  *source = HomeScreenSource{};
  HomeScreenSettings& settings = source->settings;
  ReadHomeScreenDocument(doc, &settings);
  if (const auto active = then(GetPathToCorvaneHomeSettingsXmlFileActive(), kMaxSettingsFileBytes, &kept)) {
    tinyxml2::XMLDocument reference(true, tinyxml2::PRESERVE_WHITESPACE);
    if (ParseSettingsXml(reference, *active))
      CollectPositionProperties(reference, L"HomeWidget", &settings.referencePositions);
  }
  ReadHomeScreenRegistry(&settings);

  // Pictures the history kept are drawn from it; one that did not exist then
  // is drawn as missing.
  std::vector<std::wstring> wanted = {settings.background, settings.tabBar};
  wanted.insert(wanted.end(), settings.itemPictures.begin(), settings.itemPictures.end());
  for (const std::wstring& path : wanted) {
    if (path.empty()) continue;
    std::optional<std::string> bytes = then(path, kMaxPictureBytes, &kept);
    if (kept) source->themePictures.emplace(FoldedLeaf(path), bytes.value_or(std::string()));
  }
  return Result::Ok();
}
