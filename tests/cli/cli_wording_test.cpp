// How tilewright-cli talks: its own words for a wrong command line, the last
// of a repeated option, help that fits its width, the command table scripts
// read, and the note on a terminal while the home screen settles.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "test_device.h"

namespace {

// Characters, not bytes: UTF-8 continuation bytes take no column.
std::size_t Columns(const std::string& line) {
  return static_cast<std::size_t>(std::count_if(
      line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

class CliWording : public testing::Test {
 protected:
  void SetUp() override {
    device_.WriteFile(L"\\Windows\\CorvaneHomeSettings.xml", kSampleSettingsXml);
    device_.WriteRegistry(kCliTestRegistry);
  }
  CliRun Run(const std::vector<std::string>& args) { return RunCliOn(device_.Folder(), args); }
  TestDevice device_;
};

TEST_F(CliWording, UsageErrorsInOurOwnWords) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const Case cases[] = {
      // Leftovers in the order they were given.
      {{"show", "one", "two", "three"}, "unexpected arguments \"one\" \"two\" \"three\""},
      {{"undo", "again"}, "unexpected argument \"again\""},
      {{"show", "--bogus"}, "unknown option \"--bogus\""},
      {{"font", "set", "1", "--face"}, "--face needs a value"},
      {{"softkey", "set"}, "is missing"},
  };
  for (const Case& c : cases) {
    const CliRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.args.front();
    EXPECT_NE(run.err.find("tilewright-cli: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    // None of the parser's own texts.
    for (const char* raw : {"required", "At Most", "not expected", "Expected", "TEXT"})
      EXPECT_EQ(run.err.find(raw), std::string::npos) << run.err;
  }
}

TEST_F(CliWording, ARepeatedOptionTakesItsLastValue) {
  const CliRun run = Run({"operator", "set", "--name", "First", "--name", "Second"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const CliRun shown = Run({"show"});
  EXPECT_NE(shown.out.find("Operator: name \"Second\""), std::string::npos) << shown.out;
}

TEST_F(CliWording, HelpKeepsToEightyColumnsOffATerminal) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"device", "--help"}, {"font", "set", "--help"}}) {
    const CliRun run = RunCliOn(device_.Folder(), args, "", false);
    ASSERT_EQ(run.exitCode, 0);
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(Columns(line), 80u) << "\"" << line << "\"";
  }
}

// The table the completion and the man page are made from has every command
// the help lists, with its arguments.
TEST_F(CliWording, TheCommandTableListsEveryCommandOfTheHelp) {
  const CliRun table = RunCliOn(device_.Folder(), {"--list-commands"}, "", false);
  ASSERT_EQ(table.exitCode, 0);
  const CliRun help = RunCliOn(device_.Folder(), {"--help"}, "", false);
  std::istringstream rows(table.out);
  int count = 0;
  for (std::string row; std::getline(rows, row); ++count) {
    ASSERT_EQ(std::count(row.begin(), row.end(), '\t'), 2) << row;
    const std::string path = row.substr(0, row.find('\t'));
    EXPECT_NE(help.out.find("  tilewright-cli " + path), std::string::npos) << path;
  }
  EXPECT_GT(count, 20);
  for (const char* path : {"undo", "device import", "device changes", "device baseline", "preview"})
    EXPECT_NE(table.out.find(std::string(path) + "\t"), std::string::npos) << path;
}

// On a terminal an edit says why it waits and how to wait less, then takes
// the note away; on a pipe it says nothing.
TEST_F(CliWording, TheSettleWaitIsToldOnATerminalOnly) {
  const std::string edit = ShellQuote(CliPath()) + " --device " + ShellQuote(device_.Folder().string()) +
                           " --settle-ms 600 launcher set 4 6";
  const CliRun terminal =
      RunShell("script -qefc " + ShellQuote(edit + " 2>&1") + " /dev/null", device_.Folder());
  ASSERT_EQ(terminal.exitCode, 0) << terminal.out << terminal.err;
  EXPECT_NE(terminal.out.find("home screen is switched off"), std::string::npos) << terminal.out;
  EXPECT_NE(terminal.out.find("0.6 s"), std::string::npos) << terminal.out;
  EXPECT_NE(terminal.out.find("--settle-ms"), std::string::npos) << terminal.out;
  EXPECT_NE(terminal.out.find("\r\033[K"), std::string::npos) << "the note is not cleared";

  const CliRun pipe = RunShell(edit + " 2>&1 | cat", device_.Folder());
  ASSERT_EQ(pipe.exitCode, 0);
  EXPECT_EQ(pipe.out.find("switched off"), std::string::npos) << pipe.out;
}

}  // namespace
