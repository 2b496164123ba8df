// tilewright-cli themes gallery: every installed theme, and archives on this
// computer, as cards of one plain HTML page: the home screen as applying the
// theme would leave it, the theme's own preview picture and the check's
// verdict, with a contact sheet of every drawing. Reads the device, writes
// only into the folder given.

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "app/file_locations.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "cli/drawing.h"
#include "cli/json.h"
#include "features/home_screen_settings.h"
#include "platform/atomic_files.h"
#include "platform/device_image.h"
#include "platform/host_files.h"
#include "platform/text.h"
#include "settings/settings_document.h"
#include "themes/theme_archive_file.h"
#include "themes/theme_check.h"
#include "themes/theme_list.h"
#include "themes/theme_plan.h"
#include "themes/zip_archive.h"

namespace fs = std::filesystem;

namespace {

// Holds the facts about one theme that the page and the text output show. Run and Judge fill it;
// cards[i] always pairs with drawings[i].
struct Card {
  std::string name;
  bool installed = true;
  std::string archive;  // as the user knows it: a device path, or a path on this computer
  // Empty when the file's size cannot be read. The page then leaves out the bytes, and the JSON
  // gives null.
  std::optional<std::uint64_t> size;
  std::size_t entries = 0;
  // Stays kClean unless Judge finds a refusal or a failed verdict.
  enum class Verdict { kClean, kLeavesOut, kRefused } verdict = Verdict::kClean;
  std::string line;  // the verdict in words
  std::string reason;
  std::size_t leftOut = 0;
  bool applied = false;  // its settings are the ones the device's last apply kept
};

// Used both as the card's CSS class, which the page's style colours, and as the JSON "verdict"
// value.
const char* VerdictKey(Card::Verdict verdict) {
  switch (verdict) {
    case Card::Verdict::kClean:
      return "clean";
    case Card::Verdict::kLeavesOut:
      return "leaves-out";
    case Card::Verdict::kRefused:
      return "refused";
  }
  return "";
}

// Escapes the five characters that are special in HTML text and quoted attributes. For example, A
// & "B" becomes A &amp; &quot;B&quot;.
std::string Html(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A refusal is checked first: an unreadable archive, or one that will not apply, becomes kRefused
// with that message. Otherwise an Ok verdict means "applies cleanly", and a failed verdict becomes
// kLeavesOut.
void Judge(const ThemeCheck& check, const Result& verdict, Card* card) {
  card->entries = check.entries.size();
  // When the archive is unreadable, that message is the one shown, even if applies has failed as
  // well.
  const Result& refused = !check.readable ? check.readable : check.applies;
  if (!refused) {
    card->verdict = Card::Verdict::kRefused;
    card->reason = N(refused.message());
    card->line = "refused: " + card->reason;
    return;
  }
  // Only skips that IsProblem reports are counted. The count is kept even when the verdict is Ok,
  // and JsonLine prints it.
  for (const ThemeSkip& skip : check.skipped) card->leftOut += skip.IsProblem() ? 1 : 0;
  if (verdict) {
    card->line = "applies cleanly";
    return;
  }
  card->verdict = Card::Verdict::kLeavesOut;
  card->reason = N(verdict.message());
  // With leftOut 2: "leaves out 2 entries: <reason>". With 1: "leaves out 1 entry: ...". With 0:
  // "applies, but <reason>".
  card->line = card->leftOut > 0 ? "leaves out " + std::to_string(card->leftOut) +
                                       (card->leftOut == 1 ? " entry: " : " entries: ") + card->reason
                                 : "applies, but " + card->reason;
}

// Both slash kinds end a folder, so "a\b/preview.jpg" gives "preview.jpg".
std::wstring Leaf(const std::wstring& name) {
  const std::size_t slash = name.find_last_of(L"/\\");
  return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

// The archive's own preview picture, chosen as registration chooses it: the
// last entry named preview.jpg or preview.jpeg, under the theme list's cap;
// why there is none when the archive has one that is not shown.
void FindThemePicture(ZipReader& archive, GalleryDrawing* drawing) {
  // The loop does not stop at a match, so the last matching entry wins. Links are passed over.
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < archive.EntryCount(); ++i) {
    const std::wstring leaf = Leaf(archive.EntryName(i));
    if (!archive.EntryIsLink(i) &&
        (EqualsIgnoreCase(leaf, L"preview.jpg") || EqualsIgnoreCase(leaf, L"preview.jpeg")))
      found = i;
  }
  if (!found) return;
  // The size is checked before reading, so an oversized picture is never read.
  if (archive.EntrySize(*found) > kMaxPreviewEntryBytes) {
    drawing->noPreview = kPreviewTooLarge;
    return;
  }
  std::string bytes;
  if (Result read = archive.ReadEntry(*found, &bytes); !read) {
    drawing->noPreview = read.message();
    return;
  }
  drawing->preview = std::move(bytes);
}

// Whether the archive's settings are those the last apply kept: the apply
// copies them byte for byte.
bool HoldsSettings(ZipReader& archive, const std::optional<std::string>& applied) {
  // Without the device's applied copy, no card is marked applied.
  if (!applied) return false;
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < archive.EntryCount(); ++i) {
    if (!archive.EntryIsLink(i) && EqualsIgnoreCase(Leaf(archive.EntryName(i)), L"CorvaneHomeSettings.xml"))
      found = i;
  }
  std::string bytes;
  // The sizes are compared first, so an entry of another size is never read. The last entry with
  // that name is the one compared.
  return found && archive.EntrySize(*found) == applied->size() && archive.ReadEntry(*found, &bytes) &&
         bytes == *applied;
}

// One line of text output a theme: a name or reason with a line break in it
// would otherwise start a line of its own.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return text;
}

// The names the gallery writes, and so the only ones it removes when a
// later run in the same folder does not write them again.
bool IsGalleryFileName(const std::string& name) {
  // regex_match must match the whole name. "theme-001.png" and "theme-1000-preview.jpg" match, but
  // "theme-01.png" and any other file in the folder do not, so those are never removed.
  static const std::regex ours(R"(contact-sheet\.png|index\.html|theme-[0-9]{3,}(-preview)?\.(png|jpg))");
  return std::regex_match(name, ours);
}

bool IsArchiveName(const fs::path& path) {
  // The extension is compared ignoring case, so "Blue.ZIP" counts.
  const std::wstring extension = FromUtf8(path.extension().string());
  return EqualsIgnoreCase(extension, L".zip") || EqualsIgnoreCase(extension, L".vlrct");
}

// The archives that --host names: a file as it is, a folder's .zip and .vlrct
// files in name order. A name that is neither still becomes a card, which
// says why it cannot be read.
std::vector<fs::path> HostArchives(const std::vector<std::string>& arguments) {
  std::vector<fs::path> archives;
  for (const std::string& argument : arguments) {
    std::error_code ec;
    // A name that is not there is a mistake on the command line, not a theme.
    if (struct stat st{}; ::stat(argument.c_str(), &st) != 0)
      Require(Result::FromErrno(L"read --host", FromUtf8(argument), errno));
    // Anything that is not a folder, or whose type cannot be told, is passed on as an archive. The
    // check then says why it cannot be read.
    if (!fs::is_directory(argument, ec)) {
      archives.emplace_back(argument);
      continue;
    }
    std::vector<fs::path> inFolder;
    // An error while listing ends the listing quietly. The files found before it are kept.
    for (fs::directory_iterator it(argument, ec), end; !ec && it != end; it.increment(ec)) {
      // A subfolder is left out even if its name ends in .zip.
      if (IsArchiveName(it->path()) && !it->is_directory(ec)) inFolder.push_back(it->path());
    }
    // Files are sorted within each folder. The arguments keep the order in which they were given.
    std::sort(inFolder.begin(), inFolder.end());
    archives.insert(archives.end(), inFolder.begin(), inFolder.end());
  }
  return archives;
}

// Paths are compared by component, so /img/dev/out is inside /img/dev, but /img/devx is not.
// weakly_canonical resolves ".." and any existing links first, so "dev/../dev/out" is caught too.
bool Inside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  const fs::path a = fs::weakly_canonical(path, ec);
  const fs::path b = fs::weakly_canonical(folder, ec);
  const auto mismatch = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  return mismatch.first == b.end();
}

class ProgressLine {
 public:
  // The line is shown only when stderr is a terminal and errors are not requested as JSON.
  ProgressLine() : shown_(!JsonErrors() && ::isatty(STDERR_FILENO)) {}
  ~ProgressLine() {
    // "\r\033[K" returns to the start of the line and clears it, so the progress text does not
    // stay on the screen.
    if (shown_) std::cerr << "\r\033[K" << std::flush;
  }
  void Show(const char* what, std::size_t done, std::size_t count) const {
    if (shown_)
      std::cerr << "\rtilewright-cli: " << what << " theme " << done << " of " << count << "..."
                << std::flush;
  }

 private:
  bool shown_;
};

// Numbers from 1 with at least three digits: i 0 gives "theme-001", and i 1234 gives "theme-1235".
// This agrees with IsGalleryFileName's {3,}.
std::string CardId(std::size_t i) {
  char id[32];
  std::snprintf(id, sizeof id, "theme-%03zu", i + 1);
  return id;
}

// With no '/', rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string LeafOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// cards and drawings are indexed together and must be the same length. The page's policy lets it
// load images from its own folder and inline style, and nothing else.
void WriteIndex(std::ostream& out, const std::vector<Card>& cards,
                const std::vector<GalleryDrawing>& drawings) {
  std::size_t installed = 0;
  for (const Card& card : cards) installed += card.installed ? 1 : 0;
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src 'self'; "
         "style-src 'unsafe-inline'\">\n<title>Theme gallery</title>\n<style>\n"
         "body { font-family: sans-serif; margin: 1em; }\n"
         ".cards { display: flex; flex-wrap: wrap; gap: 1em; }\n"
         ".card { border: 1px solid #999; padding: 0.5em; width: 500px; }\n"
         ".card.applied { border: 3px solid #06c; }\n"
         ".card h2 { font-size: 1.1em; margin: 0 0 0.3em 0; overflow-wrap: anywhere; }\n"
         ".mark { color: #06c; font-size: 0.8em; }\n"
         ".where, .facts, .verdict, .none { color: #555; font-size: 0.85em; overflow-wrap: anywhere; }\n"
         ".pictures { display: flex; gap: 0.5em; align-items: flex-start; }\n"
         "figure { margin: 0; width: 240px; }\nfigcaption { font-size: 0.8em; color: #555; }\n"
         ".none { width: 240px; height: 320px; background: #ddd; display: flex; align-items: center; "
         "justify-content: center; text-align: center; }\n"
         ".clean .verdict { color: #060; }\n.leaves-out .verdict { color: #960; }\n"
         ".refused .verdict { color: #a00; }\n</style>\n</head>\n<body>\n<h1>Theme gallery</h1>\n";
  out << "<p>" << cards.size() << (cards.size() == 1 ? " theme" : " themes") << ": " << installed
      << " installed, " << cards.size() - installed << " on this computer.</p>\n";
  // Each cell of the contact sheet leads to its card.
  out << "<p><img src=\"contact-sheet.png\" usemap=\"#sheet\" alt=\"Every drawing in a grid\"></p>\n"
         "<map name=\"sheet\">\n";
  // Each area covers the cell at the drawing's sheetX and sheetY, which DrawGallery fills. It
  // links to the card's id.
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const GalleryDrawing& drawing = drawings[i];
    out << "<area shape=\"rect\" coords=\"" << drawing.sheetX << "," << drawing.sheetY << ","
        << drawing.sheetX + kGalleryCellWidth << "," << drawing.sheetY + kGalleryCellHeight << "\" href=\"#"
        << CardId(i) << "\" alt=\"" << Html(cards[i].name) << "\">\n";
  }
  out << "</map>\n<div class=\"cards\">\n";
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const Card& card = cards[i];
    const GalleryDrawing& drawing = drawings[i];
    out << "<div class=\"card " << VerdictKey(card.verdict) << (card.applied ? " applied" : "") << "\" id=\""
        << CardId(i) << "\">\n<h2>" << Html(card.name) << "</h2>\n";
    if (card.applied) out << "<p class=\"mark\">applied: the device's home screen uses its settings</p>\n";
    out << "<p class=\"where\">" << (card.installed ? "installed: " : "on this computer: ")
        << Html(card.archive) << "</p>\n<div class=\"pictures\">\n<figure>\n";
    // Without a source and with drawn Ok, the theme was unreadable, so the card's refusal reason
    // is shown. Otherwise the drawing's failure is shown: either the read failure Run stored, or
    // DrawGallery's.
    if (drawing.source && drawing.drawn)
      out << "<img src=\"" << LeafOf(drawing.drawingPng)
          << "\" width=\"240\" height=\"320\" alt=\"The home screen with " << Html(card.name) << "\">\n";
    else
      out << "<div class=\"none\">not drawn: "
          << Html(drawing.drawn ? card.reason : N(drawing.drawn.message())) << "</div>\n";
    out << "<figcaption>The home screen as applying it would leave it</figcaption>\n</figure>\n<figure>\n";
    // Four cases: the saved picture; a picture that could not be saved, with the save failure; a
    // picture that was found but not shown, with why; or no picture at all.
    if (drawing.preview && drawing.previewSaved)
      out << "<img src=\"" << LeafOf(drawing.previewJpeg)
          << "\" width=\"240\" alt=\"The theme's own preview picture\">\n";
    else if (drawing.preview)
      out << "<div class=\"none\">" << Html(N(drawing.previewSaved.message())) << "</div>\n";
    else if (!drawing.noPreview.empty())
      out << "<div class=\"none\">not shown: " << Html(N(drawing.noPreview)) << "</div>\n";
    else
      out << "<div class=\"none\">no preview picture of its own</div>\n";
    out << "<figcaption>The theme's own preview picture</figcaption>\n</figure>\n";
    out << "</div>\n<p class=\"verdict\">" << Html(card.line) << "</p>\n<p class=\"facts\">";
    if (card.size) out << *card.size << " bytes, ";
    out << card.entries << (card.entries == 1 ? " entry" : " entries") << "</p>\n";
    if (!drawing.unresolved.empty()) {
      out << "<p class=\"facts\">drawn with placeholders for:";
      for (const std::wstring& what : drawing.unresolved) out << "<br>" << Html(N(what));
      out << "</p>\n";
    }
    out << "</div>\n";
  }
  out << "</div>\n</body>\n</html>\n";
}

// One JSON object per line for each card. The drawing and preview are given as file names inside
// the output folder, or as null when they were not written.
std::string JsonLine(const Card& card, const GalleryDrawing& drawing) {
  const auto leaf = [](const std::string& path) { return JsonString(LeafOf(path)); };
  std::ostringstream out;
  out << "{\"name\":" << JsonString(card.name) << ",\"origin\":\"" << (card.installed ? "installed" : "host")
      << "\",\"archive\":" << JsonString(card.archive) << ",\"size\":";
  if (card.size)
    out << *card.size;
  else
    out << "null";
  out << ",\"entries\":" << card.entries << ",\"verdict\":\"" << VerdictKey(card.verdict)
      << "\",\"leftOut\":" << card.leftOut
      << ",\"reason\":" << (card.reason.empty() ? std::string("null") : JsonString(card.reason))
      << ",\"line\":" << JsonString(card.line) << ",\"applied\":" << (card.applied ? "true" : "false")
      << ",\"drawing\":" << (drawing.source && drawing.drawn ? leaf(drawing.drawingPng) : "null")
      << ",\"preview\":" << (drawing.preview && drawing.previewSaved ? leaf(drawing.previewJpeg) : "null")
      << ",\"unresolved\":[";
  for (std::size_t i = 0; i < drawing.unresolved.size(); ++i)
    out << (i ? "," : "") << JsonString(N(drawing.unresolved[i]));
  out << "]}\n";
  return out.str();
}

// The gallery's own files that this run did not write again: a reused
// folder shows this run's themes only. A link is removed as a name, never
// followed.
Result RemoveEarlierFiles(const fs::path& out, const std::vector<GalleryDrawing>& drawings) {
  // Starts with every name this run writes. A card's drawing name is in the set even when the card
  // has no drawing.
  std::set<std::string> written = {"index.html", "contact-sheet.png"};
  for (const GalleryDrawing& drawing : drawings) {
    written.insert(LeafOf(drawing.drawingPng));
    if (drawing.preview) written.insert(LeafOf(drawing.previewJpeg));
  }
  const ResultOr<std::vector<std::string>> names = ListHostFolderSorted(out, FromUtf8(out.string()));
  if (!names) return names.result();
  for (const std::string& name : *names) {
    // Files whose names the gallery does not write are never touched.
    if (!IsGalleryFileName(name) || written.count(name)) continue;
    // A file that is already gone when it is removed does not fail the run.
    if (::unlink((out / name).c_str()) != 0 && errno != ENOENT)
      return Result::FromErrno(L"remove", FromUtf8((out / name).string()), errno);
  }
  return Result::Ok();
}

class ThemesGallery : public Command {
 public:
  void Define(CLI::App& app) override {
    app.add_option("--out", out_);
    app.add_option("--host", hosts_);
    app.add_flag("--json", json_);
  }
  int Run(const CommandContext&) override {
    // The output folder is required on every run, although CLI11 declares it as an ordinary
    // option.
    if (out_.empty()) throw UsageError{"themes gallery needs --out DIR"};
    const fs::path out(out_);
    // Written into the device image, the gallery would change the device it shows.
    if (Inside(out, CurrentDevice().Folder()))
      throw Refusal{"the gallery's folder " + out_ + " lies inside the device image; choose one outside it"};
    std::error_code ec;
    // create_directories succeeds on a folder that already exists, so a reused folder is fine.
    fs::create_directories(out, ec);
    if (ec) Require(Result::FromErrno(L"create", FromUtf8(out_), ec.value()));

    const std::vector<fs::path> host = HostArchives(hosts_);
    std::vector<ThemeEntry> installed;
    // A list that cannot be read still leaves the host archives to show.
    const Result listed = ListThemeEntriesWithoutRegistering(&installed);
    // In the order of the window's list.
    std::stable_sort(installed.begin(), installed.end(), [](const ThemeEntry& a, const ThemeEntry& b) {
      // The stable sort keeps the list's own order among themes whose names compare equal.
      return ThemeNameBefore(N(a.name), N(b.name));
    });
    std::optional<std::string> applied;
    // applied stays empty when there is no active copy, or when it cannot be read under
    // kMaxSettingsFileBytes.
    if (const auto copy = ToHostPath(GetPathToActiveThemeCopy()))
      if (ResultOr<std::string> bytes = ReadHostFile(*copy, kMaxSettingsFileBytes))
        applied = std::move(*bytes);
    const std::size_t count = installed.size() + host.size();

    // Installed themes come first, then host archives. The index i names every card's files, so
    // file names follow that order.
    std::vector<Card> cards(count);
    std::vector<GalleryDrawing> drawings(count);
    ProgressLine progress;
    for (std::size_t i = 0; i < count; ++i) {
      progress.Show("reading", i + 1, count);
      Card& card = cards[i];
      GalleryDrawing& drawing = drawings[i];
      // Both file names are set for every card, even when nothing is drawn or saved under them.
      drawing.drawingPng = (out / (CardId(i) + ".png")).string();
      drawing.previewJpeg = (out / (CardId(i) + "-preview.jpg")).string();
      ThemeCheck check;
      Result verdict = Result::Ok();
      HomeScreenSource source;
      Result read = Result::Ok();
      ZipReader archive;
      if (i < installed.size()) {
        const ThemeEntry& entry = installed[i];
        card.name = N(entry.name);
        card.archive = N(entry.path);
        verdict = CheckThemeArchive(entry.path, &check);
        // The home screen is read only from an archive the check could read.
        if (check.readable) read = ReadThemeHomeScreen(entry.path, &source);
        if (const auto hostPath = ToHostPath(entry.path)) {
          // A device path with no host path gets no size.
          if (const auto size = fs::file_size(*hostPath, ec); !ec) card.size = size;
        }
        // The archive is opened again, with the same limits, to find the picture and compare the
        // settings.
        if (check.readable && archive.Open(entry.path, ThemeZipLimits())) {
          FindThemePicture(archive, &drawing);
          card.applied = HoldsSettings(archive, applied);
        }
      } else {
        const fs::path& path = host[i - installed.size()];
        card.installed = false;
        // The file name without its extension: "/x/Blue.zip" gives "Blue".
        card.name = path.stem().string();
        card.archive = path.string();
        verdict = CheckHostThemeArchive(path, &check);
        if (check.readable) read = ReadHostThemeHomeScreen(path, &source, FromUtf8(card.archive));
        if (const auto size = fs::file_size(path, ec); !ec) card.size = size;
        if (check.readable && archive.OpenHost(path, ThemeZipLimits(), FromUtf8(card.archive))) {
          FindThemePicture(archive, &drawing);
          card.applied = HoldsSettings(archive, applied);
        }
      }
      Judge(check, verdict, &card);
      drawing.label = card.name;
      // Three cases: a source to draw; a readable theme whose home screen could not be read, where
      // drawn carries that failure to the page; or an unreadable theme, where neither is set and
      // the page shows card.reason.
      if (read && check.readable)
        drawing.source = std::move(source);
      else if (check.readable)
        drawing.drawn = read;
    }

    // DrawGallery fills each drawing's drawn, previewSaved, unresolved and sheet position.
    // WriteIndex below needs those, so the page is written only after this call.
    const Result sheet = DrawGallery(drawings, (out / "contact-sheet.png").string(),
                                     [&](std::size_t done) { progress.Show("drawing", done, count); });

    std::ostringstream index;
    WriteIndex(index, cards, drawings);
    const Result written =
        WriteFileAtomically(out / "index.html", index.str(), FromUtf8((out / "index.html").string()));

    // Every card is printed before the result is known, so a run that fails still lists every
    // theme.
    for (std::size_t i = 0; i < count; ++i) {
      if (json_)
        std::cout << JsonLine(cards[i], drawings[i]);
      else
        std::cout << OneLine(cards[i].name) << "\t" << OneLine(cards[i].line)
                  << (cards[i].applied ? "\t(applied)" : "") << "\n";
    }
    // The first picture that could not be written fails the run: the page
    // would show less than it promises.
    Result result = sheet;
    // Failures are taken in order: the contact sheet, then each card's drawing and then its
    // preview, then the page, then the removal, then the theme list.
    for (const GalleryDrawing& drawing : drawings) {
      if (!result) break;
      if (drawing.source && !drawing.drawn) result = drawing.drawn;
      if (result && drawing.preview) result = drawing.previewSaved;
    }
    if (result) result = written;
    // Earlier files are removed only when everything before has succeeded, so a failed run leaves
    // the folder's older files in place.
    if (result) result = RemoveEarlierFiles(out, drawings);
    if (result) result = listed;
    if (result && !json_)
      std::cout << "wrote " << (out / "index.html").string() << " (" << count
                << (count == 1 ? " theme" : " themes") << ")\n";
    return Finish(result);
  }

 private:
  std::string out_;
  std::vector<std::string> hosts_;
  bool json_ = false;
};

}  // namespace

void AddGalleryCommands(std::vector<CommandInfo>& commands) {
  commands.push_back(
      {"themes gallery", "--out DIR [--host FILE|FOLDER]... [--json]",
       "write DIR/index.html with a card for every installed theme (and, with --host, every .zip and .vlrct "
       "archive in the files and folders given on this computer): the home screen as applying it would leave "
       "it, its own preview picture, and whether it applies cleanly; DIR/contact-sheet.png shows every "
       "drawing in a grid. Nothing is written to the device; --json prints one object per theme",
       CommandKind::kReadOnly, Make<ThemesGallery>(), true});
}
