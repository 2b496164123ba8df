/*
 * Turns a device folder's changes into a cabinet the phone's installer can run, plus a README
 * listing what the cabinet cannot carry. PlanDevicePackage filters the changes and gives each file
 * a numbered member name. It encodes folders, files, keys and values as tables of a little-endian
 * instruction file and records each change it leaves out with a reason. WriteCabinet packs that
 * file as 00000000.000, followed by the files, in memory. WriteDevicePackage runs the chain and
 * writes the README before the cabinet.
 */
#include "features/device_package.h"

#include <libgcab.h>

#include <cerrno>
#include <ctime>
#include <map>
#include <memory>
#include <system_error>

#include "features/device_baseline.h"
#include "platform/atomic_files.h"
#include "platform/host_files.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// Registry value type numbers as stored in the changes; EncodeValue maps each one to the
// instruction file's own type code.
constexpr std::uint32_t kSz = 1, kExpandSz = 2, kBinary = 3, kDword = 4, kMultiSz = 7;
constexpr std::string_view kReadmeHeading = "Changes for the phone, as a cabinet";

// The installer reads the file in the phone's ANSI code page: only ASCII
// means the same on every phone. Names also keep out control characters.
bool IsAsciiText(std::u16string_view text, bool name) {
  // Example: a tab passes in a value but not in a name. NUL is refused in both, since the file's
  // strings end at it.
  for (char16_t c : text)
    if (c >= 0x80 || c == 0 || (name && c < 0x20)) return false;
  return true;
}
// Unlike IsAsciiText, this also refuses 0x7F. It is used for file paths, key paths and value
// names.
bool IsAsciiName(std::wstring_view text) {
  for (wchar_t c : text)
    if (c >= 0x7F || c < 0x20) return false;
  return true;
}

// Reads the bytes as little-endian UTF-16 units, dropping a final odd byte, so callers check the
// size. Example: {0x41, 0x00, 0x42, 0x00} gives u"AB".
std::u16string Units(const std::vector<std::uint8_t>& data) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2)
    units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  return units;
}

std::string Narrow(std::u16string_view text) { return {text.begin(), text.end()}; }

// Appends little-endian integers and NUL-ended text. PutU16At and PutU32At patch slots reserved
// earlier with zeros, which must already exist. U16 keeps only the low 16 bits, so counts and
// lengths must be checked before they are written.
class Writer {
 public:
  void U16(std::size_t v) {
    bytes_ += static_cast<char>(v & 0xFF);
    bytes_ += static_cast<char>((v >> 8) & 0xFF);
  }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Text(std::string_view text) {
    bytes_ += text;
    bytes_ += '\0';
  }
  void Raw(std::string_view raw) { bytes_ += raw; }
  std::size_t Size() const { return bytes_.size(); }
  std::string& Bytes() { return bytes_; }
  void PutU32At(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void PutU16At(std::size_t at, std::size_t v) {
    bytes_[at] = static_cast<char>(v & 0xFF);
    bytes_[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  }

 private:
  std::string bytes_;
};

// Gives each distinct string a 1-based id in first-use order: Id("Windows"), Id("Fonts"),
// Id("Windows") return 1, 2, 1. order lists the strings by id for the string table.
struct Strings {
  std::map<std::string, std::size_t> ids;
  std::vector<std::string> order;
  std::size_t Id(const std::string& text) {
    auto [it, added] = ids.emplace(text, order.size() + 1);
    if (added) order.push_back(text);
    return it->second;
  }
};

// Splits at backslashes and drops empty parts, so "\Windows\\Fonts\" gives Windows and Fonts, and
// an empty path gives nothing.
std::vector<std::string> Split(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find('\\', start);
    const std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (!part.empty()) parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// The installer's own names for the standard folders stand for them
// whatever the phone's language calls them.
std::vector<std::string> FolderSpec(std::string_view folder) {
  std::vector<std::string> parts = Split(folder);
  // A file at the root has an empty folder and goes to "\". Example: \Windows\Fonts becomes %CE2%
  // and Fonts, while \Temp\Logs becomes \Temp and Logs, the first part keeping its backslash.
  if (parts.empty()) return {"\\"};
  static const std::pair<const wchar_t*, const char*> kShort[] = {
      {L"Program Files", "%CE1%"}, {L"Windows", "%CE2%"}, {L"My Documents", "%CE5%"}};
  for (const auto& [name, macro] : kShort)
    if (EqualsIgnoreCase(FromUtf8(parts[0]), name)) {
      parts[0] = macro;
      return parts;
    }
  parts[0] = "\\" + parts[0];
  return parts;
}

// Builds an 8.3 member name from up to eight letters and digits before the last dot, zero-padded,
// plus the number in three digits. Example: "Home-Settings.xml" with 1 gives "HomeSett.001".
// Numbering starts at 1, so no file takes the instruction file's .000.
std::string CabinetName(std::string_view fileName, std::size_t number) {
  std::string stem;
  for (char c : fileName.substr(0, fileName.rfind('.')))
    if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) && stem.size() < 8)
      stem += c;
  stem.insert(0, 8 - stem.size(), '0');
  const std::string digits = std::to_string(number);
  return stem + "." + std::string(3 - digits.size(), '0') + digits;
}

// One key row: the root number from PlanDevicePackage's table and the key's path parts below that
// root.
struct Hive {
  std::size_t root;
  std::vector<std::string> parts;
};

std::wstring ValuePath(const KeyChange& key, const ValueChange& value) {
  return key.path + L"\\" + (value.name.empty() ? L"(default)" : value.name);
}

// The value's data in the instruction file's form, or why it has none.
std::wstring EncodeValue(const ValueChange& value, std::uint32_t& type, std::string& data) {
  const auto& d = value.data;
  switch (value.type) {
    case kSz: {
      std::u16string text = Units(d);
      // One trailing NUL is stripped and one written back, so u"AB" with or without its NUL gives
      // "AB\0".
      if (!text.empty() && text.back() == 0) text.pop_back();
      if (d.size() % 2 || !IsAsciiText(text, false)) return L"the string holds characters outside ASCII";
      type = 0;
      data = Narrow(text) + '\0';
      return {};
    }
    case kMultiSz: {
      std::u16string text = Units(d);
      if (d.size() % 2) return L"the multi-string has an odd number of bytes";
      // Up to two trailing NULs go, then the rest splits at NUL. Each item is written with its NUL
      // and one more ends the list. Example: u"a\0b\0\0" gives "a\0b\0\0", and an empty
      // multi-string gives a single NUL.
      if (!text.empty() && text.back() == 0) text.pop_back();
      if (!text.empty() && text.back() == 0) text.pop_back();
      data.clear();
      std::size_t start = 0;
      while (!text.empty()) {
        const std::size_t end = std::min(text.find(u'\0', start), text.size());
        const std::u16string_view item = std::u16string_view(text).substr(start, end - start);
        if (item.empty()) return L"an empty string inside the multi-string would end it early";
        if (!IsAsciiText(item, false)) return L"the multi-string holds characters outside ASCII";
        data += Narrow(item) + '\0';
        if (end == text.size()) break;
        start = end + 1;
      }
      data += '\0';
      type = 0x00010000;
      return {};
    }
    case kDword: {
      if (d.size() != 4) return L"the dword does not have 4 bytes";
      // The installer fails on a value outside the signed range.
      if (d[3] & 0x80) return L"the installer refuses a dword above 2147483647";
      type = 0x00010001;
      data.assign(d.begin(), d.end());
      return {};
    }
    case kBinary:
      type = 0x00000001;
      data.assign(d.begin(), d.end());
      return {};
    case kExpandSz:
      return L"the instruction file has no form for an expandable string";
    default:
      return L"the instruction file has no form for a value of type " + std::to_wstring(value.type);
  }
}

// Builds a failure from a GError and frees it, so callers must not touch error afterwards. A null
// error gives "unknown error".
Result GcabFailure(const wchar_t* what, GError* error) {
  Result result = Result::Failed(std::wstring(L"cannot ") + what + L": " +
                                 FromUtf8(error && error->message ? error->message : "unknown error"));
  if (error) g_error_free(error);
  return result;
}

template <class T>
struct GUnref {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

// Packs the plan into one MSZIP folder of an in-memory cabinet: the instruction file first, then
// each file under its planned name in plan order, all stamped with the same local time. bytes is
// assigned only on success.
Result WriteCabinet(const CabinetPlan& plan, std::string& bytes) {
  GError* error = nullptr;
  GPtr<GCabCabinet> cabinet(gcab_cabinet_new());
  GCabFolder* folder = gcab_folder_new(GCAB_COMPRESSION_MSZIP);
  const bool added = gcab_cabinet_add_folder(cabinet.get(), folder, &error);
  // Our reference is dropped while folder is still used below; the reference the cabinet took
  // keeps it alive.
  g_object_unref(folder);
  if (!added) return GcabFailure(L"make the cabinet", error);
  GDateTime* now = g_date_time_new_now_local();
  // Adds one file and drops the caller's reference to it. The first failure leaves ok false, which
  // stops the loop with error set.
  const auto add = [&](GCabFile* file) {
    gcab_file_set_date_time(file, now);
    const bool ok = gcab_folder_add_file(folder, file, false, nullptr, &error);
    g_object_unref(file);
    return ok;
  };
  GBytes* instructions = g_bytes_new(plan.instructions.data(), plan.instructions.size());
  bool ok = add(gcab_file_new_with_bytes("00000000.000", instructions));
  g_bytes_unref(instructions);
  for (std::size_t i = 0; ok && i < plan.files.size(); ++i) {
    GFile* source = g_file_new_for_path(plan.files[i].host.c_str());
    ok = add(gcab_file_new_with_file(plan.files[i].name.c_str(), source));
    g_object_unref(source);
  }
  g_date_time_unref(now);
  if (!ok) return GcabFailure(L"add a file to the cabinet", error);
  GPtr<GOutputStream> out(g_memory_output_stream_new_resizable());
  if (!gcab_cabinet_write_simple(cabinet.get(), out.get(), nullptr, nullptr, nullptr, &error))
    return GcabFailure(L"write the cabinet", error);
  if (!g_output_stream_close(out.get(), nullptr, &error)) return GcabFailure(L"write the cabinet", error);
  auto* memory = reinterpret_cast<GMemoryOutputStream*>(out.get());
  bytes.assign(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
               g_memory_output_stream_get_data_size(memory));
  return Result::Ok();
}

void AppendLine(std::string& out, const std::wstring& line) {
  out += ToUtf8(line);
  out += "\r\n";
}

}  // namespace

// Names the package "Tilewright changes " followed by the local year-month-day; the README's
// removal steps repeat this name.
std::wstring PackageAppName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  return L"Tilewright changes " + FromUtf8(date);
}

// Resets plan, then keeps each change the instruction file can express and records the rest in
// plan.omitted with a reason. Tables use 1-based ids in first-use order, deduplicated through maps
// keyed by their parts, and bytes are written only once every id is known.
Result PlanDevicePackage(const DeviceChanges& changes, const std::wstring& appName, CabinetPlan& plan) {
  plan = CabinetPlan();
  Strings strings;
  std::map<std::vector<std::string>, std::size_t> dirIds;
  std::vector<std::vector<std::string>> dirs;
  struct FileRow {
    std::size_t dir;
    std::string name;
  };
  std::vector<FileRow> fileRows;

  for (const FileChange& file : changes.files) {
    if (file.kind == ChangeKind::kDeleted) {
      plan.omitted.push_back({file.path, L"a cabinet cannot delete a file: delete it on the phone"});
      continue;
    }
    if (!IsAsciiName(file.path)) {
      plan.omitted.push_back({file.path, L"the path holds characters outside ASCII"});
      continue;
    }
    if (file.path.size() > kMaxPhonePathChars) {
      plan.omitted.push_back({file.path, L"the path is longer than the phone's 260 characters"});
      continue;
    }
    const std::string path = ToUtf8(file.path);
    // The part before the last backslash becomes the folder spec and the part after it the file
    // name. Example: \Windows\a.xml gives %CE2% and a.xml, and \a.xml gives "\".
    const std::size_t slash = path.rfind('\\');
    std::vector<std::string> parts = FolderSpec(path.substr(0, slash));
    auto [it, added] = dirIds.emplace(parts, dirs.size() + 1);
    if (added) dirs.push_back(parts);
    fileRows.push_back({it->second, path.substr(slash + 1)});
    // plan.files runs parallel to fileRows; the member name is left empty until the file count has
    // been checked.
    plan.files.push_back({{}, file.host, file.path});
  }
  if (plan.files.size() > kMaxCabinetFiles)
    return Result::Failed(L"one cabinet holds at most " + std::to_wstring(kMaxCabinetFiles) +
                          L" files, and " + std::to_wstring(plan.files.size()) + L" changed");
  for (std::size_t i = 0; i < plan.files.size(); ++i)
    plan.files[i].name = CabinetName(fileRows[i].name, i + 1);

  std::map<std::pair<std::size_t, std::vector<std::string>>, std::size_t> hiveIds;
  std::vector<Hive> hives;
  struct KeyRow {
    std::size_t hive;
    std::uint32_t type;
    std::string name, data;
  };
  std::vector<KeyRow> keyRows;
  static const std::pair<const wchar_t*, std::size_t> kRoots[] = {
      {L"HKEY_CLASSES_ROOT", 1}, {L"HKEY_CURRENT_USER", 2}, {L"HKEY_LOCAL_MACHINE", 3}, {L"HKEY_USERS", 4}};
  for (const KeyChange& key : changes.keys) {
    if (key.kind == ChangeKind::kDeleted) {
      plan.omitted.push_back({key.path, L"a cabinet cannot delete a registry key: delete it on the phone"});
      continue;
    }
    if (key.values.empty()) {
      plan.omitted.push_back({key.path, L"a cabinet cannot make a registry key without values"});
      continue;
    }
    // The root is the path up to the first backslash, matched ignoring case; an unknown root stays
    // 0, which omits each of its values. Example: HKEY_LOCAL_MACHINE\Software\X gives root 3 with
    // parts Software and X.
    const std::size_t rootEnd = std::min(key.path.find(L'\\'), key.path.size());
    std::size_t root = 0;
    for (const auto& [name, number] : kRoots)
      if (EqualsIgnoreCase(key.path.substr(0, rootEnd), name)) root = number;
    const bool asciiKey = IsAsciiName(key.path);
    for (const ValueChange& value : key.values) {
      std::wstring why;
      std::uint32_t type = 0;
      std::string data;
      if (value.kind == ChangeKind::kDeleted)
        why = L"a cabinet cannot delete a registry value: delete it on the phone";
      else if (root == 0)
        why = L"the key is under no root the installer knows";
      else if (!asciiKey)
        why = L"the key's path holds characters outside ASCII";
      else if (!IsAsciiName(value.name))
        why = L"the value's name holds characters outside ASCII";
      else
        why = EncodeValue(value, type, data);
      // The row stores the name, its NUL and the data under one 16-bit length, hence the limit.
      if (why.empty() && value.name.size() + 1 + data.size() > 0xFFFF)
        why = L"the value is longer than the instruction file's 65,535 bytes";
      if (!why.empty()) {
        plan.omitted.push_back({ValuePath(key, value), why});
        continue;
      }
      std::vector<std::string> parts = Split(ToUtf8(key.path.substr(rootEnd)));
      auto [it, added] = hiveIds.emplace(std::make_pair(root, parts), hives.size() + 1);
      if (added) hives.push_back({root, parts});
      keyRows.push_back({it->second, type, ToUtf8(value.name), data});
    }
  }
  plan.values = keyRows.size();
  // Declined rather than failed when nothing fits, with a message that tells an unchanged device
  // apart from one whose every change was omitted.
  if (plan.files.empty() && keyRows.empty())
    return Result::Declined(changes.Empty() ? L"nothing changed since the baseline: no cabinet to write"
                                            : L"no change can go in a cabinet; each is listed");

  // Ids in first-use order; the tables are written after every id is known.
  std::vector<std::vector<std::size_t>> dirSpecs, hiveSpecs;
  // Folder parts take string ids before key parts, and both spec tables refer to the one string
  // table.
  for (const auto& dir : dirs) {
    dirSpecs.emplace_back();
    for (const auto& part : dir) dirSpecs.back().push_back(strings.Id(part));
  }
  for (const auto& hive : hives) {
    hiveSpecs.emplace_back();
    for (const auto& part : hive.parts) hiveSpecs.back().push_back(strings.Id(part));
  }
  if (strings.order.size() > 0xFFFF)
    return Result::Failed(L"the changes name more folders and keys than one instruction file holds");

  // Header: the magic, a length at offset 8 that is patched once the size is known, fixed fields,
  // then the counts of strings, folders, files, key rows and value rows.
  Writer w;
  w.Raw("MSCE");
  w.U32(0);
  w.U32(0);  // length, set below
  w.U32(0);
  w.U32(1);
  w.U32(0);  // any processor
  for (int i = 0; i < 6; ++i) w.U32(0);
  w.U16(strings.order.size());
  w.U16(dirs.size());
  w.U16(fileRows.size());
  w.U16(hives.size());
  w.U16(keyRows.size());
  w.U16(0);
  // Six offsets follow: one per table start and one for the end, each patched when that table
  // begins. Here offsets is 60.
  const std::size_t offsets = w.Size();
  for (int i = 0; i < 6; ++i) w.U32(0);
  // Eight 16-bit slots at 84 hold the offset and length of the app name, then of "Tilewright",
  // whose length 11 counts its NUL. The app name's text starts at 100.
  const std::size_t names = w.Size();
  for (int i = 0; i < 8; ++i) w.U16(0);
  const std::string app = ToUtf8(appName);
  w.PutU16At(names, w.Size());
  w.PutU16At(names + 2, app.size() + 1);
  w.Text(app);
  w.PutU16At(names + 4, w.Size());
  w.PutU16At(names + 6, 11);
  w.Text("Tilewright");

  w.PutU32At(offsets, static_cast<std::uint32_t>(w.Size()));
  for (std::size_t i = 0; i < strings.order.size(); ++i) {
    w.U16(i + 1);
    w.U16(strings.order[i].size() + 1);
    w.Text(strings.order[i]);
  }
  // Writes a spec as its byte length, the ids, and a closing 0. Example: ids {1, 2} write 6, 1, 2,
  // 0.
  const auto stringIds = [&w](const std::vector<std::size_t>& ids) {
    w.U16(ids.size() * 2 + 2);
    for (std::size_t id : ids) w.U16(id);
    w.U16(0);
  };
  w.PutU32At(offsets + 4, static_cast<std::uint32_t>(w.Size()));
  for (std::size_t i = 0; i < dirSpecs.size(); ++i) {
    w.U16(i + 1);
    stringIds(dirSpecs[i]);
  }
  w.PutU32At(offsets + 8, static_cast<std::uint32_t>(w.Size()));
  for (std::size_t i = 0; i < fileRows.size(); ++i) {
    w.U16(i + 1);
    w.U16(fileRows[i].dir);
    // The file id i + 1 matches the .NNN number CabinetName gave the same file, which ties the row
    // to its cabinet member.
    w.U16(i + 1);
    w.U32(0x40000000 | 0x00000002);  // always overwrite; never skipped
    w.U16(fileRows[i].name.size() + 1);
    w.Text(fileRows[i].name);
  }
  w.PutU32At(offsets + 12, static_cast<std::uint32_t>(w.Size()));
  for (std::size_t i = 0; i < hives.size(); ++i) {
    w.U16(i + 1);
    w.U16(hives[i].root);
    w.U16(0);
    stringIds(hiveSpecs[i]);
  }
  w.PutU32At(offsets + 16, static_cast<std::uint32_t>(w.Size()));
  for (std::size_t i = 0; i < keyRows.size(); ++i) {
    w.U16(i + 1);
    w.U16(keyRows[i].hive);
    w.U16(0);
    w.U32(keyRows[i].type);
    // The length covers the name, its NUL and the raw data, matching the 65,535 check above.
    w.U16(keyRows[i].name.size() + 1 + keyRows[i].data.size());
    w.Text(keyRows[i].name);
    w.Raw(keyRows[i].data);
  }
  w.PutU32At(offsets + 20, static_cast<std::uint32_t>(w.Size()));
  w.PutU32At(8, static_cast<std::uint32_t>(w.Size()));
  plan.instructions = std::move(w.Bytes());
  // After the .000 the installer expects the files from the highest number down.
  std::reverse(plan.files.begin(), plan.files.end());
  return Result::Ok();
}

// Opens with kReadmeHeading, which WriteDevicePackage looks for before overwriting a README.
// appName must be the name written into the cabinet, so that the removal steps name it.
std::string FormatPackageReadme(const CabinetPlan& plan, const std::wstring& cabName,
                                const std::wstring& appName) {
  std::string out;
  AppendLine(out, FromUtf8(std::string(kReadmeHeading)));
  AppendLine(out, L"===================================");
  AppendLine(out, L"");
  AppendLine(out, L"Tilewright wrote " + cabName + L" from a device image: it carries what was");
  AppendLine(out, L"changed there since the image was imported from the phone (or since its last");
  AppendLine(out, L"baseline): " + std::to_wstring(plan.files.size()) + L" files and " +
                      std::to_wstring(plan.values) + L" registry values.");
  AppendLine(out, L"");
  AppendLine(out, L"On the phone");
  AppendLine(out, L"1. Copy " + cabName + L" to the phone's storage card (or anywhere on the phone).");
  AppendLine(out, L"2. On the phone, open File Explorer, find the file and tap it (on a phone");
  AppendLine(out, L"   without a touch screen, select it and press the action key). The phone");
  AppendLine(out, L"   installs it: it copies the files to their folders and sets the registry values.");
  AppendLine(out, L"3. Soft-reset the phone, so that the home screen loads its new settings.");
  AppendLine(out, L"");
  AppendLine(out, L"To remove it again: Start > Settings > System > Remove Programs (on a phone");
  AppendLine(out, L"without a touch screen: Start > Settings > Remove Programs), choose");
  AppendLine(out, L"\"" + appName + L"\" and Remove. The phone deletes the files and");
  AppendLine(out, L"registry values the cabinet installed, also those that replaced ones already");
  AppendLine(out, L"there: those do not come back as they were (a file in the phone's ROM does).");
  AppendLine(out, L"Restore them from a Tilewright backup if you need the old ones.");
  AppendLine(out, L"");
  AppendLine(out, L"Not in the cabinet: do these by hand");
  if (plan.omitted.empty()) AppendLine(out, L"   None: the cabinet carries every change.");
  for (const PackageOmission& left : plan.omitted)
    AppendLine(out, L"   " + left.what + L"  (" + left.why + L")");
  return out;
}

// Checks the paths, computes the changes into the caller's object, plans, builds the cabinet in
// memory, then writes the README before the cabinet. A failed cabinet write therefore leaves the
// new README behind.
Result WriteDevicePackage(const fs::path& device, const fs::path& cab, DeviceChanges& changes,
                          CabinetPlan& plan) {
  std::error_code ec;
  const fs::path deviceFolder = fs::weakly_canonical(fs::absolute(device, ec), ec);
  const fs::path cabFile = fs::weakly_canonical(fs::absolute(cab, ec), ec);
  if (ec) return Result::FromErrno(L"find", HostName(cab), ec.value());
  // Only a cabinet inside the device folder is refused; the device folder may lie below the
  // cabinet's folder.
  if (IsInsideHostFolder(cabFile, deviceFolder))
    return Result::Failed(L"the cabinet " + HostName(cab) + L" must lie outside the device folder " +
                          HostName(device));
  const fs::path readme = cabFile.parent_path() / "README.txt";
  // An existing README is overwritten only if it starts with this heading. One written by
  // WriteChangesFolder starts "Changes for the phone" plus a line end, so it is refused. A README
  // that cannot be read counts as absent.
  if (const auto existing = ReadHostFile(readme); existing && !existing->starts_with(kReadmeHeading))
    return Result::Failed(HostName(readme) +
                          L" is there already and was not written by Tilewright; choose another folder");
  if (fs::is_directory(cabFile, ec))
    return Result::Failed(HostName(cab) + L" is a folder; name the cabinet file");

  Result computed = ComputeDeviceChanges(device, changes);
  if (!computed) return computed;
  const std::wstring appName = PackageAppName();
  Result planned = PlanDevicePackage(changes, appName, plan);
  if (!planned) return planned;
  std::string bytes;
  Result made = WriteCabinet(plan, bytes);
  if (!made) return made;
  Result text =
      WriteFileAtomically(readme, FormatPackageReadme(plan, FromUtf8(cab.filename().string()), appName));
  if (!text) return text;
  return WriteFileAtomically(cabFile, bytes, HostName(cab));
}
