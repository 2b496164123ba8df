/*
 * Reads and writes the home screen's font settings, one registry key per purpose. kFontPurposes
 * pairs each display name with its key. BuildFontList and ReadFontPurpose build records through
 * ReadFontRecord, which resets a record to the default state and keeps the registry values only
 * when all seven read. WriteFontRecord either deletes the key of a touched record that is back in
 * the default state, or creates the key and writes all seven values. The color, alignment and size
 * helpers convert between stored values and what the page shows.
 */
#include "editors/font_settings.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>

#include "platform/text.h"
#include "settings/registry_key.h"

// Spelt exactly as the home screen's keys and the page's list have it, misspellings
// included ("Tabe", "TEMPRATURE"): a corrected key would name another key.
const std::array<FontPurpose, kFontPurposeCount> kFontPurposes = {{
    {L"Home Tab Title Text", L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\0"},
    {L"Big Icon Scrolling Tab Text", L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\1"},
    {L"Generic Tab Title Text", L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\2"},
    {L"Tab Bar Unread Msg Count Text", L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\3"},
    {L"Home Tab Missed Calls Text", L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\HOME\\BUTTON\\0"},
    {L"Home Tab Appointment Time", L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\HOME\\DATE\\0"},
    {L"Home Tabe Appointment Description", L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\HOME\\DATE\\1"},
    {L"Music Tab Song Text", L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\MUSIC\\INFO\\0"},
    {L"Music Tab Artist Text", L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\MUSIC\\INFO\\1"},
    {L"Music Tab Time Text", L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\MUSIC\\INFO\\2"},
    {L"Photo Tab Count Text", L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\PHOTO\\INDICATOR\\0"},
    {L"Weather Tab High Temperature Text",
     L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\WEATHER\\FORECAST\\HIGHTEMPRATURE\\LargeView"},
    {L"Weather Tab Low Temperature Text",
     L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\WEATHER\\FORECAST\\LOWTEMPRATURE\\LargeView"},
    {L"Weather Tab Forecast Temperature Text",
     L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\WEATHER\\FORECAST\\LOWTEMPRATURE\\0"},
    {L"Weather Tab Forecast Day Name Text",
     L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\WEATHER\\FORECAST\\DAY\\0"},
    {L"Weather Tab Current Temperature",
     L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\WEATHER\\CURRENTTMP\\0"},
    {L"Weather Tab Location Text", L"Software\\Corvane\\Velmora2D\\FONT\\WIDGET\\WEATHER\\LOCATION\\0"},
}};

namespace {

// A purpose has its own font only when all seven values read, in this order.
bool ReadFontValues(RegistryKey& key, FontRecord& record) {
  // A value is assigned only after a successful read, so a failed read leaves that field of the
  // record unchanged.
  const auto readString = [&key](const wchar_t* name, std::wstring& target) {
    std::wstring text;
    std::uint32_t capacity = kStringReadCapacity;
    if (key.ReadString(name, text, capacity) != kRegSuccess) return false;
    target = text;
    return true;
  };
  const auto readDword = [&key](const wchar_t* name, std::uint32_t& target) {
    std::uint32_t value = 0;
    if (key.ReadDword(name, value) != kRegSuccess) return false;
    target = value;
    return true;
  };
  // The && chain stops at the first value that fails, yet values read before it stay in the
  // record: with Face and Size present but Fmt missing, face and size hold the registry's values
  // while ReadFontRecord marks the record default.
  return readString(L"Face", record.face) && readDword(L"Size", record.size) &&
         readDword(L"Fmt", record.fmt) && readString(L"Clr", record.clr) && readDword(L"Bold", record.bold) &&
         readDword(L"Italic", record.italic) && readString(L"Rc", record.rc);
}

// The leading integer, 0 without digits.
int ToInt(std::wstring_view text) { return ParseLeadingInt(text).value_or(0); }

}  // namespace

std::vector<FontRecord> BuildFontList() {
  std::vector<FontRecord> records;
  records.reserve(kFontPurposes.size());
  for (const FontPurpose& purpose : kFontPurposes) records.push_back(ReadFontPurpose(purpose));
  return records;
}

FontRecord ReadFontPurpose(const FontPurpose& purpose) {
  FontRecord record;
  record.displayName = purpose.displayName;
  record.keyPath = purpose.keyPath;
  ReadFontRecord(record);
  return record;
}

void ReadFontRecord(FontRecord& record) {
  // Every field is reset first, so a record read again keeps nothing from its last read or edit,
  // and touched is cleared so that writing it back unchanged stores nothing.
  record.bold = 0;
  record.italic = 0;
  record.fmt = kFontAlignDefault;
  record.rc = L"0,0,0,0";
  record.clr = L"255,255,255";
  record.size = 0;
  record.face.clear();
  record.useDefault = true;
  record.touched = false;
  RegistryKey key;
  // A key that cannot be opened leaves the record in this default state.
  if (key.OpenKey(kLocalMachine, record.keyPath) != kRegSuccess) return;
  record.useDefault = !ReadFontValues(key, record);
}

Result WriteFontRecord(const FontRecord& record) {
  RegistryKey key;
  if (record.useDefault) {
    // An incomplete key the user never changed is left alone.
    if (!record.touched) return Result::Ok();
    // The subkey is deleted through the local-machine root, which is opened with an empty path.
    if (const RegStatus opened = key.OpenKey(kLocalMachine, L""); opened != kRegSuccess)
      return RegistryWriteResult(opened, record.keyPath, {});
    const RegStatus deleted = key.DeleteSubkey(record.keyPath);
    // A key that is already absent counts as deleted.
    return deleted == kRegNotFound ? Result::Ok() : RegistryWriteResult(deleted, record.keyPath, {});
  }
  // The user gave the purpose its own settings; a missing key would drop them.
  if (const RegStatus created = key.CreateKey(kLocalMachine, record.keyPath); created != kRegSuccess)
    return RegistryWriteResult(created, record.keyPath, {});
  // Braced initialisers run in order, so all seven writes are attempted, Face through Rc, before
  // any status is checked; the error names the first value that failed.
  const std::pair<const wchar_t*, RegStatus> writes[] = {
      {L"Face", WriteStringIfShown(key, L"Face", record.face)},
      {L"Size", key.WriteDword(L"Size", record.size)},
      {L"Fmt", key.WriteDword(L"Fmt", record.fmt)},
      {L"Clr", key.WriteString(L"Clr", record.clr.c_str())},
      {L"Bold", key.WriteDword(L"Bold", record.bold)},
      {L"Italic", key.WriteDword(L"Italic", record.italic)},
      {L"Rc", key.WriteString(L"Rc", record.rc.c_str())},
  };
  for (const auto& [name, status] : writes) {
    if (status != kRegSuccess) return RegistryWriteResult(status, record.keyPath, name);
  }
  return Result::Ok();
}

std::wstring FormatFontColor(int r, int g, int b) {
  return std::to_wstring(r) + L"," + std::to_wstring(g) + L"," + std::to_wstring(b);
}

// Without a second comma blue is read from the start of the text, so "200"
// gives 0,0,200 and "255,128" gives 255,0,255.
void ParseFontColor(std::wstring_view text, int& r, int& g, int& b) {
  // Trace of "10,20,30": p1 is 2, so r is 10; s is 3 and p2 is 5, so g is 20; blue is read after
  // p2, giving 30.
  constexpr auto npos = std::wstring_view::npos;
  const std::size_t p1 = text.find(L',');
  r = p1 == npos ? 0 : ToInt(text.substr(0, p1));
  const std::size_t s = p1 == npos ? 0 : p1 + 1;
  // A comma at the very end leaves s equal to the text's length, so p2 is npos: "10," gives
  // 10,0,10.
  const std::size_t p2 = s < text.size() ? text.find(L',', s) : npos;
  g = p2 == npos ? 0 : ToInt(text.substr(s, p2 - s));
  b = p2 == npos ? ToInt(text) : ToInt(text.substr(p2 + 1));
}

std::wstring FontAlignmentText(std::uint32_t fmt) {
  switch (fmt) {
    case kFontAlignLeft:
      return L"Left";
    case kFontAlignCenter:
      return L"Center";
    case kFontAlignRight:
      return L"Right";
    default:
      return L"<Default>";
  }
}

// The match is exact and case-sensitive. An unknown stored code such as 7 becomes "<Default>"
// through FontAlignmentText and then kFontAlignDefault here.
std::uint32_t FontAlignmentCode(std::wstring_view text) {
  if (text == L"Left") return kFontAlignLeft;
  if (text == L"Center") return kFontAlignCenter;
  if (text == L"Right") return kFontAlignRight;
  return kFontAlignDefault;
}

// The default size 0 is not in kFontSizes, so it counts as not offered.
bool IsOfferedFontSize(std::uint32_t size) {
  return std::find(kFontSizes.begin(), kFontSizes.end(), size) != kFontSizes.end();
}
