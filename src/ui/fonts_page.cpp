/*
 * Lets the user edit the font records from BuildFontList one purpose at a time. The purpose list
 * picks a record, ShowSelectedRecord copies its fields into the face, size, style, colour and
 * alignment controls, and the handlers for user actions write single fields back, most of them
 * through BeginEdit. Edits stay in records_ until OnOK writes every record in one registry batch.
 * savedRecords_ holds the copy taken at the last MarkSaved, so HasUnsavedChanges compares records
 * rather than controls. The face list is filled from the font files in the device's Windows
 * folder, and each unchanged file is added to Qt only once per process.
 */
#include "ui/fonts_page.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "features/home_screen_settings.h"
#include "platform/device_image.h"
#include "platform/file_services.h"
#include "platform/registry_store.h"
#include "platform/services.h"
#include "platform/text.h"
#include "ui/color_button.h"
#include "ui/color_chooser_page.h"

namespace {

// Ids that OnInitDialog passes to GetControlAs to find each control of the page.
constexpr int kSwatchId = 1052;
constexpr int kPurposeId = 1053;
constexpr int kFaceId = 1054;
constexpr int kSizeId = 1055;
constexpr int kBoldId = 1056;
constexpr int kItalicId = 1057;
constexpr int kAlignmentId = 1058;
constexpr int kDefaultId = 1059;
constexpr int kSetAllId = 1060;
constexpr int kPreviewId = 1061;

// Text of the entry that stands for an empty face or a zero size; OnFaceChosen and OnSizeChosen
// compare the current text with it to decide which of these to store.
const QString kDefaultEntry = QStringLiteral("<Default>");

// Returns the untranslated source text for an alignment code, marked with QT_TRANSLATE_NOOP so
// translation tools collect it; OnInitDialog translates it at run time. Any code other than left,
// center and right, kFontAlignDefault included, gives the default text.
const char* AlignmentSource(std::uint32_t code) {
  switch (code) {
    case kFontAlignLeft:
      return QT_TRANSLATE_NOOP("Resources", "Left");
    case kFontAlignCenter:
      return QT_TRANSLATE_NOOP("Resources", "Center");
    case kFontAlignRight:
      return QT_TRANSLATE_NOOP("Resources", "Right");
    default:
      return QT_TRANSLATE_NOOP("Resources", "<Default>");
  }
}
// Shown in the preview field only while the selected record is not in its default state.
const QString kPreviewText = QStringLiteral("Preview Text AaBbCcDdEeFf");

// The order of the alignment list's entries. Each entry carries its code as item data, which
// ShowSelectedRecord finds with findData.
constexpr std::array<std::uint32_t, 4> kAlignments = {kFontAlignDefault, kFontAlignLeft, kFontAlignCenter,
                                                      kFontAlignRight};

// True when name ends in .ttf, .otf or .ttc, ignoring case, and has at least one character before
// the extension, so a file named only ".ttf" is not taken.
bool IsFontFileName(std::wstring_view name) {
  for (std::wstring_view extension : {L".ttf", L".otf", L".ttc"}) {
    if (name.size() > extension.size() &&
        EqualsIgnoreCase(name.substr(name.size() - extension.size()), extension)) {
      return true;
    }
  }
  return false;
}

// Qt keeps an added font for the life of the process; adding the same file
// again for every new page would register it again each time.
struct LoadedFontFile {
  // The size and last write time the file had when it was added; a difference in either makes
  // FamiliesOfFontFile add the file again.
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified;
  QStringList families;
};

// Returns the families in one host file. The file is added to Qt's font database only when the
// cache has no entry for its path, or when its size or write time has changed. If the size or time
// cannot be read, the result is an empty list and nothing is cached. A file that Qt rejects is
// cached with no families, so it is not tried again until it changes.
QStringList FamiliesOfFontFile(const std::filesystem::path& host) {
  // Keyed by the host path as a narrow string; like the fonts Qt holds, it lasts for the whole
  // process.
  static std::map<std::string, LoadedFontFile> loaded;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(host, ec);
  if (ec) return {};
  const auto modified = std::filesystem::last_write_time(host, ec);
  if (ec) return {};
  const auto it = loaded.find(host.string());
  if (it != loaded.end() && it->second.size == size && it->second.modified == modified)
    return it->second.families;
  LoadedFontFile file{size, modified, {}};
  const int id = QFontDatabase::addApplicationFont(QString::fromStdString(host.string()));
  if (id >= 0) file.families = QFontDatabase::applicationFontFamilies(id);
  loaded[host.string()] = file;
  return file.families;
}

// Where a sorted list box puts text: after every entry that does not sort
// after it, comparing without case.
int SortedInsertIndex(const QComboBox& list, const QString& text) {
  // Walks back from the end while the previous entry sorts after text. For entries A, C, E and
  // text "d", index starts at 3, E sorts after d so it drops to 2, C does not, so the result is 2.
  // An entry equal to text stops the walk, so the new text goes after its equal.
  int index = list.count();
  while (index > 0 && list.itemText(index - 1).compare(text, Qt::CaseInsensitive) > 0) --index;
  return index;
}

QString ToQString(const std::wstring& text) { return QString::fromStdWString(text); }

// Item-data role that marks an entry ShowStoredValue added because the list lacked a stored value.
constexpr int kExtraEntryRole = Qt::UserRole + 1;

// Selects the entry that equals text ignoring case. A stored value the list
// lacks is added as an extra entry, so the controls never show another value
// than the one that will be stored; extras of the previous record go first.
void ShowStoredValue(QComboBox& list, const QString& text, bool sorted) {
  // Walks backwards so that removing an extra does not shift the indices still to be visited. An
  // extra whose text is exactly text stays, and the search below selects it.
  for (int i = list.count() - 1; i >= 0; --i) {
    if (list.itemData(i, kExtraEntryRole).toBool() && list.itemText(i) != text) list.removeItem(i);
  }
  const std::wstring wanted = text.toStdWString();
  for (int i = 0; i < list.count(); ++i) {
    if (EqualsIgnoreCase(list.itemText(i).toStdWString(), wanted)) {
      list.setCurrentIndex(i);
      return;
    }
  }
  // An extra goes in sorted order when sorted is true, as for the face list, and at the end
  // otherwise, as for the size list.
  const int index = sorted ? SortedInsertIndex(list, text) : list.count();
  list.insertItem(index, text);
  list.setItemData(index, true, kExtraEntryRole);
  list.setCurrentIndex(index);
}

}  // namespace

bool SelectComboEntryByPrefix(QComboBox& list, const QString& text) {
  const int count = list.count();
  for (int step = 0; step < count; ++step) {
    // (step + 1) % count visits the indices 1, 2, …, count-1 and then 0; with three entries it
    // tries 1, 2, 0. An empty list takes no step and returns false without any modulo by zero.
    const int index = (step + 1) % count;
    if (list.itemText(index).startsWith(text, Qt::CaseInsensitive)) {
      list.setCurrentIndex(index);
      return true;
    }
  }
  return false;
}

// Each family appears once, ignoring case, in the order of the first file that names it. Folders,
// files with other extensions and paths that ToHostPath cannot map are skipped.
QStringList ListDeviceFontFamilies() {
  QStringList families;
  const std::wstring folder = GetPathToWindowsFolder();
  for (const FindEntry& entry : FindFiles(folder)) {
    if (entry.IsFolder() || !IsFontFileName(entry.name)) continue;
    const auto host = ToHostPath(folder + L"\\" + entry.name);
    if (!host) continue;
    for (const QString& family : FamiliesOfFontFile(*host)) {
      if (!families.contains(family, Qt::CaseInsensitive)) families << family;
    }
  }
  return families;
}

// The default runner opens a modal CColorChooserPage and copies its colour back only when it
// returns 1, as ColorChooserRunner promises.
CFontsPage::CFontsPage()
    : CScrollingPage(IDD_FONTS, IDS_FONTS, IDS_FONTS_TITLE, false),
      runChooser_([](QWidget* owner, int& red, int& green, int& blue) {
        CColorChooserPage chooser(owner);
        chooser.SetColor(red, green, blue);
        const int result = chooser.DoModal();
        if (result == 1) chooser.GetColor(red, green, blue);
        return result;
      }) {}

// If any control is missing, this returns before records_ is filled and before any signal is
// connected. The page then has no records, and FindCurrentRecord finds none.
void CFontsPage::OnInitDialog() {
  CScrollingPage::OnInitDialog();
  purposeList_ = GetControlAs<QComboBox>(kPurposeId);
  faceList_ = GetControlAs<QComboBox>(kFaceId);
  sizeList_ = GetControlAs<QComboBox>(kSizeId);
  boldBox_ = GetControlAs<QCheckBox>(kBoldId);
  italicBox_ = GetControlAs<QCheckBox>(kItalicId);
  swatch_ = GetControlAs<CColorButton>(kSwatchId);
  alignmentList_ = GetControlAs<QComboBox>(kAlignmentId);
  defaultBox_ = GetControlAs<QCheckBox>(kDefaultId);
  preview_ = GetControlAs<QLineEdit>(kPreviewId);
  setAllButton_ = GetControlAs<QPushButton>(kSetAllId);
  if (!purposeList_ || !faceList_ || !sizeList_ || !boldBox_ || !italicBox_ || !swatch_ || !alignmentList_ ||
      !defaultBox_ || !preview_ || !setAllButton_) {
    return;
  }

  records_ = BuildFontList();

  // Device families go in sorted order. <Default> is then inserted into the same order, so it need
  // not be first, and setCurrentIndex(0) holds whatever sorts first until ShowSelectedRecord
  // selects the record's face.
  for (const QString& family : ListDeviceFontFamilies()) {
    faceList_->insertItem(SortedInsertIndex(*faceList_, family), family);
  }
  for (const FontRecord& record : records_) {
    purposeList_->addItem(ToQString(record.displayName));
    // The tooltip role repeats each name in full for the popup's entries.
    purposeList_->setItemData(purposeList_->count() - 1, ToQString(record.displayName), Qt::ToolTipRole);
  }
  purposeList_->setCurrentIndex(0);
  ShowWholePurposeNames();
  sizeList_->addItem(kDefaultEntry);
  for (const std::uint32_t size : kFontSizes) sizeList_->addItem(QString::number(size));
  sizeList_->setCurrentIndex(0);
  // Shown in the user's language; the stored code travels as the item's data.
  for (std::uint32_t code : kAlignments) {
    alignmentList_->addItem(QCoreApplication::translate("Resources", AlignmentSource(code)), code);
  }
  alignmentList_->setCurrentIndex(0);
  faceList_->insertItem(SortedInsertIndex(*faceList_, kDefaultEntry), kDefaultEntry);
  faceList_->setCurrentIndex(0);
  // Only a starting colour; ShowSelectedRecord replaces it with the first record's colour when a
  // record exists.
  swatch_->SetColor(255, 255, 255);
  ShowSelectedRecord();
  // Hidden, yet ApplyDefaultState still sets its text.
  preview_->hide();

  // Only the user's choices are edits; the page's own selections are not.
  connect(purposeList_, &QComboBox::activated, this, &CFontsPage::ShowSelectedRecord);
  connect(faceList_, &QComboBox::activated, this, &CFontsPage::OnFaceChosen);
  connect(sizeList_, &QComboBox::activated, this, &CFontsPage::OnSizeChosen);
  connect(alignmentList_, &QComboBox::activated, this, &CFontsPage::OnAlignmentChosen);
  connect(boldBox_, &QCheckBox::clicked, this, &CFontsPage::OnBoldClicked);
  connect(italicBox_, &QCheckBox::clicked, this, &CFontsPage::OnItalicClicked);
  connect(swatch_, &QPushButton::clicked, this, &CFontsPage::OnSwatchClicked);
  connect(defaultBox_, &QCheckBox::clicked, this, &CFontsPage::OnDefaultClicked);
  connect(setAllButton_, &QPushButton::clicked, this, &CFontsPage::OnSetAllDefault);
}

// Compares the selected purpose's text with each record's displayName, ignoring case, and returns
// the first match.
FontRecord* CFontsPage::FindCurrentRecord() {
  if (!purposeList_ || purposeList_->currentIndex() < 0) return nullptr;
  const std::wstring name = purposeList_->currentText().toStdWString();
  for (FontRecord& record : records_) {
    if (EqualsIgnoreCase(record.displayName, name)) return &record;
  }
  return nullptr;
}

void CFontsPage::ShowWholePurposeNames() {
  // The box keeps its template width; the names it clips are whole in the
  // popup and in the box's tooltip.
  int widest = 0;
  // Measures each name in the popup view's font and widens only the popup, never below the box's
  // own width. Both frame sides, a scroll bar's width and a fixed extra are added to the widest
  // name, so the name still fits when a scroll bar shows.
  const QFontMetrics metrics(purposeList_->view()->font());
  for (int i = 0; i < purposeList_->count(); ++i)
    widest = std::max(widest, metrics.horizontalAdvance(purposeList_->itemText(i)));
  const int margins = 2 * purposeList_->view()->frameWidth() +
                      purposeList_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16;
  purposeList_->view()->setMinimumWidth(std::max(purposeList_->width(), widest + margins));
  purposeList_->setToolTip(purposeList_->currentText());
}

// Copies the selected record into the controls without counting as an edit: only activated and
// clicked signals lead to BeginEdit, and Qt does not emit these for programmatic changes. An empty
// face and a zero size show as <Default>, and the face and size lists may gain an extra entry for
// a value they lack.
void CFontsPage::ShowSelectedRecord() {
  if (purposeList_) purposeList_->setToolTip(purposeList_->currentText());
  const FontRecord* record = FindCurrentRecord();
  if (!record) return;
  // A code the page does not know reads as the default, as the home screen does.
  const int alignment = alignmentList_->findData(record->fmt);
  alignmentList_->setCurrentIndex(alignment >= 0 ? alignment : alignmentList_->findData(kFontAlignDefault));
  boldBox_->setChecked(record->bold != 0);
  int red = 0;
  int green = 0;
  int blue = 0;
  ParseFontColor(record->clr, red, green, blue);
  swatch_->SetColor(red, green, blue);
  defaultBox_->setChecked(record->useDefault);
  ShowStoredValue(*faceList_, record->face.empty() ? kDefaultEntry : ToQString(record->face), true);
  italicBox_->setChecked(record->italic != 0);
  ShowStoredValue(*sizeList_, record->size == 0 ? kDefaultEntry : QString::number(record->size), false);
  // Runs last, so the enabled state follows the default box that was just set.
  ApplyDefaultState();
}

// Disables the value controls while the default box is checked. It also writes the box's state
// into the selected record, so each purpose keeps its own default flag when another purpose is
// shown.
void CFontsPage::ApplyDefaultState() {
  const bool enabled = !defaultBox_->isChecked();
  for (QWidget* control :
       std::initializer_list<QWidget*>{swatch_, faceList_, sizeList_, boldBox_, italicBox_, alignmentList_}) {
    control->setEnabled(enabled);
  }
  preview_->setText(enabled ? kPreviewText : QString());
  if (FontRecord* record = FindCurrentRecord()) record->useDefault = defaultBox_->isChecked();
}

FontRecord* CFontsPage::BeginEdit() {
  FontRecord* record = FindCurrentRecord();
  if (!record) return nullptr;
  // touched marks a record the user changed; StoresAlike uses it to tell a default record the user
  // set apart from one left untouched.
  record->useDefault = false;
  record->touched = true;
  return record;
}

void CFontsPage::OnBoldClicked() {
  if (FontRecord* record = BeginEdit()) record->bold = boldBox_->isChecked() ? 1 : 0;
}

void CFontsPage::OnItalicClicked() {
  if (FontRecord* record = BeginEdit()) record->italic = italicBox_->isChecked() ? 1 : 0;
}

void CFontsPage::OnAlignmentChosen() {
  FontRecord* record = BeginEdit();
  if (!record || alignmentList_->currentIndex() < 0) return;
  record->fmt = alignmentList_->currentData().toUInt();
}

void CFontsPage::OnSizeChosen() {
  FontRecord* record = BeginEdit();
  if (!record || sizeList_->currentIndex() < 0) return;
  const QString text = sizeList_->currentText();
  // toUInt gives 0 for text that is not a number, the same value <Default> stores.
  record->size = text == kDefaultEntry ? 0 : text.toUInt();
}

void CFontsPage::OnFaceChosen() {
  FontRecord* record = BeginEdit();
  if (!record || faceList_->currentIndex() < 0) return;
  const QString text = faceList_->currentText();
  record->face = text == kDefaultEntry ? std::wstring() : text.toStdWString();
}

void CFontsPage::OnSwatchClicked() {
  int red = 0;
  int green = 0;
  int blue = 0;
  swatch_->GetColor(red, green, blue);
  // The chooser starts from the swatch's colour. Any result other than 1 leaves both the swatch
  // and the record unchanged.
  if (runChooser_(this, red, green, blue) != 1) return;
  swatch_->SetColor(red, green, blue);
  // Reads the colour back from the swatch, so the record stores what the swatch holds rather than
  // the chooser's raw values.
  swatch_->GetColor(red, green, blue);
  if (FontRecord* record = BeginEdit()) record->clr = FormatFontColor(red, green, blue);
}

// Toggling the default box counts as an edit through touched, while ApplyDefaultState copies the
// new check state into useDefault.
void CFontsPage::OnDefaultClicked() {
  if (FontRecord* record = FindCurrentRecord()) record->touched = true;
  ApplyDefaultState();
}

void CFontsPage::OnSetAllDefault() {
  // touched is set even on records that were already default, so StoresAlike reports a change
  // against a saved untouched default record.
  for (FontRecord& record : records_) {
    record.useDefault = true;
    record.touched = true;
  }
  // The controls show the first purpose's own values, the ones stored if the
  // user clears the default box again.
  purposeList_->setCurrentIndex(0);
  ShowSelectedRecord();
}

void CFontsPage::OverlayPendingEdits(HomeScreenSettings* settings) const {
  // A device with fewer records than the purposes keeps its own.
  if (records_.size() == settings->fonts.size()) settings->fonts = records_;
}

namespace {

// Equal when storing either leaves the device the same.
bool StoresAlike(const FontRecord& a, const FontRecord& b) {
  if (a.useDefault != b.useDefault) return false;
  // An untouched record in its default state is not stored at all.
  if (a.useDefault) return a.touched == b.touched;
  // Every stored field counts, rc included, although this page has no control for rc.
  return a.face == b.face && a.size == b.size && a.fmt == b.fmt && a.clr == b.clr && a.bold == b.bold &&
         a.italic == b.italic && a.rc == b.rc;
}

}  // namespace

// Returns false before OnInitDialog has completed. The four-iterator std::equal also reports a
// difference when the lengths differ, as when savedRecords_ is still empty but records_ is not.
bool CFontsPage::HasUnsavedChanges() const {
  if (!IsInitialised()) return false;
  return !std::equal(records_.begin(), records_.end(), savedRecords_.begin(), savedRecords_.end(),
                     StoresAlike);
}

// Takes the records, touched flags included, as the new base for HasUnsavedChanges.
void CFontsPage::MarkSaved() {
  CScrollingPage::MarkSaved();
  savedRecords_ = records_;
}

// Before initialisation this writes nothing and succeeds. StartEditing must succeed before any
// write, and its failure is returned as it is.
Result CFontsPage::OnOK() {
  if (!IsInitialised()) return Result::Ok();
  if (Result started = StartEditing(); !started) return started;
  // One file write for all purposes: a crash leaves every record old or new.
  RegistryBatch batch;
  for (const FontRecord& record : records_) {
    if (Result written = WriteFontRecord(record); !written) {
      batch.Discard();  // no half of the fonts reaches the file
      return written;
    }
  }
  return batch.Commit();
}
