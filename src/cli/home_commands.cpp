// tilewright-cli launcher, tabs and items: the edits of the settings file.

#include <CLI/CLI.hpp>
#include <algorithm>

#include "app/file_locations.h"
#include "cli/command.h"
#include "editors/launcher_grid.h"
#include "editors/tab_list.h"
#include "editors/widget_visibility.h"
#include "features/device_setup.h"
#include "platform/text.h"

namespace {

// Takes COLUMNS and ROWS as strings and parses them itself, so non-numeric input gets its own
// usage message rather than the parser's.
class LauncherSet : public Command {
 public:
  void Define(CLI::App& app) override {
    app.add_option("COLUMNS", columns_)->required();
    app.add_option("ROWS", rows_)->required();
  }
  int Run(const CommandContext& context) override {
    const std::optional<std::uint32_t> columnsGiven = ParseUnsigned(columns_);
    const std::optional<std::uint32_t> rowsGiven = ParseUnsigned(rows_);
    if (!columnsGiven || !rowsGiven) throw UsageError{"COLUMNS and ROWS are numbers"};
    const std::uint32_t columns = *columnsGiven, rows = *rowsGiven;
    // Values above 9 become 0 before the cast, so a huge number such as 4294967295 never wraps
    // into an int. It reaches CheckLauncherGrid as 0, while e.g. 4 stays 4.
    const int c = columns > 9 ? 0 : static_cast<int>(columns);
    const int r = rows > 9 ? 0 : static_cast<int>(rows);
    Require(CheckLauncherGrid(c, r));
    RequireLoadableSettings();
    int oldColumns = 0, oldRows = 0;
    ReadLauncherGrid(SettingsFileToRead(), oldColumns, oldRows);
    // An unchanged grid returns 0 without calling Edit, so nothing is written.
    if (oldColumns == c && oldRows == r) return 0;
    return Edit(context, [&] { return WriteLauncherGrid(c, r); });
  }

 private:
  std::string columns_, rows_;
};

// One class serves all three tab verbs: "order" rebuilds the whole list, and any other verb only
// sets enabled, to 1 for "show" and 0 otherwise.
class TabsCommand : public Command {
 public:
  explicit TabsCommand(std::string verb) : verb_(std::move(verb)) {}
  void Define(CLI::App& app) override { app.add_option("NAME", names_)->required(); }
  int Run(const CommandContext& context) override {
    RequireLoadableSettings();
    std::vector<TabRecord> loaded;
    ReadTabList(SettingsFileToRead(), loaded);
    std::vector<TabRecord> tabs = loaded;
    if (verb_ == "order") {
      // Each name takes its tab out of remaining, so naming a tab twice is refused on the second
      // time. A tab left unnamed is refused after the loop. E.g. with tabs A,B,C, "C A B" gives
      // C,A,B, while "C A" is refused with the message naming B. Whole records are copied, so
      // enabled flags keep their values.
      std::vector<TabRecord> remaining = loaded;
      tabs.clear();
      for (const auto& name : names_) {
        const auto it = std::find_if(remaining.begin(), remaining.end(),
                                     [&](const TabRecord& t) { return t.name == W(name); });
        if (it == remaining.end()) throw Refusal{"no tab \"" + name + "\" left to place"};
        tabs.push_back(*it);
        remaining.erase(it);
      }
      if (!remaining.empty())
        throw Refusal{"the order does not name the tab \"" + N(remaining.front().name) + "\""};
    } else {
      for (const auto& name : names_) {
        bool found = false;
        // Every tab whose name matches is set, not just the first. Giving the same name twice is
        // harmless.
        for (auto& t : tabs) {
          if (t.name != W(name)) continue;
          t.enabled = verb_ == "show" ? 1 : 0;
          found = true;
        }
        if (!found) throw Refusal{"no tab \"" + name + "\""};
      }
    }
    // Needs TabRecord equality. If nothing changed, e.g. the same order or flags already set, it
    // returns 0 without a write.
    if (tabs == loaded) return 0;
    return Edit(context, [&] { return WriteTabList(tabs); });
  }

 private:
  std::string verb_;
  std::vector<std::string> names_;
};

// The show and hide verbs share this class. show_ gives the value every listed key's flag
// receives.
class ItemsCommand : public Command {
 public:
  explicit ItemsCommand(bool show) : show_(show) {}
  void Define(CLI::App& app) override { app.add_option("KEY", keys_)->required(); }
  int Run(const CommandContext& context) override {
    RequireLoadableSettings();
    unsigned char loaded[kHomeItemCount];
    // Items default to shown (1) before the read, so any flag the reader does not set still counts
    // as shown.
    std::fill(std::begin(loaded), std::end(loaded), 1);
    ReadWidgetVisibility(SettingsFileToRead(), loaded);
    unsigned char flags[kHomeItemCount];
    std::copy(std::begin(loaded), std::end(loaded), flags);
    for (const auto& key : keys_) {
      // Keys are compared exactly after conversion with W. An unknown key is a usage error and
      // nothing is written.
      const auto it = std::find_if(kHomeItems.begin(), kHomeItems.end(),
                                   [&](const HomeItem& item) { return W(key) == item.key; });
      if (it == kHomeItems.end()) throw UsageError{"unknown item \"" + key + "\""};
      // Flags are indexed by position in kHomeItems, so the third listed item's flag is flags[2].
      // A key repeated just sets the same flag again.
      flags[it - kHomeItems.begin()] = show_ ? 1 : 0;
    }
    // If every flag equals what was read, it returns 0 without writing.
    if (std::equal(std::begin(flags), std::end(flags), std::begin(loaded))) return 0;
    return Edit(context,
                [&] { return WriteWidgetVisibility(GetPathToCorvaneHomeSettingsXmlFileWorking(), flags); });
  }

 private:
  bool show_;
  std::vector<std::string> keys_;
};

}  // namespace

void AddHomeCommands(std::vector<CommandInfo>& commands) {
  // All five commands are settings edits. Each Run makes its change through Edit, after returning
  // early when the change would be a no-op.
  const auto edit = CommandKind::kSettingsEdit;
  commands.push_back({"launcher set", "COLUMNS ROWS",
                      "set the launcher grid: 3, 4 or 5 columns and 3, 6 or 9 rows", edit,
                      Make<LauncherSet>()});
  commands.push_back({"tabs order", "NAME...", "the complete new tab order; every tab named exactly once",
                      edit, Make<TabsCommand>(std::string("order"))});
  commands.push_back(
      {"tabs show", "NAME...", "show these tabs", edit, Make<TabsCommand>(std::string("show"))});
  commands.push_back(
      {"tabs hide", "NAME...", "hide these tabs", edit, Make<TabsCommand>(std::string("hide"))});
  commands.push_back({"items show", "KEY...",
                      "show home tab items at their place in the reference copy (refused when it holds none, "
                      "or holds the item hidden); KEY: ANALOGCLOCK CLOCKBTN CALENDARBTN MISSEDCALLBTN "
                      "ALARMSTATUS LINE1 LINE2 LINE3",
                      edit, Make<ItemsCommand>(true)});
  commands.push_back({"items hide", "KEY...", "hide home tab items (keys as for items show)", edit,
                      Make<ItemsCommand>(false)});
}
