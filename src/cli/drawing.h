#pragma once
// Drawing the home screen needs Qt Gui, whose libraries take most of a short
// run's start. Only tilewright-cli-draw links them: tilewright-cli hands the
// drawing commands over to it, and every other command starts without them.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/home_pictures.h"
#include "features/home_screen_settings.h"
#include "platform/result.h"

// The program that draws, installed beside tilewright-cli or in its libexec
// folder.
constexpr const char* kDrawingProgram = "tilewright-cli-draw";

// True in tilewright-cli-draw; tilewright-cli hands drawing commands over
// before they run.
extern const bool kDrawsHere;

struct DrawnPreview {
  Result result = Result::Ok();
  int width = 0;
  int height = 0;
  std::vector<std::wstring> unresolved;
};

// The home screen of source drawn at scale into the PNG file png on this
// computer.
[[nodiscard]] DrawnPreview DrawHomeScreenPng(const HomeScreenSource& source, int scale,
                                             const std::string& png);
// The device's home screen as a theme archive's JPEG preview picture.
[[nodiscard]] Result DrawDevicePreviewJpeg(std::string* jpeg);

// A picture of the home-screen settings with what its file declares.
struct DescribedPicture {
  HomePicture picture;
  std::string format;  // "" when the file is missing or no picture
  int width = 0, height = 0;
  int drawnWidth = 0, drawnHeight = 0;  // 0 for a part the preview does not draw
  std::wstring unreadable;              // why a file that is there cannot be read
};
[[nodiscard]] Result DescribeHomePictures(std::vector<DescribedPicture>* pictures);
// The file fromHostPath on this computer made into a replacement of picture:
// its size and format, scaled as fit ("cover", "contain", "stretch") says.
[[nodiscard]] Result MakeHomePicture(const HomePicture& picture, const std::string& fromHostPath,
                                     const std::string& fit, std::string* bytes);
// One card of a theme gallery: the home screen to draw (none when the theme
// could not be read), saved as a PNG, and the theme's own preview picture,
// saved as a JPEG, each under the name given at twice the size the page
// shows it (for high-density screens).
struct GalleryDrawing {
  std::string label;  // under the drawing on the contact sheet (UTF-8)
  std::optional<HomeScreenSource> source;
  std::string drawingPng;
  std::optional<std::string> preview;  // the archive's picture bytes
  std::wstring noPreview;              // why none is shown, when the archive has one
  std::string previewJpeg;
  // Filled by DrawGallery.
  Result drawn = Result::Ok();
  Result previewSaved = Result::Ok();
  std::vector<std::wstring> unresolved;
  int sheetX = 0, sheetY = 0;  // the drawing's cell on the contact sheet
};
// The size of a cell of the contact sheet.
constexpr int kGalleryCellWidth = 120;
constexpr int kGalleryCellHeight = 160;
// The width at which the page shows each picture.
constexpr int kGalleryShownWidth = 240;
// The order of the window's theme list (a stand-in in tilewright-cli, which
// hands the gallery over before it runs).
bool ThemeNameBefore(const std::string& a, const std::string& b);
// Draws every card on both cores, then the contact sheet (every drawing in a
// grid with its label, a grey box for a theme without one) into contactSheet.
// progress(done) is called on this thread as cards finish. Fails only when the
// contact sheet cannot be written; each card keeps its own results.
[[nodiscard]] Result DrawGallery(std::vector<GalleryDrawing>& cards, const std::string& contactSheet,
                                 const std::function<void(std::size_t)>& progress);

// Runs kDrawingProgram in place of this process with the same arguments.
// Returns only when it cannot, with the exit code of that failure.
int HandOverToDrawingProgram(char** argv);
