// tilewright-cli preview: the home screen drawn into a PNG on this computer.

#include <CLI/CLI.hpp>
#include <iostream>
#include <sstream>

#include "cli/cli_output.h"
#include "cli/command.h"
#include "cli/drawing.h"
#include "cli/json.h"
#include "features/device_setup.h"
#include "features/home_screen_settings.h"
#include "platform/text.h"
#include "themes/theme_list.h"

namespace {

class Preview : public Command {
 public:
  void Define(CLI::App& app) override {
    // The option pointers are kept so Run can use count() to tell whether --theme or --scale was
    // given at all.
    theme_ = app.add_option("--theme", themeName_);
    scale_ = app.add_option("--scale", scaleText_);
    app.add_option("--png", png_);
    app.add_flag("--json", json_);
  }
  int Run(const CommandContext&) override {
    if (png_.empty()) throw UsageError{"preview needs --png FILE"};
    unsigned scale = 1;
    // Scale stays 1 unless given. The given value must parse and lie in 1..kMaxPreviewScale, so
    // "0" or "x" is refused, while "3" gives 3.
    if (scale_->count()) {
      const std::optional<std::uint32_t> given = ParseUnsigned(scaleText_);
      if (!given || *given < 1 || *given > kMaxPreviewScale)
        throw UsageError{"--scale is a whole number from 1 to " + std::to_string(kMaxPreviewScale)};
      scale = *given;
    }
    HomeScreenSource source;
    // With --theme the picture comes from that installed theme's archive; otherwise it comes from
    // the device's current home screen. A failed read is refused with its own message.
    if (theme_->count()) {
      const std::wstring archive = FindThemePath(W(themeName_));
      if (archive.empty()) throw Refusal{"no theme named \"" + themeName_ + "\""};
      if (const Result read = ReadThemeHomeScreen(archive, &source); !read) throw Refusal{N(read.message())};
    } else if (const Result read = ReadDeviceHomeScreen(&source); !read) {
      throw Refusal{N(read.message())};
    }

    const DrawnPreview preview = DrawHomeScreenPng(source, static_cast<int>(scale), png_);
    if (!preview.result) throw Refusal{N(preview.result.message())};

    // Without --json, each unresolved part goes to PrintError as "preview: ..." and the exit code
    // is still kExitOk. With --json they go only into the "unresolved" array.
    if (!json_) {
      for (const std::wstring& problem : preview.unresolved) PrintError("preview: " + N(problem));
      return kExitOk;
    }
    std::ostringstream out;
    out << "{\"png\":" << JsonString(png_) << ",\"width\":" << preview.width
        << ",\"height\":" << preview.height << ",\"unresolved\":[";
    for (std::size_t i = 0; i < preview.unresolved.size(); ++i)
      out << (i ? "," : "") << JsonString(N(preview.unresolved[i]));
    out << "]}\n";
    std::cout << out.str();
    return kExitOk;
  }

 private:
  std::string themeName_, scaleText_, png_;
  bool json_ = false;
  CLI::Option* theme_ = nullptr;
  CLI::Option* scale_ = nullptr;
};

}  // namespace

void AddPreviewCommands(std::vector<CommandInfo>& commands) {
  commands.push_back(
      {"preview", "[--theme NAME] [--scale N] --png FILE [--json]",
       "draw the home screen as the settings show it (with --theme: as applying the installed theme would "
       "leave it; nothing is written to the device) into the PNG file FILE on this computer; N is 1..8 "
       "(default 1); --json lists what could not be resolved",
       CommandKind::kReadOnly, Make<Preview>(), true});
}
