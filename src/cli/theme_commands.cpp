#include "cli/theme_commands.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>

#include "cli/cli_output.h"
#include "cli/json.h"
#include "platform/text.h"
#include "preview/home_screen_preview.h"
#include "themes/theme_check.h"
#include "themes/theme_export.h"
#include "themes/theme_import.h"

namespace {

std::string N(std::wstring_view wide) { return ToUtf8(wide); }

int Report(const Result& result) { return Finish(result); }

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

std::wstring DevicePath(const std::string& text) {
  std::wstring path = FromUtf8(text);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  if (path.empty() || path[0] != L'\\') path.insert(path.begin(), L'\\');
  return path;
}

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
  }
  return "";
}

const char* Action(const ThemeWriteReport& write) {
  if (write.removes) return "remove";
  return write.exists ? "replace" : "create";
}

void PrintText(const ThemeCheck& check, const Result& verdict) {
  std::ostringstream out;
  out << "archive: " << N(check.archive) << "\n";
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
  for (const ThemeWriteReport& write : check.writes) {
    out << "  " << Action(write) << "  " << N(write.devicePath);
    if (!write.removes) out << "  " << write.size << " bytes";
    if (write.exists) out << " (now " << write.currentSize << " bytes)";
    out << "\n";
  }
  out << "result: " << (verdict ? "would apply cleanly" : "would not apply cleanly") << "\n";
  std::cout << out.str();
}

void PrintJson(const ThemeCheck& check, const Result& verdict) {
  std::ostringstream out;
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
    if (w.exists)
      out << w.currentSize;
    else
      out << "null";
    out << "}";
  }
  out << "],\"applies\":" << JsonBool(check.applies.ok()) << ",\"clean\":" << JsonBool(verdict.ok())
      << ",\"reason\":" << error(verdict) << "}\n";
  std::cout << out.str();
}

}  // namespace

int RunThemesCheck(const std::string& path, bool host, bool json) {
  ThemeCheck check;
  const Result verdict =
      host ? CheckHostThemeArchive(path, &check) : CheckThemeArchive(DevicePath(path), &check);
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
  // Drawing needs a GUI application; no display is needed or used.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char program[] = "tilewright-cli";
  static char* argv[] = {program, nullptr};
  std::unique_ptr<QGuiApplication> application;
  if (!QGuiApplication::instance()) application = std::make_unique<QGuiApplication>(argc, argv);
  std::string jpeg;
  if (Result drawn = RenderDevicePreviewJpeg(&jpeg); !drawn) return Report(drawn);

  ThemeExportReport report;
  const Result exported = ExportCurrentTheme(wideName, jpeg, &report);
  for (const std::wstring& left : report.leftOut) PrintError("left out " + N(left));
  if (!exported) return Report(exported);
  std::cout << "saved the theme " << N(report.themeName) << " as " << N(report.archivePath) << " ("
            << report.files.size() << " files and a preview)\n";
  return kExitOk;
}

int RunThemesImportHost(const std::string& file) {
  HostImportReport report;
  const Result imported = ImportHostThemeArchive(file, &report);
  if (!imported) return Report(imported);
  std::cout << "imported the theme " << N(report.themeName) << " as " << N(report.archivePath) << "\n";
  return kExitOk;
}
