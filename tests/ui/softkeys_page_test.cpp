/*
 * Exercises CSoftkeysPage, which edits six string values under the Home registry key: a name, a
 * command and a command parameter for each of two soft keys. Each test seeds the device's registry
 * file, shows the page, edits or chooses, then sends command 1 (OK) and searches the registry text
 * for every expected value line. A command field shows a program, or a shortcut that is stored as
 * the opener with the shortcut as its parameter; any other stored command shows as empty and is
 * kept unless the user really replaces it. Choices come from a replaceable chooser runner, and the
 * last test uses the real file chooser page.
 */
#include "ui/softkeys_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "page_test_helpers.h"
#include "platform/text.h"
#include "support/case_name.h"
#include "support/test_device.h"
#include "ui/file_chooser_page.h"

namespace {

// Writing this header line alone gives an empty Home key, so any value found after OK must have
// come from the page.
const char* const kHomeKeyLine = "[HKEY_LOCAL_MACHINE\\Software\\Corvane\\Velmora2D\\Home]";
const std::wstring kOpener = L"\\Program Files\\Tilewright\\OpenShortcut.exe";
const std::wstring kCalendar = L"\\Windows\\Start Menu\\Calendar.lnk";

// A string value's line as the registry file holds it.
std::string RegString(const std::string& name, const std::wstring& value) {
  std::string escaped;
  for (char c : ToUtf8(value)) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return "\"" + name + "\"=\"" + escaped + "\"";
}

// The six softkey values of the home key, as the registry file holds them.
std::string SoftkeyLines(const std::vector<std::wstring>& six) {
  // The six values must follow this order, the left key's three and then the right key's.
  const char* const names[] = {"SK1", "SK1Cmd", "SK1CmdParam", "SK2", "SK2Cmd", "SK2CmdParam"};
  std::string lines;
  for (std::size_t i = 0; i < six.size(); ++i) lines += RegString(names[i], six[i]) + "\r\n";
  return lines;
}

// Each expected line only has to appear somewhere in the registry text; a failure prints the
// missing line and the whole text.
void ExpectStored(const TestDevice& device, const std::vector<std::wstring>& six) {
  const std::string text = device.RegistryText();
  std::string lines = SoftkeyLines(six);
  for (std::size_t start = 0, end; (end = lines.find("\r\n", start)) != std::string::npos; start = end + 2) {
    EXPECT_TRUE(HasLine(text, lines.substr(start, end - start))) << lines.substr(start, end - start) << "\n"
                                                                 << text;
  }
}

struct Fields {
  QLineEdit* leftName;
  QLineEdit* leftKeyCommand;
  QLineEdit* rightName;
  QLineEdit* rightKeyCommand;
};

// Initialises first because the page's controls are created only then.
Fields GetFields(CSoftkeysPage& page) {
  page.EnsureInitialised();
  return {page.GetControlAs<QLineEdit>(IDC_SOFTKEYS_LEFT_NAME),
          page.GetControlAs<QLineEdit>(IDC_SOFTKEYS_LEFT_COMMAND),
          page.GetControlAs<QLineEdit>(IDC_SOFTKEYS_RIGHT_NAME),
          page.GetControlAs<QLineEdit>(IDC_SOFTKEYS_RIGHT_COMMAND)};
}

void Click(CSoftkeysPage& page, int id) { page.GetControlAs<QPushButton>(id)->click(); }

class SoftkeysPageTest : public ::testing::Test {
 protected:
  // A program, a shortcut, an upper-case shortcut and a text file; the "gone" paths used below are
  // never written.
  SoftkeysPageTest() {
    device.WriteFile(L"\\Windows\\tmail.exe", "exe");
    device.WriteFile(kCalendar, "lnk");
    device.WriteFile(L"\\Windows\\X.LNK", "lnk");
    device.WriteFile(L"\\Windows\\notes.txt", "txt");
  }
  void Store(const std::vector<std::wstring>& six) const {
    device.WriteRegistry(std::string(kHomeKeyLine) + "\r\n" + SoftkeyLines(six));
  }
  TestDevice device;
};

struct DisplayCase {
  const char* name;
  std::vector<std::wstring> stored;  // SK1, SK1Cmd, SK1CmdParam, SK2, SK2Cmd, SK2CmdParam
  QString leftKeyCommand, rightKeyCommand;
};

class SoftkeysDisplay : public SoftkeysPageTest, public ::testing::WithParamInterface<DisplayCase> {};

// Names show as stored with the cursor at the end, while command fields keep the cursor at 0 so a
// path shows from its start.
TEST_P(SoftkeysDisplay, ShowsWhatTheCommandRunsAndKeepsAnUntouchedCommand) {
  const DisplayCase& c = GetParam();
  Store(c.stored);
  CSoftkeysPage page;
  const Fields f = GetFields(page);
  EXPECT_EQ(f.leftName->text(), QString::fromStdWString(c.stored[0]));
  EXPECT_EQ(f.rightName->text(), QString::fromStdWString(c.stored[3]));
  EXPECT_EQ(f.leftKeyCommand->text(), c.leftKeyCommand);
  EXPECT_EQ(f.rightKeyCommand->text(), c.rightKeyCommand);
  EXPECT_EQ(f.leftName->cursorPosition(), f.leftName->text().size());
  EXPECT_EQ(f.leftKeyCommand->cursorPosition(), 0);
  EXPECT_EQ(f.rightKeyCommand->cursorPosition(), 0);

  // Neither command field was touched: what was stored stays, even what the
  // fields cannot show.
  device.WriteRegistry(kHomeKeyLine);
  page.SendCommand(1);
  ExpectStored(device, c.stored);
}

// A program shows as itself and the opener with a shortcut shows the shortcut; missing files, a
// text file, or a program with a parameter such as -compose show empty or just the program.
INSTANTIATE_TEST_SUITE_P(
    StoredCommands, SoftkeysDisplay,
    ::testing::Values(
        DisplayCase{"program and shortcut",
                    {L"Mail", L"\\Windows\\tmail.exe", L"", L"Cal", kOpener, kCalendar},
                    "\\Windows\\tmail.exe",
                    QString::fromStdWString(kCalendar)},
        DisplayCase{"files gone",
                    {L"Old", L"\\Windows\\gone.exe", L"", L"Lost", kOpener, L"\\Windows\\gone.lnk"},
                    "",
                    ""},
        DisplayCase{"neither a program nor a shortcut, a parameter of a program",
                    {L"Notes", L"\\Windows\\notes.txt", L"", L"Mail", L"\\Windows\\tmail.exe", L"-compose"},
                    "",
                    "\\Windows\\tmail.exe"}),
    NameFromCase());

// The runner hands out its answers in order and records each filter; both choosers ask for
// "exe|lnk", and the name is the file name without its extension.
TEST_F(SoftkeysPageTest, ChoosingAShortcutStoresTheOpenerWithTheShortcutAsParameter) {
  Store({L"Typed", L"\\Windows\\tmail.exe", L"", L"Right", L"\\Windows\\tmail.exe", L""});
  CSoftkeysPage page;
  std::vector<std::wstring> answers = {kCalendar, L"\\Windows\\X.LNK"};
  std::vector<std::wstring> filters;
  page.SetChooserRunner([&](QWidget*, const std::wstring& filter) -> std::optional<std::wstring> {
    filters.push_back(filter);
    const std::wstring answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  });
  const Fields f = GetFields(page);
  Click(page, IDC_SOFTKEYS_LEFT_CHOOSE);
  EXPECT_EQ(f.leftName->text(), QStringLiteral("Calendar"));
  EXPECT_EQ(f.leftKeyCommand->text(), QString::fromStdWString(kCalendar));
  EXPECT_EQ(f.leftKeyCommand->cursorPosition(), 0);
  Click(page, IDC_SOFTKEYS_RIGHT_CHOOSE);
  EXPECT_EQ(f.rightName->text(), QStringLiteral("X"));
  EXPECT_EQ(filters, (std::vector<std::wstring>{L"exe|lnk", L"exe|lnk"}));

  // The upper-case shortcut counts as one even once it is gone.
  std::filesystem::remove(device.Host(L"\\Windows\\X.LNK"));
  page.SendCommand(1);
  ExpectStored(device, {L"Calendar", kOpener, kCalendar, L"X", kOpener, L"\\Windows\\X.LNK"});
}

struct RejectedChoice {
  const char* name;
  std::optional<std::wstring> chosen;
};

class SoftkeysRejectedChoice : public SoftkeysPageTest,
                               public ::testing::WithParamInterface<RejectedChoice> {};

// A cancelled, missing, non-program or folder choice leaves the typed name and the empty command,
// so OK keeps gone.exe with "-x".
TEST_P(SoftkeysRejectedChoice, LeavesBothFieldsAndTheStoredCommand) {
  // The stored command cannot be shown, so only a real change may replace it.
  Store({L"Mine", L"\\Windows\\gone.exe", L"-x", L"R", L"", L""});
  CSoftkeysPage page;
  page.SetChooserRunner([&](QWidget*, const std::wstring&) { return GetParam().chosen; });
  const Fields f = GetFields(page);
  f.leftName->setText(QStringLiteral("Typed"));
  Click(page, IDC_SOFTKEYS_LEFT_CHOOSE);
  EXPECT_EQ(f.leftName->text(), QStringLiteral("Typed"));
  EXPECT_EQ(f.leftKeyCommand->text(), QString());
  page.SendCommand(1);
  ExpectStored(device, {L"Typed", L"\\Windows\\gone.exe", L"-x", L"R", L"", L""});
}

INSTANTIATE_TEST_SUITE_P(Choices, SoftkeysRejectedChoice,
                         ::testing::Values(RejectedChoice{"cancelled", std::nullopt},
                                           RejectedChoice{"missing program", L"\\Windows\\gone.exe"},
                                           RejectedChoice{"not a program", L"\\Windows\\notes.txt"},
                                           RejectedChoice{"a folder", L"\\Windows"}),
                         NameFromCase());

// Values too long to show are emptied as well.
TEST_F(SoftkeysPageTest, SetDefaultsThenOkStoresSixEmptyStrings) {
  // Three of the six values are 300 characters long.
  const std::wstring tooLong(300, L'x');
  Store({tooLong, L"\\Windows\\gone.exe", tooLong, L"Cal", tooLong, kCalendar});
  CSoftkeysPage page;
  const Fields f = GetFields(page);
  const std::string before = device.RegistryText();
  Click(page, IDC_SOFTKEYS_DEFAULTS);
  for (QLineEdit* field : {f.leftName, f.leftKeyCommand, f.rightName, f.rightKeyCommand}) {
    EXPECT_TRUE(field->text().isEmpty());
  }
  // Defaults only empty the fields; the registry stays unchanged until OK.
  EXPECT_EQ(device.RegistryText(), before);
  page.SendCommand(1);
  ExpectStored(device, {L"", L"", L"", L"", L"", L""});
}

// With no key stored at all, initialising the page creates the key's header line.
TEST_F(SoftkeysPageTest, ShowingThePageCreatesTheMissingKeyThatOkStoresInto) {
  CSoftkeysPage page;
  const Fields f = GetFields(page);
  EXPECT_TRUE(HasLine(device.RegistryText(), kHomeKeyLine));
  f.rightName->setText(QStringLiteral("Phone"));
  page.SendCommand(1);
  ExpectStored(device, {L"", L"", L"", L"Phone", L"", L""});
}

// The zero-delay timer fires after the chooser's modal loop has started; if no chooser is open it
// fails and closes the modal, otherwise it selects Tool.EXE among the root's children and presses
// OK.
TEST_F(SoftkeysPageTest, ChoosesAProgramWithTheRealChooser) {
  device.WriteFile(L"\\Tool.EXE", "exe");
  CSoftkeysPage page;
  const Fields f = GetFields(page);
  // Answer the modal chooser with its own soft key: pick Tool.EXE, then OK.
  QTimer::singleShot(0, &page, [&] {
    CFileChooserPage* chooser = OpenChooser();
    if (!chooser) return FailAndCloseModal();
    QTreeWidgetItem* root = chooser->RootItem();
    for (int i = 0; i < root->childCount(); ++i) {
      if (root->child(i)->text(0) == QStringLiteral("Tool.EXE"))
        chooser->Tree()->setCurrentItem(root->child(i));
    }
    chooser->SendCommand(1);
  });
  Click(page, IDC_SOFTKEYS_RIGHT_CHOOSE);
  EXPECT_EQ(f.rightName->text(), QStringLiteral("Tool"));
  EXPECT_EQ(f.rightKeyCommand->text(), QStringLiteral("\\Tool.EXE"));
  page.SendCommand(1);
  ExpectStored(device, {L"", L"", L"", L"Tool", L"\\Tool.EXE", L""});
}

}  // namespace
