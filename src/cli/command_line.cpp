/*
 * Builds a CLI11 parser tree from the command table, one subcommand per word of each command's
 * path, and turns a list of words into a selected command. Build makes or reuses the subcommands
 * and lets each Command define its options on its own leaf. It also makes a top-level group that
 * is not a command itself ask for a subcommand. Parse can be called again: it resets the tree and
 * every command's values, then turns CLI11's errors into UsageError texts through the helpers
 * above it. Selected and SelectedCommand come from the leaves whose subcommand the parse entered.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <regex>
#include <sstream>

#include "cli/cli_output.h"

namespace {

// Splits a path at spaces and drops empty pieces, so "themes  remove" gives "themes" and "remove".
// The std::min turns npos for the last word into the string's end, and start then passes the end,
// which stops the loop.
std::vector<std::string> Words(const std::string& path) {
  std::vector<std::string> words;
  for (size_t start = 0; start < path.size();) {
    const size_t end = std::min(path.find(' ', start), path.size());
    if (end > start) words.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Whether the command's path begins with the word.
bool StartsWithWord(const std::string& path, const std::string& word) {
  return path.compare(0, word.size(), word) == 0 && (path.size() == word.size() || path[word.size()] == ' ');
}

// The path of subcommands the parse went into: "themes remove".
std::string ParsedPath(const CLI::App& root) {
  std::string path;
  const CLI::App* app = &root;
  // At each level, get_subcommands() with no filter lists only the subcommands the parse entered.
  // The first of them is followed until a level entered none.
  for (;;) {
    const std::vector<CLI::App*> parsed = app->get_subcommands();
    if (parsed.empty()) return path;
    app = parsed.front();
    path += (path.empty() ? "" : " ") + app->get_name();
  }
}

// Passed as a filter, this makes get_subcommands list every subcommand, parsed or not. Build needs
// that to find nodes before any parse has run.
bool AnyApp(CLI::App*) { return true; }
const std::function<bool(CLI::App*)> kAll = AnyApp;

// CLI11's messages can span lines. They are folded to one line with trailing spaces dropped, so
// that OwnWording's patterns can match the whole text.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string Quoted(const std::string& word) { return "\"" + word + "\""; }

std::string Values(std::size_t n) { return n == 1 ? "one value" : std::to_string(n) + " values"; }

// The words the parse had no place for, in the order they were given.
std::string Leftovers(const std::vector<std::string>& words) {
  // A single leftover that starts with a dash reads as an option: ["--colour"] gives unknown
  // option "--colour". Otherwise every word is quoted in turn: unexpected arguments "a" "b".
  if (words.size() == 1 && words.front().rfind("-", 0) == 0) return "unknown option " + Quoted(words.front());
  std::string text = words.size() == 1 ? "unexpected argument" : "unexpected arguments";
  for (const std::string& word : words) text += " " + Quoted(word);
  return text;
}

// The parser's own texts, said the way the rest of the program says things.
std::string OwnWording(const CLI::ParseError& e) {
  // Each pattern must match the whole text, and the first that matches wins; a text that no
  // pattern knows passes through unchanged. For example, "--device: 1 required TEXT missing"
  // becomes "--device needs a value".
  const std::string what = OneLine(e.what());
  std::smatch m;
  if (std::regex_match(what, m, std::regex(R"((\S+): (\d+) required \S+ missing)")))
    return m[1].str() + " needs " + (m[2] == "1" ? std::string("a value") : m[2].str() + " values");
  if (std::regex_match(what, m, std::regex(R"((\S+): At [Mm]ost (\d+) required but received (\d+))")))
    return m[1].str() + " takes at most " + Values(std::stoul(m[2])) + ", not " + m[3].str();
  if (std::regex_match(what, m, std::regex(R"((\S+): At least (\d+) required but received (\d+))")))
    return m[1].str() + " needs at least " + Values(std::stoul(m[2])) + ", not " + m[3].str();
  if (std::regex_match(what, m,
                       std::regex(R"(Expected (?:exactly|at least) (\d+) arguments to (\S+), got (\d+))")))
    return m[2].str() + " needs " + Values(std::stoul(m[1])) + ", not " + m[3].str();
  if (std::regex_match(what, m, std::regex(R"((\S+) is required)"))) return m[1].str() + " is missing";
  if (std::regex_match(what, m, std::regex(R"((\S+): too many inputs for a flag)")))
    return m[1].str() + " takes no value";
  if (std::regex_match(what, m, std::regex(R"(The value (.*) is not an allowed value for (\S+))")))
    return m[2].str() + " does not take " + Quoted(m[1]);
  if (std::regex_match(what, m, std::regex(R"(Could not convert: (\S+) = (.*))")))
    return m[1].str() + " does not take " + Quoted(m[2]);
  if (std::regex_match(what, m, std::regex(R"((\S+) requires (\S+))")))
    return m[1].str() + " needs " + m[2].str();
  if (std::regex_match(what, m, std::regex(R"((\S+) excludes (\S+))")))
    return m[1].str() + " and " + m[2].str() + " do not go together";
  return what;
}

}  // namespace

// globals must outlive this object, because Parse writes into it.
CommandLine::CommandLine(GlobalOptions* globals)
    : app_(std::make_unique<CLI::App>("", "tilewright-cli")), globals_(globals) {
  Build(nullptr);
}

CommandLine::CommandLine(const std::vector<std::string>& words)
    : app_(std::make_unique<CLI::App>("", "tilewright-cli")), globals_(nullptr) {
  // The tree is trimmed only when some command path starts with the first word. A first word such
  // as "--yes" matches none and gets the whole tree.
  const bool named = !words.empty() &&
                     std::any_of(AllCommands().begin(), AllCommands().end(),
                                 [&](const CommandInfo& c) { return StartsWithWord(c.path, words.front()); });
  Build(named ? &words.front() : nullptr);
}

void CommandLine::Build(const std::string* firstWord) {
  GlobalOptions* globals = globals_;
  CLI::App& root = *app_;
  root.set_help_flag("-h,--help");
  // Given twice, an option takes its last value, as in most programs; the
  // subcommands inherit this.
  root.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  if (globals) {
    root.add_option("--device", globals->device);
    root.add_option("--settle-ms", globals->settleMs);
    root.add_flag("--yes", globals->yes);
    root.add_flag("--dry-run", globals->dryRun);
    root.add_flag("-V,--version", globals->version);
    root.add_flag("--list-commands", globals->listCommands);
  }
  for (const CommandInfo& info : AllCommands()) {
    if (firstWord && !StartsWithWord(info.path, *firstWord)) continue;
    CLI::App* app = &root;
    // Commands that share a prefix share its node, so "themes add" and "themes remove" reuse one
    // "themes". New nodes get fallthrough: options they do not know, such as the globals on the
    // root, are passed up to the parent.
    for (const std::string& word : Words(info.path)) {
      CLI::App* existing = nullptr;
      for (CLI::App* sub : app->get_subcommands(kAll))
        if (sub->get_name() == word) existing = sub;
      app = existing ? existing : app->add_subcommand(word)->fallthrough();
    }
    // leaves_ owns each command, so the variables its options are bound to live as long as the
    // parser does.
    std::unique_ptr<Command> command = info.make();
    command->Define(*app);
    leaves_.push_back({app, &info, std::move(command)});
  }
  // A group ("themes") names one of its commands, unless it is a command
  // itself ("history", beside "history show").
  for (CLI::App* group : root.get_subcommands(kAll)) {
    const bool command =
        std::any_of(leaves_.begin(), leaves_.end(), [group](const Leaf& l) { return l.app == group; });
    if (!group->get_subcommands(kAll).empty() && !command) group->require_subcommand(1);
  }
}

CommandLine::~CommandLine() = default;

void CommandLine::Parse(const std::vector<std::string>& words) {
  if (parsed_) {
    // A parser used again starts from nothing of the line before.
    app_->clear();
    for (Leaf& leaf : leaves_) leaf.command->ForgetValues();
    helpAsked_ = false;
    helpPrefix_.clear();
    selected_ = nullptr;
    selectedCommand_ = nullptr;
  }
  parsed_ = true;
  // CLI11's vector form of parse takes the arguments last-first.
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    app_->parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // Nothing is selected after a help request. HelpPrefix holds the path reached, such as
    // "themes" for "themes --help".
    helpAsked_ = true;
    helpPrefix_ = ParsedPath(*app_);
    return;
  } catch (const CLI::ParseError& e) {
    // The message depends on how far the parse got. If no subcommand was entered and the first
    // word is not an option, that word names no command. If a group was entered with no command
    // below it and CLI11 reports a missing requirement, the message asks for one of the group's
    // commands. Leftover words are listed, and any other error is reworded.
    const std::string path = ParsedPath(*app_);
    SetUsageCommand(path);
    if (path.empty() && !words.empty() && words.front().rfind("-", 0) != 0)
      throw UsageError{"unknown command \"" + words.front() + "\""};
    const bool leaf =
        std::any_of(leaves_.begin(), leaves_.end(), [&](const Leaf& l) { return l.info->path == path; });
    if (!path.empty() && !leaf && dynamic_cast<const CLI::RequiredError*>(&e))
      throw UsageError{"\"" + path + "\" needs one of its commands"};
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) throw UsageError{Leftovers(app_->remaining(true))};
    throw UsageError{OwnWording(e)};
  }
  SetUsageCommand(ParsedPath(*app_));
  // The bound strings cannot tell an absent option from one given empty, so the parser's count is
  // used.
  if (globals_) {
    globals_->deviceGiven = app_->count("--device") > 0;
    globals_->settleGiven = app_->count("--settle-ms") > 0;
  }
  // Every leaf is checked. Where both a command and a deeper one on its path were entered, such as
  // "history" and "history show", the one later in AllCommands wins.
  for (Leaf& leaf : leaves_) {
    if (leaf.app->parsed()) {
      selected_ = leaf.info;
      selectedCommand_ = leaf.command.get();
    }
  }
}
