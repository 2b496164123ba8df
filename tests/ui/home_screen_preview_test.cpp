// The home-screen preview, checked pixel by pixel at known places: where each
// item, tab and label stands, and what an edit changes.

#include "preview/home_screen_preview.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QColor>
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <functional>

#include "features/demo_content.h"
#include "features/demo_device.h"
#include "platform/text.h"
#include "support/device_paths.h"
#include "support/test_device.h"

namespace {

namespace fs = std::filesystem;

// The demo device: its settings, pictures, registry and fonts.
void WriteDemo(TestDevice& device) {
  device.WriteFile(kLive, kDemoSettingsXml);
  device.WriteFile(L"\\Windows\\hh_bg.png", EncodeGradientPng(240, 268, 0x10204A, 0x000000));
  device.WriteFile(L"\\Windows\\hh_tabbar.png", EncodeGradientPng(240, 36, 0x303030, 0x101010));
  device.WriteFile(L"\\Windows\\hh_clock.png", EncodeGradientPng(48, 48, 0xFFB020, 0xC06000));
  device.WriteRegistry(kDemoRegistryText);
  // The DejaVu fonts are copied from the host's font folder into \Windows. The error_code overload
  // of copy_file reports failures there instead of throwing.
  for (const char* font : {"DejaVuSans.ttf", "DejaVuSerif.ttf"}) {
    const fs::path source = fs::path("/usr/share/fonts/truetype/dejavu") / font;
    std::error_code ec;
    // The ASCII font name is widened byte by byte into a wide path.
    fs::copy_file(source, device.Host(L"\\Windows\\" + std::wstring(font, font + std::strlen(font))), ec);
  }
}

// Every channel must lie within tolerance of the target. A tolerance of 0 demands exact colours.
bool Near(QRgb pixel, int r, int g, int b, int tolerance = 4) {
  return std::abs(qRed(pixel) - r) <= tolerance && std::abs(qGreen(pixel) - g) <= tolerance &&
         std::abs(qBlue(pixel) - b) <= tolerance;
}

int CountPixels(const QImage& image, const QRect& region, const std::function<bool(QRgb)>& test) {
  int count = 0;
  // The region is clipped to the image so a rectangle reaching past an edge is never read outside
  // it. The loops use inclusive bottom and right, because a QRect's bottom is top plus height
  // minus 1.
  const QRect inside = region.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) count += test(image.pixel(x, y)) ? 1 : 0;
  return count;
}

// Bright means every channel is above 200, as for light text on the dark bars.
bool Bright(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200; }

// The smallest rectangle holding every pixel that differs.
QRect Difference(const QImage& a, const QImage& b) {
  // The rectangle starts null. Uniting it with a 1x1 rectangle yields that rectangle, so it stays
  // empty only when no pixel differs.
  QRect changed;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) changed |= QRect(x, y, 1, 1);
  return changed;
}

class HomeScreenPreviewTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteDemo(device_);
    ASSERT_TRUE(ReadDeviceHomeScreen(&source_));
  }
  // Render is for sources that must resolve fully at scale 1. On failure it prints the first
  // unresolved entry, narrowed character by character.
  QImage Render(const HomeScreenSource& source) {
    HomeScreenPreview preview = RenderHomeScreen(source, 1);
    EXPECT_EQ(preview.image.size(), QSize(kHomeScreenWidth, kHomeScreenHeight));
    EXPECT_TRUE(preview.unresolved.empty())
        << (preview.unresolved.empty()
                ? ""
                : std::string(preview.unresolved[0].begin(), preview.unresolved[0].end()));
    return preview.image;
  }
  TestDevice device_;
  HomeScreenSource source_;
};

TEST_F(HomeScreenPreviewTest, DemoPicturesAndBandsStandWhereTheLayoutPutsThem) {
  const QImage image = Render(source_);
  // The background picture, row 40 of its gradient, in a free spot.
  EXPECT_TRUE(Near(image.pixel(235, kHomeAreaTop + 40), 14, 28, 63))
      << std::hex << image.pixel(235, kHomeAreaTop + 40);
  // The clock face picture inside the analog clock's rectangle (60,20)-(180,140).
  const QRgb face = image.pixel(75, kHomeAreaTop + 80);
  // The clock face picture is an orange gradient, hence strong red and little blue.
  EXPECT_GT(qRed(face), 180);
  EXPECT_LT(qBlue(face), 60);
  // The tab strip picture, the top band and the softkey bar.
  EXPECT_TRUE(Near(image.pixel(TabCellRect(2, 8).left() + 1, kTabStripTop + 1), 0x30, 0x30, 0x30, 6));
  EXPECT_TRUE(Near(image.pixel(kHomeScreenWidth - 2, 2), 16, 16, 24, 0));
  EXPECT_TRUE(Near(image.pixel(kHomeScreenWidth / 2, kSoftkeyBarTop + 2), 24, 24, 32, 0));
  // The operator name and both softkey labels are written where they belong.
  EXPECT_GT(CountPixels(image, QRect(0, 0, 120, kTopBandHeight), Bright), 20);
  EXPECT_GT(CountPixels(image, QRect(0, kSoftkeyBarTop, 80, kSoftkeyBarHeight), Bright), 20);
  EXPECT_GT(CountPixels(image, QRect(160, kSoftkeyBarTop, 80, kSoftkeyBarHeight), Bright), 20);
  // The middle of the softkey bar, from x 90 to 150, lies between the two labels and holds no
  // bright pixel.
  EXPECT_EQ(CountPixels(image, QRect(90, kSoftkeyBarTop, 60, kSoftkeyBarHeight), Bright), 0);
}

TEST_F(HomeScreenPreviewTest, EachItemDrawsInsideItsRectangleAndHidingItRemovesIt) {
  const QImage all = Render(source_);
  for (int item = 0; item < kHomeItemCount; ++item) {
    SCOPED_TRACE(testing::Message() << "item " << item);
    const QRect box = HomeItemRect(source_.settings, item);
    ASSERT_FALSE(box.isEmpty());
    HomeScreenSource hidden = source_;
    // A zero in items hides that item. Its rectangle must then be empty and its removal must
    // change nothing outside it.
    hidden.settings.items[static_cast<std::size_t>(item)] = 0;
    EXPECT_TRUE(HomeItemRect(hidden.settings, item).isEmpty());
    const QRect changed = Difference(all, Render(hidden));
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_TRUE(box.adjusted(-1, -1, 1, 1).contains(changed))
        << "changed " << changed.x() << "," << changed.y() << " " << changed.width() << "x"
        << changed.height();
  }
  // The demo's rectangles, moved below the top band.
  EXPECT_EQ(HomeItemRect(source_.settings, 0), QRect(60, 20 + kHomeAreaTop, 120, 120));
  // Item 5 is one pixel high and spans the full 240-pixel width.
  EXPECT_EQ(HomeItemRect(source_.settings, 5), QRect(0, 215 + kHomeAreaTop, 240, 1));
}

TEST_F(HomeScreenPreviewTest, AnItemShownAgainTakesTheReferencePositions) {
  HomeScreenSource source = source_;
  for (PositionProperty& property : source.settings.positions) {
    if (FindHomeItem(property.name) == 3)
      property.value = Contains(property.name, L"RECT") ? L"-1,-1,-1,-1" : L"-1,-1";
  }
  // The reference positions are the untouched demo positions, because source_ itself was not
  // changed.
  source.settings.referencePositions = source_.settings.positions;
  EXPECT_EQ(HomeItemRect(source.settings, 3), QRect(10, 185 + kHomeAreaTop, 220, 25));
  source.settings.referencePositions.clear();
  EXPECT_TRUE(HomeItemRect(source.settings, 3).isEmpty());
  const HomeScreenPreview preview = RenderHomeScreen(source, 1);
  // Without reference positions the item has no rectangle. The render lists it as unresolved by
  // its MISSEDCALLBTN position name.
  ASSERT_EQ(preview.unresolved.size(), 1u);
  EXPECT_NE(preview.unresolved[0].find(L"MISSEDCALLBTN"), std::wstring::npos);
}

TEST_F(HomeScreenPreviewTest, TabsAreCellsOfTheVisibleTabsInOrder) {
  // A cell counts as having an icon when the pixel at its centre, 8 rows below the strip top, has
  // exactly the icon colour.
  const auto iconsAt = [](const QImage& image, int count) {
    int icons = 0;
    for (int i = 0; i < count; ++i)
      icons +=
          Near(image.pixel(TabCellRect(i, count).center().x(), kTabStripTop + 8), 200, 200, 210, 0) ? 1 : 0;
    return icons;
  };
  const QImage eight = Render(source_);
  EXPECT_EQ(iconsAt(eight, 8), 8);  // ten tabs, Internet and Weather hidden
  // The Home tab is the current one: its cell is lighter than the next.
  EXPECT_GT(qRed(eight.pixel(TabCellRect(0, 8).left() + 1, kTabStripTop + 2)),
            qRed(eight.pixel(TabCellRect(1, 8).left() + 1, kTabStripTop + 2)));

  HomeScreenSource fewer = source_;
  fewer.settings.tabs[1].enabled = 0;  // People
  const QImage seven = Render(fewer);
  EXPECT_EQ(iconsAt(seven, 7), 7);
  const QRect changed = Difference(eight, seven);
  // Hiding a tab changes only rows from the strip top up to, but not into, the softkey bar.
  EXPECT_GE(changed.top(), kTabStripTop);
  EXPECT_LT(changed.bottom(), kSoftkeyBarTop);

  // Moving Home to the end moves the current cell with it.
  HomeScreenSource moved = source_;
  // Rotating left by one moves the first tab, Home, to the end. The visible count stays at 8, so
  // Home now owns cell 7.
  std::rotate(moved.settings.tabs.begin(), moved.settings.tabs.begin() + 1, moved.settings.tabs.end());
  const QImage last = Render(moved);
  EXPECT_GT(qRed(last.pixel(TabCellRect(7, 8).left() + 1, kTabStripTop + 2)),
            qRed(last.pixel(TabCellRect(6, 8).left() + 1, kTabStripTop + 2)));
}

TEST_F(HomeScreenPreviewTest, FontColourAndLabelsChangeThePicture) {
  const QRect missed = HomeItemRect(source_.settings, 3);
  const auto red = [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; };
  // The demo font draws no red inside the missed-calls rectangle, so any red later comes from the
  // recoloured font.
  EXPECT_EQ(CountPixels(Render(source_), missed, red), 0);

  HomeScreenSource recoloured = source_;
  FontRecord& font = recoloured.settings.fonts[kFontMissedCalls];
  font.useDefault = false;
  font.clr = L"255,0,0";
  font.bold = 1;
  font.face = L"DejaVu Sans";
  font.size = 14;
  const QImage image = Render(recoloured);
  EXPECT_GT(CountPixels(image, missed, red), 20);
  // The red text stays within the item: none appears above its top.
  EXPECT_EQ(CountPixels(image, QRect(0, 0, kHomeScreenWidth, missed.top()), red), 0);

  HomeScreenSource quiet = source_;
  quiet.settings.hideNetworkName = true;
  quiet.settings.softkeyLabels = {L"", L""};
  const QImage bare = Render(quiet);
  // With the network name hidden and both labels empty, the top band and the softkey bar keep no
  // bright pixels.
  EXPECT_EQ(CountPixels(bare, QRect(0, 0, kHomeScreenWidth, kTopBandHeight), Bright), 0);
  EXPECT_EQ(CountPixels(bare, QRect(0, kSoftkeyBarTop, kHomeScreenWidth, kSoftkeyBarHeight), Bright), 0);
}

TEST_F(HomeScreenPreviewTest, WhatCannotBeResolvedIsDrawnAsAPlaceholderAndListed) {
  // A PNG header that declares 30000 x 30000 pixels: refused before decoding.
  std::string huge = EncodeGradientPng(1, 1, 0, 0);
  // In PNG layout the IHDR data starts at offset 16, after the 8-byte signature, the chunk length
  // and the type at 12. Its first 8 bytes are the width and height being replaced.
  huge.replace(16, 8, std::string("\x00\x00\x75\x30\x00\x00\x75\x30", 8));
  // The chunk CRC covers the 4-byte type and the 13 data bytes, 17 bytes from offset 12. It is
  // written big-endian at 29 to 32, so the file stays well-formed and only its declared size is
  // refused.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17);
  for (int i = 0; i < 4; ++i)
    huge[static_cast<std::size_t>(29 + i)] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
  device_.WriteFile(L"\\Windows\\hh_huge.png", huge);
  device_.WriteFile(L"\\Windows\\hh_text.png", "not a picture");

  // Each case makes one change, expects exactly one unresolved entry containing listed, and,
  // unless its point is (-1,-1), expects kPlaceholderColor there.
  const struct {
    std::function<void(HomeScreenSettings&)> change;
    const wchar_t* listed;
    QPoint placeholder;  // (-1,-1): nothing to look for
  } cases[] = {
      {[](HomeScreenSettings& s) { s.background = L"\\Windows\\hh_gone.png"; }, L"hh_gone.png",
       QPoint(235, kHomeAreaTop + 120)},
      {[](HomeScreenSettings& s) { s.background = L"\\Windows\\hh_huge.png"; }, L"too large",
       QPoint(235, kHomeAreaTop + 120)},
      {[](HomeScreenSettings& s) { s.tabBar = L"\\Windows\\hh_text.png"; }, L"hh_text.png",
       QPoint(TabCellRect(7, 8).right() - 2, kTabStripTop + 2)},
      {[](HomeScreenSettings& s) { s.operatorImage = L"\\Windows\\op.png"; }, L"operator image",
       QPoint(8, 8)},
      {[](HomeScreenSettings& s) {
         // An unknown font face is listed, but there is no placeholder pixel to check for it.
         s.fonts[kFontHomeTabTitle].useDefault = false;
         s.fonts[kFontHomeTabTitle].face = L"No Such Face";
       },
       L"No Such Face", QPoint(-1, -1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.listed, c.listed + std::wcslen(c.listed)));
    HomeScreenSource source = source_;
    c.change(source.settings);
    const HomeScreenPreview preview = RenderHomeScreen(source, 1);
    ASSERT_EQ(preview.unresolved.size(), 1u);
    EXPECT_NE(preview.unresolved[0].find(c.listed), std::wstring::npos);
    if (c.placeholder.x() >= 0) {
      EXPECT_EQ(preview.image.pixel(c.placeholder), kPlaceholderColor);
    }
  }
}

TEST_F(HomeScreenPreviewTest, ScaleEnlargesTheSamePicture) {
  const QImage one = Render(source_);
  const HomeScreenPreview three = RenderHomeScreen(source_, 3);
  ASSERT_EQ(three.image.size(), QSize(3 * kHomeScreenWidth, 3 * kHomeScreenHeight));
  // These points lie in flat areas. Pixel 3p+(1,1) is the centre of the 3x3 block that p becomes,
  // so it must match within 3.
  for (const QPoint flat :
       {QPoint(235, kHomeAreaTop + 40), QPoint(239, 2), QPoint(120, kSoftkeyBarTop + 2)}) {
    const QRgb a = one.pixel(flat);
    const QRgb b = three.image.pixel(flat * 3 + QPoint(1, 1));
    EXPECT_TRUE(Near(b, qRed(a), qGreen(a), qBlue(a), 3)) << flat.x() << "," << flat.y();
  }
  // A scale of 0 and any scale above kMaxPreviewScale yield a null image instead of a picture.
  EXPECT_TRUE(RenderHomeScreen(source_, 0).image.isNull());
  EXPECT_TRUE(RenderHomeScreen(source_, kMaxPreviewScale + 1).image.isNull());
}

}  // namespace
