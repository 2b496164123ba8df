#pragma once
// What the demo device and its sample themes are made of: the settings file,
// the registry and pictures drawn by the program.

#include <string>

// A PNG of the given size filled with a vertical gradient from top to bottom
// (0xRRGGBB colours).
std::string EncodeGradientPng(int width, int height, unsigned top, unsigned bottom);

// The demo's settings file and registry text.
extern const char* const kDemoSettingsXml;
extern const char* const kDemoRegistryText;
