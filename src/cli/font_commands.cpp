// tilewright-cli font: a text purpose's own font, or the default.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "app/file_locations.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "cli/json.h"
#include "editors/font_faces.h"
#include "editors/font_settings.h"
#include "features/device_setup.h"
#include "platform/registry_store.h"
#include "platform/text.h"

namespace {

// A text that parses as a number is always taken as a position, never as a name, so "3" means the
// third purpose (index 2). Zero or a number past the list is a usage error and does not fall back
// to the names. Any other text must equal a display name, ignoring case.
size_t FindPurpose(const std::string& purpose) {
  if (const std::optional<std::uint32_t> given = ParseUnsigned(purpose)) {
    const std::uint32_t number = *given;
    if (number < 1 || number > kFontPurposes.size())
      throw UsageError{"PURPOSE is 1.." + std::to_string(kFontPurposes.size())};
    // Positions count from 1, so "1" gives index 0 and "17" gives 16 when the list has 17
    // purposes.
    return number - 1;
  }
  for (size_t i = 0; i < kFontPurposes.size(); ++i)
    if (EqualsIgnoreCase(kFontPurposes[i].displayName, W(purpose))) return i;
  throw UsageError{"unknown purpose \"" + purpose + "\""};
}

// What the window's face list offers: an installed face, matched ignoring
// case and stored as installed, or the default face.
std::wstring FaceArgument(const std::string& value) {
  // "<Default>" must match exactly, but "default" may be in any case; both give the empty face,
  // which is what this function returns for the default.
  if (value == "<Default>" || EqualsIgnoreCase(W(value), L"default")) return std::wstring();
  const std::wstring wanted = StoredText("--face", W(value));
  if (const std::optional<std::wstring> face = FindInstalledFontFace(wanted)) return *face;
  // The refusal lists every installed face, joined by ", ". For faces A and B it ends "its faces:
  // A, B, or default". With no faces it names the Windows folder in which none were found.
  std::string faces;
  for (const std::wstring& face : InstalledFontFaces()) faces += (faces.empty() ? "" : ", ") + ToUtf8(face);
  throw Refusal{"the device has no font face \"" + value + "\"; its faces: " +
                (faces.empty() ? "none (no font files in " + ToUtf8(GetPathToWindowsFolder()) + ")" : faces) +
                ", or default"};
}

// Only the purposes a line changes are read and stored: a batch of font lines
// would otherwise rewrite all 17 keys for every line.
int StoreFonts(const CommandContext& context, const std::vector<FontRecord>& fonts) {
  // The lambda's Result becomes Edit's. The first record that fails to write ends the loop, and
  // later records are not tried.
  return Edit(context, [&] {
    // One file write for all purposes: a crash leaves every record old or new.
    RegistryBatch batch;
    for (const auto& record : fonts) {
      if (Result written = WriteFontRecord(record); !written) {
        // Discarding here keeps the records already written in this batch out of the file, so a
        // failure changes no purpose.
        batch.Discard();
        return written;
      }
    }
    return batch.Commit();
  });
}

// Exactly three decimal numbers from 0 to 255, separated by commas.
bool ParseColorArgument(const std::string& text, int& r, int& g, int& b) {
  // The pointers let one loop fill r, g and b in turn.
  int* parts[] = {&r, &g, &b};
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    // The first two parts end at a comma. The third runs to the end of the text, so any extra
    // comma lands inside it.
    const size_t end = i < 2 ? text.find(',', at) : text.size();
    if (end == std::string::npos) return false;
    const std::string part = text.substr(at, end - at);
    // Parts longer than three characters are refused before parsing, so "0255" fails even though
    // its value is in range.
    const std::optional<std::uint32_t> value = part.size() > 3 ? std::nullopt : ParseUnsigned(part);
    if (!value || *value > 255) return false;
    *parts[i] = static_cast<int>(*value);
    // Skips the comma, so the next part starts after it.
    at = end + 1;
  }
  return true;
}

// Reads the purpose's stored record, changes only the options given, and stores that one record.
class FontSet : public Command {
 public:
  void Define(CLI::App& app) override {
    app.add_option("PURPOSE", purpose_)->required();
    // Each option writes into values_[i]. options_[i] is kept so Run can tell, by its count, which
    // options were given.
    for (size_t i = 0; i < kOptions.size(); ++i) options_[i] = app.add_option(kOptions[i], values_[i]);
  }
  int Run(const CommandContext& context) override {
    // Starting from the stored record keeps every field the options leave alone.
    std::vector<FontRecord> fonts = {ReadFontPurpose(kFontPurposes[FindPurpose(purpose_)])};
    FontRecord& record = fonts.front();
    // This runs even with no options, so "font set 3" alone takes purpose 3 off the default font
    // and stores its current values as its own.
    record.useDefault = false;
    record.touched = true;
    // Options are checked in kOptions order, so with a bad --color and a bad --size, only the
    // --color mistake is reported.
    for (size_t i = 0; i < kOptions.size(); ++i) {
      if (options_[i]->count() == 0) continue;
      const std::string option = kOptions[i];
      const std::string& value = values_[i];
      if (option == "--face") {
        record.face = FaceArgument(value);
      } else if (option == "--size") {
        const std::optional<std::uint32_t> size = ParseUnsigned(value);
        // "default" fails to parse as a number and is let through, so it stores size 0. An
        // unoffered number such as 7 gets an error listing every offered size.
        if (value != "default" && (!size || !IsOfferedFontSize(*size))) {
          std::string sizes;
          for (const std::uint32_t offered : kFontSizes) sizes += " " + std::to_string(offered);
          throw UsageError{"--size is default or one of" + sizes};
        }
        record.size = size.value_or(0);
      } else if (option == "--bold") {
        record.bold = YesNo(option, value) ? 1 : 0;
      } else if (option == "--italic") {
        record.italic = YesNo(option, value) ? 1 : 0;
      } else if (option == "--color") {
        int r = 0, g = 0, b = 0;
        if (!ParseColorArgument(value, r, g, b))
          throw UsageError{"--color wants R,G,B: three numbers from 0 to 255, not \"" + value + "\""};
        record.clr = FormatFontColor(r, g, b);
      } else if (option == "--align") {
        // The map is built once, on the first --align.
        static const std::map<std::string, std::uint32_t> kAlign = {{"left", kFontAlignLeft},
                                                                    {"center", kFontAlignCenter},
                                                                    {"right", kFontAlignRight},
                                                                    {"default", kFontAlignDefault}};
        const auto it = kAlign.find(value);
        if (it == kAlign.end()) throw UsageError{"--align is left, center, right or default"};
        record.fmt = it->second;
      }
    }
    return StoreFonts(context, fonts);
  }

 private:
  // In the order they are applied, and their mistakes reported. Arrays, not
  // maps: the options are bound to the elements, which must stay in place
  // when a batch puts the values back (Reusable).
  static constexpr std::array<const char*, 6> kOptions = {"--align", "--bold",   "--color",
                                                          "--face",  "--italic", "--size"};
  // PURPOSE as typed; FindPurpose resolves it in Run.
  std::string purpose_;
  std::array<std::string, kOptions.size()> values_;
  // Null until Define binds each option.
  std::array<CLI::Option*, kOptions.size()> options_{};
};

// With "all", every purpose from BuildFontList is reset. Otherwise only the one purpose
// FindPurpose names is reset.
class FontDefault : public Command {
 public:
  void Define(CLI::App& app) override { app.add_option("PURPOSE", purpose_)->required(); }
  int Run(const CommandContext& context) override {
    std::vector<FontRecord> fonts =
        purpose_ == "all" ? BuildFontList()
                          : std::vector<FontRecord>{ReadFontPurpose(kFontPurposes[FindPurpose(purpose_)])};
    const auto reset = [](FontRecord& record) {
      // Only the default flag and the touched mark change; the other fields stay as they were
      // read.
      record.useDefault = true;
      record.touched = true;
    };
    std::for_each(fonts.begin(), fonts.end(), reset);
    return StoreFonts(context, fonts);
  }

 private:
  std::string purpose_;
};

// What --face takes, for a person choosing and for the shell's completion.
class FontFaces : public Command {
 public:
  void Define(CLI::App& app) override { app.add_flag("--json", json_); }
  // With --json, the faces are printed as one object on one line, for example {"faces":["A","B"]}.
  // JsonString escapes each face.
  int Run(const CommandContext&) override {
    const std::vector<std::wstring> faces = InstalledFontFaces();
    if (json_) {
      std::cout << "{\"faces\":[";
      // A comma goes before every face but the first.
      for (std::size_t i = 0; i < faces.size(); ++i)
        std::cout << (i ? "," : "") << JsonString(ToUtf8(faces[i]));
      std::cout << "]}\n";
    } else {
      for (const std::wstring& face : faces) std::cout << ToUtf8(face) << "\n";
    }
    return kExitOk;
  }

 private:
  bool json_ = false;
};

}  // namespace

// "font set" and "font default" are settings edits. "font faces" only reads.
void AddFontCommands(std::vector<CommandInfo>& commands) {
  commands.push_back({"font set",
                      "PURPOSE [--face NAME|default] [--size N] [--bold yes|no] [--italic yes|no] "
                      "[--color R,G,B] [--align left|center|right|default]",
                      "give a text purpose its own font; PURPOSE: 1..17 in list order, or the display name; "
                      "NAME: a face of the device's font files (any case), or default for the home screen's",
                      CommandKind::kSettingsEdit, Make<FontSet>()});
  commands.push_back({"font default", "PURPOSE|all",
                      "return a purpose, or all of them, to the home screen's default font",
                      CommandKind::kSettingsEdit, Make<FontDefault>()});
  commands.push_back({"font faces", "[--json]",
                      "list the font faces of the device's font files, one a line: what --face takes "
                      "(--json: {\"faces\":[...]})",
                      CommandKind::kReadOnly, Make<FontFaces>()});
}
