// tilewright-cli themes: list, import, check, export, apply and remove.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>

#include "app/file_locations.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "cli/drawing.h"
#include "cli/json.h"
#include "features/user_actions.h"
#include "platform/text.h"
#include "themes/theme_apply.h"
#include "themes/theme_check.h"
#include "themes/theme_export.h"
#include "themes/theme_import.h"
#include "themes/theme_list.h"

namespace {

// Every command's exit code passes through Finish with the command's overall result, so printing
// and the exit status stay separate steps.
int Report(const Result& result) { return Finish(result); }

// Eight lowercase hex digits, zero-padded, so the CRC columns line up; for example 0x1a2b gives
// "00001a2b", and the 16-byte buffer holds the 8 digits and the terminator.
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// The stable token the JSON output gives for a skip kind; a value outside the six listed kinds
// falls through to the empty string.
const char* KindName(ThemeSkip::Kind kind) {
  switch (kind) {
    case ThemeSkip::Kind::kNotUsed:
      return "not-used";
    case ThemeSkip::Kind::kPreview:
      return "preview";
    case ThemeSkip::Kind::kHostileName:
      return "hostile-name";
    case ThemeSkip::Kind::kOutside:
      return "outside-home-screen";
    case ThemeSkip::Kind::kTooLarge:
      return "too-large";
    case ThemeSkip::Kind::kLink:
      return "link";
  }
  return "";
}

// A removal is reported as a removal even when the file exists; otherwise an existing file is
// replaced and a missing one is created.
const char* Action(const ThemeWriteReport& write) {
  if (write.removes) return "remove";
  return write.exists ? "replace" : "create";
}

// Human-readable report of a check. A section with no items prints no heading, and the settings
// line appears only when the archive reads. The final line comes from the verdict passed in, not
// from the check's own fields.
void PrintText(const ThemeCheck& check, const Result& verdict) {
  std::ostringstream out;
  out << "archive: " << N(check.archive) << "\n";
  // Either "yes", or "no: " followed by the read error.
  out << "reads: " << (check.readable ? "yes" : "no: " + N(check.readable.message())) << "\n";
  if (!check.entries.empty()) out << "entries:\n";
  for (const ThemeEntryReport& entry : check.entries) {
    out << "  " << (entry.read ? "ok " : "BAD") << "  crc " << Hex(entry.crc) << "  " << entry.size
        << " bytes  " << N(entry.name);
    if (!entry.read) out << ": " << N(entry.read.message());
    out << "\n";
  }
  if (check.readable) {
    out << "home settings: ";
    // An empty settings entry means the archive holds no home settings; settingsLike only changes
    // the wording, to say that an apply keeps the current settings.
    if (check.settingsEntry.empty())
      out << (check.settingsLike ? "none (an apply keeps the current settings)" : "none") << "\n";
    else
      out << N(check.settingsEntry) << (check.settings ? ", parses" : ": " + N(check.settings.message()))
          << "\n";
  }
  if (!check.references.empty()) out << "pictures the settings name:\n";
  for (const ThemeReferenceReport& reference : check.references)
    out << "  " << (reference.inArchive ? "in the archive      " : "NOT in the archive  ")
        << N(reference.path) << "\n";
  if (!check.skipped.empty()) out << "left out by an apply:\n";
  for (const ThemeSkip& skip : check.skipped) out << "  " << N(skip.what) << ": " << N(skip.why) << "\n";
  if (!check.writes.empty()) out << "device files an apply would write:\n";
  // Example: a write to an existing 800-byte file with a new size of 1200 prints "replace  <path>
  // 1200 bytes (now 800 bytes)"; a removal prints no new size.
  for (const ThemeWriteReport& write : check.writes) {
    out << "  " << Action(write) << "  " << N(write.devicePath);
    if (!write.removes) out << "  " << write.size << " bytes";
    if (write.exists) out << " (now " << write.currentSize << " bytes)";
    out << "\n";
  }
  out << "result: " << (verdict ? "would apply cleanly" : "would not apply cleanly") << "\n";
  std::cout << out.str();
}

// The same content as PrintText, as one JSON object built by hand; each array puts a comma before
// every element except the first.
void PrintJson(const ThemeCheck& check, const Result& verdict) {
  std::ostringstream out;
  // A passing result becomes the literal null and a failing one its message as a JSON string, so
  // every error field is either null or text.
  const auto error = [](const Result& result) {
    return result ? std::string("null") : JsonString(result.message());
  };
  out << "{\"archive\":" << JsonString(check.archive) << ",\"readable\":" << JsonBool(check.readable.ok())
      << ",\"readError\":" << error(check.readable) << ",\"entries\":[";
  for (std::size_t i = 0; i < check.entries.size(); ++i) {
    const ThemeEntryReport& e = check.entries[i];
    out << (i ? "," : "") << "{\"name\":" << JsonString(e.name) << ",\"size\":" << e.size << ",\"crc\":\""
        << Hex(e.crc) << "\",\"crcOk\":" << JsonBool(e.read.ok()) << ",\"error\":" << error(e.read) << "}";
  }
  out << "],\"settingsLike\":" << JsonBool(check.settingsLike) << ",\"settings\":";
  // settings is null when the archive has no settings entry, and otherwise an object that says
  // whether it parses.
  if (check.settingsEntry.empty())
    out << "null";
  else
    out << "{\"entry\":" << JsonString(check.settingsEntry) << ",\"parses\":" << JsonBool(check.settings.ok())
        << ",\"error\":" << error(check.settings) << "}";
  out << ",\"references\":[";
  for (std::size_t i = 0; i < check.references.size(); ++i)
    out << (i ? "," : "") << "{\"path\":" << JsonString(check.references[i].path)
        << ",\"inArchive\":" << JsonBool(check.references[i].inArchive) << "}";
  out << "],\"skipped\":[";
  for (std::size_t i = 0; i < check.skipped.size(); ++i) {
    const ThemeSkip& s = check.skipped[i];
    out << (i ? "," : "") << "{\"what\":" << JsonString(s.what) << ",\"why\":" << JsonString(s.why)
        << ",\"kind\":\"" << KindName(s.kind) << "\",\"problem\":" << JsonBool(s.IsProblem()) << "}";
  }
  out << "],\"writes\":[";
  for (std::size_t i = 0; i < check.writes.size(); ++i) {
    const ThemeWriteReport& w = check.writes[i];
    out << (i ? "," : "") << "{\"path\":" << JsonString(w.devicePath) << ",\"action\":\"" << Action(w)
        << "\",\"size\":" << w.size << ",\"currentSize\":";
    // currentSize is null for a file that does not exist yet, so an existing zero-byte file stays
    // distinct from a missing one.
    if (w.exists)
      out << w.currentSize;
    else
      out << "null";
    out << "}";
  }
  // applies carries check.applies, while clean and reason carry the verdict returned by the check
  // call; they are separate results.
  out << "],\"applies\":" << JsonBool(check.applies.ok()) << ",\"clean\":" << JsonBool(verdict.ok())
      << ",\"reason\":" << error(verdict) << "}\n";
  std::cout << out.str();
}

// With host set, the path is checked as typed, as a file on this computer; otherwise it names a
// file on the device. The report prints whatever the check filled in, even when the check failed,
// and only the verdict sets the exit code.
int RunThemesCheck(const std::string& path, bool host, bool json) {
  ThemeCheck check;
  const Result verdict =
      host ? CheckHostThemeArchive(path, &check) : CheckThemeArchive(DevicePathArgument(path), &check);
  if (json)
    PrintJson(check, verdict);
  else
    PrintText(check, verdict);
  return Report(verdict);
}

int RunThemesExport(const std::string& name) {
  const std::wstring wideName = FromUtf8(name);
  // Refused names are refused before anything is drawn.
  if (Result valid = CheckThemeExportName(wideName); !valid) return Report(valid);
  std::string jpeg;
  // The preview JPEG is drawn before ExportCurrentTheme runs, so a drawing failure returns before
  // anything is exported.
  if (Result drawn = DrawDevicePreviewJpeg(&jpeg); !drawn) return Report(drawn);

  ThemeExportReport report;
  const Result exported = ExportCurrentTheme(wideName, jpeg, &report);
  // Files that were left out are reported even when the export then fails.
  for (const std::wstring& left : report.leftOut) PrintError("left out " + N(left));
  if (!exported) return Report(exported);
  std::cout << "saved the theme " << N(report.themeName) << " as " << N(report.archivePath) << " ("
            << report.files.size() << " files and a preview)\n";
  return kExitOk;
}

int RunThemesImportHost(const std::string& file) {
  HostImportReport report;
  const Result imported = ImportHostThemeArchive(file, &report);
  // Nothing is printed to standard output on failure; the failure goes out through Report.
  if (!imported) return Report(imported);
  std::cout << "imported the theme " << N(report.themeName) << " as " << N(report.archivePath) << "\n";
  return kExitOk;
}

// Entries left out because they would write something that is no home-screen
// file, or are links: the apply goes on without them, and the user hears of
// each with the reason.
void ReportSkipped(const std::vector<std::wstring>& skipped) {
  // Each skipped entry becomes its own error line in UTF-8; an empty list prints nothing.
  for (const std::wstring& entry : skipped) PrintError("skipped " + ToUtf8(entry));
}

// As the page does when it is shown: archives copied into the Themes folder
// meanwhile join the list first.
Result ListThemes(std::vector<ThemeEntry>* entries) { return RefreshThemeEntries(entries); }

// The "themes list" command. Entries print even when the refresh fails, and the exit code comes
// from the refresh's result. JSON output adds the preview path; text output gives name and path,
// separated by a tab.
class ThemesList : public Command {
 public:
  void Define(CLI::App& app) override { app.add_flag("--json", json_); }
  int Run(const CommandContext&) override {
    std::vector<ThemeEntry> entries;
    const Result listed = ListThemes(&entries);
    if (json_) {
      std::string json = "{\"themes\":[";
      for (size_t i = 0; i < entries.size(); ++i) {
        // Every JSON field is built through JsonString, so names and paths arrive quoted and
        // escaped.
        json += (i ? "," : "") + std::string("{\"name\":") + JsonString(entries[i].name) +
                ",\"path\":" + JsonString(entries[i].path) +
                ",\"preview\":" + JsonString(entries[i].preview) + "}";
      }
      std::cout << json << "]}\n";
    } else {
      for (const auto& entry : entries) std::cout << N(entry.name) << "\t" << N(entry.path) << "\n";
    }
    return Report(listed);
  }

 private:
  bool json_ = false;
};

class ThemesCheck : public Command {
 public:
  // PATH is required; --host and --json only choose the checker and the output format that
  // RunThemesCheck uses.
  void Define(CLI::App& app) override {
    app.add_option("PATH", path_)->required();
    app.add_flag("--host", host_);
    app.add_flag("--json", json_);
  }
  int Run(const CommandContext&) override { return RunThemesCheck(path_, host_, json_); }

 private:
  std::string path_;
  bool host_ = false, json_ = false;
};

// The commands on one named theme or file; the list is refreshed first.
class ThemesNamed : public Command {
 public:
  // verb_ picks both the options Define adds and the branch Run takes. Any verb other than import,
  // export or apply reaches the remove branch.
  explicit ThemesNamed(std::string verb) : verb_(std::move(verb)) {}
  void Define(CLI::App& app) override {
    // Import takes a PATH and every other verb a NAME. flag_ serves as --host for import and as
    // --delete-file for remove; export and apply define neither flag, so flag_ stays false for
    // them.
    app.add_option(verb_ == "import" ? "PATH" : "NAME", argument_)->required();
    if (verb_ == "import") app.add_flag("--host", flag_);
    if (verb_ == "remove") app.add_flag("--delete-file", flag_);
  }
  int Run(const CommandContext&) override {
    std::vector<ThemeEntry> entries;
    // The refresh runs before every verb, including export and host import.
    Require(ListThemes(&entries));
    // A host import is taken before the device-import branch, since both share the verb.
    if (verb_ == "import" && flag_) return RunThemesImportHost(argument_);
    if (verb_ == "export") return RunThemesExport(argument_);
    if (verb_ == "import") {
      const std::wstring path = DevicePathArgument(argument_);
      // A missing device file is refused before ImportThemeArchive is called.
      if (!PathExists(path)) throw Refusal{"no such file on the device: " + argument_};
      return Report(ImportThemeArchive(path));
    }
    const std::wstring name = W(argument_);
    // FindThemePath gives an empty path for an unknown name, and that is refused for apply and
    // remove alike.
    const std::wstring archive = FindThemePath(name);
    if (archive.empty()) throw Refusal{"no theme named \"" + argument_ + "\""};
    if (verb_ == "apply") {
      // A listed theme whose archive file has gone is refused before ApplyThemeByName runs.
      if (!PathExists(archive)) throw Refusal{"the theme's archive is missing: " + N(archive)};
      std::vector<std::wstring> skipped;
      const Result applied = ApplyThemeByName(name, &skipped);
      // Skipped entries are reported whether or not the apply succeeded.
      ReportSkipped(skipped);
      return Report(applied);
    }
    // flag_ always goes in as a set optional: true with --delete-file and false without it.
    return Report(RemoveThemeAsking(name, std::optional<bool>(flag_)));
  }

 private:
  std::string verb_;
  std::string argument_;
  bool flag_ = false;
};

}  // namespace

// Registers the themes commands in display order, with AddGalleryCommands placing its commands
// between check and export. list and check are read-only; import, export, apply and remove run
// their own transaction.
void AddThemeCommands(std::vector<CommandInfo>& commands) {
  const auto own = CommandKind::kOwnTransaction;
  commands.push_back({"themes list", "[--json]",
                      "list the installed themes: name and archive path (--json: with the preview)",
                      CommandKind::kReadOnly, Make<ThemesList>()});
  commands.push_back(
      {"themes import", "PATH | --host FILE",
       "add a theme archive (.vlrct or .zip) on the device to the list; with --host, check FILE on this "
       "computer and copy it into the Themes folder under a free name (not copied when the check fails)",
       own, Make<ThemesNamed>(std::string("import"))});
  commands.push_back(
      {"themes check", "PATH [--host] [--json]",
       "check a theme archive on the device (with --host: FILE on this computer) without writing anything: "
       "every entry's CRC, the settings, the pictures they name, what an apply leaves out and why, and the "
       "device files it would replace or create; exit 0 when it would apply cleanly",
       CommandKind::kReadOnly, Make<ThemesCheck>()});
  AddGalleryCommands(commands);
  commands.push_back(
      {"themes export", "NAME",
       "save the device's home screen as it is now (settings, its home-screen files and a drawn "
       "preview) as NAME.vlrct in the Themes folder and add it to the list",
       own, Make<ThemesNamed>(std::string("export")), true});
  commands.push_back(
      {"themes apply", "NAME", "apply an installed theme", own, Make<ThemesNamed>(std::string("apply"))});
  commands.push_back(
      {"themes remove", "NAME [--delete-file]",
       "remove a theme from the list; --delete-file also deletes its archive. An archive in the Themes "
       "folder "
       "would be listed again by the next refresh, so its theme is removed only with --delete-file",
       own, Make<ThemesNamed>(std::string("remove"))});
}
