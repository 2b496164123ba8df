/*
 * Checks shared by the fuzz targets: device paths are simplified and mapped to host paths, and
 * journals and registry text are written back and read again. Each check runs its input through a
 * transform, feeds the result through the same code a second time and demands the same answer,
 * reporting each broken promise through FuzzCheck. CheckDevicePath builds its folder table in a
 * static on its first call, so every later call must pass the same device. SameRegistryTree serves
 * CheckRegistryRoundTrip and also the registry target that compares its two readers.
 */
#include "parser_checks.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "app/edit_transaction.h"
#include "fuzz_support.h"
#include "platform/device_image.h"
#include "platform/device_path.h"
#include "platform/registry_text.h"

void CheckDevicePath(const DeviceImage& device, const std::wstring& path) {
  const std::wstring simple = SimplifyDevicePath(path);
  FuzzCheck(!simple.empty() && simple[0] == L'\\', "a simplified path does not start at the root");
  FuzzCheck(simple.find(L'/') == std::wstring::npos, "a simplified path keeps a slash");
  FuzzCheck(simple.size() == 1 || simple.back() != L'\\', "a simplified path ends in a separator");
  FuzzCheck(simple.find(L"\\\\") == std::wstring::npos, "a simplified path keeps an empty component");
  // The appended separator lets a trailing dot component match too: "\a\.." becomes "\a\..\",
  // which contains "\..\".
  for (const std::wstring_view dots : {L"\\..\\", L"\\.\\"})
    FuzzCheck((simple + L"\\").find(dots) == std::wstring::npos, "a simplified path keeps a dot component");
  // Simplification must be idempotent: a canonical form simplifies to itself.
  FuzzCheck(SimplifyDevicePath(simple) == simple, "simplifying twice changes the path");
  FuzzCheck(SameDevicePath(path, simple), "a path and its simplified form differ");
  FuzzCheck(DevicePathKey(path) == DevicePathKey(simple), "a path and its simplified form have other keys");

  // Paths with no host mapping stop here; only mapped paths are held to the containment checks.
  const auto host = device.HostPath(path);
  if (!host) return;
  FuzzCheck(HostPathInside(*host, device.FilesRoot()), "a device path maps outside the device");
  // Every input runs on the one scratch device, whose folders never change.
  static const std::vector<std::pair<const wchar_t*, std::optional<std::filesystem::path>>> folders =
      [&device] {
        std::vector<std::pair<const wchar_t*, std::optional<std::filesystem::path>>> mapped;
        for (const wchar_t* folder : {L"\\Windows", L"\\Program Files\\Tilewright", L"\\"})
          mapped.emplace_back(folder, device.HostPath(folder));
        return mapped;
      }();
  // The root folder is in the table, so a path that lies inside it must map inside the root's host
  // path as well.
  for (const auto& [folder, folderHost] : folders) {
    if (folderHost && IsInsideDeviceFolder(path, folder))
      FuzzCheck(HostPathInside(*host, *folderHost), "a path inside a folder maps outside the folder");
  }
}

void CheckJournalRoundTrip(std::string_view text) {
  std::uint32_t date = 0;
  std::vector<TodayItemState> items;
  // A journal that does not parse has nothing to round-trip, so only parsed input is checked.
  if (!ParseJournal(std::string(text), date, items)) return;
  const std::string written = FormatJournal(date, items);
  std::uint32_t dateAgain = 0;
  std::vector<TodayItemState> itemsAgain;
  FuzzCheck(ParseJournal(written, dateAgain, itemsAgain), "a written journal does not parse");
  FuzzCheck(dateAgain == date, "a written journal gives another date");
  FuzzCheck(itemsAgain.size() == items.size(), "a written journal gives another number of items");
  // Only name and enabled are compared for each item, in order.
  for (std::size_t i = 0; i < items.size(); ++i)
    FuzzCheck(itemsAgain[i].name == items[i].name && itemsAgain[i].enabled == items[i].enabled,
              "a written journal gives another item");
}

namespace {

// Values must match index by index, so the same values in another order count as different.
bool SameRegistryValues(const RegNode& a, const RegNode& b) {
  if (a.Values().size() != b.Values().size()) return false;
  for (std::size_t i = 0; i < a.Values().size(); ++i) {
    const StoredRegValue& x = a.Values()[i];
    const StoredRegValue& y = b.Values()[i];
    if (x.Name() != y.Name() || x.Type() != y.Type() || !SameData(x.Data(), y.Data())) return false;
  }
  return true;
}

}  // namespace

// Walks both trees side by side without recursion (the reader bounds depth,
// but the check should not rely on it).
bool SameRegistryTree(const RegNode& a, const RegNode& b) {
  std::vector<std::pair<const RegNode*, const RegNode*>> pending{{&a, &b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    // Subkey counts are compared before children are pushed, so y->Subkey(i) below stays in range.
    if (x->Name() != y->Name() || !SameRegistryValues(*x, *y) || x->SubkeyCount() != y->SubkeyCount())
      return false;
    for (std::size_t i = 0; i < x->SubkeyCount(); ++i) pending.emplace_back(&x->Subkey(i), &y->Subkey(i));
  }
  return true;
}

void CheckRegistryRoundTrip(const RegNode& tree) {
  const std::string written = FormatRegistryText(tree);
  RegNode again;
  RegParseError error;
  FuzzCheck(ParseRegistryText(written, again, error), "written registry text does not load");
  FuzzCheck(SameRegistryTree(tree, again), "written registry text loads to another tree");
  // The writer must reach a fixed point: text that was written once and read back writes the same
  // bytes again.
  FuzzCheck(FormatRegistryText(again) == written, "a second write gives other text");

  std::string streamed;
  // The sink appends each piece and returns true, so the concatenated pieces can be compared with
  // the string writer's output.
  FuzzCheck(WriteRegistryText(tree,
                              [&](std::string_view piece) {
                                streamed += piece;
                                return true;
                              }),
            "the streaming writer failed");
  FuzzCheck(streamed == written, "the streaming writer and the string writer disagree");

  // A batch changes a copy that shares the parse's value text: the copy
  // writes the same, and changing it leaves the original as it was.
  RegNode copy = tree.Clone();
  FuzzCheck(SameRegistryTree(tree, copy) && FormatRegistryText(copy) == written, "a copy differs");
  // Adds a subkey and a value only to the copy, so any change that reaches the original shows in
  // the comparison below.
  copy.AddSubkey(u"HKEY_LOCAL_MACHINE").SetValue(u"fuzz", 4, {1, 0, 0, 0});
  // Each top-level subkey of the copy, the one just added included, gets an empty-named value.
  for (std::size_t i = 0; i < copy.SubkeyCount(); ++i) copy.Subkey(i).SetValue(u"", 1, {0, 0});
  FuzzCheck(FormatRegistryText(tree) == written, "changing a copy changed the original");
}

bool StartsAtRootOrDrive(std::wstring_view name) {
  if (name.empty()) return false;
  if (name[0] == L'/' || name[0] == L'\\') return true;
  const wchar_t c = name[0];
  // The size test guards name[1]: "x" alone is false, while "x:" and "C:foo" are true and "1:" is
  // false.
  return name.size() > 1 && name[1] == L':' && ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'));
}
