/*
 * Keeps the undo history in a host folder: a state file with the position and the last step
 * number, one text file per step, and content objects named by their SHA-256. StageStep hashes
 * each staged file before and after into objects, then stages the step file and the new state into
 * the caller's ReplacementSet, so they land in the same commit as the change. StagePosition does
 * the same for an undo or redo that PlanHistoryMove has merged across steps and checked against
 * the device. PruneHistory trims old steps to the count and byte limits. RecoverHistory clears
 * temporaries and turns snapshots of the old layout into steps.
 */
#include "app/history.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <unordered_set>

#include "app/file_locations.h"
#include "app/snapshots.h"
#include "platform/atomic_files.h"
#include "platform/device_image.h"
#include "platform/host_attributes.h"
#include "platform/host_files.h"
#include "platform/sha256.h"
#include "platform/text.h"

namespace fs = std::filesystem;

const wchar_t* const kUndoCaption = L"Undo Changes?";
const wchar_t* const kRedoCaption = L"Redo Changes?";
const wchar_t* const kNothingToUndoMessage =
    L"There is nothing to undo: the history holds no step in effect.";
const wchar_t* const kNothingToRedoMessage = L"There is nothing to redo: no step was undone.";

namespace {

// ParseStep and ReadState require these exact first lines; a file that starts otherwise is refused
// as a whole.
constexpr std::string_view kStepHeader = "tilewright step 1";
constexpr std::string_view kStateHeader = "tilewright history 1";
// Start-up removes only what lies in a folder with this mark.
constexpr const char* kMarkName = ".tilewright-history";
// Step files are named as eight zero-padded digits plus this suffix; ReadSteps takes no other
// name.
constexpr const char* kStepSuffix = ".step";
// DiffNodes leaves out this key and everything below it, so no step records or puts back values
// under it.
constexpr std::wstring_view kTodayKey = L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Today";

// Empty when the history folder has no host form; readers then see an empty history and writers
// fail.
std::optional<fs::path> HistoryHost() { return ToHostPath(GetPathToHistoryFolder()); }

// Percent-encodes tab, newline, carriage return and '%' itself as %XX, so a field can never split
// a line or a tab-separated record. For example "a\tb%" becomes "a%09b%25", which Unescape turns
// back.
std::string Escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\t' || c == '\n' || c == '\r' || c == '%') {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

// Decodes %XX only when two hex digits follow. A lone or malformed '%' is copied as it stands, so
// "50%" stays "50%".
std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits on every tab and keeps empty fields, so the result always has at least one element and
// f[0] is safe. For example "a\t\tb" gives {"a", "", "b"}.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// "-" stands for an absent value; otherwise the type, a colon and the bytes in lowercase hex. Type
// 4 with bytes 14 00 00 00 gives "4:14000000".
std::string FormatValue(const std::optional<RegValue>& value) {
  if (!value) return "-";
  static const char* const kHex = "0123456789abcdef";
  std::string out = std::to_string(value->type) + ":";
  for (const std::uint8_t b : value->data) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Refuses a missing colon, an odd number of hex digits or a non-hex digit. "4:" parses as type 4
// with no data.
bool ParseValue(const std::string& text, std::optional<RegValue>* value) {
  if (text == "-") {
    value->reset();
    return true;
  }
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || (text.size() - colon - 1) % 2 != 0) return false;
  const auto type = ParseUnsigned(std::string_view(text).substr(0, colon));
  if (!type) return false;
  RegValue parsed;
  parsed.type = *type;
  for (std::size_t i = colon + 1; i < text.size(); i += 2) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
      return false;
    parsed.data.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  *value = std::move(parsed);
  return true;
}

// Exactly 64 lowercase hex digits, the form of a SHA-256 digest. HistoryObjectPath and
// CheckedObject join only such names to the objects folder.
bool IsObjectId(std::string_view name) {
  return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// One header, four fixed lines, then a line per file and per registry entry. An empty object id is
// written as "-", meaning the file was absent on that side.
std::string FormatStep(const Step& step) {
  std::ostringstream out;
  out << kStepHeader << "\nnumber\t" << step.number << "\nparent\t" << step.parent << "\ntime\t" << step.time
      << "\nmade\t" << Escape(ToUtf8(step.made)) << '\n';
  for (const StepFile& file : step.files) {
    out << "file\t" << (file.before.empty() ? "-" : file.before) << '\t' << file.beforeAttributes << '\t'
        << (file.after.empty() ? "-" : file.after) << '\t' << file.afterAttributes << '\t'
        << EncodeHostPath(file.target.native()) << '\n';
  }
  for (const StepValue& value : step.values) {
    if (value.keyOnly) {
      // 2: a key with a line of its own, 1: one that only lies on the way.
      const auto side = [](const std::optional<RegValue>& v) { return v ? (v->type != 0 ? 2 : 1) : 0; };
      out << "key\t" << Escape(ToUtf8(value.key)) << '\t' << side(value.before) << '\t' << side(value.after)
          << '\n';
      continue;
    }
    out << "value\t" << Escape(ToUtf8(value.key)) << '\t' << Escape(ToUtf8(value.name)) << '\t'
        << FormatValue(value.before) << '\t' << FormatValue(value.after) << '\n';
  }
  return out.str();
}

// Lines of an unknown kind or with the wrong field count are skipped. A bad number, file line or
// value line makes the whole step unreadable. An unparsable parent becomes 0, and a step without a
// number line is refused.
std::optional<Step> ParseStep(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kStepHeader) return std::nullopt;
  Step step;
  bool numbered = false;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Fields(line);
    if (f[0] == "number" && f.size() == 2) {
      const auto n = ParseUnsigned(f[1]);
      if (!n) return std::nullopt;
      step.number = *n;
      numbered = true;
    } else if (f[0] == "parent" && f.size() == 2) {
      step.parent = ParseUnsigned(f[1]).value_or(0);
    } else if (f[0] == "time" && f.size() == 2) {
      step.time = std::strtoll(f[1].c_str(), nullptr, 10);
    } else if (f[0] == "made" && f.size() == 2) {
      step.made = FromUtf8(Unescape(f[1]));
    } else if (f[0] == "file" && f.size() == 6) {
      StepFile file;
      const auto target = DecodeHostPath(f[5]);
      const auto beforeAttributes = ParseUnsigned(f[2]);
      const auto afterAttributes = ParseUnsigned(f[4]);
      if (!target || !beforeAttributes || !afterAttributes) return std::nullopt;
      // A file line may only name object ids or "-", so no other text is ever taken as an object's
      // name.
      if ((f[1] != "-" && !IsObjectId(f[1])) || (f[3] != "-" && !IsObjectId(f[3]))) return std::nullopt;
      file.target = *target;
      file.before = f[1] == "-" ? "" : f[1];
      file.after = f[3] == "-" ? "" : f[3];
      file.beforeAttributes = *beforeAttributes;
      file.afterAttributes = *afterAttributes;
      step.files.push_back(std::move(file));
    } else if (f[0] == "key" && f.size() == 4) {
      StepValue key;
      key.key = FromUtf8(Unescape(f[1]));
      key.keyOnly = true;
      // The side code comes back as a placeholder with no data: 2 becomes type 1 (a listed key), 1
      // becomes type 0 (a key only on the way). FormatStep writes type 1 back as 2, so the round
      // trip holds.
      if (f[2] != "0") key.before = RegValue{u"", f[2] == "2" ? 1u : 0u, {}};
      if (f[3] != "0") key.after = RegValue{u"", f[3] == "2" ? 1u : 0u, {}};
      step.values.push_back(std::move(key));
    } else if (f[0] == "value" && f.size() == 5) {
      StepValue value;
      value.key = FromUtf8(Unescape(f[1]));
      value.name = FromUtf8(Unescape(f[2]));
      if (!ParseValue(f[3], &value.before) || !ParseValue(f[4], &value.after)) return std::nullopt;
      step.values.push_back(std::move(value));
    }
  }
  if (!numbered) return std::nullopt;
  return step;
}

// position is the newest step in effect (0 when none is). last is the highest number handed out,
// so a new step numbers above it even after undone steps are gone.
struct State {
  std::uint32_t position = 0;
  std::uint32_t last = 0;
};

std::string FormatState(const State& state) {
  return std::string(kStateHeader) + "\nposition\t" + std::to_string(state.position) + "\nlast\t" +
         std::to_string(state.last) + "\n";
}

fs::path StepsFolder(const fs::path& root) { return root / "steps"; }
fs::path ObjectsFolder(const fs::path& root) { return root / "objects"; }

// Zero padding makes name order equal number order, which ReadSteps sorts on; step 42 is
// "00000042.step".
fs::path StepFileName(const fs::path& root, std::uint32_t number) {
  char name[24];
  std::snprintf(name, sizeof name, "%08u%s", static_cast<unsigned>(number), kStepSuffix);
  return StepsFolder(root) / name;
}

// The folder as a folder of ours: a link in its place is refused, never
// followed.
Result CheckOwnFolder(const fs::path& folder, bool mustExist) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT && !mustExist) return Result::Ok();
    return Result::FromErrno(L"read", ShownHostPath(folder), errno);
  }
  if (S_ISLNK(st.st_mode))
    return Result::Failed(L"the history's folder " + ShownHostPath(folder) +
                          L" is a symbolic link; the history is kept only in a folder of its own");
  if (!S_ISDIR(st.st_mode))
    return Result::Failed(L"the history's folder " + ShownHostPath(folder) + L" is not a folder");
  return Result::Ok();
}

// Both the folder and its mark must be real entries, not links; sweeping and pruning act only
// where this holds.
bool HasMark(const fs::path& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::lstat((folder / kMarkName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Makes the folders (with the mark) before the first step.
Result MakeHistoryFolders(const fs::path& root) {
  if (Result own = CheckOwnFolder(root, false); !own) return own;
  // Refuses when any link lies on the way to the root, not only in the root's own place.
  if (FolderReachedThroughLink(root / kMarkName))
    return Result::Failed(L"cannot keep the history in " + ShownHostPath(root) + L": " + kLinkedFolderReason);
  for (const fs::path& folder : {root, StepsFolder(root), ObjectsFolder(root)}) {
    if (Result own = CheckOwnFolder(folder, false); !own) return own;
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
      return Result::FromErrno(L"create", ShownHostPath(folder), errno);
    if (Result own = CheckOwnFolder(folder, true); !own) return own;
    if (!HasMark(folder)) {
      if (Result marked = WriteFileAtomically(folder / kMarkName, "", ShownHostPath(folder / kMarkName));
          !marked)
        return marked;
    }
  }
  return Result::Ok();
}

ResultOr<State> ReadState(const fs::path& root, const std::vector<Step>* steps = nullptr) {
  State state;
  const ResultOr<std::string> text = ReadHostFile(root / "state", 1 << 16);
  if (text) {
    std::istringstream in(*text);
    std::string line;
    if (!std::getline(in, line) || line != kStateHeader)
      return Result::Failed(L"cannot read the history's state " + ShownHostPath(root / "state"));
    while (std::getline(in, line)) {
      const std::vector<std::string> f = Fields(line);
      if (f.size() != 2) continue;
      if (f[0] == "position") state.position = ParseUnsigned(f[1]).value_or(0);
      if (f[0] == "last") state.last = ParseUnsigned(f[1]).value_or(0);
    }
  }
  // The numbers on disk outrank a state that lost them.
  if (steps) {
    for (const Step& step : *steps) state.last = std::max(state.last, step.number);
  }
  return state;
}

ResultOr<std::vector<Step>> ReadSteps(const fs::path& root) {
  std::vector<Step> steps;
  DIR* dir = ::opendir(StepsFolder(root).c_str());
  if (!dir) {
    // No steps folder yet is an empty history, not an error.
    if (errno == ENOENT) return steps;
    return Result::FromErrno(L"read", ShownHostPath(StepsFolder(root)), errno);
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // Only eight digits plus the suffix qualify, so the mark and any temporary files in the folder
    // are passed over.
    if (name.size() == 8 + std::strlen(kStepSuffix) && name.ends_with(kStepSuffix) &&
        ParseUnsigned(std::string_view(name).substr(0, 8)))
      names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const fs::path file = StepsFolder(root) / name;
    // Each step is read with a 256 MiB cap. Any unreadable or unparsable step fails the whole read
    // rather than leaving a gap in the chain.
    const ResultOr<std::string> text = ReadHostFile(file, std::uintmax_t{256} << 20);
    if (!text) return text.result();
    std::optional<Step> step = ParseStep(*text);
    if (!step) return Result::Failed(L"cannot read the history's step " + ShownHostPath(file));
    steps.push_back(std::move(*step));
  }
  return steps;
}

// The id of a file's content, kept as an object: a second link where the file
// system allows (files are replaced by renames, never written in place), a
// copy elsewhere.
ResultOr<std::string> KeepObject(const fs::path& objects, const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Result::FromErrno(L"keep a copy of", ShownHostPath(file), errno);
  const std::optional<std::string> id = Sha256OfDescriptor(fd);
  ::close(fd);
  if (!id) return Result::FromErrno(L"keep a copy of", ShownHostPath(file), errno != 0 ? errno : EIO);
  const fs::path object = objects / *id;
  struct stat st {};
  // An object of that name already holds this content, so nothing more is written.
  if (::lstat(object.c_str(), &st) == 0) return *id;
  // EEXIST means the same object appeared meanwhile, which is as good as linking it. Other link
  // failures, such as across file systems, fall back to an atomic copy.
  if (::link(file.c_str(), object.c_str()) == 0 || errno == EEXIST) return *id;
  if (Result copied = CopyHostFileAtomically(file, object, ShownHostPath(file), ShownHostPath(object));
      !copied)
    return copied;
  return *id;
}

// Two absent values are equal, and absent never equals present. Only type and bytes are compared,
// not names.
bool SameValue(const std::optional<RegValue>& a, const std::optional<RegValue>& b) {
  if (!a || !b) return !a && !b;
  return a->type == b->type && a->data == b->data;
}

// An empty parent is the tree's root, so a top-level key gets no leading backslash.
std::wstring JoinKey(const std::wstring& parent, std::u16string_view name) {
  return parent.empty() ? RegistryNameToWide(name) : parent + L"\\" + RegistryNameToWide(name);
}

// Matches the key itself or anything below it. A sibling that only shares the prefix, such as
// "...\\TodayX", fails because the character after the prefix is not a backslash.
bool IsTodayKey(const std::wstring& key) {
  if (key.size() < kTodayKey.size()) return false;
  if (key.size() > kTodayKey.size() && key[kTodayKey.size()] != L'\\') return false;
  return RegistryNamesEqual(RegistryNameFromWide(key.substr(0, kTodayKey.size())),
                            RegistryNameFromWide(kTodayKey));
}

// Walks both trees in step. The order is: a key-made-or-removed entry, values changed or removed,
// values added, then subkeys of the before side (paired with the after side), then subkeys only
// after has. A new key's entry therefore comes before its values.
void DiffNodes(const RegNode* before, const RegNode* after, const std::wstring& key,
               std::vector<StepValue>& out) {
  if (!key.empty() && IsTodayKey(key)) return;
  // A key made or removed with the values in it; the roots' parent is none.
  if (!key.empty() && (!before || !after)) {
    // Only non-root keys reach this point. The side's type records whether the key was listed (1)
    // or only on the way (0).
    StepValue made{key, L"", std::nullopt, std::nullopt, true};
    if (before) made.before = RegValue{u"", before->Listed() ? 1u : 0u, {}};
    if (after) made.after = RegValue{u"", after->Listed() ? 1u : 0u, {}};
    out.push_back(std::move(made));
  }
  if (before) {
    for (const StoredRegValue& value : before->Values()) {
      const StoredRegValue* now = after ? after->FindValue(value.Name()) : nullptr;
      if (now && now->Type() == value.Type() && SameData(now->Data(), value.Data())) continue;
      StepValue changed{key, RegistryNameToWide(value.Name()), value.Copy(), std::nullopt};
      if (now) changed.after = now->Copy();
      out.push_back(std::move(changed));
    }
  }
  if (after) {
    for (const StoredRegValue& value : after->Values()) {
      if (before && before->FindValue(value.Name())) continue;
      out.push_back({key, RegistryNameToWide(value.Name()), std::nullopt, value.Copy()});
    }
  }
  if (before) {
    for (std::size_t i = 0; i < before->SubkeyCount(); ++i) {
      const RegNode& sub = before->Subkey(i);
      DiffNodes(&sub, after ? after->FindSubkey(std::u16string_view(sub.Name())) : nullptr,
                JoinKey(key, sub.Name()), out);
    }
  }
  if (after) {
    for (std::size_t i = 0; i < after->SubkeyCount(); ++i) {
      const RegNode& sub = after->Subkey(i);
      if (before && before->FindSubkey(std::u16string_view(sub.Name()))) continue;
      DiffNodes(nullptr, &sub, JoinKey(key, sub.Name()), out);
    }
  }
}

// Splits on every backslash: "A\\B" gives {"A", "B"}. An empty key gives a single empty part.
std::vector<std::u16string> KeyParts(const std::wstring& key) {
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = key.find(L'\\', start);
    parts.push_back(
        RegistryNameFromWide(key.substr(start, slash == std::wstring::npos ? slash : slash - start)));
    if (slash == std::wstring::npos) return parts;
    start = slash + 1;
  }
}

const RegValue* Side(const StepValue& value, bool after) {
  const std::optional<RegValue>& side = after ? value.after : value.before;
  return side ? &*side : nullptr;
}

// Counts only regular files found directly in the folder. The first listing error silently ends
// the count with what was summed so far.
std::uint64_t FolderBytes(const fs::path& folder) {
  std::uint64_t bytes = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
      bytes += static_cast<std::uint64_t>(st.st_size);
  }
  return bytes;
}

// Removes every object that no record names.
void SweepObjects(const fs::path& root, const std::vector<Step>& steps) {
  std::unordered_set<std::string> named;
  for (const Step& step : steps) {
    for (const StepFile& file : step.files) {
      if (!file.before.empty()) named.insert(file.before);
      if (!file.after.empty()) named.insert(file.after);
    }
  }
  const fs::path objects = ObjectsFolder(root);
  if (!HasMark(objects)) return;
  std::vector<std::string> unnamed;
  DIR* dir = ::opendir(objects.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if ((IsObjectId(name) && !named.count(name)) || IsTemporaryFileName(name)) unnamed.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : unnamed) ::unlink((objects / name).c_str());
}

std::wstring Plural(std::size_t n, const wchar_t* one, const wchar_t* many) {
  return std::to_wstring(n) + L" " + (n == 1 ? one : many);
}

// The snapshots of the old layout become steps, oldest first: what a snapshot
// kept is the step's before; its after is what the next snapshot kept of the
// same file, or the file as it is now. One set publishes the steps and takes
// the snapshots' indexes away, so a kill imports all or none of them.
Result ImportOldSnapshots() {
  std::vector<SnapshotInfo> old = ListSnapshotHistory();
  if (old.empty()) return Result::Ok();
  // After the reversal, step numbers rise with snapshot age, continuing from last. The first new
  // step's parent is the current position: with last 3, position 2 and two snapshots, the steps
  // are 4 (parent 2) and 5 (parent 4), and the state becomes {5, 5}.
  std::reverse(old.begin(), old.end());  // oldest first
  const auto root = HistoryHost();
  const auto manifest = ToHostPath(GetPathToReplacementManifest());
  if (!root || !manifest) return Result::Ok();
  if (Result made = MakeHistoryFolders(*root); !made) return made;
  ResultOr<std::vector<Step>> steps = ReadSteps(*root);
  if (!steps) return steps.result();
  const ResultOr<State> state = ReadState(*root, &*steps);
  if (!state) return state.result();

  std::vector<std::vector<SnapshotFile>> kept(old.size());
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (Result read = ReadSnapshotFiles(old[i].folder, &kept[i]); !read) return read;
  }
  const fs::path objects = ObjectsFolder(*root);
  ReplacementSet set(*manifest);
  std::vector<fs::path> folders = HistoryFolders();
  for (const SnapshotInfo& info : old) folders.push_back(info.folder);
  if (Result prepared = set.Prepare(folders); !prepared) return prepared;
  std::uint32_t number = state->last;
  std::uint32_t parent = state->position;
  for (std::size_t i = 0; i < old.size(); ++i) {
    Step step;
    step.number = ++number;
    step.parent = parent;
    step.time = old[i].taken;
    step.made = DescribeSnapshotCause(old[i].cause);
    for (const SnapshotFile& file : kept[i]) {
      StepFile entry;
      entry.target = file.target;
      if (!file.copy.empty()) {
        ResultOr<std::string> id = KeepObject(objects, file.copy);
        if (!id) return id.result();
        entry.before = std::move(id).value();
        entry.beforeAttributes = file.attributes;
      }
      const SnapshotFile* next = nullptr;
      // The nearest later snapshot that kept the same target. If its copy is empty, the file was
      // absent then and the step's after stays empty.
      for (std::size_t j = i + 1; j < old.size() && !next; ++j) {
        for (const SnapshotFile& later : kept[j]) {
          if (later.target == file.target) next = &later;
        }
      }
      if (next && !next->copy.empty()) {
        ResultOr<std::string> id = KeepObject(objects, next->copy);
        if (!id) return id.result();
        entry.after = std::move(id).value();
        entry.afterAttributes = next->attributes;
      } else if (!next) {
        // No later snapshot kept the file, so its after is the file as it is now, if it is a
        // regular file; otherwise the after stays empty.
        struct stat st {};
        if (::lstat(file.target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
          ResultOr<std::string> id = KeepObject(objects, file.target);
          if (!id) return id.result();
          entry.after = std::move(id).value();
          const std::uint32_t attributes = GetHostAttributes(file.target);
          entry.afterAttributes = attributes == kInvalidAttributes ? kAttrNormal : attributes;
        }
      }
      step.files.push_back(std::move(entry));
    }
    if (Result written = set.Stage(StepFileName(*root, step.number), FormatStep(step)); !written)
      return written;
    parent = step.number;
  }
  if (Result written = set.Stage(*root / "state", FormatState({parent, number})); !written) return written;
  // Deleting each index in the same set is what makes a snapshot stop counting once the steps are
  // published.
  for (const SnapshotInfo& info : old) set.StageDeletion(info.folder / "index.txt");
  if (Result committed = set.Commit(); !committed) return committed;
  // Without its index a snapshot is no longer one; what is left of it goes.
  DropSnapshotFolders(old);
  return Result::Ok();
}

}  // namespace

std::wstring GetPathToHistoryFolder() { return GetPathToProgramFolder() + L"\\History"; }

// A path under the device's files root is shown as a device path, so "<root>/Windows/a.xml"
// becomes "\\Windows\\a.xml". The registry file is shown as "the registry", and any other path as
// the host path.
std::wstring ShownHostPath(const fs::path& host) {
  const fs::path rel = host.lexically_relative(CurrentDevice().FilesRoot());
  if (rel.empty() || *rel.begin() == "..") {
    if (host == CurrentDevice().RegistryFile()) return L"the registry";
    return FromUtf8(host.string());
  }
  std::string text = rel.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return L"\\" + FromUtf8(text);
}

std::wstring DescribeRegValue(const std::optional<RegValue>& value) {
  if (!value) return L"(absent)";
  // A four-byte DWORD is read little-endian: bytes 14 00 00 00 give "dword 20". Strings are read
  // as UTF-16LE with trailing NULs dropped. Anything else is shown by type and size.
  if (value->type == kRegDword && value->data.size() == 4) {
    const std::uint32_t n = static_cast<std::uint32_t>(value->data[0]) | (value->data[1] << 8) |
                            (value->data[2] << 16) | (static_cast<std::uint32_t>(value->data[3]) << 24);
    return L"dword " + std::to_wstring(n);
  }
  if ((value->type == kRegSz || value->type == kRegExpandSz) && value->data.size() % 2 == 0) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < value->data.size(); i += 2)
      units += static_cast<char16_t>(value->data[i] | (value->data[i + 1] << 8));
    while (!units.empty() && units.back() == u'\0') units.pop_back();
    return L"\"" + RegistryNameToWide(units) + L"\"";
  }
  return L"type " + std::to_wstring(value->type) + L", " + std::to_wstring(value->data.size()) + L" bytes";
}

// Files come first in step order, then each distinct key once, in sorted order and without its
// first component. With most 3 and five entries, the first two are kept and "and 3 more" is added.
// A most of 0 means no limit.
std::vector<std::wstring> StepTouched(const Step& step, std::size_t most) {
  std::vector<std::wstring> touched;
  for (const StepFile& file : step.files) touched.push_back(ShownHostPath(file.target));
  std::set<std::wstring> keys;
  for (const StepValue& value : step.values) keys.insert(value.key);
  for (const std::wstring& key : keys) {
    const std::size_t root = key.find(L'\\');
    touched.push_back(L"registry " + (root == std::wstring::npos ? key : key.substr(root)));
  }
  if (most > 0 && touched.size() > most) {
    const std::size_t more = touched.size() - (most - 1);
    touched.resize(most - 1);
    touched.push_back(L"and " + std::to_wstring(more) + L" more");
  }
  return touched;
}

std::wstring DescribeStep(const Step& step) { return std::to_wstring(step.number) + L" " + step.made; }

std::vector<StepValue> DiffRegistry(const RegNode* before, const RegNode& after) {
  std::vector<StepValue> values;
  DiffNodes(before, &after, L"", values);
  return values;
}

// after picks which side to write. Key entries without that side are collected for removal at the
// end. Key entries with it are created along the path and marked listed when the type is nonzero.
// A value without that side is removed from an existing key. A value with it creates a missing key
// (marked listed) and then sets the value.
void PutRegistryValues(RegNode& tree, const std::vector<StepValue>& values, bool after) {
  const auto find = [&tree](const std::vector<std::u16string>& parts, std::size_t count) {
    RegNode* node = &tree;
    for (std::size_t i = 0; i < count && node; ++i) node = node->FindSubkey(std::u16string_view(parts[i]));
    return node;
  };
  std::vector<std::wstring> keysToRemove;
  for (const StepValue& value : values) {
    const std::vector<std::u16string> parts = KeyParts(value.key);
    const RegValue* wanted = Side(value, after);
    if (value.keyOnly) {
      if (!wanted) {
        keysToRemove.push_back(value.key);
        continue;
      }
      RegNode* node = &tree;
      for (const std::u16string& part : parts) node = &node->AddSubkey(part);
      if (wanted->type != 0) node->MarkListed();
      continue;
    }
    const std::u16string name = RegistryNameFromWide(value.name);
    if (!wanted) {
      if (RegNode* node = find(parts, parts.size())) node->RemoveValue(name);
      continue;
    }
    RegNode* node = find(parts, parts.size());
    if (!node) {
      node = &tree;
      for (const std::u16string& part : parts) node = &node->AddSubkey(part);
      node->MarkListed();
    }
    node->SetValue(name, wanted->type, std::span<const std::uint8_t>(wanted->data));
  }
  // Keys go once their values have, innermost first, and only when empty:
  // what someone else put in one since stays.
  std::sort(keysToRemove.begin(), keysToRemove.end(),
            [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
  for (const std::wstring& key : keysToRemove) {
    const std::vector<std::u16string> parts = KeyParts(key);
    RegNode* parent = find(parts, parts.size() - 1);
    RegNode* node = find(parts, parts.size());
    if (parent && node && node->Values().empty() && node->SubkeyCount() == 0)
      parent->RemoveSubkey(parts.back());
  }
}

// Every step numbered above the position is undone: with position 3, steps 4 and 5 are marked
// undone.
ResultOr<std::vector<Step>> ReadHistory() {
  const auto root = HistoryHost();
  if (!root) return std::vector<Step>{};
  if (Result own = CheckOwnFolder(*root, false); !own) return own;
  ResultOr<std::vector<Step>> steps = ReadSteps(*root);
  if (!steps) return steps;
  const ResultOr<State> state = ReadState(*root, &*steps);
  if (!state) return state.result();
  std::vector<Step> all = std::move(steps).value();
  for (Step& step : all) step.undone = step.number > state->position;
  return all;
}

// Reads only the state file, so last is not checked against the steps. No history means position
// 0.
ResultOr<std::uint32_t> ReadHistoryPosition() {
  const auto root = HistoryHost();
  if (!root) return std::uint32_t{0};
  const ResultOr<State> state = ReadState(*root);
  if (!state) return state.result();
  return state->position;
}

// A missing file or a bad line keeps the defaults. The step limit is at least 1, and megabytes are
// turned into bytes by a 20-bit shift.
ResultOr<HistoryLimits> ReadHistoryLimits() {
  HistoryLimits limits;
  const auto root = HistoryHost();
  if (!root) return limits;
  const ResultOr<std::string> text = ReadHostFile(*root / "limits", 1 << 16);
  if (!text) return limits;
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() != 2) continue;
    const auto n = ParseUnsigned(f[1]);
    if (!n) continue;
    if (f[0] == "steps") limits.steps = std::max<std::size_t>(1, *n);
    if (f[0] == "megabytes") limits.bytes = std::uint64_t{*n} << 20;
  }
  return limits;
}

Result WriteHistoryLimits(const HistoryLimits& limits) {
  const auto root = HistoryHost();
  if (!root) return Result::Failed(L"cannot write " + GetPathToHistoryFolder());
  if (Result made = MakeHistoryFolders(*root); !made) return made;
  // The byte limit is written in whole megabytes, rounded down.
  return WriteFileAtomically(
      *root / "limits",
      "steps\t" + std::to_string(limits.steps) + "\nmegabytes\t" + std::to_string(limits.bytes >> 20) + "\n",
      GetPathToHistoryFolder() + L"\\limits");
}

// The folders a ReplacementSet must prepare for the step and state files. Objects are not listed
// because KeepObject writes them directly.
std::vector<fs::path> HistoryFolders() {
  const auto root = HistoryHost();
  if (!root) return {};
  return {*root, StepsFolder(*root)};
}

// The new step takes last + 1 and has the current position as parent. Its files are the set's
// staged items, minus skip and the history's own files. The set is changed only by staging, so
// nothing lands until the caller commits it.
Result StageStep(ReplacementSet& set, const std::wstring& made, std::vector<StepValue> values,
                 const fs::path& skip, StagedStep* staged) {
  const auto root = HistoryHost();
  if (!root) return Result::Failed(L"cannot keep the history in " + GetPathToHistoryFolder());
  if (Result made_ = MakeHistoryFolders(*root); !made_) return made_;
  ResultOr<std::vector<Step>> steps = ReadSteps(*root);
  if (!steps) return steps.result();
  const ResultOr<State> state = ReadState(*root, &*steps);
  if (!state) return state.result();

  Step step;
  step.number = state->last + 1;
  step.parent = state->position;
  step.time =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  step.made = made;
  step.values = std::move(values);
  const fs::path objects = ObjectsFolder(*root);
  for (const ReplacementSet::Staged& item : set.StagedItems()) {
    if (item.target == skip.native()) continue;
    // The history's own files travel in the same set.
    if (item.target.starts_with(root->native() + "/")) continue;
    StepFile file;
    file.target = item.target;
    // Only a regular file at the target has a before; a missing target leaves it empty, and undo
    // then removes the file.
    if (S_ISREG(item.before)) {
      ResultOr<std::string> id = KeepObject(objects, item.target);
      if (!id) return id.result();
      file.before = std::move(id).value();
      file.beforeAttributes =
          item.beforeAttributes == kInvalidAttributes ? kAttrNormal : item.beforeAttributes;
    }
    // An empty temp means the item is a staged deletion, so the step's after is empty.
    if (!item.temp.empty()) {
      ResultOr<std::string> id = KeepObject(objects, item.temp);
      if (!id) return id.result();
      file.after = std::move(id).value();
      file.afterAttributes = item.attributes == kInvalidAttributes ? kAttrNormal : item.attributes;
    }
    // An item that ends byte-for-byte and attribute-for-attribute as it began is left out of the
    // step.
    if (file.before == file.after && file.beforeAttributes == file.afterAttributes) continue;
    step.files.push_back(std::move(file));
  }

  // What changed nothing is no step.
  if (step.files.empty() && step.values.empty()) {
    // Objects hashed for a step that is dropped, or whose set never commits, are named by no step,
    // so SweepObjects removes them later.
    if (staged) *staged = StagedStep{};
    return Result::Ok();
  }
  if (Result written = set.Stage(StepFileName(*root, step.number), FormatStep(step)); !written)
    return written;
  // The undone steps give way to the new one, in the same commit.
  StagedStep result;
  result.number = step.number;
  // Example: with position 2 and last 5, the new step is 6 with parent 2, steps 3 to 5 are staged
  // for deletion and handed back, and the state becomes {6, 6}.
  for (Step& old : *steps) {
    if (old.number > state->position) {
      set.StageDeletion(StepFileName(*root, old.number));
      result.dropped.push_back(std::move(old));
    }
  }
  if (Result written = set.Stage(*root / "state", FormatState({step.number, step.number})); !written)
    return written;
  if (staged) *staged = std::move(result);
  return Result::Ok();
}

// Keeps last as it is, so the numbers of undone steps are not reused while they can still be
// redone.
Result StagePosition(ReplacementSet& set, std::uint32_t position) {
  const auto root = HistoryHost();
  if (!root) return Result::Failed(L"cannot keep the history in " + GetPathToHistoryFolder());
  if (Result made = MakeHistoryFolders(*root); !made) return made;
  ResultOr<std::vector<Step>> steps = ReadSteps(*root);
  if (!steps) return steps.result();
  const ResultOr<State> state = ReadState(*root, &*steps);
  if (!state) return state.result();
  return set.Stage(*root / "state", FormatState({position, state->last}));
}

// Runs only with both marks present, and returns the steps it removed, oldest first.
std::vector<Step> PruneHistory() {
  std::vector<Step> dropped;
  const auto root = HistoryHost();
  if (!root || !HasMark(*root) || !HasMark(StepsFolder(*root))) return dropped;
  const HistoryLimits limits = ReadHistoryLimits().value_or(HistoryLimits{});
  ResultOr<std::vector<Step>> read = ReadSteps(*root);
  if (!read) return dropped;
  std::vector<Step> steps = std::move(read).value();
  const ResultOr<State> state = ReadState(*root, &steps);
  const std::uint32_t position = state ? state->position : 0;
  std::uint64_t bytes = FolderBytes(ObjectsFolder(*root));
  // The newest step in effect always stays, so that the last change can be
  // undone whatever the budget.
  while (steps.size() > 1 && steps.front().number < position &&
         (steps.size() > limits.steps || bytes > limits.bytes)) {
    // Steps go oldest first, only while they are older than the position. When an unlink fails,
    // the loop stops rather than reporting a step as dropped that is still on disk.
    if (::unlink(StepFileName(*root, steps.front().number).c_str()) != 0) break;
    dropped.push_back(std::move(steps.front()));
    steps.erase(steps.begin());
    // Over the byte budget the objects are swept after each drop, so the next test measures what
    // is really left. Example: limit 3 steps, steps 1 to 5, position 5: steps 1 and 2 go.
    if (bytes > limits.bytes) {
      SweepObjects(*root, steps);
      bytes = FolderBytes(ObjectsFolder(*root));
    }
  }
  if (!dropped.empty()) SyncFolder(StepsFolder(*root));
  SweepObjects(*root, steps);
  return dropped;
}

// Empty for anything that is not an object id, so no other name reaches the objects folder.
fs::path HistoryObjectPath(const std::string& id) {
  const auto root = HistoryHost();
  if (!root || !IsObjectId(id)) return {};
  return ObjectsFolder(*root) / id;
}

// Rehashes the object before use. Content that no longer matches its name is refused rather than
// written back onto the device.
ResultOr<fs::path> CheckedObject(const std::string& id) {
  const auto root = HistoryHost();
  if (!root || !IsObjectId(id)) return Result::Failed(L"the history names no such copy: " + FromUtf8(id));
  const fs::path object = ObjectsFolder(*root) / id;
  const int fd = ::open(object.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Result::FromErrno(L"read the history's copy", ShownHostPath(object), errno);
  const std::optional<std::string> sum = Sha256OfDescriptor(fd);
  ::close(fd);
  if (!sum || *sum != id)
    return Result::Failed(L"the history's copy " + ShownHostPath(object) +
                          L" no longer holds what was kept; it is not put back");
  return object;
}

// For an undo, the crossed steps are those in effect numbered at or above to, newest first. A to
// of 0 crosses only the newest. The target is the parent of the oldest crossed step.
Result PlanHistoryMove(std::uint32_t to, bool undo, HistoryMove* move) {
  ResultOr<std::vector<Step>> read = ReadHistory();
  if (!read) return read.result();
  const std::vector<Step>& steps = *read;
  const ResultOr<std::uint32_t> position = ReadHistoryPosition();
  if (!position) return position.result();
  HistoryMove plan;
  plan.from = *position;
  plan.to = to;
  plan.undo = undo;
  const auto listed = [&](std::uint32_t n) {
    return std::any_of(steps.begin(), steps.end(), [n](const Step& s) { return s.number == n; });
  };
  std::wstring kept;
  for (const Step& s : steps) {
    // These numbers are the steps the move could cross, in effect for an undo and undone for a
    // redo; they appear only in the failure messages.
    if (s.undone != undo) kept += (kept.empty() ? L"" : L", ") + std::to_wstring(s.number);
  }
  if (undo) {
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
      if (!it->undone && it->number >= to) plan.crossed.push_back(*it);
    }
    if (plan.crossed.empty()) return Result::Failed(kNothingToUndoMessage);
    // The oldest crossed step must be to itself. If step 3 was already undone, the list ends at 4
    // and undoing to 3 fails.
    if (to != 0 && (!listed(to) || plan.crossed.back().number != to))
      return Result::Failed(L"there is no step " + std::to_wstring(to) + L" to undo (in effect: " + kept +
                            L"; see history)");
    // Back to the state before the oldest crossed step.
    plan.to = plan.crossed.back().parent;
    if (to == 0) {
      plan.crossed.resize(1);
      plan.to = plan.crossed.front().parent;
    }
  } else {
    // For a redo, the undone steps up to to, oldest first, and the target is the last one crossed.
    // Example: with position 2, steps 3 to 5 undone and to 4, steps 3 and 4 are crossed and the
    // target is 4.
    for (const Step& s : steps) {
      if (s.undone && (to == 0 || s.number <= to)) plan.crossed.push_back(s);
    }
    if (plan.crossed.empty()) {
      if (to != 0) {
        if (listed(to))
          return Result::Failed(L"step " + std::to_wstring(to) + L" is in effect: there is nothing to redo");
        return Result::Failed(L"there is no step " + std::to_wstring(to) + L" to redo" +
                              (kept.empty() ? L"" : L" (undone: " + kept + L")"));
      }
      return Result::Failed(kNothingToRedoMessage);
    }
    if (to == 0) plan.crossed.resize(1);
    if (to != 0 && plan.crossed.back().number != to)
      return Result::Failed(L"there is no step " + std::to_wstring(to) + L" to redo (undone: " + kept + L")");
    plan.to = plan.crossed.back().number;
  }

  // Each file and value once, as the last step crossed leaves it; and what the
  // first crossed step expects to find.
  std::map<std::string, StepFile> files;
  // Values in the order the steps wrote them, so that a redo writes the
  // file as the change did.
  std::map<std::tuple<std::wstring, bool, std::wstring>, std::size_t> valueIndex;
  std::vector<StepValue> values;
  std::map<std::string, std::uint32_t> fileExpectedFrom;
  for (const Step& step : plan.crossed) {
    for (const StepFile& file : step.files) {
      // The first crossed step that touches a file sets what the device should hold now; every
      // later one overwrites the result. Undoing 5 then 4 on one file expects step 5's after and
      // ends at step 4's before.
      StepFile& wanted = files[file.target.native()];
      if (wanted.target.empty()) {
        wanted.target = file.target;
        // "before" holds what the device should hold now.
        wanted.before = undo ? file.after : file.before;
        wanted.beforeAttributes = undo ? file.afterAttributes : file.beforeAttributes;
        fileExpectedFrom[file.target.native()] = step.number;
      }
      wanted.after = undo ? file.before : file.after;
      wanted.afterAttributes = undo ? file.beforeAttributes : file.afterAttributes;
    }
    for (const StepValue& value : step.values) {
      // Entries are keyed by key, key-only flag and name. A repeated entry keeps its first
      // position in the list and only its result is updated.
      const auto key = std::make_tuple(value.key, value.keyOnly, value.name);
      auto found = valueIndex.find(key);
      if (found == valueIndex.end()) {
        StepValue first = value;
        if (undo) std::swap(first.before, first.after);
        found = valueIndex.emplace(key, values.size()).first;
        values.push_back(std::move(first));
      }
      values[found->second].after = undo ? value.before : value.after;
    }
  }
  // What the device holds now against what the history says: anything else
  // was changed outside it, and the move would drop it.
  for (auto& [host, file] : files) {
    const fs::path target(host);
    struct stat st {};
    std::string now;
    if (::lstat(target.c_str(), &st) == 0) {
      const int fd = S_ISREG(st.st_mode) ? ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1;
      if (fd >= 0) {
        now = Sha256OfDescriptor(fd).value_or("?");
        ::close(fd);
      } else {
        now = "?";
      }
    }
    if (now != file.before)
      plan.changedSince.push_back(ShownHostPath(target) + L" was changed after step " +
                                  std::to_wstring(fileExpectedFrom[host]));
    plan.files.push_back(file);
  }
  // The registry file is loaded only when values are involved. Key-only entries are carried along
  // without a check.
  if (!values.empty()) {
    const ResultOr<std::shared_ptr<const RegNode>> tree = LoadRegistryFile(CurrentDevice().RegistryFile());
    if (!tree) return tree.result();
    for (StepValue& value : values) {
      if (value.keyOnly) {
        plan.values.push_back(value);
        continue;
      }
      std::optional<RegValue> now;
      const RegNode* node = tree->get();
      for (const std::u16string& part : KeyParts(value.key)) {
        node = node->FindSubkey(std::u16string_view(part));
        if (!node) break;
      }
      if (node) {
        if (const StoredRegValue* stored =
                node->FindValue(std::u16string_view(RegistryNameFromWide(value.name))))
          now = stored->Copy();
      }
      if (!SameValue(now, value.before))
        plan.changedSince.push_back(L"the registry value " + value.key + L"\\" + value.name + L" is " +
                                    DescribeRegValue(now) + L", not the " + DescribeRegValue(value.before) +
                                    L" the history left");
      plan.values.push_back(value);
    }
  }
  *move = std::move(plan);
  return Result::Ok();
}

// The question counts distinct registry values, leaving key-only entries out, and names at most
// six files: eight files show six paths and "and 2 more". Changes made outside the history are
// listed before the question is asked.
std::wstring HistoryMoveQuestion(const HistoryMove& move) {
  std::wstring text = move.undo ? L"This will undo " : L"This will redo ";
  text += move.crossed.size() == 1 ? L"step " : L"steps ";
  for (std::size_t i = 0; i < move.crossed.size(); ++i)
    text += (i ? L", " : L"") + DescribeStep(move.crossed[i]);
  std::vector<std::wstring> touched;
  for (const StepFile& file : move.files) touched.push_back(ShownHostPath(file.target));
  std::set<std::wstring> keys;
  for (const StepValue& value : move.values) {
    if (!value.keyOnly) keys.insert(value.key + L"\\" + value.name);
  }
  text += L".\nIt puts back " + Plural(move.files.size(), L"file", L"files") + L" and " +
          Plural(keys.size(), L"registry value", L"registry values");
  const std::size_t shown = std::min<std::size_t>(touched.size(), 6);
  if (shown) {
    text += L": ";
    for (std::size_t i = 0; i < shown; ++i) text += (i ? L", " : L"") + touched[i];
    if (touched.size() > shown) text += L" and " + std::to_wstring(touched.size() - shown) + L" more";
  }
  text += L".";
  if (!move.changedSince.empty()) {
    text += L"\nThese changes were made outside the history and would be lost:";
    for (const std::wstring& line : move.changedSince) text += L"\n" + line;
  }
  text += L"\nWould you like to continue?";
  return text;
}

Result RecoverHistory() {
  const auto root = HistoryHost();
  if (root) {
    // Only in our own, marked folders; a link in their place is left alone.
    for (const fs::path& folder : {*root, StepsFolder(*root), ObjectsFolder(*root)}) {
      // CheckOwnFolder's Result serves as the test here. Temporaries are removed only from marked
      // folders that are real folders.
      if (HasMark(folder) && CheckOwnFolder(folder, true)) RemoveStaleTemporaries(folder);
    }
  }
  return ImportOldSnapshots();
}
