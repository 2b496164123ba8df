/*
 * Tests the fonts page, which edits one font record for each entry in kFontPurposes and stores
 * each record under that purpose's own registry key. SetUp copies two font files into the device's
 * \Windows folder. Each test writes keys as .reg text built by RegKey, calls EnsureInitialised to
 * read them, and drives the combo boxes and check boxes as a user would. It then checks the
 * controls, the in-memory Records and, after OnOK, the values read back through RegistryKey. A key
 * without Clr counts as incomplete, and its purpose reads as default. SelectComboEntryByPrefix and
 * the colour chooser hook are also covered.
 */
#include "ui/fonts_page.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "app/edit_transaction.h"
#include "settings/registry_key.h"
#include "support/test_device.h"
#include "ui/color_button.h"
#include "ui/color_chooser_page.h"

namespace {

using Rgb = std::array<int, 3>;

// The host folder holding the DejaVu files; the throwing copy_file in SetUp throws when a source
// file is missing, so a host without these fonts fails every fixture test.
const std::filesystem::path kFontSource = "/usr/share/fonts/truetype/dejavu";

// Converts the purpose's wide key path for the .reg header; purpose is used as an index without a
// bounds check.
std::string KeyName(std::size_t purpose) {
  return QString::fromWCharArray(kFontPurposes[purpose].keyPath).toStdString();
}

// A purpose key in .reg form; values absent from the optional ones are left out.
struct StoredFont {
  std::string face = "DejaVu Serif";
  std::uint32_t size = 12;
  std::uint32_t fmt = 1;
  // Set to nullopt to write an incomplete key: RegKey then stops after Fmt and leaves out Clr,
  // Bold, Italic and Rc.
  std::optional<std::string> clr = "10,20,30";
  std::uint32_t bold = 1;
  std::uint32_t italic = 0;
  std::string rc = "1,2,3,4";
};

// The block opens with a HKEY_LOCAL_MACHINE header, uses CRLF line ends, and closes with a blank
// line so that several blocks can be concatenated into one WriteRegistry call.
std::string RegKey(std::size_t purpose, const StoredFont& font) {
  std::string text = "[HKEY_LOCAL_MACHINE\\" + KeyName(purpose) + "]\r\n";
  // Eight lower-case hex digits, so a size of 12 is written as dword:0000000c.
  const auto dword = [](std::uint32_t value) { return QString::asprintf("dword:%08x", value).toStdString(); };
  text += "\"Face\"=\"" + font.face + "\"\r\n";
  text += "\"Size\"=" + dword(font.size) + "\r\n";
  text += "\"Fmt\"=" + dword(font.fmt) + "\r\n";
  // Without "Clr" the key is incomplete: the purpose reads as default.
  if (!font.clr) return text + "\r\n";
  text += "\"Clr\"=\"" + *font.clr + "\"\r\n";
  text += "\"Bold\"=" + dword(font.bold) + "\r\n";
  text += "\"Italic\"=" + dword(font.italic) + "\r\n";
  text += "\"Rc\"=\"" + font.rc + "\"\r\n\r\n";
  return text;
}

// True only when the key opens; after OnOK this tells a deleted or never-created key apart from a
// written one.
bool KeyExists(std::size_t purpose) {
  RegistryKey key;
  return key.OpenKey(kLocalMachine, kFontPurposes[purpose].keyPath) == kRegSuccess;
}

// A missing key and a missing value both give nullopt, so EXPECT_FALSE on the result checks that a
// value is absent.
std::optional<std::wstring> StoredString(std::size_t purpose, const wchar_t* name) {
  RegistryKey key;
  if (key.OpenKey(kLocalMachine, kFontPurposes[purpose].keyPath) != kRegSuccess) return std::nullopt;
  std::wstring text;
  std::uint32_t capacity = 260;
  if (key.ReadString(name, text, capacity) != kRegSuccess) return std::nullopt;
  return text;
}

std::optional<std::uint32_t> StoredDword(std::size_t purpose, const wchar_t* name) {
  RegistryKey key;
  if (key.OpenKey(kLocalMachine, kFontPurposes[purpose].keyPath) != kRegSuccess) return std::nullopt;
  std::uint32_t value = 0;
  if (key.ReadDword(name, value) != kRegSuccess) return std::nullopt;
  return value;
}

// The item texts in list order, including "<Default>" and any added entries.
QStringList Entries(const QComboBox& list) {
  QStringList entries;
  for (int i = 0; i < list.count(); ++i) entries << list.itemText(i);
  return entries;
}

// page is a member, so every helper reads the same page; the tests that need a page initialised
// from different registry contents build their own local one.
class FontsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two font files, one with an upper-case extension, and a file that is no font.
    std::filesystem::copy_file(kFontSource / "DejaVuSans.ttf", device.Host(L"\\Windows\\DejaVuSans.ttf"));
    // Copied with an upper-case extension, so the page must match the extension ignoring case; it
    // still appears in the list as DejaVu Serif.
    std::filesystem::copy_file(kFontSource / "DejaVuSerif.ttf", device.Host(L"\\Windows\\DejaVuSerif.TTF"));
    device.WriteFile(L"\\Windows\\fonts.txt", "not a font");
  }

  // Reads the registry as it is now, as the first showing of the page does.
  CFontsPage& Open() {
    page.EnsureInitialised();
    return page;
  }

  QComboBox* List(int id) const { return page.GetControlAs<QComboBox>(id); }
  QCheckBox* Box(int id) const { return page.GetControlAs<QCheckBox>(id); }
  CColorButton* Swatch() const { return page.GetControlAs<CColorButton>(1052); }
  // Reads the colour through GetColor's out-parameters into an Rgb so that tests can compare it
  // with EXPECT_EQ.
  Rgb SwatchColor() const {
    Rgb rgb{};
    Swatch()->GetColor(rgb[0], rgb[1], rgb[2]);
    return rgb;
  }
  QString Preview() const { return page.GetControlAs<QLineEdit>(1061)->text(); }

  // As the user picks an entry.
  void Choose(int id, const QString& text) {
    QComboBox* list = List(id);
    const int index = list->findText(text);
    // A failed ASSERT here returns from Choose only, and the test goes on with the selection
    // unchanged.
    ASSERT_GE(index, 0) << text.toStdString();
    ASSERT_TRUE(list->isEnabled());
    list->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt sends only on user interaction, so the
    // signal is emitted by hand to reach the page's handler.
    emit list->activated(index);
  }
  void ChoosePurpose(std::size_t purpose) {
    Choose(1053, QString::fromWCharArray(kFontPurposes[purpose].displayName));
  }
  // at() throws on an index with no record instead of reading past the end.
  const FontRecord& Record(std::size_t purpose) const { return page.Records().at(purpose); }

  // Checks the six controls that follow the default box 1059; that box itself stays enabled so
  // that it can be cleared again.
  void ExpectSixControlsEnabled(bool enabled) const {
    for (int id : {1052, 1054, 1055, 1056, 1057, 1058}) {
      EXPECT_EQ(page.GetControl(id)->isEnabled(), enabled) << id;
    }
  }

  TestDevice device;
  CFontsPage page;
};

// The cases show the rule: the search starts at entry 1, wraps to entry 0 last, ignores case, and
// returns true only when the selection changed.
TEST(SelectComboEntryByPrefixTest, SearchesFromTheSecondEntryAndWraps) {
  const QStringList sizes{"<Default>", "8", "9", "10", "11", "12", "14", "16", "20", "24", "28", "36"};
  struct Case {
    QStringList entries;
    int before;
    QString text;
    int after;
  };
  // In the first case, starting at index 5 ("12") with "1", the scan goes "8", "9", "10" and stops
  // at index 3. "<default>" matches only entry 0, which is reached after the wrap. An empty list
  // keeps -1.
  const Case cases[] = {
      {sizes, 5, "1", 3},            // "10", the first entry after the first that begins with "1"
      {sizes, 5, "13", 5},           // no match: the selection stays
      {sizes, 5, "<default>", 0},    // case ignored; found only after the wrap
      {sizes, 0, "36", 11},          // up to the last entry
      {{"ab", "abc"}, -1, "ab", 1},  // the first entry is looked at last
      {{"abc", "x"}, 1, "AB", 0},   {{}, -1, "a", -1},
  };
  // A fresh QComboBox for each case, so no selection carries over from one case to the next.
  for (const Case& c : cases) {
    QComboBox list;
    list.addItems(c.entries);
    list.setCurrentIndex(c.before);
    EXPECT_EQ(SelectComboEntryByPrefix(list, c.text), c.after != c.before) << c.text.toStdString();
    EXPECT_EQ(list.currentIndex(), c.after) << c.text.toStdString();
  }
}

TEST_F(FontsPageTest, InitialisationFillsTheListsFromTheDevice) {
  // Purpose 0 gets the StoredFont defaults: DejaVu Serif, 12, Fmt 1, Clr 10,20,30, Bold 1, Italic
  // 0.
  device.WriteRegistry(RegKey(0, {}));
  Open();
  // The device's font files only, never the host's, sorted with "<Default>".
  EXPECT_EQ(Entries(*List(1054)), (QStringList{"<Default>", "DejaVu Sans", "DejaVu Serif"}));
  QStringList purposes;
  for (const FontPurpose& purpose : kFontPurposes) purposes << QString::fromWCharArray(purpose.displayName);
  EXPECT_EQ(Entries(*List(1053)), purposes);
  EXPECT_EQ(List(1053)->currentIndex(), 0);
  EXPECT_EQ(Entries(*List(1055)),
            (QStringList{"<Default>", "8", "9", "10", "11", "12", "14", "16", "20", "24", "28", "36"}));
  EXPECT_EQ(Entries(*List(1058)), (QStringList{"<Default>", "Left", "Center", "Right"}));
  // The preview control is hidden, yet its text is still set, and the later checks read it.
  EXPECT_TRUE(page.GetControl(1061)->isHidden());

  // The first purpose is shown.
  EXPECT_EQ(List(1054)->currentText(), "DejaVu Serif");
  EXPECT_EQ(List(1055)->currentText(), "12");
  EXPECT_EQ(List(1058)->currentText(), "Center");
  EXPECT_TRUE(Box(1056)->isChecked());
  EXPECT_FALSE(Box(1057)->isChecked());
  EXPECT_EQ(SwatchColor(), (Rgb{10, 20, 30}));
  EXPECT_FALSE(Box(1059)->isChecked());
  ExpectSixControlsEnabled(true);
  EXPECT_EQ(Preview(), "Preview Text AaBbCcDdEeFf");

  // A second page lists the same families; the files are not registered twice.
  CFontsPage second;
  second.EnsureInitialised();
  EXPECT_EQ(Entries(*second.GetControlAs<QComboBox>(1054)), Entries(*List(1054)));
}

TEST_F(FontsPageTest, APurposeWithoutKeyShowsTheResetValuesDisabled) {
  // Purpose 0 is given black and italic, so any of its values left in the controls would differ
  // from the white, unchecked reset shown for purpose 4.
  StoredFont font;
  font.clr = "0,0,0";
  font.italic = 1;
  device.WriteRegistry(RegKey(0, font));
  Open();
  ChoosePurpose(4);
  EXPECT_TRUE(Box(1059)->isChecked());
  ExpectSixControlsEnabled(false);
  EXPECT_EQ(Preview(), "");
  EXPECT_EQ(List(1054)->currentText(), "<Default>");
  EXPECT_EQ(List(1055)->currentText(), "<Default>");
  EXPECT_EQ(List(1058)->currentText(), "<Default>");
  EXPECT_EQ(SwatchColor(), (Rgb{255, 255, 255}));
  EXPECT_FALSE(Box(1056)->isChecked());
  EXPECT_FALSE(Box(1057)->isChecked());
}

// The lists show the stored value itself: matched ignoring case, or added as
// an extra entry, never another purpose's value left in place.
TEST_F(FontsPageTest, StoredValuesAreShownEvenWhenTheListsLackThem) {
  // Traced: "dejavu sans" selects the list's own spelling. Tahoma and 13 are absent and are added
  // as entries. "DejaVu" and 1 are only prefixes and are also added rather than matched. Fmt 0, 1
  // and 2 show Left, Center and Right, and 7 or 3 show "<Default>". An empty face and size 0 show
  // "<Default>".
  struct Case {
    StoredFont font;
    QString face, size, alignment;
  };
  // Purpose 0 shows "DejaVu Serif", "12", "Center" before each case.
  const Case cases[] = {
      {{.face = "dejavu sans", .size = 10, .fmt = 2}, "DejaVu Sans", "10", "Right"},
      {{.face = "Tahoma", .size = 13, .fmt = 7}, "Tahoma", "13", "<Default>"},
      {{.face = "DejaVu", .size = 1, .fmt = 0}, "DejaVu", "1", "Left"},
      {{.face = "", .size = 0, .fmt = 3}, "<Default>", "<Default>", "<Default>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font.face);
    CFontsPage casePage;
    device.WriteRegistry(RegKey(0, {}) + RegKey(1, c.font));
    casePage.EnsureInitialised();
    QComboBox* purposes = casePage.GetControlAs<QComboBox>(1053);
    QComboBox* faces = casePage.GetControlAs<QComboBox>(1054);
    QComboBox* sizes = casePage.GetControlAs<QComboBox>(1055);
    // Counted before purpose 1 is shown, so that the check on return to purpose 0 proves the added
    // entries were removed.
    const int faceCount = faces->count();
    const int sizeCount = sizes->count();
    purposes->setCurrentIndex(1);
    emit purposes->activated(1);
    EXPECT_EQ(faces->currentText(), c.face);
    EXPECT_EQ(sizes->currentText(), c.size);
    EXPECT_EQ(casePage.GetControlAs<QComboBox>(1058)->currentText(), c.alignment);
    // What the lists could not show is kept as it was stored.
    EXPECT_EQ(casePage.Records()[1].face, QString::fromStdString(c.font.face).toStdWString());
    EXPECT_EQ(casePage.Records()[1].size, c.font.size);
    EXPECT_EQ(casePage.Records()[1].fmt, c.font.fmt);
    // Back on purpose 0 the extra entries are gone.
    purposes->setCurrentIndex(0);
    emit purposes->activated(0);
    EXPECT_EQ(faces->currentText(), "DejaVu Serif");
    EXPECT_EQ(faces->count(), faceCount);
    EXPECT_EQ(sizes->count(), sizeCount);
  }
}

TEST_F(FontsPageTest, OkWithoutChangesRewritesOwnSettingsAndCreatesNoKey) {
  // A Clr with parts outside 0 to 255 must be written back as the same text, not clamped.
  StoredFont unusual{.face = "Tahoma", .size = 13, .fmt = 7, .clr = "300,-5,128"};
  StoredFont partial{.face = "Partial", .size = 9, .fmt = 2, .clr = std::nullopt};
  device.WriteRegistry(RegKey(0, unusual) + RegKey(5, partial));
  device.WriteFile(L"\\Windows\\CorvaneHomeSettings.xml", kSampleSettingsXml);
  Open();
  // Viewing purpose 5 without editing it must not mark it as changed.
  ChoosePurpose(5);
  ChoosePurpose(0);
  EXPECT_TRUE(page.OnOK().ok());

  EXPECT_TRUE(IsEditOpen());
  EXPECT_EQ(StoredString(0, L"Face"), L"Tahoma");
  EXPECT_EQ(StoredDword(0, L"Size"), 13u);
  EXPECT_EQ(StoredDword(0, L"Fmt"), 7u);
  EXPECT_EQ(StoredString(0, L"Clr"), L"300,-5,128");
  EXPECT_EQ(StoredDword(0, L"Bold"), 1u);
  EXPECT_EQ(StoredDword(0, L"Italic"), 0u);
  EXPECT_EQ(StoredString(0, L"Rc"), L"1,2,3,4");
  // An incomplete key the user never touched keeps its values.
  EXPECT_EQ(StoredString(5, L"Face"), L"Partial");
  EXPECT_EQ(StoredDword(5, L"Fmt"), 2u);
  EXPECT_FALSE(StoredString(5, L"Clr"));
  // Only the two keys written at the start may exist; the purposes that were never opened must not
  // gain a key from OK.
  for (std::size_t i = 0; i < kFontPurposeCount; ++i) {
    if (i != 0 && i != 5) {
      EXPECT_FALSE(KeyExists(i)) << i;
    }
  }
}

TEST_F(FontsPageTest, EditsChangeOnlyTheSelectedRecordAndAreStoredOnOk) {
  device.WriteRegistry(RegKey(0, {}) + RegKey(1, {}) + RegKey(2, {.clr = std::nullopt}));
  Open();
  ChoosePurpose(1);
  // The number shown is stored as the size, and "<Default>" stores 0, just as choosing "<Default>"
  // as the face stores an empty string.
  Choose(1055, "12");
  EXPECT_EQ(Record(1).size, 12u);
  Choose(1055, "<Default>");
  EXPECT_EQ(Record(1).size, 0u);
  Choose(1055, "24");
  Choose(1054, "<Default>");
  EXPECT_EQ(Record(1).face, L"");
  Choose(1054, "DejaVu Sans");
  Choose(1058, "Right");
  // Each click toggles: Bold goes from 1 to 0 and Italic from 0 to 1.
  Box(1056)->click();
  Box(1057)->click();
  EXPECT_EQ(Record(1).bold, 0u);
  EXPECT_EQ(Record(1).italic, 1u);
  EXPECT_FALSE(Record(1).useDefault);

  // A purpose without key gets its own settings once its default box is cleared.
  ChoosePurpose(3);
  // Clearing the box enables the controls with the reset values; OK later stores them as Face "",
  // Size 0, Clr "255,255,255" and Rc "0,0,0,0", with Fmt 0 from the choice of Left.
  Box(1059)->click();
  ExpectSixControlsEnabled(true);
  EXPECT_EQ(Preview(), "Preview Text AaBbCcDdEeFf");
  Choose(1058, "Left");

  // Checking the default box of an incomplete key the user did touch deletes it.
  ChoosePurpose(2);
  // Two clicks leave the box checked as before, but they mark the record as touched, so OK deletes
  // this incomplete key instead of keeping it as the untouched key in the previous test.
  Box(1059)->click();
  Box(1059)->click();
  EXPECT_TRUE(Record(2).useDefault);

  // Showing another purpose again restores its values in the controls.
  ChoosePurpose(1);
  EXPECT_EQ(List(1055)->currentText(), "24");
  EXPECT_EQ(List(1054)->currentText(), "DejaVu Sans");
  EXPECT_TRUE(Box(1057)->isChecked());

  EXPECT_TRUE(page.OnOK().ok());
  EXPECT_EQ(StoredString(1, L"Face"), L"DejaVu Sans");
  EXPECT_EQ(StoredDword(1, L"Size"), 24u);
  EXPECT_EQ(StoredDword(1, L"Fmt"), 2u);
  EXPECT_EQ(StoredDword(1, L"Bold"), 0u);
  EXPECT_EQ(StoredDword(1, L"Italic"), 1u);
  EXPECT_EQ(StoredString(1, L"Rc"), L"1,2,3,4");
  EXPECT_EQ(StoredString(3, L"Face"), L"");
  EXPECT_EQ(StoredDword(3, L"Size"), 0u);
  EXPECT_EQ(StoredDword(3, L"Fmt"), 0u);
  EXPECT_EQ(StoredString(3, L"Clr"), L"255,255,255");
  EXPECT_EQ(StoredString(3, L"Rc"), L"0,0,0,0");
  EXPECT_FALSE(KeyExists(2));
  // Untouched.
  EXPECT_EQ(StoredDword(0, L"Size"), 12u);
  EXPECT_EQ(StoredDword(0, L"Bold"), 1u);
}

TEST_F(FontsPageTest, SetAllToDefaultThenOkDeletesEveryKey) {
  std::string reg;
  // Complete keys and incomplete ones alike.
  for (std::size_t i = 0; i < kFontPurposeCount; ++i) {
    // Odd purposes get a complete key and even purposes one without Clr, so both kinds must be
    // deleted.
    reg += RegKey(i, {.clr = i % 2 ? std::optional<std::string>("1,2,3") : std::nullopt});
  }
  device.WriteRegistry(reg);
  Open();
  for (std::size_t i = 0; i < kFontPurposeCount; ++i) ASSERT_TRUE(KeyExists(i)) << i;
  ChoosePurpose(3);
  // Pressed while purpose 3 is shown, yet the page goes back to purpose 0 with its default box
  // checked.
  page.GetControlAs<QPushButton>(1060)->click();

  EXPECT_EQ(List(1053)->currentIndex(), 0);
  EXPECT_TRUE(Box(1059)->isChecked());
  ExpectSixControlsEnabled(false);
  EXPECT_EQ(Preview(), "");

  EXPECT_TRUE(page.OnOK().ok());
  for (std::size_t i = 0; i < kFontPurposeCount; ++i) EXPECT_FALSE(KeyExists(i)) << i;
}

// After "Set All", clearing the default box shows the selected purpose's own
// values, and those are what OK stores.
TEST_F(FontsPageTest, AfterSetAllTheControlsShowWhatIsStored) {
  device.WriteRegistry(RegKey(0, {.face = "DejaVu Sans", .size = 9, .fmt = 2, .clr = "7,8,9", .bold = 0}) +
                       RegKey(3, {.clr = "1,2,3", .italic = 1}));
  Open();
  ChoosePurpose(3);
  page.GetControlAs<QPushButton>(1060)->click();
  EXPECT_EQ(List(1053)->currentIndex(), 0);
  // Clearing the default box on purpose 0 brings back its stored values, not reset ones: Fmt 2
  // shows "Right" and Bold 0 leaves 1056 clear.
  Box(1059)->click();
  ExpectSixControlsEnabled(true);
  EXPECT_EQ(SwatchColor(), (Rgb{7, 8, 9}));
  EXPECT_EQ(List(1054)->currentText(), "DejaVu Sans");
  EXPECT_EQ(List(1055)->currentText(), "9");
  EXPECT_EQ(List(1058)->currentText(), "Right");
  EXPECT_FALSE(Box(1056)->isChecked());
  EXPECT_FALSE(Box(1057)->isChecked());

  EXPECT_TRUE(page.OnOK().ok());
  EXPECT_EQ(StoredString(0, L"Face"), L"DejaVu Sans");
  EXPECT_EQ(StoredDword(0, L"Size"), 9u);
  EXPECT_EQ(StoredDword(0, L"Fmt"), 2u);
  EXPECT_EQ(StoredString(0, L"Clr"), L"7,8,9");
  EXPECT_EQ(StoredDword(0, L"Bold"), 0u);
  EXPECT_EQ(StoredDword(0, L"Italic"), 0u);
  EXPECT_FALSE(KeyExists(3));
}

// The purpose box keeps its template width; its popup and tooltips show the
// longest names whole.
TEST_F(FontsPageTest, PurposeNamesAreShownWhole) {
  Open();
  QComboBox* purposes = List(1053);
  // The font of the popup view, because the width checked is that of the popup list, not of the
  // closed box.
  const QFontMetrics metrics(purposes->view()->font());
  for (int i = 0; i < purposes->count(); ++i) {
    const QString name = purposes->itemText(i);
    EXPECT_EQ(purposes->itemData(i, Qt::ToolTipRole).toString(), name);
    EXPECT_GT(purposes->view()->minimumWidth(), metrics.horizontalAdvance(name)) << name.toStdString();
  }
  // After a pick, the box's own tooltip names the selected purpose; the index assumes there are at
  // least three purposes.
  ChoosePurpose(kFontPurposeCount - 3);
  EXPECT_EQ(purposes->toolTip(), QString::fromWCharArray(kFontPurposes[kFontPurposeCount - 3].displayName));
}

TEST_F(FontsPageTest, TheColourChooserAnswerDecides) {
  struct Case {
    int result;
    Rgb chosen;
    Rgb swatch;
    std::wstring clr;
    bool touched;
  };
  const Case cases[] = {
      {2, {0, 0, 0}, {10, 20, 30}, L"10,20,30", false},    // cancel changes nothing
      {1, {10, 20, 30}, {10, 20, 30}, L"10,20,30", true},  // the same colour is still an edit
      {1, {1, 128, 255}, {1, 128, 255}, L"1,128,255", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    device.WriteRegistry(RegKey(0, {}));
    CFontsPage casePage;
    casePage.EnsureInitialised();
    Rgb offered{};
    QWidget* owner = nullptr;
    // Stands in for the chooser: it records the owner and the colour offered, which is the current
    // swatch colour, writes the chosen colour back through the references, and returns the result,
    // where 1 accepts and 2 cancels.
    casePage.SetColorChooserRunner([&](QWidget* chooserOwner, int& r, int& g, int& b) {
      owner = chooserOwner;
      offered = {r, g, b};
      r = c.chosen[0];
      g = c.chosen[1];
      b = c.chosen[2];
      return c.result;
    });
    auto* swatch = casePage.GetControlAs<CColorButton>(1052);
    swatch->click();
    EXPECT_EQ(owner, &casePage);
    EXPECT_EQ(offered, (Rgb{10, 20, 30}));
    Rgb shown{};
    swatch->GetColor(shown[0], shown[1], shown[2]);
    EXPECT_EQ(shown, c.swatch);
    EXPECT_EQ(casePage.Records()[0].clr, c.clr);
    EXPECT_FALSE(casePage.Records()[0].useDefault);
    // Accepting marks the record as touched even when the colour is unchanged, while cancelling
    // leaves it untouched.
    EXPECT_EQ(casePage.Records()[0].touched, c.touched);
  }
}

TEST_F(FontsPageTest, TheSwatchRunsTheRealChooser) {
  device.WriteRegistry(RegKey(0, {}));
  Open();
  // Clicking the swatch runs the chooser modally, so this queued action runs inside that run; it
  // selects "Red" and accepts with the left soft key.
  QTimer::singleShot(0, &page, [this] {
    auto* chooser = page.findChild<CColorChooserPage*>();
    if (!chooser) {
      ADD_FAILURE() << "no chooser";
      // Without the chooser, rejecting any dialog still ends the modal run so that the click
      // returns and the test can finish.
      if (auto* dialog = page.findChild<QDialog*>()) dialog->reject();
      return;
    }
    auto* basic = chooser->GetControlAs<QComboBox>(1068);
    const int red = basic->findText("Red");
    basic->setCurrentIndex(red);
    emit basic->activated(red);
    chooser->SoftKeyBar()->LeftKey()->click();
  });
  Swatch()->click();
  EXPECT_EQ(SwatchColor(), (Rgb{255, 0, 0}));
  EXPECT_EQ(Record(0).clr, L"255,0,0");
}

}  // namespace
