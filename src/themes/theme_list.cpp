#include "themes/theme_list.h"

#include <tinyxml2.h>

#include <string>

#include "app/file_locations.h"
#include "platform/device_image.h"
#include "platform/file_services.h"
#include "platform/services.h"
#include "platform/text.h"
#include "settings/settings_document.h"
#include "themes/zip_archive.h"

namespace {

constexpr const char* kRootName = "VLRC";
constexpr const char* kThemeName = "Theme";

ThemeEntry ReadThemeEntry(const tinyxml2::XMLElement& theme) {
  return {NarrowToWide(theme.Attribute("name")), NarrowToWide(theme.Attribute("path")),
          NarrowToWide(theme.Attribute("preview"))};
}

// Calls action(element, entry) on every Theme of every top-level VLRC element
// in document order until it answers false.
template <typename Action>
void ForEachTheme(tinyxml2::XMLDocument& doc, Action&& action) {
  for (auto* root = doc.FirstChildElement(kRootName); root; root = root->NextSiblingElement(kRootName)) {
    for (auto* theme = root->FirstChildElement(kThemeName); theme;
         theme = theme->NextSiblingElement(kThemeName)) {
      if (!action(*theme, ReadThemeEntry(*theme))) return;
    }
  }
}

void CreateThemeList(const std::wstring& listPath) {
  const auto host = ToHostPath(listPath);
  if (!host) return;
  tinyxml2::XMLDocument doc;
  doc.InsertEndChild(doc.NewDeclaration("xml version=\"1.0\""));
  doc.InsertEndChild(doc.NewElement(kRootName));
  WriteFileAtomically(*host, PrintSettingsXml(doc));
}

// Per top-level VLRC element the first Theme with this name; a match under a
// later root replaces an earlier one.
template <typename Field>
void FindThemeField(std::wstring_view name, Field field, std::wstring& result) {
  const auto list = SettingsDocument::Open(GetPathToVLRCThemeListXml());
  if (!list) return;
  auto& doc = list->Doc();
  for (auto* root = doc.FirstChildElement(kRootName); root; root = root->NextSiblingElement(kRootName)) {
    for (auto* theme = root->FirstChildElement(kThemeName); theme;
         theme = theme->NextSiblingElement(kThemeName)) {
      const ThemeEntry entry = ReadThemeEntry(*theme);
      if (entry.name == name) {
        result = entry.*field;
        break;
      }
    }
  }
}

}  // namespace

void RegisterThemeArchive(std::wstring_view archivePath) {
  const std::wstring baseName = GetFileBaseName(archivePath);
  const std::wstring listPath = GetPathToVLRCThemeListXml();
  if (!PathExists(listPath)) CreateThemeList(listPath);

  const auto list = SettingsDocument::Open(listPath);
  if (!list) return;
  auto& doc = list->Doc();

  bool registered = false;
  int count = 0;
  ForEachTheme(doc, [&](tinyxml2::XMLElement&, const ThemeEntry& entry) {
    if (EqualsIgnoreCase(entry.path, archivePath)) {
      registered = true;
      return false;
    }
    // Counts names containing the base name; the result is not checked
    // against the list, so it may repeat a name already taken.
    if (Contains(entry.name, baseName)) ++count;
    return true;
  });
  if (registered) return;

  tinyxml2::XMLElement* parent = doc.FirstChildElement(kRootName);
  if (!parent) parent = doc.InsertEndChild(doc.NewElement(kRootName))->ToElement();

  std::wstring themeName = baseName;
  if (count > 0) themeName += L"-" + std::to_wstring(count);

  std::wstring preview = GetPathToNullThemePreview();
  // The name comes from an archive's file name; "/" is a separator to the
  // device, so only a plain leaf may become the picture's name.
  const std::wstring previewLeaf = themeName + L".jpeg";
  if (IsPlainLeaf(previewLeaf)) {
    const std::wstring target = GetPathToThemesFolder() + L"\\" + previewLeaf;
    ZipReader archive;
    // An archive that cannot be read keeps the no-preview picture.
    const std::size_t entries = archive.Open(archivePath) ? archive.EntryCount() : 0;
    for (std::size_t i = 0; i < entries; ++i) {
      const std::wstring leaf = EntryLeaf(archive.EntryName(i));
      if (!EqualsIgnoreCase(leaf, L"preview.jpg") && !EqualsIgnoreCase(leaf, L"preview.jpeg")) continue;
      // A later preview entry replaces an earlier one.
      if (archive.Extract(i, target)) preview = target;
    }
  }

  auto* theme = doc.NewElement(kThemeName);
  theme->SetAttribute("name", WideToNarrow(themeName).c_str());
  theme->SetAttribute("path", WideToNarrow(archivePath).c_str());
  theme->SetAttribute("preview", WideToNarrow(preview).c_str());
  parent->InsertEndChild(theme);
  list->Save();
}

void RefreshThemeList(std::vector<std::wstring>* names) {
  if (!names) return;
  {
    WaitCursor wait;
    const std::wstring themesFolder = GetPathToThemesFolder();
    for (const FindEntry& entry : FindFiles(themesFolder)) {
      const std::wstring extension = GetFileExtension(entry.name);
      if (EqualsIgnoreCase(extension, L"zip") || EqualsIgnoreCase(extension, L"vlrct")) {
        RegisterThemeArchive(themesFolder + L"\\" + entry.name);
      }
    }
  }
  const auto list = SettingsDocument::Open(GetPathToVLRCThemeListXml());
  if (!list) return;
  // Entries whose archive went away stay in the file, only hidden.
  ForEachTheme(list->Doc(), [&](tinyxml2::XMLElement&, const ThemeEntry& entry) {
    if (PathExists(entry.path)) names->push_back(entry.name);
    return true;
  });
}

std::wstring FindThemePath(std::wstring_view name) {
  std::wstring result;
  FindThemeField(name, &ThemeEntry::path, result);
  return result;
}

std::wstring FindThemePreview(std::wstring_view name) {
  std::wstring result = GetPathToNullThemePreview();
  FindThemeField(name, &ThemeEntry::preview, result);
  return result.empty() ? GetPathToNullThemePreview() : result;
}

void RemoveTheme(std::wstring_view name) {
  const auto list = SettingsDocument::Open(GetPathToVLRCThemeListXml());
  if (!list) return;
  tinyxml2::XMLElement* found = nullptr;
  ForEachTheme(list->Doc(), [&](tinyxml2::XMLElement& theme, const ThemeEntry& entry) {
    if (entry.name != name) return true;
    found = &theme;
    return false;
  });
  if (!found) return;
  found->Parent()->DeleteChild(found);
  list->Save();
}
