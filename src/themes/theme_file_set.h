#pragma once
// The files that make up a home-screen theme: the picture files that a
// settings file names, and the rewriting of those names after the pictures of
// a new theme have been put in place of the installed theme's files.
//
// A file list is an ordered list of full device paths; duplicates are kept.
// Every operation does nothing when given no list.

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

// A name that contains "hh_" or "HH_" anywhere (case-sensitive).
bool IsHomeScreenFileName(std::wstring_view name);

// One Image of an image list: the element, its name as written, the folder it
// counts from (the list's path, \Windows when it names none, simplified) and
// the file the two name together, simplified.
struct ImageListPicture {
  tinyxml2::XMLElement* element = nullptr;
  std::wstring name;
  std::wstring folder;
  std::wstring path;
};
// The Image elements of a CorvaneHome element's image lists, in document
// order. The one walk of the image lists: the theme's files and the preview's
// pictures must name the same files.
std::vector<ImageListPicture> ListImageListPictures(tinyxml2::XMLElement& home);

// Replaces files with the full paths of every picture reference in the
// settings file, simplified ("." and ".." resolved); empty when the file cannot
// be loaded. A reference is a value whose simplified file name is a
// home-screen file name; a value that holds "hh_" only elsewhere (in a folder
// it then leaves) is no reference and goes to skipped when given.
void CollectThemeFiles(std::vector<std::wstring>* files, std::wstring_view settingsPath,
                       std::vector<std::wstring>* skipped = nullptr);
// The same for a document already in memory.
void CollectThemeReferences(tinyxml2::XMLDocument& doc, std::vector<std::wstring>* files,
                            std::vector<std::wstring>* skipped);

// One picture reference where the settings write it: the value as written,
// its simplified full path, and the widget and property that hold it (both
// empty for a picture of an image list).
struct ThemeReferenceSite {
  std::wstring written;
  std::wstring fullPath;
  std::wstring widget;
  std::wstring property;
};
// Every reference in the order CollectThemeReferences gives them.
void ListThemeReferences(tinyxml2::XMLDocument& doc, std::vector<ThemeReferenceSite>* sites);

// Replaces files with the installed theme: the live settings file's
// references and, with includeExtras, the live settings file itself and every
// home-screen file of the Windows folder unless a listed file's name begins
// with its name.
// Shows progress when the front end offers it.
void BuildThemeFileList(std::vector<std::wstring>* files, bool includeExtras);

// Points every reference of the settings file at the first listed file of the
// same file name (ignoring case) when that file lies elsewhere, compared and
// written on simplified paths, and saves the file even when nothing changed.
Result RelocateThemeReferences(const std::vector<std::wstring>* files, std::wstring_view settingsPath);
// The same in a loaded document, which the caller saves.
void RelocateThemeReferences(const std::vector<std::wstring>& files, tinyxml2::XMLDocument& doc);
