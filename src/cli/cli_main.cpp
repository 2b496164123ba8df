// tilewright-cli: every editor and theme action from the command line, over
// the same model code and edit transaction as the window.

#include <QGuiApplication>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "app/snapshots.h"
#include "cli/cli_output.h"
#include "cli/device_commands.h"
#include "cli/json.h"
#include "cli/theme_commands.h"
#include "editors/font_settings.h"
#include "editors/launcher_grid.h"
#include "editors/operator_display.h"
#include "editors/softkeys.h"
#include "editors/tab_list.h"
#include "editors/widget_visibility.h"
#include "features/backup_restore.h"
#include "features/device_setup.h"
#include "features/home_screen_settings.h"
#include "features/startup.h"
#include "features/user_actions.h"
#include "platform/device_image.h"
#include "platform/device_path.h"
#include "platform/file_services.h"
#include "platform/registry_store.h"
#include "platform/services.h"
#include "platform/text.h"
#include "preview/home_screen_preview.h"
#include "settings/registry_key.h"
#include "settings/settings_document.h"
#include "themes/theme_apply.h"
#include "themes/theme_import.h"
#include "themes/theme_list.h"

namespace fs = std::filesystem;

namespace {

struct CommandHelp {
  const char* path;      // "launcher set"
  const char* synopsis;  // arguments
  const char* text;
};

const CommandHelp kCommands[] = {
    {"show", "[--json]", "print what the pages show after loading (--json: one JSON object)"},
    {"launcher set", "COLUMNS ROWS", "set the launcher grid: 3, 4 or 5 columns and 3, 6 or 9 rows"},
    {"tabs order", "NAME...", "the complete new tab order; every tab named exactly once"},
    {"tabs show", "NAME...", "show these tabs"},
    {"tabs hide", "NAME...", "hide these tabs"},
    {"items show", "KEY...",
     "show home tab items; KEY: ANALOGCLOCK CLOCKBTN CALENDARBTN MISSEDCALLBTN ALARMSTATUS LINE1 LINE2 "
     "LINE3"},
    {"items hide", "KEY...", "hide home tab items (keys as for items show)"},
    {"operator set", "[--name TEXT] [--image PATH] [--hide-network-name yes|no]",
     "set the operator name, its image and the network-name switch; what is not given is kept"},
    {"softkey set", "1|2 [--label TEXT] [--command PATH]",
     "set a softkey's label and command (an .exe, or an .lnk run through the companion program)"},
    {"font set",
     "PURPOSE [--face NAME] [--size N] [--bold yes|no] [--italic yes|no] [--color R,G,B] "
     "[--align left|center|right|default]",
     "give a text purpose its own font; PURPOSE: 1..17 in list order, or the display name"},
    {"font default", "PURPOSE|all", "return a purpose, or all of them, to the home screen's default font"},
    {"themes list", "[--json]",
     "list the installed themes: name and archive path (--json: with the preview)"},
    {"themes import", "PATH | --host FILE",
     "add a theme archive (.vlrct or .zip) on the device to the list; with --host, check FILE on this "
     "computer and copy it into the Themes folder under a free name (not copied when the check fails)"},
    {"themes check", "PATH [--host] [--json]",
     "check a theme archive on the device (with --host: FILE on this computer) without writing anything: "
     "every entry's CRC, the settings, the pictures they name, what an apply leaves out and why, and the "
     "device files it would replace or create; exit 0 when it would apply cleanly"},
    {"themes export", "NAME",
     "save the device's home screen as it is now (settings, its home-screen files and a drawn preview) "
     "as NAME.vlrct in the Themes folder and add it to the list"},
    {"themes apply", "NAME", "apply an installed theme"},
    {"themes remove", "NAME [--delete-file]", "remove a theme from the list (and delete its archive)"},
    {"backup settings", "", "back up the settings file, replacing the previous backup"},
    {"backup theme", "", "back up the installed theme's files, replacing the previous backup"},
    {"restore settings", "", "restore the settings file from its backup"},
    {"restore theme", "", "restore the installed theme from its backup"},
    {"undo", "",
     "put back the files as they were before the last theme apply, theme restore or settings restore "
     "(the last five are kept)"},
    {"device import", "--registry FILE.reg [--registry MORE.reg ...] --files DIR --to DEVICE",
     "make a new device image from a phone's registry exports (whole or partial, applied in order) and a "
     "copy of its folders (DIR stands for \\); says what is missing; the import becomes the baseline"},
    {"device changes", "--out DIR [--json]",
     "write what changed since the baseline: DIR/changes.reg for a registry editor, DIR/files with the "
     "changed and added files, DIR/README.txt with what to copy and delete on the phone; --json also "
     "prints the changes as a list (without --out only the list)"},
    {"device baseline", "", "take the device as it is now as the baseline: changes are counted from here"},
    {"preview", "[--theme NAME] [--scale N] --png FILE [--json]",
     "draw the home screen as the settings show it (with --theme: as applying the installed theme would "
     "leave it; nothing is written to the device) into the PNG file FILE on this computer; N is 1..8 "
     "(default 1); --json lists what could not be resolved"},
};

constexpr const char* kGlobalUsage =
    "Usage: tilewright-cli [--device DIR] [--settle-ms N] [--yes] [--dry-run] COMMAND ...\n"
    "\n"
    "Options:\n"
    "  --device DIR    the device image (DIR/files, DIR/registry.reg); default\n"
    "                  $XDG_DATA_HOME/tilewright/device, created as a demo device when missing\n"
    "  --settle-ms N   wait after the home screen is switched off (default 5000)\n"
    "  --yes           answer Yes to the questions a command asks; without it the command\n"
    "                  prints the question and does nothing\n"
    "  --dry-run       run the command on a copy of the device and print the registry values\n"
    "                  and files it would change; the device is not touched\n"
    "  --help          this text; COMMAND --help for one command\n"
    "  --version       the version\n"
    "\n"
    "Paths are device paths; \"\\\" and \"/\" both separate folders.\n"
    "Exit codes: 0 success, 1 refused or failed, 2 usage error.\n";

// Messages become lines on standard error. The exit code comes from the
// results of the operations, never from whether something was printed.
// The model's messages go where the command's failures go.
class CliServices : public ConsoleServices {
 public:
  using ConsoleServices::ConsoleServices;
  void ShowMessage(const std::wstring& text) override {
    if (JsonErrors())
      PrintError(text);
    else
      ConsoleServices::ShowMessage(text);
  }
};

struct UsageError {
  std::string text;
};
struct Refusal {
  std::string text;
};

// Stops the command with its failure.
void Require(const Result& result) {
  if (!result.ok()) throw result;
}

// Commands that rewrite the settings file refuse one that does not load,
// naming the live file rather than the working copy.
void RequireLoadableSettings() {
  Require(CheckSettingsFileLoads(GetPathToCorvaneHomeSettingsXmlFileActual()));
}

// Writes in a transaction of their own: started, run, committed; the first
// failure ends it (an uncommitted working copy stays for the next start).
int Edit(const std::function<Result()>& write) {
  Require(StartEditing());
  Require(write());
  return Finish(CommitEditing());
}

// Entries left out because they would write something that is no home-screen
// file: the apply goes on without them, and the user hears of each.
void ReportSkipped(const std::vector<std::wstring>& skipped) {
  for (const std::wstring& entry : skipped)
    PrintError("skipped " + ToUtf8(entry) + ": not a home-screen file");
}

void PrintHelp(std::ostream& out, const std::string& prefix) {
  if (prefix.empty()) {
    out << kGlobalUsage << "\nCommands:\n";
  } else {
    out << "Usage:\n";
  }
  for (const auto& c : kCommands) {
    const std::string path = c.path;
    if (!prefix.empty() && path != prefix && path.rfind(prefix + " ", 0) != 0) continue;
    out << "  tilewright-cli " << path << (*c.synopsis ? " " : "") << c.synopsis << "\n      " << c.text
        << "\n";
  }
}

bool KnownPrefix(const std::string& prefix) {
  return std::any_of(std::begin(kCommands), std::end(kCommands), [&](const CommandHelp& c) {
    const std::string path = c.path;
    return path == prefix || path.rfind(prefix + " ", 0) == 0;
  });
}

std::wstring W(const std::string& utf8) { return FromUtf8(utf8); }
std::string N(std::wstring_view wide) { return ToUtf8(wide); }

// "Storage Card/x.zip" and "\Storage Card\x.zip" name the same file.
std::wstring DevicePathArgument(const std::string& text) {
  std::wstring path = W(text);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  if (path.empty() || path[0] != L'\\') path.insert(path.begin(), L'\\');
  return path;
}

// A text the editors store and read back: longer than a read returns would be
// stored, then shown empty and erased by the next save.
std::wstring StoredText(const std::string& option, std::wstring text) {
  if (Utf16Length(text) > kEditableTextMax)
    throw UsageError{option + " takes at most " + std::to_string(kEditableTextMax) + " characters"};
  return text;
}

bool YesNo(const std::string& option, const std::string& value) {
  if (value == "yes") return true;
  if (value == "no") return false;
  throw UsageError{option + " wants yes or no, not \"" + value + "\""};
}

// Splits "--name value" options from positional arguments.
struct Parsed {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  std::vector<std::string> flags;
};

Parsed ParseArguments(const std::vector<std::string>& args, const std::vector<std::string>& valued,
                      const std::vector<std::string>& flags = {}) {
  Parsed parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) == 0) {
      if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
        parsed.flags.push_back(arg);
      } else if (std::find(valued.begin(), valued.end(), arg) != valued.end()) {
        if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
        parsed.options[arg] = args[++i];
      } else {
        throw UsageError{"unknown option \"" + arg + "\""};
      }
    } else {
      parsed.positional.push_back(arg);
    }
  }
  return parsed;
}

void ExpectCount(const Parsed& parsed, size_t min, size_t max) {
  if (parsed.positional.size() < min) throw UsageError{"missing arguments"};
  if (parsed.positional.size() > max) throw UsageError{"too many arguments"};
}

// ---- show ----------------------------------------------------------------

struct Snapshot {
  int columns = 0, rows = 0;
  std::vector<TabRecord> tabs;
  unsigned char items[kHomeItemCount];
  std::wstring operatorName, operatorImage;
  bool hideNetworkName = false;
  SoftkeyValues softkeys[2];
  std::vector<FontRecord> fonts;
  std::vector<ThemeEntry> themes;
  Result listed;
};

Snapshot TakeSnapshot() {
  Snapshot s;
  ReadLauncherGrid(s.columns, s.rows);
  ReadTabList(s.tabs);
  std::fill(std::begin(s.items), std::end(s.items), 1);
  ReadWidgetVisibility(GetPathToCorvaneHomeSettingsXmlFileActual(), s.items);
  s.operatorName = ReadCustomerName();
  s.operatorImage = ReadCustomerIcon();
  s.hideNetworkName = ReadHideNetworkName();
  for (int n = 1; n <= 2; ++n) {
    auto& k = s.softkeys[n - 1];
    ReadSoftkey(n, k.label, k.command, k.parameter);
  }
  s.fonts = BuildFontList();
  s.listed = RefreshThemeEntries(&s.themes);
  return s;
}

void PrintJson(const Snapshot& s) {
  std::ostringstream out;
  out << "{\"launcher\":{\"columns\":" << s.columns << ",\"rows\":" << s.rows << "},\"tabs\":[";
  for (size_t i = 0; i < s.tabs.size(); ++i)
    out << (i ? "," : "") << "{\"name\":" << JsonString(s.tabs[i].name)
        << ",\"enabled\":" << JsonBool(s.tabs[i].enabled != 0) << "}";
  out << "],\"items\":{";
  for (int i = 0; i < kHomeItemCount; ++i)
    out << (i ? "," : "") << JsonString(kHomeItems[i].key) << ":" << JsonBool(s.items[i] != 0);
  out << "},\"operator\":{\"name\":" << JsonString(s.operatorName)
      << ",\"image\":" << JsonString(s.operatorImage)
      << ",\"hideNetworkName\":" << JsonBool(s.hideNetworkName) << "},\"softkeys\":[";
  for (int n = 1; n <= 2; ++n) {
    const auto& k = s.softkeys[n - 1];
    out << (n > 1 ? "," : "") << "{\"key\":" << n << ",\"label\":" << JsonString(k.label)
        << ",\"command\":" << JsonString(k.command) << ",\"parameter\":" << JsonString(k.parameter)
        << ",\"shown\":" << JsonString(SoftkeyCommandFieldText(k.command, k.parameter)) << "}";
  }
  out << "],\"fonts\":[";
  for (size_t i = 0; i < s.fonts.size(); ++i) {
    const auto& f = s.fonts[i];
    out << (i ? "," : "") << "{\"purpose\":" << JsonString(f.displayName)
        << ",\"key\":" << JsonString(f.keyPath) << ",\"useDefault\":" << JsonBool(f.useDefault)
        << ",\"face\":" << JsonString(f.face) << ",\"size\":" << f.size << ",\"fmt\":" << f.fmt
        << ",\"clr\":" << JsonString(f.clr) << ",\"bold\":" << JsonBool(f.bold != 0)
        << ",\"italic\":" << JsonBool(f.italic != 0) << "}";
  }
  out << "],\"themes\":[";
  for (size_t i = 0; i < s.themes.size(); ++i)
    out << (i ? "," : "") << "{\"name\":" << JsonString(s.themes[i].name)
        << ",\"path\":" << JsonString(s.themes[i].path) << ",\"preview\":" << JsonString(s.themes[i].preview)
        << "}";
  out << "]}\n";
  std::cout << out.str();
}

void PrintText(const Snapshot& s) {
  std::cout << "Launcher: " << s.columns << " columns, " << s.rows << " rows\n";
  std::cout << "Tabs:\n";
  for (const auto& t : s.tabs) std::cout << "  [" << (t.enabled ? 'x' : ' ') << "] " << N(t.name) << "\n";
  std::cout << "Home items:\n";
  for (int i = 0; i < kHomeItemCount; ++i)
    std::cout << "  [" << (s.items[i] ? 'x' : ' ') << "] " << N(kHomeItems[i].key) << "\n";
  std::cout << "Operator: name \"" << N(s.operatorName) << "\", image \"" << N(s.operatorImage)
            << "\", hide network name: " << (s.hideNetworkName ? "yes" : "no") << "\n";
  for (int n = 1; n <= 2; ++n) {
    const auto& k = s.softkeys[n - 1];
    std::cout << "Softkey " << n << ": label \"" << N(k.label) << "\", command \""
              << N(SoftkeyCommandFieldText(k.command, k.parameter)) << "\"\n";
  }
  std::cout << "Fonts:\n";
  for (size_t i = 0; i < s.fonts.size(); ++i) {
    const auto& f = s.fonts[i];
    std::cout << "  " << i + 1 << " " << N(f.displayName) << ": ";
    if (f.useDefault) {
      std::cout << "default\n";
      continue;
    }
    std::cout << "face \"" << (f.face.empty() ? "<Default>" : N(f.face)) << "\", size "
              << (f.size ? std::to_string(f.size) : "<Default>") << ", " << N(FontAlignmentText(f.fmt))
              << ", colour " << N(f.clr) << (f.bold ? ", bold" : "") << (f.italic ? ", italic" : "") << "\n";
  }
  std::cout << "Themes:\n";
  for (const auto& t : s.themes) std::cout << "  " << N(t.name) << "  " << N(t.path) << "\n";
}

int CmdShow(const std::vector<std::string>& args) {
  const Parsed parsed = ParseArguments(args, {}, {"--json"});
  ExpectCount(parsed, 0, 0);
  const Snapshot s = TakeSnapshot();
  if (parsed.flags.empty())
    PrintText(s);
  else
    PrintJson(s);
  return Finish(s.listed);
}

// ---- XML editors -----------------------------------------------------------

int CmdLauncherSet(const std::vector<std::string>& args) {
  const Parsed parsed = ParseArguments(args, {});
  ExpectCount(parsed, 2, 2);
  unsigned columns = 0, rows = 0;
  if (!ParseUnsigned(parsed.positional[0], &columns) || !ParseUnsigned(parsed.positional[1], &rows))
    throw UsageError{"COLUMNS and ROWS are numbers"};
  const int c = columns > 9 ? 0 : static_cast<int>(columns);
  const int r = rows > 9 ? 0 : static_cast<int>(rows);
  Require(CheckLauncherGrid(c, r));
  RequireLoadableSettings();
  int oldColumns = 0, oldRows = 0;
  ReadLauncherGrid(oldColumns, oldRows);
  if (oldColumns == c && oldRows == r) return kExitOk;
  return Edit([&] { return WriteLauncherGrid(c, r); });
}

int CmdTabs(const std::string& verb, const std::vector<std::string>& args) {
  const Parsed parsed = ParseArguments(args, {});
  ExpectCount(parsed, 1, SIZE_MAX);
  RequireLoadableSettings();
  std::vector<TabRecord> loaded;
  ReadTabList(loaded);
  std::vector<TabRecord> tabs = loaded;
  if (verb == "order") {
    std::vector<TabRecord> remaining = loaded;
    tabs.clear();
    for (const auto& name : parsed.positional) {
      const auto it = std::find_if(remaining.begin(), remaining.end(),
                                   [&](const TabRecord& t) { return t.name == W(name); });
      if (it == remaining.end()) throw Refusal{"no tab \"" + name + "\" left to place"};
      tabs.push_back(*it);
      remaining.erase(it);
    }
    if (!remaining.empty())
      throw Refusal{"the order does not name the tab \"" + N(remaining.front().name) + "\""};
  } else {
    for (const auto& name : parsed.positional) {
      bool found = false;
      for (auto& t : tabs) {
        if (t.name != W(name)) continue;
        t.enabled = verb == "show" ? 1 : 0;
        found = true;
      }
      if (!found) throw Refusal{"no tab \"" + name + "\""};
    }
  }
  if (tabs == loaded) return kExitOk;
  return Edit([&] { return WriteTabList(tabs); });
}

int CmdItems(const std::string& verb, const std::vector<std::string>& args) {
  const Parsed parsed = ParseArguments(args, {});
  ExpectCount(parsed, 1, SIZE_MAX);
  RequireLoadableSettings();
  unsigned char loaded[kHomeItemCount];
  std::fill(std::begin(loaded), std::end(loaded), 1);
  ReadWidgetVisibility(GetPathToCorvaneHomeSettingsXmlFileActual(), loaded);
  unsigned char flags[kHomeItemCount];
  std::copy(std::begin(loaded), std::end(loaded), flags);
  for (const auto& key : parsed.positional) {
    const auto it = std::find_if(kHomeItems.begin(), kHomeItems.end(),
                                 [&](const HomeItem& item) { return W(key) == item.key; });
    if (it == kHomeItems.end()) throw UsageError{"unknown item \"" + key + "\""};
    flags[it - kHomeItems.begin()] = verb == "show" ? 1 : 0;
  }
  if (std::equal(std::begin(flags), std::end(flags), std::begin(loaded))) return kExitOk;
  return Edit([&] { return WriteWidgetVisibility(GetPathToCorvaneHomeSettingsXmlFileWorking(), flags); });
}

// ---- registry editors --------------------------------------------------------

int CmdOperatorSet(const std::vector<std::string>& args) {
  const Parsed parsed = ParseArguments(args, {"--name", "--image", "--hide-network-name"});
  ExpectCount(parsed, 0, 0);
  std::wstring name = ReadCustomerName();
  std::wstring image = ReadCustomerIcon();
  bool hide = ReadHideNetworkName();
  if (auto it = parsed.options.find("--name"); it != parsed.options.end())
    name = StoredText("--name", W(it->second));
  if (auto it = parsed.options.find("--image"); it != parsed.options.end()) {
    image = it->second.empty() ? std::wstring() : StoredText("--image", DevicePathArgument(it->second));
    if (!image.empty() && !PathExists(image)) throw Refusal{"no such file on the device: " + it->second};
  }
  if (auto it = parsed.options.find("--hide-network-name"); it != parsed.options.end())
    hide = YesNo("--hide-network-name", it->second);
  return Edit([&] {
    RegistryBatch batch;  // the three values reach the registry file in one write
    for (Result written : {WriteHideNetworkName(hide), WriteCustomerName(name), WriteCustomerIcon(image)}) {
      if (!written) return written;
    }
    return batch.Commit();
  });
}

int CmdSoftkeySet(const std::vector<std::string>& args) {
  const Parsed parsed = ParseArguments(args, {"--label", "--command"});
  ExpectCount(parsed, 1, 1);
  const std::string& which = parsed.positional[0];
  if (which != "1" && which != "2") throw UsageError{"the softkey is 1 (left) or 2 (right)"};
  const int target = which[0] - '0';
  SoftkeyValues loaded[2];
  for (int n = 1; n <= 2; ++n)
    ReadSoftkey(n, loaded[n - 1].label, loaded[n - 1].command, loaded[n - 1].parameter);

  std::wstring label = loaded[target - 1].label;
  std::wstring field = SoftkeyCommandFieldText(loaded[target - 1].command, loaded[target - 1].parameter);
  bool commandChanged = false;
  if (auto it = parsed.options.find("--label"); it != parsed.options.end())
    label = StoredText("--label", W(it->second));
  if (auto it = parsed.options.find("--command"); it != parsed.options.end()) {
    field = it->second.empty() ? std::wstring() : StoredText("--command", DevicePathArgument(it->second));
    if (!field.empty() && !IsSoftkeyCommandFile(field))
      throw Refusal{"the command must be an .exe or .lnk file"};
    if (!field.empty() && !PathExists(field)) throw Refusal{"no such file on the device: " + it->second};
    commandChanged = true;
  }
  return Edit([&] {
    for (int n = 1; n <= 2; ++n) {
      const SoftkeyValues& k = loaded[n - 1];
      const SoftkeyValues store =
          n == target
              ? SoftkeyValuesToStore(k, commandChanged, label, field)
              : SoftkeyValuesToStore(k, false, k.label, SoftkeyCommandFieldText(k.command, k.parameter));
      if (Result written = WriteSoftkey(n, store.label, store.command, store.parameter); !written)
        return written;
    }
    return Result::Ok();
  });
}

size_t FindPurpose(const std::vector<FontRecord>& fonts, const std::string& purpose) {
  unsigned number = 0;
  if (ParseUnsigned(purpose, &number)) {
    if (number < 1 || number > fonts.size())
      throw UsageError{"PURPOSE is 1.." + std::to_string(fonts.size())};
    return number - 1;
  }
  for (size_t i = 0; i < fonts.size(); ++i)
    if (EqualsIgnoreCase(fonts[i].displayName, W(purpose))) return i;
  throw UsageError{"unknown purpose \"" + purpose + "\""};
}

int StoreFonts(const std::vector<FontRecord>& fonts) {
  return Edit([&] {
    // One file write for all purposes: a crash leaves every record old or new.
    RegistryBatch batch;
    for (const auto& record : fonts) {
      if (Result written = WriteFontRecord(record); !written) return written;
    }
    return batch.Commit();
  });
}

// Exactly three decimal numbers from 0 to 255, separated by commas.
bool ParseColorArgument(const std::string& text, int& r, int& g, int& b) {
  int* parts[] = {&r, &g, &b};
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t end = i < 2 ? text.find(',', at) : text.size();
    if (end == std::string::npos) return false;
    const std::string part = text.substr(at, end - at);
    unsigned value = 0;
    if (part.empty() || part.size() > 3 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        !ParseUnsigned(part, &value) || value > 255)
      return false;
    *parts[i] = static_cast<int>(value);
    at = end + 1;
  }
  return true;
}

int CmdFontSet(const std::vector<std::string>& args) {
  const Parsed parsed =
      ParseArguments(args, {"--face", "--size", "--bold", "--italic", "--color", "--align"});
  ExpectCount(parsed, 1, 1);
  std::vector<FontRecord> fonts = BuildFontList();
  FontRecord& record = fonts[FindPurpose(fonts, parsed.positional[0])];
  record.useDefault = false;
  record.touched = true;
  for (const auto& [option, value] : parsed.options) {
    if (option == "--face") {
      record.face = value == "<Default>" ? std::wstring() : StoredText(option, W(value));
    } else if (option == "--size") {
      unsigned size = 0;
      if (value != "default" && (!ParseUnsigned(value, &size) || !IsOfferedFontSize(size))) {
        std::string sizes;
        for (const std::uint32_t offered : kFontSizes) sizes += " " + std::to_string(offered);
        throw UsageError{"--size is default or one of" + sizes};
      }
      record.size = size;
    } else if (option == "--bold") {
      record.bold = YesNo(option, value) ? 1 : 0;
    } else if (option == "--italic") {
      record.italic = YesNo(option, value) ? 1 : 0;
    } else if (option == "--color") {
      int r = 0, g = 0, b = 0;
      if (!ParseColorArgument(value, r, g, b))
        throw UsageError{"--color wants R,G,B: three numbers from 0 to 255, not \"" + value + "\""};
      record.clr = FormatFontColor(r, g, b);
    } else if (option == "--align") {
      static const std::map<std::string, std::uint32_t> kAlign = {{"left", kFontAlignLeft},
                                                                  {"center", kFontAlignCenter},
                                                                  {"right", kFontAlignRight},
                                                                  {"default", kFontAlignDefault}};
      const auto it = kAlign.find(value);
      if (it == kAlign.end()) throw UsageError{"--align is left, center, right or default"};
      record.fmt = it->second;
    }
  }
  return StoreFonts(fonts);
}

int CmdFontDefault(const std::vector<std::string>& args) {
  const Parsed parsed = ParseArguments(args, {});
  ExpectCount(parsed, 1, 1);
  std::vector<FontRecord> fonts = BuildFontList();
  const auto reset = [](FontRecord& record) {
    record.useDefault = true;
    record.touched = true;
  };
  if (parsed.positional[0] == "all")
    std::for_each(fonts.begin(), fonts.end(), reset);
  else
    reset(fonts[FindPurpose(fonts, parsed.positional[0])]);
  return StoreFonts(fonts);
}

// ---- themes, backup and restore -------------------------------------------

int CmdThemes(const std::string& verb, const std::vector<std::string>& args) {
  if (verb == "check") {
    const Parsed parsed = ParseArguments(args, {}, {"--host", "--json"});
    ExpectCount(parsed, 1, 1);
    const auto has = [&](const char* flag) {
      return std::find(parsed.flags.begin(), parsed.flags.end(), flag) != parsed.flags.end();
    };
    return RunThemesCheck(parsed.positional[0], has("--host"), has("--json"));
  }
  const Parsed parsed = ParseArguments(args, {},
                                       {verb == "import"   ? "--host"
                                        : verb == "remove" ? "--delete-file"
                                        : verb == "list"   ? "--json"
                                                           : ""});
  // As the page does when it is shown: archives copied into the Themes
  // folder meanwhile join the list first.
  std::vector<ThemeEntry> entries;
  const Result listed = RefreshThemeEntries(&entries);
  if (verb == "list") {
    ExpectCount(parsed, 0, 0);
    if (!parsed.flags.empty()) {
      std::string json = "{\"themes\":[";
      for (size_t i = 0; i < entries.size(); ++i) {
        json += (i ? "," : "") + std::string("{\"name\":") + JsonString(entries[i].name) +
                ",\"path\":" + JsonString(entries[i].path) +
                ",\"preview\":" + JsonString(entries[i].preview) + "}";
      }
      std::cout << json << "]}\n";
    } else {
      for (const auto& entry : entries) std::cout << N(entry.name) << "\t" << N(entry.path) << "\n";
    }
    return Finish(listed);
  }
  Require(listed);
  ExpectCount(parsed, 1, 1);
  const std::string& argument = parsed.positional[0];
  if (verb == "import" && !parsed.flags.empty()) return RunThemesImportHost(argument);
  if (verb == "export") return RunThemesExport(argument);
  if (verb == "import") {
    const std::wstring path = DevicePathArgument(argument);
    if (!PathExists(path)) throw Refusal{"no such file on the device: " + argument};
    return Finish(ImportThemeArchive(path));
  }
  const std::wstring name = W(argument);
  const std::wstring archive = FindThemePath(name);
  if (archive.empty()) throw Refusal{"no theme named \"" + argument + "\""};
  if (verb == "apply") {
    if (!PathExists(archive)) throw Refusal{"the theme's archive is missing: " + N(archive)};
    std::vector<std::wstring> skipped;
    const Result applied = ApplyThemeByName(name, &skipped);
    ReportSkipped(skipped);
    return Finish(applied);
  }
  return Finish(RemoveThemeAsking(name, !parsed.flags.empty()));
}

int CmdBackupRestore(const std::string& action, const std::string& what,
                     const std::vector<std::string>& args) {
  const Parsed parsed = ParseArguments(args, {});
  ExpectCount(parsed, 0, 0);
  const std::string command = action + " " + what;
  if (command == "backup settings") return Finish(BackupSettingsAsking());
  if (command == "restore settings") return Finish(RestoreSettingsAsking());
  if (command == "backup theme") return Finish(BackupThemeAsking());
  if (command == "restore theme") return Finish(RestoreThemeAsking());
  throw UsageError{"unknown command \"" + command + "\""};
}

int CmdUndo(const std::vector<std::string>& args) {
  const Parsed parsed = ParseArguments(args, {});
  ExpectCount(parsed, 0, 0);
  if (ListSnapshots().empty()) throw Refusal{N(kNothingToUndoMessage)};
  if (!GetServices().AskYesNo(kUndoCaption, kUndoQuestion)) return kExitRefused;
  return Finish(UndoLastSnapshot());
}

// ---- preview ----------------------------------------------------------------

int CmdPreview(const std::vector<std::string>& args) {
  const Parsed parsed = ParseArguments(args, {"--theme", "--scale", "--png"}, {"--json"});
  ExpectCount(parsed, 0, 0);
  const auto png = parsed.options.find("--png");
  if (png == parsed.options.end() || png->second.empty()) throw UsageError{"preview needs --png FILE"};
  unsigned scale = 1;
  if (const auto it = parsed.options.find("--scale"); it != parsed.options.end()) {
    if (!ParseUnsigned(it->second, &scale) || scale < 1 || scale > kMaxPreviewScale)
      throw UsageError{"--scale is a whole number from 1 to " + std::to_string(kMaxPreviewScale)};
  }
  HomeScreenSource source;
  if (const auto it = parsed.options.find("--theme"); it != parsed.options.end()) {
    const std::wstring archive = FindThemePath(W(it->second));
    if (archive.empty()) throw Refusal{"no theme named \"" + it->second + "\""};
    if (const Result read = ReadThemeHomeScreen(archive, &source); !read) throw Refusal{N(read.message())};
  } else if (const Result read = ReadDeviceHomeScreen(&source); !read) {
    throw Refusal{N(read.message())};
  }

  // Drawing needs a GUI application; no display is needed or used.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "tilewright-cli";
  static char* argv[] = {name, nullptr};
  const QGuiApplication application(argc, argv);
  const HomeScreenPreview preview = RenderHomeScreen(source, static_cast<int>(scale));

  QSaveFile file(QString::fromStdString(png->second));
  if (!file.open(QIODevice::WriteOnly) || !preview.image.save(&file, "PNG") || !file.commit())
    throw Refusal{"cannot write " + png->second + ": " + file.errorString().toStdString()};

  if (parsed.flags.empty()) {
    for (const std::wstring& problem : preview.unresolved) PrintError("preview: " + N(problem));
    return kExitOk;
  }
  std::ostringstream out;
  out << "{\"png\":" << JsonString(png->second) << ",\"width\":" << preview.image.width()
      << ",\"height\":" << preview.image.height() << ",\"unresolved\":[";
  for (std::size_t i = 0; i < preview.unresolved.size(); ++i)
    out << (i ? "," : "") << JsonString(N(preview.unresolved[i]));
  out << "]}\n";
  std::cout << out.str();
  return kExitOk;
}

// ---- main ------------------------------------------------------------------

struct Globals {
  std::optional<fs::path> device;
  unsigned settleMs = 5000;
  bool yes = false;
  bool dryRun = false;
  std::vector<std::string> command;
};

int Dispatch(const std::vector<std::string>& command) {
  const std::string first = command[0];
  const std::string second = command.size() > 1 ? command[1] : "";
  const std::vector<std::string> rest(command.begin() + std::min<size_t>(2, command.size()), command.end());
  if (first == "show") return CmdShow({command.begin() + 1, command.end()});
  if (first == "preview") return CmdPreview({command.begin() + 1, command.end()});
  if (first == "launcher" && second == "set") return CmdLauncherSet(rest);
  if (first == "tabs" && (second == "order" || second == "show" || second == "hide"))
    return CmdTabs(second, rest);
  if (first == "items" && (second == "show" || second == "hide")) return CmdItems(second, rest);
  if (first == "operator" && second == "set") return CmdOperatorSet(rest);
  if (first == "softkey" && second == "set") return CmdSoftkeySet(rest);
  if (first == "font" && second == "set") return CmdFontSet(rest);
  if (first == "font" && second == "default") return CmdFontDefault(rest);
  if (first == "themes" && (second == "list" || second == "import" || second == "apply" ||
                            second == "remove" || second == "check" || second == "export"))
    return CmdThemes(second, rest);
  if ((first == "backup" || first == "restore") && (second == "settings" || second == "theme"))
    return CmdBackupRestore(first, second, rest);
  if (first == "undo") return CmdUndo({command.begin() + 1, command.end()});
  throw UsageError{"unknown command \"" + first + (second.empty() ? "" : " " + second) + "\""};
}

int Usage(const std::string& text) { return PrintUsageError(text); }

// One run of a command on the device folder: start-up checks, the command,
// the home screen back on.
int RunOnDevice(const fs::path& folder, const Globals& globals) {
  std::string error;
  const std::optional<DeviceImage> device = DeviceImage::Open(folder, &error);
  if (!device) {
    PrintError(error);
    return kExitRefused;
  }
  SetCurrentDevice(&*device);
  SetSettleMilliseconds(globals.settleMs);
  CliServices services(globals.yes);
  SetServices(&services);
  InstallHomeScreenSignalGuard();

  int exitCode = kExitOk;
  if (!RunStartupChecks()) {
    exitCode = kExitRefused;
  } else {
    try {
      exitCode = Dispatch(globals.command);
    } catch (const UsageError& e) {
      exitCode = Usage(e.text);
    } catch (const Refusal& e) {
      PrintError(e.text);
      exitCode = kExitRefused;
    } catch (const Result& failure) {
      exitCode = Finish(failure);
    }
    RestartHomeScreen();
  }
  SetServices(nullptr);
  SetCurrentDevice(nullptr);
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  Globals globals;
  std::vector<std::string> args(argv + 1, argv + argc);
  size_t i = 0;
  for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
    const std::string& arg = args[i];
    if (arg == "--help") {
      PrintHelp(std::cout, "");
      return kExitOk;
    }
    if (arg == "--version") {
      std::printf("tilewright-cli %d.%d.%d\n", TW_VERSION_MAJOR, TW_VERSION_MINOR, TW_VERSION_BUILD);
      return kExitOk;
    }
    if (arg == "--yes") {
      globals.yes = true;
    } else if (arg == "--dry-run") {
      globals.dryRun = true;
    } else if (arg == "--device" || arg == "--settle-ms") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return Usage(arg + " needs a value");
      const std::string value = args[++i];
      if (arg == "--device")
        globals.device = fs::path(value);
      else if (!ParseUnsigned(value, &globals.settleMs))
        return Usage("--settle-ms wants a number of milliseconds, not \"" + value + "\"");
    } else {
      return Usage("unknown option \"" + arg + "\"");
    }
  }
  globals.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  SetJsonErrors(std::find(globals.command.begin(), globals.command.end(), "--json") != globals.command.end());
  if (globals.command.empty()) return Usage("no command given");

  // "COMMAND --help" at any level, before anything touches the device.
  const auto help = std::find(globals.command.begin(), globals.command.end(), "--help");
  if (help != globals.command.end()) {
    std::string prefix;
    for (auto it = globals.command.begin(); it != help && it - globals.command.begin() < 2; ++it)
      prefix += (prefix.empty() ? "" : " ") + *it;
    while (!prefix.empty() && !KnownPrefix(prefix)) {
      const size_t space = prefix.rfind(' ');
      prefix.resize(space == std::string::npos ? 0 : space);
    }
    PrintHelp(std::cout, prefix);
    return kExitOk;
  }

  {
    const std::string& first = globals.command[0];
    const std::string both = globals.command.size() > 1 ? first + " " + globals.command[1] : first;
    if (!KnownPrefix(both) && !((first == "show" || first == "preview") && KnownPrefix(first)))
      return Usage("unknown command \"" + both + "\"");
  }

  // The device commands work on device folders, not inside a home-screen edit.
  if (globals.command[0] == "device") return RunDeviceCommand(globals.command, globals.device);

  std::string error;
  const std::optional<fs::path> folder = ChooseDeviceFolder(globals.device, &error);
  if (!folder) {
    PrintError(error);
    return kExitRefused;
  }
  if (globals.dryRun) {
    return RunOnCopyAndReport(*folder, [&](const fs::path& copy) { return RunOnDevice(copy, globals); });
  }
  return RunOnDevice(*folder, globals);
}
