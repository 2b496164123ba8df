#include "themes/theme_file_set.h"

#include <tinyxml2.h>

#include <cstring>
#include <memory>

#include "app/file_locations.h"
#include "platform/file_services.h"
#include "platform/services.h"
#include "platform/text.h"
#include "settings/settings_document.h"

namespace {

constexpr const wchar_t* kProgressText = L"Building VLR file list";
constexpr const wchar_t* kProgressStepText = L"Building VLR file list\nStep 3 of 3\n";

// One picture reference of a settings file.
struct ThemeReference {
  tinyxml2::XMLElement* element;  // the Image or property element
  const char* attribute;          // "name" or "value"
  std::wstring fullPath;
  std::wstring base;  // the folder that the stored value is relative to
};

// These widgets keep bare file names that the home screen looks up in the
// Windows folder; every other widget stores full paths.
std::wstring WidgetBaseFolder(const char* widgetName) {
  for (const char* kind : {"PhotoWidget", "LauncherWidget", "OperatorWidget", "LocationWidget"}) {
    if (std::strstr(widgetName, kind)) return L"\\Windows\\";
  }
  return L"";
}

// Every reference in walk order: per top-level CorvaneHome, all image lists
// first, then all widget properties.
template <typename Action>
void ForEachThemeReference(tinyxml2::XMLDocument& doc, Action&& action) {
  for (auto* home = doc.FirstChildElement("CorvaneHome"); home;
       home = home->NextSiblingElement("CorvaneHome")) {
    for (auto* images = home->FirstChildElement("ImageList"); images;
         images = images->NextSiblingElement("ImageList")) {
      std::wstring base = NarrowToWide(images->Attribute("path"));
      if (base.empty()) base = L"\\Windows";
      if (base.back() == L'\\') base.pop_back();
      for (auto* image = images->FirstChildElement("Image"); image;
           image = image->NextSiblingElement("Image")) {
        const std::wstring name = NarrowToWide(image->Attribute("name"));
        if (!IsHomeScreenFileName(name)) continue;
        action(ThemeReference{image, "name", base + (StartsWith(name, L"\\") ? L"" : L"\\") + name, base});
      }
    }
    for (auto* widgets = home->FirstChildElement("WidgetProperty"); widgets;
         widgets = widgets->NextSiblingElement("WidgetProperty")) {
      for (auto* widget = widgets->FirstChildElement(); widget; widget = widget->NextSiblingElement()) {
        const std::wstring base = WidgetBaseFolder(widget->Name());
        for (auto* property = widget->FirstChildElement(); property;
             property = property->NextSiblingElement()) {
          const std::wstring value = NarrowToWide(property->Attribute("value"));
          if (!IsHomeScreenFileName(value)) continue;
          action(ThemeReference{property, "value", base + value, base});
        }
      }
    }
  }
}

// The stored value that makes base + value name target.
std::wstring RelativeValue(const std::wstring& target, const std::wstring& base) {
  // A prefix counts only up to a folder boundary: \Windows is no folder of
  // \WindowsOld\hh_bg.png.
  if (StartsWith(target, base) && (base.empty() || base.back() == L'\\' || target.size() == base.size() ||
                                   target[base.size()] == L'\\')) {
    return target.substr(base.size());
  }
  std::wstring value = target;
  std::wstring rest = base;
  // Each backslash of the base is one level to climb, a trailing one too.
  while (!rest.empty()) {
    const size_t slash = rest.rfind(L'\\');
    rest.resize(slash == std::wstring::npos ? 0 : slash);
    value.insert(0, L"\\..");
  }
  return value;
}

}  // namespace

bool IsHomeScreenFileName(std::wstring_view name) { return Contains(name, L"hh_") || Contains(name, L"HH_"); }

void CollectThemeFiles(std::vector<std::wstring>* files, std::wstring_view settingsPath) {
  if (!files) return;
  files->clear();
  const auto document = SettingsDocument::Open(settingsPath);
  if (!document) return;
  ForEachThemeReference(document->Doc(),
                        [&](const ThemeReference& reference) { files->push_back(reference.fullPath); });
}

void BuildThemeFileList(std::vector<std::wstring>* files, bool includeExtras) {
  if (!files) return;
  const std::unique_ptr<ProgressDialog> progress = GetServices().CreateProgress();
  if (progress) progress->StartProgress(kProgressText, 0, 12);

  const std::wstring settingsPath = GetPathToCorvaneHomeSettingsXmlFileActual();
  CollectThemeFiles(files, settingsPath);
  if (includeExtras) {
    files->push_back(settingsPath);
    const std::wstring windowsFolder = GetPathToWindowsFolder();
    for (const FindEntry& entry : FindFiles(windowsFolder)) {
      if (!IsHomeScreenFileName(entry.name)) continue;
      // A substring test on whole paths: a listed hh_bg.png.bak also hides
      // hh_bg.png.
      bool listed = false;
      for (const std::wstring& file : *files) {
        if (Contains(file, entry.name)) {
          listed = true;
          break;
        }
      }
      if (listed) continue;
      const std::wstring path = windowsFolder + L"\\" + entry.name;
      // Cancel is not offered here; the answer is not looked at.
      if (progress) progress->UpdateProgress(kProgressStepText + path, 9);
      files->push_back(path);
    }
  }
  if (progress) progress->HideProgress();
}

Result RelocateThemeReferences(const std::vector<std::wstring>* files, std::wstring_view settingsPath) {
  if (!files) return Result::Ok();
  std::unique_ptr<SettingsDocument> document;
  if (Result loaded = SettingsDocument::Load(settingsPath, &document); !loaded) return loaded;
  ForEachThemeReference(document->Doc(), [&](const ThemeReference& reference) {
    const std::wstring leaf = GetFileNamePart(reference.fullPath);
    for (const std::wstring& file : *files) {
      if (!EqualsIgnoreCase(GetFileNamePart(file), leaf)) continue;
      if (!EqualsIgnoreCase(file, reference.fullPath)) {
        reference.element->SetAttribute(reference.attribute,
                                        WideToNarrow(RelativeValue(file, reference.base)).c_str());
      }
      return;
    }
  });
  return document->Save();
}
