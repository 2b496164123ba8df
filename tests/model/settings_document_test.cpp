/*
 * Tests SettingsDocument and the XML helpers around it. Opening a settings file through tinyxml2
 * and saving it must give the library's four-space layout and keep prologue nodes, the byte order
 * mark and the declared encoding. Further tests cover ParseSettingsXml's refusals, the stability
 * of PrintSettingsXml, and ReadDecimalInt, ForEachWidgetProperty and the text conversions. Files
 * live on a TestDevice and are addressed by device paths. Later tests check that the editors fall
 * back to defaults on a file that will not load, and that SettingsHold keeps the working copy in
 * memory until Write.
 */
#include "settings/settings_document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "editors/launcher_grid.h"
#include "editors/tab_list.h"
#include "editors/widget_visibility.h"
#include "platform/text.h"
#include "support/test_device.h"

namespace {

// A device path, which device.Host maps to a file on the host.
const std::wstring kDocPath = L"\\Windows\\doc.xml";

// Writes the content, opens it as a SettingsDocument, saves it unchanged and returns the bytes on
// disk. A failed open returns a marker string, so the caller's comparison shows the failure
// instead of crashing.
std::string OpenAndSave(TestDevice& device, const std::string& content) {
  device.WriteFile(kDocPath, content);
  const auto document = SettingsDocument::Open(kDocPath);
  if (!document) return "<not loaded>";
  EXPECT_TRUE((*document)->Save());
  return device.ReadFile(kDocPath);
}

TEST(SettingsDocumentTest, SavesTabIndentedFileInLibraryLayout) {
  TestDevice device;
  const std::string input =
      "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n"
      "<!-- kept -->\r\n"
      "<CorvaneHome>\r\n"
      "\t<Tabs>\r\n"
      "\t\t<Home enable=\"1\" z=\"a\" b=\"c\"></Home>\r\n"
      "\t\t<Text>some text</Text>\r\n"
      "\t</Tabs>\r\n"
      "\t<WidgetProperty/>\r\n"
      "</CorvaneHome>\r\n";
  // Tabs and CRLF become four spaces per level and LF, and the empty Home pair collapses to a
  // self-closing tag. The comment and the attribute order, z before b, are kept.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
      "<!-- kept -->\n"
      "<CorvaneHome>\n"
      "    <Tabs>\n"
      "        <Home enable=\"1\" z=\"a\" b=\"c\"/>\n"
      "        <Text>some text</Text>\n"
      "    </Tabs>\n"
      "    <WidgetProperty/>\n"
      "</CorvaneHome>\n";
  EXPECT_EQ(OpenAndSave(device, input), expected);
}

// A document type and processing instructions are as much part of a
// well-formed file as comments: they load and are written back as they were.
TEST(SettingsDocumentTest, DocumentTypeAndProcessingInstructionsAreCarriedAlong) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  const std::string root =
      "<CorvaneHome>\n"
      "    <WidgetProperty>\n"
      "        <LauncherWidget>\n"
      "            <Property name=\"IDLAUNCHERWG_COLUMN\" value=\"4\"/>\n"
      "        </LauncherWidget>\n"
      "    </WidgetProperty>\n"
      "</CorvaneHome>\n";
  // kept lists pieces that are searched in turn, each from where the previous one was found, so
  // their order in the saved file is checked too.
  const struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> kept;  // in this order in the saved file
  } cases[] = {
      {"document type after the declaration",
       decl + "<!DOCTYPE CorvaneHome>\n" + root,
       {"<!DOCTYPE CorvaneHome>\n<CorvaneHome>"}},
      {"instruction after the root",
       decl + root + "<?home-screen reload=\"yes\"?>\n",
       {"</CorvaneHome>\n", "<?home-screen reload=\"yes\"?>"}},
      {"instruction after a comment",
       decl + "<!-- made by hand -->\n<?editor x?>\n" + root,
       {"<!-- made by hand -->\n<?editor x?>\n<CorvaneHome>"}},
      {"instruction inside the root",
       decl + "<CorvaneHome>\n    <?keep a > b -- c?>\n    <Tabs/>\n</CorvaneHome>\n",
       {"<CorvaneHome>\n    <?keep a > b -- c?>\n    <Tabs/>\n</CorvaneHome>"}},
      {"document type holding a lone quote, instruction after the root",
       decl + "<!DOCTYPE CorvaneHome 'x>\n" + root + "<?after?>\n",
       {"<!DOCTYPE CorvaneHome 'x>\n<CorvaneHome>", "<?after?>"}},
      {"comment opened by \"<!-->\" after an instruction",
       decl + root + "<?a?>\n<!--> <?b?> -->\n",
       {"<?a?>", "<!--> <?b?> -->"}},
      {"both kinds",
       decl + "<!DOCTYPE CorvaneHome>\n<CorvaneHome>\n    <Tabs "
              "a=\"x&lt;?y?&gt;\"/>\n</CorvaneHome>\n<?after?>\n",
       {"<!DOCTYPE CorvaneHome>\n<CorvaneHome>\n    <Tabs a=\"x&lt;?y?&gt;\"/>\n</CorvaneHome>",
        "<?after?>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDevice device;
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    // A separate parse comes first, so a refusal shows its message rather than only a failed open.
    const Result parsed = ParseSettingsXml(doc, c.text);
    EXPECT_TRUE(parsed) << ToUtf8(parsed.message());
    // Only the layout between top-level nodes may change, as for comments.
    const std::string saved = OpenAndSave(device, c.text);
    EXPECT_EQ(saved.rfind(decl, 0), 0u) << saved;
    size_t at = 0;
    for (const std::string& part : c.kept) {
      at = saved.find(part, at);
      ASSERT_NE(at, std::string::npos) << part << " in " << saved;
    }
    // Saving the saved text must give it back unchanged.
    EXPECT_EQ(OpenAndSave(device, saved), saved) << "a second save changes nothing";
  }
  // The editors see through them.
  TestDevice device;
  const std::wstring live = GetPathToCorvaneHomeSettingsXmlFileActual();
  // The live settings file gets the document type and a trailing instruction, and ReadLauncherGrid
  // must still read the column value 4.
  device.WriteFile(live, decl + "<!DOCTYPE CorvaneHome>\n" + root + "<?after?>\n");
  int columns = 0, rows = 0;
  ReadLauncherGrid(columns, rows);
  EXPECT_EQ(columns, 4);
}

// Layout between top-level nodes is the printer's: whatever the library kept
// there, a second print gives the text of the first.
// A refusal says what is wrong with the text, and leaves nothing half read.
TEST(SettingsDocumentTest, RefusesTextThatIsNoDocumentSayingWhy) {
  struct Case {
    const char* text;
    const wchar_t* why;
  };
  const Case cases[] = {
      {"", L"the file is empty"},
      {"<a>\n<b>\n</a>\n", L"it is not well-formed XML (line 2)"},  // where <b> opens
      {"<?xml version=\"1.0\"?>\n<!-- only a comment -->\n", L"it holds no root element"},
      {"<a>\n<b>\xff</b>\n</a>\n", L"it is not valid UTF-8 (line 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    const Result parsed = ParseSettingsXml(doc, c.text);
    EXPECT_FALSE(parsed);
    EXPECT_EQ(parsed.message(), c.why);
    // After a refusal the document holds no node at all.
    EXPECT_EQ(doc.FirstChild(), nullptr);
  }
}

TEST(SettingsDocumentTest, PrintsStableTextAroundTheRoot) {
  // A stray '&' after a CR, which the library drops, leaves a blank text node
  // (before the root or inside an element) or a CR in the text.
  for (const std::string& input : {std::string("<?xml version=\"1.0\"?>\n\r&<CorvaneHome/>\n"),
                                   std::string("<CorvaneHome><Tabs>\n\r&</Tabs></CorvaneHome>\n"),
                                   std::string("<CorvaneHome><Tabs>A\n\r&</Tabs></CorvaneHome>\n"),
                                   std::string("<?a?>\n\r&<?b\rc?><CorvaneHome/>\n"),
                                   std::string("<CorvaneHome><Tabs>\n\r&\f</Tabs></CorvaneHome>\n")}) {
    SCOPED_TRACE(input);
    // The first print need not equal the input. Printing, parsing that print and printing again
    // must give the same text.
    tinyxml2::XMLDocument first(true, tinyxml2::PRESERVE_WHITESPACE);
    ASSERT_TRUE(ParseSettingsXml(first, input));
    const std::string printed = PrintSettingsXml(first);
    tinyxml2::XMLDocument second(true, tinyxml2::PRESERVE_WHITESPACE);
    ASSERT_TRUE(ParseSettingsXml(second, printed)) << printed;
    EXPECT_EQ(PrintSettingsXml(second), printed);
  }
}

TEST(SettingsDocumentTest, KeepsByteOrderMarkAndNeverAddsOne) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string body = "<CorvaneHome>\n    <Tabs/>\n</CorvaneHome>\n";
  for (const bool withBom : {true, false}) {
    SCOPED_TRACE(withBom);
    TestDevice device;
    // The mark is kept when the file has one and is not added when it does not.
    EXPECT_EQ(OpenAndSave(device, (withBom ? bom : "") + body), (withBom ? bom : "") + body);
  }
}

TEST(SettingsDocumentTest, WritesTabCrLfInAttributesAsReferences) {
  TestDevice device;
  // Tab, LF and CR are written as &#9;, &#10; and &#13;, because XML attribute-value normalization
  // would turn literal ones into spaces on the next read. The other five special characters use
  // their named entities.
  const std::string saved = OpenAndSave(device, "<a v=\"x&#9;y&#10;z&#13;w &quot;&amp;&apos;&lt;&gt;\"/>");
  EXPECT_EQ(saved, "<a v=\"x&#9;y&#10;z&#13;w &quot;&amp;&apos;&lt;&gt;\"/>\n");

  tinyxml2::XMLDocument again;
  ASSERT_TRUE(ParseSettingsXml(again, saved));
  // Reparsing gives back the raw characters.
  EXPECT_STREQ(again.FirstChildElement("a")->Attribute("v"), "x\ty\nz\rw \"&'<>");
}

// Under a declared 8-bit encoding UTF-8 bytes would read as mojibake: what
// the tool sets, and what the file held as references, is written as numeric
// references; the file's own bytes stay as they are.
TEST(SettingsDocumentTest, NonAsciiUnderAnotherDeclaredEncodingIsWrittenAsReferences) {
  struct Case {
    const char* declaration;
    std::string expectedNew;
  };
  // The expected references are the code points of the new text: é is 233, U+0422 is 1058 and
  // U+1F600 is 128512. Declarations in single or double quotes are both recognised, and a file
  // without one is taken as UTF-8.
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", "Caf&#233; &#1058;&#128512;"},
      {"<?xml version='1.0' encoding='ISO-8859-1'?>", "Caf&#233; &#1058;&#128512;"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "Caf\xC3\xA9 \xD0\xA2\xF0\x9F\x98\x80"},
      {"", "Caf\xC3\xA9 \xD0\xA2\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declaration);
    TestDevice device;
    const std::string declaration = c.declaration;
    // An encoding counts as 8-bit by a substring test for 8859 or 1252 in the declaration.
    const bool other =
        declaration.find("8859") != std::string::npos || declaration.find("1252") != std::string::npos;
    // The file's own bytes in its own encoding (a file read as UTF-8 must be UTF-8).
    const std::string own = other ? "Caf\xE9" : "Caf\xC3\xA9";
    device.WriteFile(kDocPath,
                     declaration + "\n<CorvaneHome own=\"" + own + "\" ref=\"&#233;\" new=\"\"/>\n");
    const auto document = SettingsDocument::Open(kDocPath);
    ASSERT_TRUE(document);
    (*document)
        ->Doc()
        .FirstChildElement("CorvaneHome")
        ->SetAttribute("new", WideToNarrow(L"Caf\u00e9 \u0422\U0001F600").c_str());
    ASSERT_TRUE((*document)->Save());
    // The own attribute keeps its bytes. The ref value, read as é, comes back as a reference under
    // the 8-bit encoding and as raw UTF-8 otherwise.
    const std::string expected = (declaration.empty() ? "" : declaration + "\n") + "<CorvaneHome own=\"" +
                                 own + "\" ref=\"" + (other ? "&#233;" : "\xC3\xA9") + "\" new=\"" +
                                 c.expectedNew + "\"/>\n";
    EXPECT_EQ(device.ReadFile(kDocPath), expected);
  }
}

TEST(SettingsDocumentTest, PrintsOtherAttributeValuesAsTheLibraryDoes) {
  // Only TAB, CR and LF may differ from the library's own printer.
  const std::vector<std::string> values = {"plain",           "a\"b'c",  "&<>", "\xC3\xA9t\xC3\xA9",
                                           "bad\xFF\xFEutf8", "\x01\x1F"};
  // The values include quotes, markup characters, valid UTF-8, invalid bytes and control
  // characters. Each is set on the root and on a child, and the output is compared with the
  // library's XMLPrinter.
  for (const auto& value : values) {
    tinyxml2::XMLDocument doc;
    auto* root = doc.NewElement("CorvaneHome");
    doc.InsertEndChild(root);
    root->SetAttribute("v", value.c_str());
    root->InsertEndChild(doc.NewElement("child"))->ToElement()->SetAttribute("w", value.c_str());
    tinyxml2::XMLPrinter stock;
    doc.Print(&stock);
    EXPECT_EQ(PrintSettingsXml(doc), std::string(stock.CStr())) << value;
  }
}

TEST(SettingsDocumentTest, ReadsOnlyALeadingDecimalInteger) {
  struct Case {
    const char* text;
    bool found;
    int expected;
  };
  // Leading whitespace and one sign are skipped, and digits are read up to the first non-digit, so
  // 0x10 yields 0 and 5, 2 yields 5. Leading zeros are allowed, and overflow saturates at INT_MAX
  // or INT_MIN. With no digit right after the optional sign, or with a null pointer, the function
  // returns false and leaves the target alone.
  const Case cases[] = {
      {"4", true, 4},
      {"  12", true, 12},
      {"\t-3", true, -3},
      {"+7", true, 7},
      {"5, 2", true, 5},
      {"0x10", true, 0},
      {"007", true, 7},
      {"2147483647", true, INT_MAX},
      {"-2147483648", true, INT_MIN},
      {"99999999999999999999", true, INT_MAX},
      {"-99999999999999999999", true, INT_MIN},
      // Not a number: the target keeps its value.
      {"", false, 42},
      {"x5", false, 42},
      {"-", false, 42},
      {"- 3", false, 42},
      {"ABC", false, 42},
      {nullptr, false, 42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "null");
    int value = 42;
    EXPECT_EQ(ReadDecimalInt(c.text, value), c.found);
    EXPECT_EQ(value, c.expected);
  }
}

TEST(SettingsDocumentTest, WalksEveryWidgetOfThatNameInDocumentOrder) {
  // Parsed by the library alone: the walk still covers several roots, which
  // a settings document may no longer hold.
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(tinyxml2::XML_SUCCESS, doc.Parse(R"(<?xml version="1.0"?>
<CorvaneHome>
  <WidgetProperty>
    <LauncherWidget><P name="a"/><Q name="b"><Deep name="not a property"/></Q></LauncherWidget>
    <HomeWidget><P name="other widget"/></HomeWidget>
    <LauncherWidget><P name="c"/></LauncherWidget>
  </WidgetProperty>
  <LauncherWidget><P name="not below WidgetProperty"/></LauncherWidget>
  <WidgetProperty><LauncherWidget><P name="d"/></LauncherWidget></WidgetProperty>
</CorvaneHome>
<Other><WidgetProperty><LauncherWidget><P name="not below CorvaneHome"/></LauncherWidget></WidgetProperty></Other>
<CorvaneHome><WidgetProperty><LauncherWidget><!-- comment --><P/><P name="e"/></LauncherWidget></WidgetProperty></CorvaneHome>
)"));
  std::vector<std::string> names;
  ForEachWidgetProperty(doc, "LauncherWidget", [&](tinyxml2::XMLElement& property) {
    const char* name = property.Attribute("name");
    names.push_back(name ? name : "<none>");
  });
  // The walk visits the element children of each LauncherWidget under a WidgetProperty directly
  // under a CorvaneHome root, in document order. It skips grandchildren such as Deep, other widget
  // names, a LauncherWidget outside WidgetProperty and roots with other names. It passes over
  // comments, and a child without a name is still visited.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d", "<none>", "e"}));
}

TEST(SettingsDocumentTest, WideNarrowRoundTrip) {
  EXPECT_EQ(WideToNarrow(L"IDHOMEWG_LINE2_POS"), "IDHOMEWG_LINE2_POS");
  // WideToNarrow gives UTF-8. NarrowToWide takes null as empty and turns an invalid byte into
  // U+FFFD.
  EXPECT_EQ(NarrowToWide(WideToNarrow(L"M\u00fcsik \u6708")), L"M\u00fcsik \u6708");
  EXPECT_EQ(NarrowToWide(nullptr), L"");
  EXPECT_EQ(NarrowToWide("a\xFF"), L"a\uFFFD");
}

TEST(SettingsDocumentTest, ReadOnlyFileIsNotOverwritten) {
  TestDevice device;
  device.WriteFile(kDocPath, "<a>\n\t<b/>\n</a>");
  const auto document = SettingsDocument::Open(kDocPath);
  ASSERT_TRUE(document);
  // The document is already loaded and only the host file loses its owner write bit, so Save must
  // fail and leave the file as it was.
  std::filesystem::permissions(device.Host(kDocPath), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  EXPECT_FALSE((*document)->Save());
  EXPECT_EQ(device.ReadFile(kDocPath), "<a>\n\t<b/>\n</a>");
}

// Whatever an unloadable live file holds, readers give their defaults and
// writers leave the working copy as the transaction copied it.
TEST(SettingsDocumentTest, UnloadableFilesGiveDefaultsAndAreNeverOverwritten) {
  struct Case {
    const char* what;
    std::string content;
  };
  // deep nests 100000 levels of a. The huge case stays well-formed but is padded with spaces to
  // one byte over kMaxSettingsFileBytes before its closing tag.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  for (int i = 0; i < 100000; ++i) deep += "</a>";
  std::string junk;
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919) % 256);
  std::string huge = "<CorvaneHome><Tabs><Home enable=\"0\"/></Tabs>";
  huge.resize(kMaxSettingsFileBytes + 1, ' ');
  huge += "</CorvaneHome>";
  const std::vector<Case> cases = {
      {"empty", ""},
      {"whitespace only", " \r\n\t "},
      {"binary junk", junk},
      {"nul bytes", std::string("\0\0\0<CorvaneHome/>", 14)},
      {"unclosed", "<CorvaneHome><Tabs><Home enable=\"0\"/></Tabs>"},
      {"mismatched", "<CorvaneHome><Tabs></CorvaneHome></Tabs>"},
      {"deep nesting", "<CorvaneHome><Tabs><Home enable=\"0\"/></Tabs>" + deep + "</CorvaneHome>"},
      {"over the size cap", huge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDevice device;
    const std::wstring live = GetPathToCorvaneHomeSettingsXmlFileActual();
    device.WriteFile(live, c.content);
    const auto opened = SettingsDocument::Open(live);
    EXPECT_FALSE(opened);
    // The failure message names the path that could not be read.
    EXPECT_THAT(opened.message(), testing::HasSubstr(L"cannot read the settings file " + live));

    // Readers must overwrite their inputs with defaults: the 7s become 0, the tab list stays
    // empty, and all 8 visibility flags turn from 0 to 1.
    int columns = 7, rows = 7;
    ReadLauncherGrid(columns, rows);
    EXPECT_EQ(columns, 0);
    EXPECT_EQ(rows, 0);
    std::vector<TabRecord> tabs;
    ReadTabList(tabs);
    EXPECT_TRUE(tabs.empty());
    unsigned char flags[kHomeItemCount] = {0, 0, 0, 0, 0, 0, 0, 0};
    ReadWidgetVisibility(live, flags);
    EXPECT_EQ(std::vector<unsigned char>(flags, flags + kHomeItemCount), std::vector<unsigned char>(8, 1));

    // Every writer fails. The working copy, made from the live file by the transaction, keeps the
    // live content byte for byte, and committing then leaves the live file as it was.
    EXPECT_FALSE(WriteLauncherGrid(5, 9).ok());
    EXPECT_FALSE(WriteTabList({{L"Home", 1}}).ok());
    const std::wstring working = GetPathToCorvaneHomeSettingsXmlFileWorking();
    const unsigned char hidden[kHomeItemCount] = {};
    EXPECT_FALSE(WriteWidgetVisibility(working, hidden).ok());
    EXPECT_EQ(device.ReadFile(working), c.content);
    EXPECT_TRUE(CommitEditing().ok());
    EXPECT_EQ(device.ReadFile(live), c.content);
  }
}

}  // namespace

namespace {

// The enable value of the first tab, changed by `by` and saved when asked.
int BumpFirstTab(std::wstring_view path, int by) {
  // Returns INT_MIN when the file does not load. With by set to 0 the change stays in the opened
  // document and nothing is saved.
  const auto document = SettingsDocument::Open(path);
  if (!document) return INT_MIN;
  tinyxml2::XMLElement* tab =
      (*document)->Doc().FirstChildElement("CorvaneHome")->FirstChildElement("Tabs")->FirstChildElement();
  const int value = tab->IntAttribute("enable") + by;
  tab->SetAttribute("enable", value);
  if (by != 0) {
    EXPECT_TRUE((*document)->Save());
  }
  return value;
}

}  // namespace

// A batch holds the working copy: each edit sees the one before in memory,
// the file is written once at the end, and a hold given up writes nothing.
// Other files are read once and saved at once; a file that does not load is
// not held, so it is read again.
TEST(SettingsDocumentTest, AHoldWritesTheWorkingCopyOnceAtTheEnd) {
  TestDevice device;
  const std::wstring working = GetPathToCorvaneHomeSettingsXmlFileWorking();
  const std::wstring broken = L"\\Windows\\broken.xml";
  const std::string text =
      "<CorvaneHome>\n    <Tabs>\n        <Home enable=\"1\"/>\n    </Tabs>\n</CorvaneHome>\n";
  device.WriteFile(working, text);
  device.WriteFile(kDocPath, text);
  device.WriteFile(broken, "<CorvaneHome>");
  {
    // While the hold lasts, each open of the working path gets the document as the previous edit
    // left it: 1 becomes 2, 3, 4, while the file still holds the original text.
    SettingsHold hold(working);
    for (int i = 2; i <= 4; ++i) EXPECT_EQ(BumpFirstTab(working, 1), i);
    EXPECT_EQ(device.ReadFile(working), text);

    // A file outside the hold, opened under a differently cased spelling, is saved at once, and
    // its enable drops to 0 on disk.
    EXPECT_EQ(BumpFirstTab(L"\\WINDOWS\\DOC.XML", -1), 0);
    EXPECT_NE(device.ReadFile(kDocPath).find("enable=\"0\""), std::string::npos);
    EXPECT_EQ(BumpFirstTab(kDocPath, 0), 0);  // the same held document, whatever the spelling

    // A file that failed to load is not held: once valid text is written there, the next open
    // reads it.
    EXPECT_FALSE(SettingsDocument::Open(broken));
    device.WriteFile(broken, text);
    EXPECT_TRUE(SettingsDocument::Open(broken));

    // Write puts the held document, with enable 4, into the file a single time.
    ASSERT_TRUE(hold.Write());
  }
  EXPECT_NE(device.ReadFile(working).find("enable=\"4\""), std::string::npos);
  const std::string written = device.ReadFile(working);
  {
    SettingsHold hold(working);
    // This hold ends without Write, so the edit to 5 is lost: the file keeps enable 4, and a later
    // open outside any hold reads 4 again.
    EXPECT_EQ(BumpFirstTab(working, 1), 5);
  }
  EXPECT_EQ(device.ReadFile(working), written);
  EXPECT_EQ(BumpFirstTab(working, 0), 4);
}
