// tilewright-cli draws nothing itself: main hands the drawing commands over
// to tilewright-cli-draw before they run, so these answer only a caller that
// skipped that.

#include "cli/drawing.h"

const bool kDrawsHere = false;

namespace {

Result NotHere() { return Result::Failed(L"tilewright-cli does not draw; tilewright-cli-draw does"); }

}  // namespace

DrawnPreview DrawHomeScreenPng(const HomeScreenSource&, int, const std::string&) {
  DrawnPreview drawn;
  drawn.result = NotHere();
  return drawn;
}

Result DrawDevicePreviewJpeg(std::string*) { return NotHere(); }

Result DescribeHomePictures(std::vector<DescribedPicture>*) { return NotHere(); }

Result MakeHomePicture(const HomePicture&, const std::string&, const std::string&, std::string*) {
  return NotHere();
}

Result DrawGallery(std::vector<GalleryDrawing>&, const std::string&,
                   const std::function<void(std::size_t)>&) {
  return NotHere();
}

bool ThemeNameBefore(const std::string& a, const std::string& b) { return a < b; }
