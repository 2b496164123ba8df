#include "platform/device_path.h"

#include <vector>

#include "platform/text.h"

namespace {

// Already in the form SimplifyDevicePath gives: most paths are, as they were
// built from simplified parts, and one scan spares taking them apart.
bool IsSimpleDevicePath(std::wstring_view path) {
  if (path.size() < 2 || path[0] != L'\\' || path.back() == L'\\') return false;
  std::size_t componentStart = 1;
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != L'\\') {
      if (path[i] == L'/') return false;
      continue;
    }
    const std::wstring_view component = path.substr(componentStart, i - componentStart);
    if (component.empty() || component == L"." || component == L"..") return false;
    componentStart = i + 1;
  }
  return true;
}

// find_first_of with a set looks each character up in the set: a plain loop
// is several times faster on the paths every operation takes apart.
std::size_t FindSeparator(std::wstring_view path, std::size_t start) {
  for (std::size_t i = start; i < path.size(); ++i) {
    if (path[i] == L'\\' || path[i] == L'/') return i;
  }
  return path.size();
}

}  // namespace

std::wstring SimplifyDevicePath(std::wstring_view path) {
  if (IsSimpleDevicePath(path)) return std::wstring(path);
  std::vector<std::wstring_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = FindSeparator(path, start);
    const std::wstring_view component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == L".") continue;
    if (component == L"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(component);
  }
  if (parts.empty()) return L"\\";
  std::wstring simple;
  for (const std::wstring_view part : parts) {
    simple += L'\\';
    simple.append(part);
  }
  return simple;
}

std::wstring DevicePathKey(std::wstring_view path) { return FoldCase(SimplifyDevicePath(path)); }

bool SameDevicePath(std::wstring_view a, std::wstring_view b) {
  // Folding changes no separator or dot, so simplified paths compare by case
  // alone, without making their keys.
  if (IsSimpleDevicePath(a) && IsSimpleDevicePath(b)) return EqualsIgnoreCase(a, b);
  return EqualsIgnoreCase(SimplifyDevicePath(a), SimplifyDevicePath(b));
}

bool IsInsideDeviceFolder(std::wstring_view path, std::wstring_view folder) {
  const std::wstring inner = DevicePathKey(path);
  std::wstring outer = DevicePathKey(folder);
  if (outer == L"\\") return true;
  if (inner == outer) return true;
  outer += L'\\';
  return StartsWith(inner, outer);
}

std::wstring GetParentFolder(std::wstring_view path) {
  const size_t slash = path.rfind(L'\\');
  if (slash == std::wstring_view::npos || slash == 0) return std::wstring(path);
  return std::wstring(path.substr(0, slash));
}

std::wstring GetFileNamePart(std::wstring_view path) {
  const size_t slash = path.rfind(L'\\');
  return std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

std::wstring GetFileExtension(std::wstring_view path) {
  const size_t dot = path.rfind(L'.');
  return std::wstring(dot == std::wstring_view::npos ? path : path.substr(dot + 1));
}

std::wstring GetFileBaseName(std::wstring_view path) {
  const std::wstring name = GetFileNamePart(path);
  return name.substr(0, name.find(L'.'));
}
