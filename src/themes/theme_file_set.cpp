#include "themes/theme_file_set.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "app/file_locations.h"
#include "platform/device_path.h"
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
  std::wstring fullPath;          // simplified
  std::wstring base;              // the folder that the stored value is relative to
};

// These widgets keep bare file names that the home screen looks up in the
// Windows folder; every other widget stores full paths.
std::wstring WidgetBaseFolder(const char* widgetName) {
  for (const char* kind : {"PhotoWidget", "LauncherWidget", "OperatorWidget", "LocationWidget"}) {
    if (std::strstr(widgetName, kind)) return L"\\Windows\\";
  }
  return L"";
}

// A value is a reference when the file it names, once "." and ".." are
// resolved, has a home-screen name: \Windows\hh_\..\cprog.exe names
// cprog.exe and is no reference, however it is spelled. Values that only
// looked like one are handed to skipped.
template <typename Action>
void Offer(tinyxml2::XMLElement* element, const char* attribute, const std::wstring& value,
           const std::wstring& joined, const std::wstring& base, std::vector<std::wstring>* skipped,
           Action& action) {
  const std::wstring full = SimplifyDevicePath(joined);
  if (IsHomeScreenFileName(GetFileNamePart(full))) {
    action(ThemeReference{element, attribute, full, base});
  } else if (skipped && IsHomeScreenFileName(value)) {
    skipped->push_back(value);
  }
}

}  // namespace

std::vector<ImageListPicture> ListImageListPictures(tinyxml2::XMLElement& home) {
  std::vector<ImageListPicture> pictures;
  for (auto* images = home.FirstChildElement("ImageList"); images;
       images = images->NextSiblingElement("ImageList")) {
    std::wstring folder = NarrowToWide(images->Attribute("path"));
    if (folder.empty()) folder = L"\\Windows";
    folder = SimplifyDevicePath(folder);
    for (auto* image = images->FirstChildElement("Image"); image;
         image = image->NextSiblingElement("Image")) {
      std::wstring name = NarrowToWide(image->Attribute("name"));
      std::wstring path = SimplifyDevicePath(folder + L"\\" + name);
      pictures.push_back({image, std::move(name), folder, std::move(path)});
    }
  }
  return pictures;
}

namespace {

// Every reference in walk order: per top-level CorvaneHome, all image lists
// first, then all widget properties.
template <typename Action>
void ForEachThemeReference(tinyxml2::XMLDocument& doc, std::vector<std::wstring>* skipped, Action&& action) {
  for (auto* home = doc.FirstChildElement("CorvaneHome"); home;
       home = home->NextSiblingElement("CorvaneHome")) {
    for (const ImageListPicture& picture : ListImageListPictures(*home))
      Offer(picture.element, "name", picture.name, picture.path, picture.folder, skipped, action);
    for (auto* widgets = home->FirstChildElement("WidgetProperty"); widgets;
         widgets = widgets->NextSiblingElement("WidgetProperty")) {
      for (auto* widget = widgets->FirstChildElement(); widget; widget = widget->NextSiblingElement()) {
        const std::wstring base = WidgetBaseFolder(widget->Name());
        for (auto* property = widget->FirstChildElement(); property;
             property = property->NextSiblingElement()) {
          const std::wstring value = NarrowToWide(property->Attribute("value"));
          if (value.empty()) continue;
          Offer(property, "value", value, base + value, base, skipped, action);
        }
      }
    }
  }
}

// The stored value that makes base + value name target; both simplified, so
// the value has the same form however often it is rebuilt.
std::wstring RelativeValue(const std::wstring& target, const std::wstring& base) {
  if (base.empty()) return target;
  if (IsInsideDeviceFolder(target, base) && target.size() > base.size()) {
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

void CollectThemeReferences(tinyxml2::XMLDocument& doc, std::vector<std::wstring>* files,
                            std::vector<std::wstring>* skipped) {
  if (!files) return;
  files->clear();
  ForEachThemeReference(doc, skipped,
                        [&](const ThemeReference& reference) { files->push_back(reference.fullPath); });
}

void ListThemeReferences(tinyxml2::XMLDocument& doc, std::vector<ThemeReferenceSite>* sites) {
  if (!sites) return;
  sites->clear();
  ForEachThemeReference(doc, nullptr, [&](const ThemeReference& reference) {
    ThemeReferenceSite site{
        NarrowToWide(reference.element->Attribute(reference.attribute)), reference.fullPath, {}, {}};
    if (std::strcmp(reference.attribute, "value") == 0) {
      if (const auto* widget = reference.element->Parent()->ToElement())
        site.widget = NarrowToWide(widget->Name());
      site.property = NarrowToWide(reference.element->Attribute("name"));
    }
    sites->push_back(std::move(site));
  });
}

void CollectThemeFiles(std::vector<std::wstring>* files, std::wstring_view settingsPath,
                       std::vector<std::wstring>* skipped) {
  if (!files) return;
  files->clear();
  const auto document = SettingsDocument::Open(settingsPath);
  if (!document) return;
  CollectThemeReferences((*document)->Doc(), files, skipped);
}

void BuildThemeFileList(std::vector<std::wstring>* files, bool includeExtras) {
  if (!files) return;
  const std::unique_ptr<ProgressDialog> progress = GetServices().CreateProgress();
  if (progress) progress->StartProgress(kProgressText, 0, 12);

  const std::wstring settingsPath = GetPathToCorvaneHomeSettingsXmlFileActual();
  CollectThemeFiles(files, settingsPath);
  if (includeExtras) {
    files->push_back(settingsPath);
    // A Windows file is already listed when a listed file's name begins with
    // its name (hh_bg.png.bak hides hh_bg.png); a sorted list of the listed
    // names answers that for each file of the folder in one lookup.
    std::vector<std::wstring> listedNames;
    listedNames.reserve(files->size());
    for (const std::wstring& file : *files) listedNames.push_back(GetFileNamePart(file));
    std::sort(listedNames.begin(), listedNames.end());
    const std::wstring windowsFolder = GetPathToWindowsFolder();
    for (const std::wstring& name : FindFileNames(windowsFolder)) {
      if (!IsHomeScreenFileName(name)) continue;
      const auto at = std::lower_bound(listedNames.begin(), listedNames.end(), name);
      if (at != listedNames.end() && StartsWith(*at, name)) continue;
      const std::wstring path = windowsFolder + L"\\" + name;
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
  RelocateThemeReferences(*files, document->Doc());
  return document->Save();
}

void RelocateThemeReferences(const std::vector<std::wstring>& files, tinyxml2::XMLDocument& doc) {
  // The first listed file of each name, by the name folded.
  std::unordered_map<std::wstring, const std::wstring*> firstByName;
  for (const std::wstring& file : files) firstByName.try_emplace(FoldCase(GetFileNamePart(file)), &file);
  ForEachThemeReference(doc, nullptr, [&](const ThemeReference& reference) {
    const auto it = firstByName.find(FoldCase(GetFileNamePart(reference.fullPath)));
    if (it == firstByName.end() || SameDevicePath(*it->second, reference.fullPath)) return;
    const std::wstring target = SimplifyDevicePath(*it->second);
    reference.element->SetAttribute(reference.attribute,
                                    WideToNarrow(RelativeValue(target, reference.base)).c_str());
  });
}
