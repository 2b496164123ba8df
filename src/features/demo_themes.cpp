/*
 * Writes sample theme archives for the demo device. Each kDemoThemes entry gives four colours.
 * WriteDemoTheme derives five hh_ gradient pictures from them with EncodeGradientPng, adds a
 * miniature home-screen preview drawn on Canvas, and stores these with the shared settings XML in
 * a zip archive. AddDemoThemes does this for each theme in the device's Themes folder and adds a
 * no-preview picture if none exists. Canvas carries its own copy of the PNG chunk helpers.
 */
#include "features/demo_themes.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "features/demo_content.h"
#include "platform/atomic_files.h"
#include "themes/zip_archive.h"

namespace fs = std::filesystem;

namespace {

// All colours are 0xRRGGBB.
struct DemoTheme {
  const char* archive;
  unsigned backgroundTop, backgroundBottom;
  unsigned tabBar;
  unsigned accent;  // clock face and launcher icons
};

// DemoThemeArchiveNames reports these archive names in this order.
constexpr DemoTheme kDemoThemes[] = {
    {"Midnight.vlrct", 0x0B1A3C, 0x000008, 0x1C2440, 0x7FA8FF},
    {"Ember.zip", 0x5A1A08, 0x140400, 0x3A1408, 0xFF9A2E},
    {"Meadow.vlrct", 0x2E6B2A, 0x0C2410, 0x1E3A1C, 0xE8F06A},
};

// A small RGB canvas, enough to draw a home screen in miniature.
class Canvas {
 public:
  // The pixel vector is zero-filled, so the canvas is black until drawn on.
  Canvas(int width, int height) : width_(width), height_(height), pixels_(std::size_t(width) * height * 3) {}

  // Fills the half-open rectangle [x0,x1) x [y0,y1) clipped to the canvas: Fill(0, 136, 120, 160)
  // paints rows 136 to 159.
  void Fill(int x0, int y0, int x1, int y1, unsigned rgb) {
    for (int y = std::max(0, y0); y < std::min(height_, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(width_, x1); ++x) Set(x, y, rgb);
  }
  void VerticalGradient(unsigned top, unsigned bottom) {
    // Mix uses height - 1 steps, so row 0 is exactly top and the last row exactly bottom.
    for (int y = 0; y < height_; ++y) Fill(0, y, width_, y + 1, Mix(top, bottom, y, height_ - 1));
  }
  // Scans the disc's bounding square and keeps points within radius, edge included. Off-canvas
  // points are skipped one by one.
  void Disc(int cx, int cy, int radius, unsigned rgb) {
    for (int y = cy - radius; y <= cy + radius; ++y)
      for (int x = cx - radius; x <= cx + radius; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius && x >= 0 && y >= 0 && x < width_ &&
            y < height_)
          Set(x, y, rgb);
  }

  // Same PNG layout as EncodeGradientPng, but each scanline copies the canvas row, which starts at
  // byte y * width * 3.
  std::string EncodePng() const {
    std::string raw;
    raw.reserve(std::size_t(height_) * (std::size_t(width_) * 3 + 1));
    for (int y = 0; y < height_; ++y) {
      raw += '\0';  // no filter
      raw.append(reinterpret_cast<const char*>(&pixels_[std::size_t(y) * width_ * 3]),
                 std::size_t(width_) * 3);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
              reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION);
    packed.resize(packedSize);
    std::string header;
    AppendBigEndian(header, static_cast<std::uint32_t>(width_));
    AppendBigEndian(header, static_cast<std::uint32_t>(height_));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
    std::string png("\x89PNG\r\n\x1a\n", 8);
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", packed);
    AppendChunk(png, "IEND", {});
    return png;
  }

  // Interpolates each channel by step/steps, and max(1, steps) keeps zero steps from dividing by
  // zero. Mix(0x303030, 0, 1, 2) gives 0x30 - 0x30/2 = 0x18 per channel, so 0x181818.
  static unsigned Mix(unsigned from, unsigned to, int step, int steps) {
    unsigned result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const int a = static_cast<int>((from >> shift) & 0xFF);
      const int b = static_cast<int>((to >> shift) & 0xFF);
      result |= static_cast<unsigned>(a + (b - a) * step / std::max(1, steps)) << shift;
    }
    return result;
  }

 private:
  // No bounds check here: Fill and Disc clip before calling. Bytes are stored red, green, blue.
  void Set(int x, int y, unsigned rgb) {
    unsigned char* p = &pixels_[(std::size_t(y) * width_ + x) * 3];
    p[0] = static_cast<unsigned char>(rgb >> 16);
    p[1] = static_cast<unsigned char>(rgb >> 8);
    p[2] = static_cast<unsigned char>(rgb);
  }
  static void AppendBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
  }
  // Length, type, data, then a CRC over type and data, as in demo_content.cpp.
  static void AppendChunk(std::string& png, std::string_view type, std::string_view data) {
    AppendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    std::string body(type);
    body.append(data);
    png += body;
    AppendBigEndian(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                          static_cast<uInt>(body.size()))));
  }

  int width_, height_;
  std::vector<unsigned char> pixels_;
};

// The home screen in miniature, in portrait 3:4 like the Themes page shows it.
std::string DrawPreview(const DemoTheme& theme) {
  // The outer disc minus the inner one leaves a 4-pixel ring. The inner colour sits three quarters
  // of the way from accent toward backgroundTop.
  Canvas canvas(120, 160);
  canvas.VerticalGradient(theme.backgroundTop, theme.backgroundBottom);
  canvas.Disc(60, 46, 28, theme.accent);
  canvas.Disc(60, 46, 24, Canvas::Mix(theme.accent, theme.backgroundTop, 3, 4));
  // One bar runs up from the centre (x 58-61, y 28-47) and one runs right (x 58-75, y 44-47).
  canvas.Fill(58, 28, 62, 48, theme.accent);  // the hands
  canvas.Fill(58, 44, 76, 48, theme.accent);
  // Three 4-pixel-tall bars, 12 rows apart, with right edges at 108, 88 and 68.
  for (int line = 0; line < 3; ++line)
    canvas.Fill(12, 90 + line * 12, 108 - line * 20, 94 + line * 12, 0xC0C0C0);
  canvas.Fill(0, 136, 120, 160, theme.tabBar);
  // Five 12x12 squares, 23 pixels apart, from x 8 to the last at x 100-111.
  for (int tab = 0; tab < 5; ++tab) canvas.Fill(8 + tab * 23, 142, 20 + tab * 23, 154, theme.accent);
  return canvas.EncodePng();
}

std::string DrawNoPreview() {
  Canvas canvas(120, 160);
  canvas.VerticalGradient(0x6A6A6A, 0x3A3A3A);
  // A 3x3 square stepped diagonally 100 times, plus its mirror, covers x 10-111 and y 30-131.
  for (int i = 0; i < 100; ++i) {  // a cross: nothing to show
    canvas.Fill(10 + i, 30 + i, 13 + i, 33 + i, 0xD0D0D0);
    canvas.Fill(107 - i, 30 + i, 110 - i, 33 + i, 0xD0D0D0);
  }
  return canvas.EncodePng();
}

// Entries are added in order, and Close's result decides the outcome.
bool WriteDemoTheme(const fs::path& archive, const DemoTheme& theme) {
  ZipWriter writer;
  if (!writer.CreateHost(archive)) return false;
  const std::pair<const wchar_t*, std::string> entries[] = {
      {L"CorvaneHomeSettings.xml", kDemoSettingsXml},
      {L"pictures/hh_bg.png", EncodeGradientPng(240, 268, theme.backgroundTop, theme.backgroundBottom)},
      {L"pictures/hh_tabbar.png",
       EncodeGradientPng(240, 36, theme.tabBar, Canvas::Mix(theme.tabBar, 0, 1, 2))},
      {L"pictures/hh_launcher_bg.png", EncodeGradientPng(64, 64, theme.accent, theme.backgroundBottom)},
      {L"pictures/hh_clock.png", EncodeGradientPng(48, 48, theme.accent, theme.backgroundTop)},
      {L"pictures/hh_photo_frame.png", EncodeGradientPng(96, 72, theme.accent, theme.tabBar)},
      {L"preview.jpg", DrawPreview(theme)},
  };
  for (const auto& [name, bytes] : entries) {
    if (!writer.AddBytes(name, bytes)) return false;  // the writer discards the archive
  }
  return writer.Close().ok();
}

}  // namespace

std::vector<std::string> DemoThemeArchiveNames() {
  std::vector<std::string> names;
  for (const DemoTheme& theme : kDemoThemes) names.emplace_back(theme.archive);
  return names;
}

bool AddDemoThemes(const fs::path& deviceFolder) {
  // Builds the path DEVICE/files/Program Files/Tilewright/Themes.
  const fs::path themes = deviceFolder / "files" / "Program Files" / "Tilewright" / "Themes";
  std::error_code ec;
  fs::create_directories(themes, ec);
  // is_directory covers both a new folder and one that already existed, where create_directories
  // reports nothing.
  if (!fs::is_directory(themes, ec)) return false;
  bool ok = true;
  // The write comes before && ok, so every theme is still attempted after one fails.
  for (const DemoTheme& theme : kDemoThemes) ok = WriteDemoTheme(themes / theme.archive, theme) && ok;
  // An existing null.jpeg is kept. Only a missing one is drawn and written atomically.
  if (!fs::exists(themes / "null.jpeg", ec))
    ok = WriteFileAtomically(themes / "null.jpeg", DrawNoPreview()) && ok;
  return ok;
}
