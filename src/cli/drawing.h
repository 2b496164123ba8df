#pragma once
// Drawing the home screen needs Qt Gui, whose libraries take most of a short
// run's start. Only tilewright-cli-draw links them: tilewright-cli hands the
// drawing commands over to it, and every other command starts without them.

#include <string>
#include <vector>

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

// Runs kDrawingProgram in place of this process with the same arguments.
// Returns only when it cannot, with the exit code of that failure.
int HandOverToDrawingProgram(char** argv);
