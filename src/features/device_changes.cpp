/*
 * Finds what differs between a device folder's baseline and its current contents, and writes that
 * difference out for the phone. ComputeDeviceChanges reads both sides, diffs the registry through
 * CompareRegistries and the recursive CompareKey, and merges the two sorted file manifests. The
 * Format functions render the resulting DeviceChanges as changes.reg and README.txt.
 * WriteChangesFolder checks the target, computes into the caller's object, builds everything in a
 * staging folder and only then puts it in place of out.
 */
#include "features/device_changes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include "features/device_baseline.h"
#include "platform/atomic_files.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// Emits the key's own entry, then one entry for each baseline subkey missing from current, then
// recurses into every current subkey, so a parent always precedes what lies below it. base is null
// for a new key. A deleted subkey is not descended into: its single entry stands for the whole
// branch.
void CompareKey(const RegNode* base, const RegNode& current, const std::wstring& path, bool root,
                std::vector<KeyChange>& out) {
  KeyChange change{base ? ChangeKind::kChanged : ChangeKind::kAdded, path, {}};
  if (base)
    for (const auto& old : base->Values())
      if (!current.FindValue(old.Name()))
        change.values.push_back({ChangeKind::kDeleted, RegistryNameToWide(old.Name()), 0, {}});
  for (const auto& value : current.Values()) {
    const StoredRegValue* old = base ? base->FindValue(value.Name()) : nullptr;
    if (!old || old->Type() != value.Type() || !SameData(old->Data(), value.Data()))
      change.values.push_back({old ? ChangeKind::kChanged : ChangeKind::kAdded,
                               RegistryNameToWide(value.Name()),
                               value.Type(),
                               {value.Data().begin(), value.Data().end()}});
  }
  // An added key is written even without values, unless a key below it
  // brings it into being anyway; a root is never added or deleted.
  const bool keep = !change.values.empty() || (!base && !root && current.SubkeyCount() == 0);
  // A changed key whose values all match adds nothing, yet its subkeys are still walked. Example:
  // a new key A holding only subkey B drops A and keeps B, and adding B brings A into being.
  if (keep) out.push_back(std::move(change));
  if (base)
    for (std::size_t i = 0; i < base->SubkeyCount(); ++i) {
      const RegNode& old = base->Subkey(i);
      if (!current.FindSubkey(std::u16string_view(old.Name())))
        out.push_back({ChangeKind::kDeleted, path + L"\\" + RegistryNameToWide(old.Name()), {}});
    }
  for (std::size_t i = 0; i < current.SubkeyCount(); ++i) {
    const RegNode& sub = current.Subkey(i);
    // A null base for a subkey missing from the baseline makes everything below it come out as
    // added.
    CompareKey(base ? base->FindSubkey(std::u16string_view(sub.Name())) : nullptr, sub,
               path + L"\\" + RegistryNameToWide(sub.Name()), false, out);
  }
}

void AppendLine(std::string& out, const std::wstring& line) {
  out += ToUtf8(line);
  out += "\r\n";
}

std::wstring ReadmePath(const std::wstring& devicePath) { return L"files" + devicePath; }

}  // namespace

// Only kAdded and kChanged return early; every other value yields "deleted".
const wchar_t* ChangeKindName(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::kAdded:
      return L"added";
    case ChangeKind::kChanged:
      return L"changed";
    case ChangeKind::kDeleted:
      break;
  }
  return L"deleted";
}

// Both arguments are tree roots whose subkeys are root keys. A root key found only in the baseline
// is not reported itself: each of its direct subkeys is reported deleted instead.
DeviceChanges CompareRegistries(const RegNode& baseline, const RegNode& current) {
  DeviceChanges changes;
  for (std::size_t i = 0; i < current.SubkeyCount(); ++i) {
    const RegNode& root = current.Subkey(i);
    CompareKey(baseline.FindSubkey(std::u16string_view(root.Name())), root, RegistryNameToWide(root.Name()),
               true, changes.keys);
  }
  for (std::size_t i = 0; i < baseline.SubkeyCount(); ++i) {
    const RegNode& root = baseline.Subkey(i);
    if (current.FindSubkey(std::u16string_view(root.Name()))) continue;
    for (std::size_t j = 0; j < root.SubkeyCount(); ++j)
      changes.keys.push_back(
          {ChangeKind::kDeleted,
           RegistryNameToWide(root.Name()) + L"\\" + RegistryNameToWide(root.Subkey(j).Name()),
           {}});
  }
  return changes;
}

Result ComputeDeviceChanges(const fs::path& device, DeviceChanges& changes) {
  // Cleared first, so a failed read leaves no partial result in the caller's object.
  changes = DeviceChanges();
  RegNode baseRegistry;
  FileManifest baseFiles;
  Result read = ReadBaseline(device, baseRegistry, baseFiles);
  if (!read) return read;
  std::shared_ptr<const RegNode> registry;
  FileManifest files;
  if (Result current = ReadCurrentDevice(device, registry, files); !current) return current;

  changes = CompareRegistries(baseRegistry, *registry);
  // Both lists are sorted by path ignoring case: one merge walk.
  size_t b = 0, c = 0;
  // Example: baseline [\A, \C] and current [\B, \C] give \A deleted, then \B added, then \C
  // compared by hash and size. Once one list runs out, the order is forced, so all that remains of
  // the other comes out as deleted or added.
  while (b < baseFiles.size() || c < files.size()) {
    const int order = b == baseFiles.size() ? 1
                      : c == files.size()   ? -1
                                            : CompareIgnoreCase(baseFiles[b].path, files[c].path);
    if (order < 0) {
      changes.files.push_back({ChangeKind::kDeleted, baseFiles[b++].path, {}});
    } else if (order > 0) {
      changes.files.push_back({ChangeKind::kAdded, files[c].path, files[c].host});
      ++c;
    } else {
      if (baseFiles[b].sha256 != files[c].sha256 || baseFiles[b].size != files[c].size)
        changes.files.push_back({ChangeKind::kChanged, files[c].path, files[c].host});
      ++b;
      ++c;
    }
  }
  return Result::Ok();
}

std::string FormatChangesRegistry(const DeviceChanges& changes) {
  std::vector<RegKeyPatch> patches;
  for (const auto& key : changes.keys) {
    RegKeyPatch patch;
    patch.path = RegistryNameFromWide(key.path);
    // A deleted key becomes a bare removal. In other keys, deleted values become removals and the
    // rest carry their new type and data, so an added key without values still yields an empty
    // patch.
    patch.removeKey = key.kind == ChangeKind::kDeleted;
    for (const auto& value : key.values) {
      if (value.kind == ChangeKind::kDeleted) {
        patch.removeValues.push_back(RegistryNameFromWide(value.name));
      } else {
        RegValue set;
        set.name = RegistryNameFromWide(value.name);
        set.type = value.type;
        set.data = value.data;
        patch.setValues.push_back(std::move(set));
      }
    }
    patches.push_back(std::move(patch));
  }
  return FormatRegistryPatch(patches);
}

std::string FormatChangesReadme(const DeviceChanges& changes) {
  std::string out;
  AppendLine(out, L"Changes for the phone");
  AppendLine(out, L"=====================");
  AppendLine(out, L"");
  AppendLine(out, L"Tilewright wrote this folder from a device image: it holds what was changed");
  AppendLine(out, L"there since the image was imported from the phone (or since its last");
  AppendLine(out, L"baseline). Carry it back in these steps.");
  AppendLine(out, L"");
  if (changes.Empty()) {
    AppendLine(out, L"Nothing changed: there is nothing to do on the phone.");
    return out;
  }
  size_t counts[3] = {0, 0, 0};
  // Indexed by the enum's value: kAdded, kChanged and kDeleted are 0, 1 and 2 in declaration
  // order.
  for (const auto& key : changes.keys) ++counts[static_cast<int>(key.kind)];
  AppendLine(out, L"1. Registry");
  if (changes.keys.empty()) {
    AppendLine(out, L"   Nothing changed in the registry; skip this step.");
  } else {
    AppendLine(out, L"   Import changes.reg with a registry editor on the phone, or on the PC with");
    AppendLine(out, L"   one that reaches the phone's registry. It holds only what changed: " +
                        std::to_wstring(counts[0]) + L" keys added,");
    AppendLine(out, L"   " + std::to_wstring(counts[1]) + L" changed and " + std::to_wstring(counts[2]) +
                        L" deleted.");
  }
  AppendLine(out, L"");
  AppendLine(out, L"2. Files to copy");
  bool any = false;
  for (const auto& file : changes.files) {
    if (file.kind == ChangeKind::kDeleted) continue;
    if (!any) {
      AppendLine(out, L"   Copy each file from this folder to the phone, replacing the file there");
      AppendLine(out, L"   (make a folder first where the phone has none):");
    }
    any = true;
    // ReadmePath prefixes "files", so \Windows\a.xml shows as files\Windows\a.xml  ->
    // \Windows\a.xml  (changed), matching where WriteChangesFolder puts the copy.
    AppendLine(out, L"   " + ReadmePath(file.path) + L"  ->  " + file.path + L"  (" +
                        ChangeKindName(file.kind) + L")");
  }
  if (!any) AppendLine(out, L"   None.");
  AppendLine(out, L"");
  AppendLine(out, L"3. Files to delete on the phone");
  any = false;
  for (const auto& file : changes.files) {
    if (file.kind != ChangeKind::kDeleted) continue;
    any = true;
    AppendLine(out, L"   " + file.path);
  }
  if (!any) AppendLine(out, L"   None.");
  AppendLine(out, L"");
  AppendLine(out, L"4. Soft-reset the phone, so that the home screen loads its new settings.");
  return out;
}

Result WriteChangesFolder(const fs::path& device, const fs::path& out, DeviceChanges& changes) {
  std::error_code ec;
  const fs::path deviceFolder = fs::weakly_canonical(fs::absolute(device, ec), ec);
  const fs::path outFolder = fs::weakly_canonical(fs::absolute(out, ec), ec);
  if (ec) return Result::FromErrno(L"find", HostName(out), ec.value());
  // Refused either way round, because out is replaced as a whole at the end and must not overlap
  // the folder the changes are read from.
  if (IsInsideHostFolder(outFolder, deviceFolder) || IsInsideHostFolder(deviceFolder, outFolder))
    return Result::Failed(L"the changes folder " + HostName(out) + L" must lie outside the device folder " +
                          HostName(device));
  struct stat st {};
  // An existing out passes only if it is a real folder (lstat does not follow links) and every
  // entry is a name this function writes. A missing out passes straight on.
  if (::lstat(out.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return Result::Failed(HostName(out) + L" exists and is not a folder");
    static const std::set<std::string> kOurs = {"changes.reg", "README.txt", "files"};
    for (fs::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec))
      if (!kOurs.count(it->path().filename().string()))
        return Result::Failed(
            HostName(out) +
            L" holds files other than an earlier changes folder; choose a new or empty folder");
    if (ec) return Result::FromErrno(L"read the folder", HostName(out), ec.value());
  }

  // Filled into the caller's object, which stays filled even if a later step fails.
  Result computed = ComputeDeviceChanges(device, changes);
  if (!computed) return computed;

  fs::path staged;
  Result made = MakeStagingFolder(out, staged);
  if (!made) return made;
  // Each failure after staging is made deletes the staging folder. Messages name the final paths
  // under out, not the staging ones.
  const auto fail = [&](Result result) {
    fs::remove_all(staged, ec);
    return result;
  };
  if (!WriteFileAtomically(staged / "changes.reg", FormatChangesRegistry(changes)))
    return fail(Result::FromErrno(L"write", HostName(out / "changes.reg"), errno));
  if (!WriteFileAtomically(staged / "README.txt", FormatChangesReadme(changes)))
    return fail(Result::FromErrno(L"write", HostName(out / "README.txt"), errno));
  const fs::path filesFolder = staged / "files";
  if (::mkdir(filesFolder.c_str(), 0755) != 0)
    return fail(Result::FromErrno(L"create the folder", HostName(out / "files"), errno));
  for (const auto& file : changes.files) {
    if (file.kind == ChangeKind::kDeleted) continue;
    // Every component was checked to be a phone name, so none climbs out.
    fs::path target = filesFolder;
    // Starts past the leading backslash. Example: \Windows\Fonts\a.ttf yields Windows and Fonts,
    // each made as a folder, then a.ttf, which ends the loop as the copy's name.
    size_t start = 1;
    while (true) {
      const size_t end = file.path.find(L'\\', start);
      const std::wstring part = file.path.substr(start, end == std::wstring::npos ? end : end - start);
      if (!IsPhoneFileName(part)) return fail(Result::Failed(L"not a phone path: " + file.path));
      target /= ToUtf8(part);
      if (end == std::wstring::npos) break;
      // EEXIST is expected when several changed files share a folder.
      if (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST)
        return fail(Result::FromErrno(L"create the folder", HostName(target), errno));
      start = end + 1;
    }
    Result copied = CopyNewFile(file.host, target);
    if (!copied) return fail(copied);
  }
  return ReplaceFolder(staged, out);
}
