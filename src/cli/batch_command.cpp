// tilewright-cli batch: many settings edits in one edit transaction, one
// switch-off, one settle wait and one commit; all of them or none.

#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "app/edit_session.h"
#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "cli/command_line.h"
#include "platform/device_image.h"
#include "platform/registry_store.h"
#include "platform/text.h"
#include "settings/settings_document.h"

namespace {

// Words split on white space; double quotes group, with no escapes, so that
// device paths keep their backslashes. False for an unclosed quote.
bool SplitWords(const std::string& line, std::vector<std::string>& words) {
  std::string word;
  bool inWord = false, quoted = false;
  for (const char c : line) {
    if (quoted) {
      if (c == '"')
        quoted = false;
      else
        word += c;
    } else if (c == '"') {
      quoted = inWord = true;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return !quoted;
}

// One parser serves every line that starts with the same word: building a
// parser costs far more than a line's parse, and 2,000 of them kept for the
// run would take megabytes.
class BatchParsers {
 public:
  // The parser of the line's first word, having parsed the line. Throws
  // UsageError.
  CommandLine& Parse(const std::vector<std::string>& words) {
    std::unique_ptr<CommandLine>& parser = byWord_[words.empty() ? std::string() : words.front()];
    if (!parser) parser = std::make_unique<CommandLine>(words);
    parser->Parse(words);
    return *parser;
  }

 private:
  std::map<std::string, std::unique_ptr<CommandLine>> byWord_;
};

struct BatchLine {
  int number;
  std::vector<std::string> words;
};

std::string LinePrefix(int number) { return "line " + std::to_string(number) + ": "; }

// Every line is parsed before anything is switched off, so that a mistake in
// the file costs no settle wait.
std::vector<BatchLine> ParseBatch(std::istream& in, BatchParsers& parsers) {
  std::vector<BatchLine> lines;
  int number = 0;
  for (std::string text; std::getline(in, text);) {
    ++number;
    // An editor's byte-order mark is no part of the first command.
    if (number == 1 && text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // A value stops at a NUL byte: what followed would be dropped unseen.
    if (text.find('\0') != std::string::npos) throw UsageError{LinePrefix(number) + "holds a NUL byte"};
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '#') continue;
    std::vector<std::string> words;
    if (!SplitWords(text, words)) throw UsageError{LinePrefix(number) + "a quote is not closed"};
    CommandLine* parsed = nullptr;
    try {
      parsed = &parsers.Parse(words);
    } catch (const UsageError& e) {
      throw UsageError{LinePrefix(number) + e.text};
    }
    if (parsed->HelpAsked()) throw UsageError{LinePrefix(number) + "--help has no place in a batch"};
    if (!parsed->Selected()) throw UsageError{LinePrefix(number) + "no command"};
    if (parsed->Selected()->kind != CommandKind::kSettingsEdit)
      throw UsageError{LinePrefix(number) + parsed->Selected()->path +
                       " cannot run in a batch; a batch takes launcher, tabs, items, operator, softkey and "
                       "font"};
    lines.push_back({number, std::move(words)});
  }
  if (in.bad()) throw Refusal{"cannot read the batch: " + std::string(std::strerror(errno))};
  return lines;
}

std::wstring WithoutKeptNote(std::wstring message) {
  // The working copy is dropped with the rest of the batch: the note that it
  // keeps the changes would mislead.
  if (const size_t kept = message.find(L"\nThe changes are kept in "); kept != std::wstring::npos)
    message.erase(kept, message.find(L'\n', kept + 1) - kept);
  return message;
}

// What the history calls the batch: its lines, as many as fit.
std::wstring BatchMade(const std::vector<BatchLine>& lines) {
  std::wstring made =
      L"batch of " + std::to_wstring(lines.size()) + (lines.size() == 1 ? L" edit: " : L" edits: ");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::wstring line;
    for (const std::string& word : lines[i].words) {
      const std::wstring w = W(word);
      line += (line.empty() ? L"" : L" ") + (w.find(L' ') == std::wstring::npos ? w : L"\"" + w + L"\"");
    }
    if (made.size() + line.size() > 160) {
      made += L"...";
      break;
    }
    made += (i ? L"; " : L"") + line;
  }
  return made;
}

class Batch : public Command {
 public:
  void Define(CLI::App& app) override {
    app.add_option("FILE", file_);
    app.add_flag("--json");  // failures as JSON; the output reads it before the parse
  }
  int Run(const CommandContext& context) override {
    std::vector<BatchLine> lines;
    BatchParsers parsers;
    if (file_.empty() || file_ == "-") {
      lines = ParseBatch(std::cin, parsers);
    } else {
      std::ifstream in(file_, std::ios::binary);
      if (!in) throw Refusal{"cannot read " + file_ + ": " + std::strerror(errno)};
      lines = ParseBatch(in, parsers);
    }
    if (lines.empty()) return kExitOk;

    // The lines run before the switch-off: a failing one has touched nothing.
    EditSession session(BatchMade(lines));
    Require(session.Open());
    // The lines edit the working copy in memory; it is written once below.
    std::optional<SettingsHold> held;
    if (IsEditOpen()) held.emplace(GetPathToCorvaneHomeSettingsXmlFileWorking());
    CommandContext inner = context;
    inner.inBatch = true;
    const auto abandon = [&] {
      held.reset();
      session.Abandon();
      // Nothing of a batch is kept for later: it lands whole or not at all.
      if (Result dropped = DiscardEditing(); !dropped) PrintError(dropped.message());
    };
    for (BatchLine& line : lines) {
      const std::string prefix = LinePrefix(line.number);
      int exitCode = kExitOk;
      try {
        // Parsed again: the parser holds the values of one line at a time.
        exitCode = parsers.Parse(line.words).SelectedCommand()->Run(inner);
      } catch (const UsageError& e) {
        abandon();
        throw UsageError{prefix + e.text};
      } catch (const Refusal& e) {
        abandon();
        throw Refusal{prefix + e.text};
      } catch (const Result& failure) {
        abandon();
        if (failure.kind() == Result::Kind::kFailed) throw Result::Failed(W(prefix) + failure.message());
        if (!failure.message().empty()) throw Result::Declined(W(prefix) + failure.message());
        throw;
      } catch (...) {
        abandon();  // never the destructor's commit of half a batch
        throw;
      }
      if (exitCode != kExitOk) {
        abandon();
        PrintError(prefix + "stopped the batch");
        return exitCode;
      }
    }

    if (held) {
      Result written = held->Write();
      held.reset();
      if (!written) {
        abandon();
        throw Result::Failed(written.message() + L"\nNothing of the batch was written.");
      }
    }
    if (Result committed = session.Commit(); !committed) {
      if (session.Unfinished()) throw committed;
      abandon();
      throw Result::Failed(WithoutKeptNote(committed.message()) + L"\nNothing of the batch was written.");
    }
    return kExitOk;
  }

 private:
  std::string file_;
};

}  // namespace

void AddBatchCommands(std::vector<CommandInfo>& commands) {
  commands.push_back(
      {"batch", "[FILE|-] [--json]",
       "run the settings edits in FILE (or standard input), one command per line as on the command line "
       "(launcher, tabs, items, operator, softkey, font), in one edit: one switch-off and one commit; a line "
       "that fails stops the batch and nothing of it is written. Double quotes group words; lines starting "
       "with # are skipped; --json: failures as JSON",
       CommandKind::kOwnTransaction, Make<Batch>()});
}
