// tilewright-cli show: what the pages show after loading.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <sstream>

#include "app/file_locations.h"
#include "cli/command.h"
#include "cli/json.h"
#include "editors/font_settings.h"
#include "editors/launcher_grid.h"
#include "editors/operator_display.h"
#include "editors/softkeys.h"
#include "editors/tab_list.h"
#include "editors/widget_visibility.h"
#include "settings/settings_document.h"
#include "themes/theme_list.h"

namespace {

// Everything show prints is read into this once, so the JSON and text outputs describe the same
// reads. listed keeps the theme listing's Result so it can be checked after printing.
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
  // Items default to shown before the read, as in the items command.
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
  // A failed theme listing is only stored here, so the other settings are still read and printed.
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
  // Items form a JSON object keyed by each item's key, in kHomeItems order.
  for (int i = 0; i < kHomeItemCount; ++i)
    out << (i ? "," : "") << JsonString(kHomeItems[i].key) << ":" << JsonBool(s.items[i] != 0);
  out << "},\"operator\":{\"name\":" << JsonString(s.operatorName)
      << ",\"image\":" << JsonString(s.operatorImage)
      << ",\"hideNetworkName\":" << JsonBool(s.hideNetworkName) << "},\"softkeys\":[";
  for (int n = 1; n <= 2; ++n) {
    const auto& k = s.softkeys[n - 1];
    // "shown" gives the joined command text that the text output prints.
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
  // [x] marks a tab whose enabled value is non-zero.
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
    // Fonts are numbered from 1. A useDefault font prints only "default". Otherwise an empty face
    // or a size of 0 prints "<Default>".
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

class ShowCommand : public Command {
 public:
  void Define(CLI::App& app) override { app.add_flag("--json", json_); }
  int Run(const CommandContext&) override {
    // The readers fall back to defaults on a file they cannot load: showing
    // those would pass them off as the device's settings.
    Require(CheckSettingsFileLoads(GetPathToCorvaneHomeSettingsXmlFileActual()));
    const Snapshot s = TakeSnapshot();
    if (json_)
      PrintJson(s);
    else
      PrintText(s);
    // This is checked only after printing, so a theme listing failure still shows everything else
    // before the command fails.
    Require(s.listed);
    return 0;
  }

 private:
  bool json_ = false;
};

}  // namespace

void AddShowCommands(std::vector<CommandInfo>& commands) {
  commands.push_back({"show", "[--json]", "print what the pages show after loading (--json: one JSON object)",
                      CommandKind::kReadOnly, [] { return std::make_unique<ShowCommand>(); }});
}
