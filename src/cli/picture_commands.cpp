// tilewright-cli pictures: the home screen's pictures, and the user's own in
// place of one of them.

#include <CLI/CLI.hpp>
#include <iostream>
#include <sstream>

#include "cli/cli_output.h"
#include "cli/command.h"
#include "cli/drawing.h"
#include "cli/json.h"
#include "features/home_pictures.h"

namespace {

// A width of 0 or less prints "-", with height left unread. E.g. 240 and 320 give "240x320".
std::string SizeText(int width, int height) {
  return width > 0 ? std::to_string(width) + "x" + std::to_string(height) : "-";
}

// Describes every picture in one call, then prints either one tab-separated line per picture or a
// single JSON object.
class PicturesList : public Command {
 public:
  void Define(CLI::App& app) override { app.add_flag("--json", json_); }
  int Run(const CommandContext&) override {
    std::vector<DescribedPicture> pictures;
    Require(DescribeHomePictures(&pictures));
    // Output is collected first and written to cout in one piece, so a stream error midway prints
    // nothing partial.
    std::ostringstream out;
    if (json_) {
      out << "{\"pictures\":[";
      for (std::size_t i = 0; i < pictures.size(); ++i) {
        const DescribedPicture& d = pictures[i];
        // A comma goes before every element but the first. The "unreadable" key appears only when
        // there is a message.
        out << (i ? "," : "") << "{\"reference\":" << JsonString(d.picture.reference)
            << ",\"file\":" << JsonString(d.picture.devicePath)
            << ",\"exists\":" << JsonBool(d.picture.exists) << ",\"format\":" << JsonString(d.format)
            << ",\"width\":" << d.width << ",\"height\":" << d.height
            << ",\"part\":" << JsonString(d.picture.partName) << ",\"drawnWidth\":" << d.drawnWidth
            << ",\"drawnHeight\":" << d.drawnHeight;
        if (!d.unreadable.empty()) out << ",\"unreadable\":" << JsonString(d.unreadable);
        out << "}";
      }
      out << "]}\n";
    } else {
      for (const DescribedPicture& d : pictures) {
        // The status column takes the first case that holds: missing file, unreadable message,
        // empty format ("no picture"), else the format followed by SizeText, such as "...
        // 240x320".
        out << N(d.picture.reference) << "\t" << N(d.picture.devicePath) << "\t"
            << (!d.picture.exists       ? "missing"
                : !d.unreadable.empty() ? N(d.unreadable)
                : d.format.empty()      ? "no picture"
                                        : d.format + " " + SizeText(d.width, d.height))
            << "\t" << N(d.picture.partName) << "\n";
      }
    }
    std::cout << out.str();
    return kExitOk;
  }

 private:
  bool json_ = false;
};

class PicturesSet : public Command {
 public:
  void Define(CLI::App& app) override {
    app.add_option("REF", reference_)->required();
    app.add_option("--from", from_);
    app.add_option("--fit", fit_);
  }
  int Run(const CommandContext&) override {
    // Both options are checked before the device is touched. --from is declared optional but is
    // required here, and --fit keeps "cover" when it is not given.
    if (from_.empty()) throw UsageError{"pictures set needs --from FILE"};
    if (fit_ != "cover" && fit_ != "contain" && fit_ != "stretch")
      throw UsageError{"--fit is cover, contain or stretch, not \"" + fit_ + "\""};
    HomePicture picture;
    // Order matters: the picture is found first so MakeHomePicture can scale to its size and
    // format. The replacement is written last. Each Require throws on failure, so later steps
    // never run.
    Require(FindHomePicture(W(reference_), &picture));
    std::string bytes;
    Require(MakeHomePicture(picture, from_, fit_, &bytes));
    return Finish(ReplaceHomePicture(picture, bytes));
  }

 private:
  std::string reference_, from_, fit_ = "cover";
};

}  // namespace

void AddPictureCommands(std::vector<CommandInfo>& commands) {
  // The list is read-only, while set is kOwnTransaction and calls ReplaceHomePicture directly
  // instead of going through Edit.
  commands.push_back({"pictures list", "[--json]",
                      "list every picture the home-screen settings name: the reference as written, the "
                      "device file, its format and pixel size (or missing), and the part of the home screen "
                      "that draws it",
                      CommandKind::kReadOnly, Make<PicturesList>(), true});
  commands.push_back(
      {"pictures set", "REF --from FILE [--fit cover|contain|stretch]",
       "replace the picture REF (a reference or device file from `pictures list`) with the PNG or JPEG FILE "
       "on this computer, scaled to the size and format of the picture it replaces (cover, the default, "
       "crops to fill; contain letterboxes; stretch ignores proportions); `undo` puts the old one back",
       CommandKind::kOwnTransaction, Make<PicturesSet>(), true});
}
