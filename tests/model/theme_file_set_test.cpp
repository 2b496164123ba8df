/*
 * Checks how a home-screen settings XML becomes a list of theme files and how its references are
 * rewritten. CollectThemeFiles gathers hh_-named references from image lists and widget
 * properties. BuildThemeFileList does the same for the live file kLive, appends that file and,
 * when asked, adds further hh_ files from \Windows while reporting progress.
 * RelocateThemeReferences points each reference at the first listed file of the same name and
 * saves the file.
 */
#include "themes/theme_file_set.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text.h"
#include "support/device_paths.h"
#include "support/test_device.h"

namespace {

using Paths = std::vector<std::wstring>;

// A settings file that is not the live one; the collect and relocate tests read and rewrite it.
const std::wstring kOther = L"\\Storage Card\\T\\CorvaneHomeSettings.xml";

// The output starts with a dummy entry, so each expectation, including the empty one for an
// unloadable file, also proves that CollectThemeFiles empties the list before filling it.
Paths Collect(const std::wstring& path) {
  Paths files = {L"stale"};
  CollectThemeFiles(&files, path);
  return files;
}

// From the cases: only names starting with hh_ or HH_ count, so bg.png and p.png are dropped. An
// image list without a usable path takes \Windows as its base, and path and name are joined by one
// backslash. MyPhotoWidget2, LauncherWidget, OperatorWidget and LocationWidget use \Windows, while
// ClockWidget and the lower-case photowidget resolve from the root. Within each CorvaneHome root,
// image lists come before widgets, and roots or children of other names are skipped.
TEST(ThemeFileSet, CollectsReferencesInWalkOrder) {
  struct Case {
    const char* label;
    const char* xml;
    Paths expected;
  };
  // In the last case . and .. are folded before the name test: \Windows\hh_\..\cprog.exe becomes
  // \Windows\cprog.exe and loses hh_, while the base \Windows\x\.. joined with ..\hh_up.png climbs
  // to \hh_up.png.
  const std::vector<Case> cases = {
      {"image list without path, bg.png is no reference",
       R"(<CorvaneHome><ImageList><Image name="hh_bg.png"/><Image name="bg.png"/></ImageList></CorvaneHome>)",
       {L"\\Windows\\hh_bg.png"}},
      {"trailing backslash of path and leading backslash of name",
       R"(<CorvaneHome><ImageList path="\Windows\"><Image name="\hh_bg.png"/><Image name="HH_x.png"/></ImageList>
          <ImageList path=""><Image name="hh_e.png"/></ImageList></CorvaneHome>)",
       {L"\\Windows\\hh_bg.png", L"\\Windows\\HH_x.png", L"\\Windows\\hh_e.png"}},
      {"widget base folders",
       R"(<CorvaneHome><WidgetProperty>
            <MyPhotoWidget2><P value="hh_p.png"/><Q value="p.png"/></MyPhotoWidget2>
            <LauncherWidget><Icon value="hh_icon.png"/></LauncherWidget>
            <OperatorWidget><P value="HH_op.png"/></OperatorWidget>
            <LocationWidget><P value="hh_l.png"/></LocationWidget>
            <ClockWidget><P value="hh_x.png"/><P value="\Storage Card\hh_c.png"/></ClockWidget>
            <photowidget><P value="hh_lower.png"/></photowidget>
          </WidgetProperty></CorvaneHome>)",
       {L"\\Windows\\hh_p.png", L"\\Windows\\hh_icon.png", L"\\Windows\\HH_op.png", L"\\Windows\\hh_l.png",
        // A bare name of another widget counts from the root: the phone has no
        // current folder.
        L"\\hh_x.png", L"\\Storage Card\\hh_c.png", L"\\hh_lower.png"}},
      {"image lists before widgets, every CorvaneHome",
       R"(<CorvaneHome><WidgetProperty><W><P value="\a\hh_1.png"/></W></WidgetProperty>
            <ImageList path="\b"><Image name="hh_2.png"/></ImageList>
            <WidgetProperty><W><P value="\c\hh_3.png"/></W></WidgetProperty></CorvaneHome>
          <Other><ImageList><Image name="hh_no.png"/></ImageList></Other>
          <CorvaneHome><ImageList path="\d"><Image name="hh_4.png"/><Other name="hh_no.png"/></ImageList></CorvaneHome>)",
       {L"\\b\\hh_2.png", L"\\a\\hh_1.png", L"\\c\\hh_3.png", L"\\d\\hh_4.png"}},
      {"not loadable", "<CorvaneHome>", {}},
      {"simplified before any test",
       R"(<CorvaneHome><WidgetProperty><W><P value="\Windows\hh_\..\cprog.exe"/>
            <P value="\Program Files\Tilewright\hh_\..\AvailableThemes.xml"/>
            <P value="\a\.\b\..\hh_ok.png"/></W></WidgetProperty>
            <ImageList path="\Windows\x\.."><Image name="..\hh_up.png"/></ImageList></CorvaneHome>)",
       {L"\\hh_up.png", L"\\a\\hh_ok.png"}},
  };
  // Each case gets its own TestDevice, so the files of one case never reach the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestDevice device;
    device.WriteFile(kOther, c.xml);
    EXPECT_EQ(Collect(kOther), c.expected);
  }
}

// The live file of the worked example: one image list picture and one
// property that names a file elsewhere.
constexpr const char* kLiveXml = R"(<?xml version="1.0" encoding="utf-8"?>
<CorvaneHome>
    <WidgetProperty>
        <ClockWidget>
            <Property name="IDCLOCK_BG" value="\Storage Card\T\hh_clock.png"/>
        </ClockWidget>
    </WidgetProperty>
    <ImageList path="\Windows">
        <Image name="hh_bg.png"/>
    </ImageList>
</CorvaneHome>
)";

// The live file references \Windows\hh_bg.png and \Storage Card\T\hh_clock.png. Of the four
// \Windows files, hh_bg.png is already listed and bg.png lacks the prefix, so only hh_tab.png and
// HH_Icons.dat follow kLive, for five entries.
TEST(ThemeFileSet, BuildsInstalledThemeWithExtras) {
  TestDevice device;
  device.WriteFile(kLive, kLiveXml);
  for (const wchar_t* name : {L"hh_bg.png", L"hh_tab.png", L"HH_Icons.dat", L"bg.png"})
    device.WriteFile(std::wstring(L"\\Windows\\") + name, "x");

  Paths files = {L"stale"};
  BuildThemeFileList(&files, true);
  ASSERT_EQ(files.size(), 5u);
  const Paths head(files.begin(), files.begin() + 3);
  EXPECT_EQ(head, (Paths{L"\\Windows\\hh_bg.png", L"\\Storage Card\\T\\hh_clock.png", kLive}));
  // The last two follow the folder enumeration.
  Paths tail(files.begin() + 3, files.end());
  std::sort(tail.begin(), tail.end());
  EXPECT_EQ(tail, (Paths{L"\\Windows\\HH_Icons.dat", L"\\Windows\\hh_tab.png"}));

  // The recorded progress holds one start over 0 to 12, one update per extra file at position 9,
  // then hide and destroy.
  const auto& progress = device.Services().progress;
  ASSERT_EQ(progress.size(), 5u);
  EXPECT_EQ(progress[0].kind, "start");
  EXPECT_EQ(progress[0].text, L"Building VLR file list");
  EXPECT_EQ(progress[0].a, 0);
  EXPECT_EQ(progress[0].b, 12);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(progress[1 + i].kind, "update");
    // Each update names the file just appended, so its text follows the same order as the tail of
    // the list.
    EXPECT_EQ(progress[1 + i].text, L"Building VLR file list\nStep 3 of 3\n" + files[3 + i]);
    EXPECT_EQ(progress[1 + i].a, 9);
  }
  EXPECT_EQ(progress[3].kind, "hide");
  EXPECT_EQ(progress[4].kind, "destroy");
}

// Without extras, neither kLive nor any \Windows file is listed, and no update comes between start
// and hide.
TEST(ThemeFileSet, WithoutExtrasListsOnlyReferences) {
  TestDevice device;
  device.WriteFile(kLive, kLiveXml);
  device.WriteFile(L"\\Windows\\hh_tab.png", "x");
  Paths files;
  BuildThemeFileList(&files, false);
  EXPECT_EQ(files, (Paths{L"\\Windows\\hh_bg.png", L"\\Storage Card\\T\\hh_clock.png"}));
  std::vector<std::string> kinds;
  for (const auto& call : device.Services().progress) kinds.push_back(call.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"start", "hide", "destroy"}));
}

// \Windows\hh_bg.png is left out only because a listed path contains the text hh_bg.png, even
// though that path ends in .bak. With progress unavailable, the list is still built.
TEST(ThemeFileSet, WindowsFileSkippedWhenAListedPathContainsItsName) {
  TestDevice device;
  device.Services().progressAvailable = false;
  device.WriteFile(kLive, R"(<CorvaneHome><WidgetProperty><W><P value="\Storage Card\T\hh_bg.png.bak"/></W>
                             </WidgetProperty></CorvaneHome>)");
  device.WriteFile(L"\\Windows\\hh_bg.png", "x");
  device.WriteFile(L"\\Windows\\hh_new.png", "x");
  Paths files;
  BuildThemeFileList(&files, true);
  EXPECT_EQ(files, (Paths{L"\\Storage Card\\T\\hh_bg.png.bak", kLive, L"\\Windows\\hh_new.png"}));
}

// Relocates a settings file holding one reference and answers the stored
// value afterwards.
std::string RelocateOne(const std::string& referenceXml, const Paths& files) {
  TestDevice device;
  device.WriteFile(kOther, "<CorvaneHome>" + referenceXml + "</CorvaneHome>");
  EXPECT_TRUE(RelocateThemeReferences(&files, kOther).ok());
  tinyxml2::XMLDocument doc;
  if (doc.Parse(device.ReadFile(kOther).c_str()) != tinyxml2::XML_SUCCESS) return "<unreadable>";
  // The reference is the first grandchild of CorvaneHome: either an Image, whose name holds the
  // value, or a widget element, whose first child holds it in value.
  const tinyxml2::XMLElement* reference =
      doc.FirstChildElement("CorvaneHome")->FirstChildElement()->FirstChildElement();
  if (const char* name = reference->Attribute("name")) return name;
  return reference->FirstChildElement()->Attribute("value");
}

// Builds a settings fragment holding exactly one reference, in the shape RelocateOne reads back.
std::string Images(const char* path, const char* name) {
  return std::string("<ImageList path=\"") + path + "\"><Image name=\"" + name + "\"/></ImageList>";
}
std::string Widget(const char* widget, const char* value) {
  return std::string("<WidgetProperty><") + widget + "><P value=\"" + value + "\"/></" + widget +
         "></WidgetProperty>";
}

TEST(ThemeFileSet, RelocatesReferencesToTheFirstFileOfTheSameName) {
  struct Case {
    const char* label;
    std::string xml;
    Paths files;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"image base climbs one level",
       Images("\\Windows", "hh_bg.png"),
       {L"\\Storage Card\\T\\hh_bg.png"},
       "\\..\\Storage Card\\T\\hh_bg.png"},
      {"trailing backslash counts as a level",
       Widget("LauncherWidget", "hh_bg.png"),
       {L"\\Storage Card\\T\\hh_bg.png"},
       "\\..\\..\\Storage Card\\T\\hh_bg.png"},
      {"below the image base, name ignoring case",
       Images("\\Storage Card\\T\\", "hh_bg.png"),
       {L"\\Storage Card\\T\\sub\\HH_BG.png"},
       "\\sub\\HH_BG.png"},
      {"below the widget base",
       Widget("LauncherWidget", "hh_icon.png"),
       {L"\\Windows\\Theme\\hh_icon.png"},
       "Theme\\hh_icon.png"},
      {"empty widget base takes the full path",
       Widget("ClockWidget", "\\Windows\\hh_c.png"),
       {L"\\Storage Card\\hh_c.png"},
       "\\Storage Card\\hh_c.png"},
      {"same place under another case stays",
       Images("\\Windows", "hh_bg.png"),
       {L"\\WINDOWS\\HH_BG.PNG"},
       "hh_bg.png"},
      {"first of two entries of the same name",
       Images("\\Windows", "hh_bg.png"),
       {L"\\a\\hh_bg.png", L"\\Windows\\hh_bg.png"},
       "\\..\\a\\hh_bg.png"},
      {"no entry of that name", Images("\\Windows", "hh_bg.png"), {L"\\a\\hh_other.png"}, "hh_bg.png"},
      {"not a home-screen name", Images("\\Windows", "bg.png"), {L"\\a\\bg.png"}, "bg.png"},
      // A prefix that stops inside a folder name is no folder of the base.
      {"base is a prefix of another folder",
       Images("\\Storage Card\\T", "hh_bg.png"),
       {L"\\Storage Card\\Theme\\hh_bg.png"},
       "\\..\\..\\Storage Card\\Theme\\hh_bg.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(RelocateOne(c.xml, c.files), c.expected);
  }
}

// The file is rewritten even when no reference changes, with tab indents coming back as four
// spaces. A file that does not parse makes the call fail and stays exactly as written.
TEST(ThemeFileSet, RelocationSavesEvenWithoutChanges) {
  TestDevice device;
  device.WriteFile(kOther,
                   "<CorvaneHome>\n\t<ImageList path=\"\\Windows\">\n\t\t<Image name=\"hh_bg.png\"/>\n"
                   "\t</ImageList>\n</CorvaneHome>\n");
  const Paths none;
  EXPECT_TRUE(RelocateThemeReferences(&none, kOther).ok());
  EXPECT_EQ(device.ReadFile(kOther),
            "<CorvaneHome>\n    <ImageList path=\"\\Windows\">\n        <Image name=\"hh_bg.png\"/>\n"
            "    </ImageList>\n</CorvaneHome>\n");

  device.WriteFile(kOther, "<CorvaneHome>");
  EXPECT_FALSE(RelocateThemeReferences(&none, kOther).ok());
  EXPECT_EQ(device.ReadFile(kOther), "<CorvaneHome>");
}

}  // namespace
