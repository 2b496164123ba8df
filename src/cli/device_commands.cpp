#include "cli/device_commands.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "cli/cli_output.h"
#include "cli/json.h"
#include "features/device_baseline.h"
#include "features/device_changes.h"
#include "features/device_import.h"
#include "features/device_setup.h"
#include "platform/device_image.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

int Usage(const std::string& text) { return PrintUsageError(text, "tilewright-cli device --help"); }

int Report(const Result& result) { return Finish(result); }

std::string ValueData(const ValueChange& value) {
  const auto& d = value.data;
  if (value.type == 4 && d.size() == 4)
    return std::to_string(d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24));
  if ((value.type == 1 || value.type == 2) && d.size() % 2 == 0) {
    std::u16string units;
    for (size_t i = 0; i + 1 < d.size(); i += 2) units += static_cast<char16_t>(d[i] | (d[i + 1] << 8));
    if (!units.empty() && units.back() == 0) units.pop_back();
    return JsonString(FromUtf16(units));
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (auto byte : d) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return JsonString(hex);
}

std::string ChangesJson(const DeviceChanges& changes) {
  std::ostringstream out;
  out << "{\"registry\":[";
  for (size_t i = 0; i < changes.keys.size(); ++i) {
    const KeyChange& key = changes.keys[i];
    out << (i ? "," : "") << "{\"key\":" << JsonString(key.path)
        << ",\"change\":" << JsonString(ChangeKindName(key.kind)) << ",\"values\":[";
    for (size_t v = 0; v < key.values.size(); ++v) {
      const ValueChange& value = key.values[v];
      out << (v ? "," : "") << "{\"name\":" << JsonString(value.name)
          << ",\"change\":" << JsonString(ChangeKindName(value.kind));
      if (value.kind != ChangeKind::kDeleted)
        out << ",\"type\":" << value.type << ",\"data\":" << ValueData(value);
      out << "}";
    }
    out << "]}";
  }
  out << "],\"files\":[";
  for (size_t i = 0; i < changes.files.size(); ++i)
    out << (i ? "," : "") << "{\"path\":" << JsonString(changes.files[i].path)
        << ",\"change\":" << JsonString(ChangeKindName(changes.files[i].kind)) << "}";
  out << "]}\n";
  return out.str();
}

int Import(const std::vector<std::string>& args) {
  PhoneExports exports;
  std::optional<fs::path> to;
  bool filesGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg != "--registry" && arg != "--files" && arg != "--to")
      return Usage("unknown argument \"" + arg + "\"");
    if (i + 1 >= args.size() || args[i + 1].empty()) return Usage(arg + " needs a value");
    const fs::path value = args[++i];
    if (arg == "--registry") {
      exports.registryFiles.push_back(value);
    } else if (arg == "--files") {
      if (filesGiven) return Usage("--files is given once: the copy of the phone's root folder");
      exports.filesFolder = value;
      filesGiven = true;
    } else {
      if (to) return Usage("--to is given once");
      to = value;
    }
  }
  if (!to) return Usage("device import needs --to DEVICE");
  if (exports.registryFiles.empty() && !filesGiven)
    return Usage("device import needs --registry FILE.reg, --files DIR, or both");
  ImportReport report;
  const Result imported = ImportPhoneExports(exports, *to, report);
  if (!imported) return Report(imported);
  std::cout << "Imported " << report.files << " files and " << report.values << " registry values in "
            << report.keys << " keys into " << to->string() << "; they are its baseline.\n";
  for (const auto& note : report.notes) std::cout << "Note: " << ToUtf8(note) << "\n";
  for (const auto& missing : report.missing) std::cout << "Missing: " << ToUtf8(missing) << "\n";
  return kExitOk;
}

}  // namespace

int RunDeviceCommand(const std::vector<std::string>& command, const std::optional<fs::path>& deviceOption) {
  const std::string verb = command.size() > 1 ? command[1] : "";
  const std::vector<std::string> args(command.begin() + std::min<size_t>(2, command.size()), command.end());
  if (verb == "import") {
    if (deviceOption) return Usage("device import takes --to DEVICE, not --device");
    return Import(args);
  }
  if (verb != "changes" && verb != "baseline") return Usage("unknown command \"device " + verb + "\"");

  std::optional<fs::path> out;
  bool json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (verb == "changes" && args[i] == "--json") {
      json = true;
    } else if (verb == "changes" && args[i] == "--out") {
      if (out || i + 1 >= args.size() || args[i + 1].empty()) return Usage("--out needs one folder");
      out = fs::path(args[++i]);
    } else {
      return Usage("unknown argument \"" + args[i] + "\"");
    }
  }
  if (verb == "changes" && !out && !json) return Usage("device changes needs --out DIR (or --json)");

  std::string error;
  const std::optional<fs::path> folder = ChooseDeviceFolder(deviceOption, &error);
  if (!folder) {
    PrintError(error);
    return kExitRefused;
  }
  if (!DeviceImage::Open(*folder, &error)) {
    PrintError(error);
    return kExitRefused;
  }
  if (verb == "baseline") return Report(RecordBaseline(*folder));

  DeviceChanges changes;
  const Result written =
      out ? WriteChangesFolder(*folder, *out, changes) : ComputeDeviceChanges(*folder, changes);
  if (!written) return Report(written);
  if (json) std::cout << ChangesJson(changes);
  return kExitOk;
}

int RunOnCopyAndReport(const fs::path& device, const std::function<int(const fs::path& copy)>& run) {
  std::string pattern = (fs::temp_directory_path() / "tilewright-dry-run-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    PrintError("cannot make a folder for the dry run: " + std::string(std::strerror(errno)));
    return kExitRefused;
  }
  const fs::path scratch(pattern);
  const fs::path copy = scratch / "device";
  // Links are copied as links: a link out of the device stays one, and the
  // dry run follows it no further than a real run would.
  std::error_code ec;
  fs::create_directory(copy, ec);
  if (!ec)
    fs::copy(device / "files", copy / "files", fs::copy_options::recursive | fs::copy_options::copy_symlinks,
             ec);
  if (!ec) fs::copy_file(device / "registry.reg", copy / "registry.reg", ec);
  Result baseline = ec ? Result::Failed(L"cannot copy the device for the dry run: " + FromUtf8(ec.message()))
                       : RecordBaseline(copy);
  int exitCode = kExitRefused;
  if (!baseline) {
    PrintError(baseline.message());
  } else {
    exitCode = run(copy);
    DeviceChanges changes;
    if (Result compared = ComputeDeviceChanges(copy, changes); !compared) {
      PrintError(compared.message());
      exitCode = kExitRefused;
    } else {
      std::cout << "Dry run: nothing was changed. The command would change:\n";
      for (const KeyChange& key : changes.keys) {
        if (key.values.empty())
          std::cout << "  registry key " << ToUtf8(key.path) << ": " << ToUtf8(ChangeKindName(key.kind))
                    << "\n";
        for (const ValueChange& value : key.values)
          std::cout << "  registry " << ToUtf8(key.path) << "\\"
                    << (value.name.empty() ? "(default)" : ToUtf8(value.name)) << ": "
                    << ToUtf8(ChangeKindName(value.kind)) << "\n";
      }
      for (const FileChange& file : changes.files)
        std::cout << "  file " << ToUtf8(file.path) << ": " << ToUtf8(ChangeKindName(file.kind)) << "\n";
      if (changes.Empty()) std::cout << "  nothing\n";
    }
  }
  fs::remove_all(scratch, ec);
  return exitCode;
}
