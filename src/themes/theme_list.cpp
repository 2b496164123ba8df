#include "themes/theme_list.h"

#include <tinyxml2.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>

#include "app/file_locations.h"
#include "platform/atomic_files.h"
#include "platform/device_image.h"
#include "platform/device_path.h"
#include "platform/file_services.h"
#include "platform/services.h"
#include "platform/text.h"
#include "settings/settings_document.h"
#include "themes/theme_archive_file.h"
#include "themes/theme_plan.h"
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

// The list is an XML file read like the settings file; a message about it
// names the theme list, not the settings file.
Result LoadThemeList(const std::wstring& listPath, std::unique_ptr<SettingsDocument>* document) {
  Result loaded = SettingsDocument::Load(listPath, document);
  if (loaded) return loaded;
  const std::wstring settingsWords = L"the settings file ";
  std::wstring message = loaded.message();
  if (const size_t at = message.find(settingsWords); at != std::wstring::npos)
    message.replace(at, settingsWords.size(), L"the theme list ");
  return Result::Failed(message);
}

Result CreateThemeList(const std::wstring& listPath) {
  const auto host = ToHostPath(listPath);
  if (!host) return Result::Failed(L"cannot write " + listPath);
  tinyxml2::XMLDocument doc;
  doc.InsertEndChild(doc.NewDeclaration("xml version=\"1.0\""));
  doc.InsertEndChild(doc.NewElement(kRootName));
  return WriteFileAtomically(*host, PrintSettingsXml(doc), listPath);
}

// The list loaded once for a batch of registrations: the paths and names it
// holds are indexed, so each registration costs the same however long the
// list is, and the file is written once at the end.
class ThemeListEditor {
 public:
  [[nodiscard]] static Result Load(std::unique_ptr<ThemeListEditor>* loaded) {
    const std::wstring listPath = GetPathToVLRCThemeListXml();
    if (!PathExists(listPath)) {
      if (Result created = CreateThemeList(listPath); !created) return created;
    }
    std::unique_ptr<SettingsDocument> document;
    if (Result read = LoadThemeList(listPath, &document); !read) return read;
    std::unique_ptr<ThemeListEditor> editor(new ThemeListEditor(std::move(document)));
    ForEachTheme(editor->document_->Doc(), [&](tinyxml2::XMLElement&, const ThemeEntry& entry) {
      editor->paths_.insert(DevicePathKey(entry.path));
      editor->names_.push_back(entry.name);
      editor->takenNames_.insert(FoldCase(entry.name));
      return true;
    });
    *loaded = std::move(editor);
    return Result::Ok();
  }

  void Register(std::wstring_view archivePath) {
    if (!paths_.insert(DevicePathKey(archivePath)).second) return;
    const std::wstring baseName = GetFileBaseName(archivePath);
    // The first choice counts the names that contain the base name; from
    // there the number rises until the name is free, so no two themes share
    // a name, nor a preview picture on a file system that ignores case.
    int count = 0;
    for (const std::wstring& name : names_) {
      if (Contains(name, baseName)) ++count;
    }
    std::wstring themeName = baseName;
    if (count > 0) themeName += L"-" + std::to_wstring(count);
    while (IsTaken(themeName)) themeName = baseName + L"-" + std::to_wstring(++count);

    const std::wstring preview = ExtractPreview(archivePath, themeName);

    auto& doc = document_->Doc();
    tinyxml2::XMLElement* parent = doc.FirstChildElement(kRootName);
    if (!parent) parent = doc.InsertEndChild(doc.NewElement(kRootName))->ToElement();
    auto* theme = doc.NewElement(kThemeName);
    theme->SetAttribute("name", WideToNarrow(themeName).c_str());
    theme->SetAttribute("path", WideToNarrow(archivePath).c_str());
    theme->SetAttribute("preview", WideToNarrow(preview).c_str());
    parent->InsertEndChild(theme);
    names_.push_back(themeName);
    takenNames_.insert(FoldCase(themeName));
    changed_ = true;
  }

  [[nodiscard]] Result SaveIfChanged() {
    if (!changed_) return Result::Ok();
    changed_ = false;
    return document_->Save();
  }

 private:
  explicit ThemeListEditor(std::unique_ptr<SettingsDocument> document) : document_(std::move(document)) {}

  // The no-preview picture lives beside the previews as null.jpeg; a theme
  // named null would write its preview over it.
  bool IsTaken(const std::wstring& name) const {
    const std::wstring folded = FoldCase(name);
    return takenNames_.count(folded) > 0 ||
           folded + L".jpeg" == FoldCase(GetFileNamePart(GetPathToNullThemePreview()));
  }

  // Only the preview entry that wins (the last one) is read, under a cap
  // fitting a small picture; anything else gives the no-preview picture.
  static std::wstring ExtractPreview(std::wstring_view archivePath, const std::wstring& themeName) {
    const std::wstring noPreview = GetPathToNullThemePreview();
    // The name comes from an archive's file name; "/" is a separator to the
    // device, so only a plain leaf may become the picture's name.
    const std::wstring previewLeaf = themeName + L".jpeg";
    if (!IsPlainLeaf(previewLeaf)) return noPreview;
    if (!IsRegularArchiveFile(archivePath)) return noPreview;
    // The archive is read as the apply reads it; only the preview entry is
    // held to the preview's cap, so a large picture elsewhere in the theme
    // does not take its preview away.
    ZipReader archive;
    if (!archive.Open(archivePath, ThemeZipLimits())) return noPreview;
    std::size_t winner = archive.EntryCount();
    for (std::size_t i = 0; i < archive.EntryCount(); ++i) {
      const std::wstring leaf = EntryLeaf(archive.EntryName(i));
      if (archive.EntryIsLink(i)) continue;
      if (EqualsIgnoreCase(leaf, L"preview.jpg") || EqualsIgnoreCase(leaf, L"preview.jpeg")) winner = i;
    }
    if (winner == archive.EntryCount() || archive.EntrySize(winner) > kMaxPreviewEntryBytes) return noPreview;
    const std::wstring target = GetPathToThemesFolder() + L"\\" + previewLeaf;
    return archive.Extract(winner, target) ? target : noPreview;
  }

  std::unique_ptr<SettingsDocument> document_;
  std::unordered_set<std::wstring> paths_;
  std::vector<std::wstring> names_;
  std::unordered_set<std::wstring> takenNames_;
  bool changed_ = false;
};

// Per top-level VLRC element the first Theme with this name; a match under a
// later root replaces an earlier one.
template <typename Field>
void FindThemeField(std::wstring_view name, Field field, std::wstring& result) {
  const auto list = SettingsDocument::Open(GetPathToVLRCThemeListXml());
  if (!list) return;
  auto& doc = (*list)->Doc();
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

Result RegisterThemeArchive(std::wstring_view archivePath) {
  std::unique_ptr<ThemeListEditor> editor;
  if (Result loaded = ThemeListEditor::Load(&editor); !loaded) return loaded;
  editor->Register(archivePath);
  return editor->SaveIfChanged();
}

Result RefreshThemeList(std::vector<std::wstring>* names) {
  if (!names) return Result::Ok();
  std::vector<ThemeEntry> entries;
  Result result = RefreshThemeEntries(&entries);
  for (ThemeEntry& entry : entries) names->push_back(std::move(entry.name));
  return result;
}

Result RefreshThemeEntries(std::vector<ThemeEntry>* entries) {
  if (!entries) return Result::Ok();
  Result result;
  {
    WaitCursor wait;
    // Only read: a missing folder holds no archives to list.
    const std::wstring themesFolder = GetPathToThemesFolder();
    std::unique_ptr<ThemeListEditor> editor;
    for (const FindEntry& entry : FindFiles(themesFolder)) {
      const std::wstring extension = GetFileExtension(entry.name);
      if (!EqualsIgnoreCase(extension, L"zip") && !EqualsIgnoreCase(extension, L"vlrct")) continue;
      if (!editor) {
        result = ThemeListEditor::Load(&editor);
        if (!result) break;
      }
      editor->Register(themesFolder + L"\\" + entry.name);
    }
    if (editor) result = editor->SaveIfChanged();
  }
  // The entries already listed are shown even when registering failed.
  const auto list = SettingsDocument::Open(GetPathToVLRCThemeListXml());
  if (!list) return result;
  // Entries whose archive went away stay in the file, only hidden.
  ForEachTheme((*list)->Doc(), [&](tinyxml2::XMLElement&, const ThemeEntry& entry) {
    if (PathExists(entry.path)) {
      entries->push_back(entry);
      if (entries->back().preview.empty()) entries->back().preview = GetPathToNullThemePreview();
    }
    return true;
  });
  return result;
}

Result ListThemeEntriesWithoutRegistering(std::vector<ThemeEntry>* entries) {
  if (!entries) return Result::Ok();
  std::vector<std::wstring> listedPaths;
  if (PathExists(GetPathToVLRCThemeListXml())) {
    std::unique_ptr<SettingsDocument> list;
    if (Result loaded = LoadThemeList(GetPathToVLRCThemeListXml(), &list); !loaded) return loaded;
    ForEachTheme(list->Doc(), [&](tinyxml2::XMLElement&, const ThemeEntry& entry) {
      listedPaths.push_back(entry.path);
      if (PathExists(entry.path)) entries->push_back(entry);
      return true;
    });
  }
  const std::wstring themesFolder = GetPathToThemesFolder();
  for (const FindEntry& entry : FindFiles(themesFolder)) {
    const std::wstring extension = GetFileExtension(entry.name);
    if (!EqualsIgnoreCase(extension, L"zip") && !EqualsIgnoreCase(extension, L"vlrct")) continue;
    const std::wstring path = themesFolder + L"\\" + entry.name;
    if (std::any_of(listedPaths.begin(), listedPaths.end(),
                    [&](const std::wstring& listed) { return EqualsIgnoreCase(listed, path); }))
      continue;
    entries->push_back({GetFileBaseName(path), path, L""});
  }
  return Result::Ok();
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

Result RemoveTheme(std::wstring_view name) {
  std::unique_ptr<SettingsDocument> list;
  if (Result loaded = LoadThemeList(GetPathToVLRCThemeListXml(), &list); !loaded) return loaded;
  tinyxml2::XMLElement* found = nullptr;
  ForEachTheme(list->Doc(), [&](tinyxml2::XMLElement& theme, const ThemeEntry& entry) {
    if (entry.name != name) return true;
    found = &theme;
    return false;
  });
  if (!found) return Result::Ok();
  found->Parent()->DeleteChild(found);
  return list->Save();
}
