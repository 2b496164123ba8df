// Wine's regedit as an independent reader of changes.reg: it imports the
// baseline and then the changes, and what it exports again must equal the
// registry as edited. Runs only where wine is installed.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "features/device_changes.h"
#include "phone_fixture.h"
#include "platform/host_files.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// Baseline in the version 5 format, with a default value and a key that has a subkey.
constexpr const char* kBaseline = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Corvane\Velmora2D\Home]
"CustomerName"="Operator"
"HideNetworkName"=dword:00000000
"SK1"="Mail"
@="default"

[HKEY_LOCAL_MACHINE\Software\Corvane\Velmora2D\FONT\WIDGET\1]
"Face"="Tahoma"
"Size"=dword:0000000a

[HKEY_LOCAL_MACHINE\Software\Corvane\Velmora2D\FONT\WIDGET\1\Below]
"X"=dword:00000001
)";

// Edits cover escaped quotes and backslashes, value and default deletions, an expandable string, a
// 42-byte binary, a deleted key with a subkey, a new key and an empty key.
constexpr const char* kEdits = R"(REGEDIT4
[HKEY_LOCAL_MACHINE\Software\Corvane\Velmora2D\Home]
"CustomerName"="Say \"hi\" at C:\\Phone"
"HideNetworkName"=dword:00000001
"SK1"=-
@=-
"CustomerIcon"=hex(2):5c,00,57,00,00,00
"Blob"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29
[-HKEY_LOCAL_MACHINE\Software\Corvane\Velmora2D\FONT\WIDGET\1]
[HKEY_LOCAL_MACHINE\Software\Corvane\Velmora2D\FONT\WIDGET\0]
"Face"="DejaVu Sans"
"Size"=dword:0000000c
[HKEY_LOCAL_MACHINE\Software\Corvane\Velmora2D\Empty]
)";

// Shell single-quoting: each ' becomes '\'' , so it's becomes 'it'\''s'.
std::string Quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

TEST(WineRegedit, ImportsChangesRegOverTheBaseline) {
  if (std::system("command -v wine >/dev/null 2>&1") != 0) GTEST_SKIP() << "wine is not installed";
  const TempFolder temp;
  const RegNode baseline = ParseOrFail(kBaseline);
  // Edited starts as its own parse of the baseline, so changes.reg holds only the difference.
  RegNode edited = ParseOrFail(kBaseline);
  RegParseError error;
  ASSERT_TRUE(ApplyRegistryText(kEdits, edited, error)) << error.line << ": " << error.message;
  WriteHostBytes(temp / "baseline.reg", FormatRegistryText(baseline));
  WriteHostBytes(temp / "changes.reg", FormatChangesRegistry(CompareRegistries(baseline, edited)));

  // A private WINEPREFIX inside the temp folder; the empty overrides keep wine from loading
  // mscoree and mshtml.
  const std::string env = "cd " + Quote(temp.Path().string()) +
                          " && WINEPREFIX=" + Quote((temp / "prefix").string()) +
                          " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' ";
  const auto wine = [&](const std::string& args) {
    // All output goes to wine.log; a run ended by a signal yields -1.
    const int status = std::system((env + "wine regedit " + args + " >>wine.log 2>&1 </dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // /S imports silently; the baseline must go in before the changes.
  ASSERT_EQ(wine("/S baseline.reg"), 0) << ReadHostFile(temp / "wine.log").value_or("");
  ASSERT_EQ(wine("/S changes.reg"), 0) << ReadHostFile(temp / "wine.log").value_or("");
  ASSERT_EQ(wine("/E exported.reg 'HKEY_LOCAL_MACHINE\\Software\\Corvane'"), 0)
      << ReadHostFile(temp / "wine.log").value_or("");

  const RegNode exported = ParseOrFail(ReadHostFile(temp / "exported.reg").value_or(""));
  // Compare the Corvane subtree only: wine's registry holds much else.
  const auto corvane = [](const RegNode& tree) {
    const RegNode* key = FindLocalMachineKey(tree, std::vector<std::wstring>{L"Software", L"Corvane"});
    if (!key) return std::string("<missing>");
    RegNode only;
    RegNode& copy = CreateLocalMachineKey(only, {u"Software", u"Corvane"});
    // The lambda takes itself as a parameter because it cannot name itself to recurse.
    const auto merge = [](auto& self, RegNode& into, const RegNode& from) -> void {
      for (const auto& v : from.Values()) into.SetValue(v.Name(), v.Type(), v.Data());
      for (std::size_t i = 0; i < from.SubkeyCount(); ++i)
        self(self, into.AddSubkey(from.Subkey(i).Name()), from.Subkey(i));
    };
    merge(merge, copy, *key);
    // Both sides become canonical text, so a mismatch shows as a readable diff.
    return CanonicalRegistry(only);
  };
  EXPECT_EQ(corvane(exported), corvane(edited));
}

}  // namespace
