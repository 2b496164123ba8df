// The user's picture scaled into a home-screen picture: each fit's size and
// where the source's parts end up, both formats each way, a camera-turned
// photo, PNG shapes Qt's own writer does not make, damaged pictures, and
// what is refused.

#include "preview/picture_fit.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text.h"

namespace {

const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kBlack(0, 0, 0);
const QColor kClear(0, 0, 0, 0);

// 400 x 200: red for x < 100, green to 299, blue from 300.
QImage Bands() {
  QImage image(400, 200, QImage::Format_RGB32);
  QPainter p(&image);
  p.fillRect(0, 0, 100, 200, kRed);
  p.fillRect(100, 0, 200, 200, kGreen);
  p.fillRect(300, 0, 100, 200, kBlue);
  return image;
}

std::string Encode(const QImage& image, const char* format,
                   QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(95);
  writer.setTransformation(turn);
  EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QImage Decode(const std::string& bytes, QByteArray* format) {
  QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  *format = reader.format();
  return reader.read();
}

// Scaling and JPEG blur colours near the bands' edges; the samples sit well
// inside a band, so a loose match tells the bands apart.
bool Near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) < 48 && std::abs(a.green() - b.green()) < 48 &&
         std::abs(a.blue() - b.blue()) < 48 && std::abs(a.alpha() - b.alpha()) < 48;
}

struct Sample {
  QPoint at;
  QColor color;
};

TEST(PictureFit, EachFitGivesTheSizeAndPutsTheBandsWhereItSays) {
  struct Case {
    const char* name;
    const char* from;
    PictureFit fit;
    std::string format;
    QSize target;
    std::vector<Sample> samples;
  };
  const std::vector<Case> cases = {
      // 1.34 times, the overhang cut evenly: the red and blue ends are gone.
      {"cover", "png", PictureFit::kCover, "png", {240, 268}, {{{2, 134}, kGreen}, {{237, 134}, kGreen}}},
      // 0.6 times, 240 x 120 between bars 74 high.
      {"contain png",
       "jpeg",
       PictureFit::kContain,
       "png",
       {240, 268},
       {{{120, 10}, kClear},
        {{120, 260}, kClear},
        {{10, 134}, kRed},
        {{120, 134}, kGreen},
        {{230, 134}, kBlue}}},
      {"contain jpeg",
       "png",
       PictureFit::kContain,
       "jpeg",
       {240, 268},
       {{{120, 10}, kBlack}, {{10, 134}, kRed}}},
      // The whole picture over the whole size, no bars.
      {"stretch",
       "png",
       PictureFit::kStretch,
       "jpeg",
       {240, 268},
       {{{10, 2}, kRed}, {{120, 2}, kGreen}, {{230, 265}, kBlue}}},
      // Narrower than the source's proportion: cut at top and bottom instead.
      {"cover wide", "jpeg", PictureFit::kCover, "png", {400, 50}, {{{20, 25}, kRed}, {{380, 25}, kBlue}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    const Result fitted = FitPicture(Encode(Bands(), c.from), L"bands", c.target, c.fit, c.format, &out);
    ASSERT_TRUE(fitted.ok()) << ToUtf8(fitted.message());
    QByteArray format;
    const QImage image = Decode(out, &format).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(format.toStdString(), c.format);
    EXPECT_EQ(image.size(), c.target);
    for (const Sample& sample : c.samples) {
      const QColor got = image.pixelColor(sample.at);
      EXPECT_TRUE(Near(got, sample.color)) << sample.at.x() << "," << sample.at.y() << ": " << got.red()
                                           << " " << got.green() << " " << got.blue() << " " << got.alpha();
    }
  }
}

// A photo the camera tagged as turned is fitted as it is shown: the left
// band of the stored picture is at the top.
TEST(PictureFit, ATurnedPhotoIsFittedAsShown) {
  std::string out;
  const std::string turned = Encode(Bands(), "jpeg", QImageIOHandler::TransformationRotate90);
  ASSERT_TRUE(FitPicture(turned, L"turned", {100, 200}, PictureFit::kStretch, "png", &out).ok());
  QByteArray format;
  const QImage image = Decode(out, &format);
  ASSERT_EQ(image.size(), QSize(100, 200));
  EXPECT_TRUE(Near(image.pixelColor(50, 20), kRed));
  EXPECT_TRUE(Near(image.pixelColor(50, 180), kBlue));
}

TEST(PictureFit, RefusesWhatItCannotOrMustNotMake) {
  QImage wide(40000, 8, QImage::Format_RGB32);
  wide.fill(Qt::white);
  QImage gif(8, 8, QImage::Format_RGB32);
  gif.fill(Qt::white);
  const std::string bands = Encode(Bands(), "png");
  struct Case {
    std::string bytes;
    QSize target;
    std::string format;
    std::wstring why;
  };
  const std::vector<Case> cases = {
      {"plain text, no picture", {10, 10}, "png", L"is not a PNG or JPEG picture"},
      {Encode(gif, "bmp"), {10, 10}, "png", L"is not a PNG or JPEG picture"},
      {Encode(wide, "png"), {10, 10}, "png", L"40000 x 8 pixels"},
      {bands, {10, 10}, "gif", L"cannot write a picture in the format \"gif\""},
      {bands, {0, 10}, "png", L"cannot make a picture of 0 x 10"},
      {bands, {5000, 10}, "png", L"cannot make a picture of 5000 x 10"},
  };
  for (const Case& c : cases) {
    std::string out = "untouched";
    const Result refused = FitPicture(c.bytes, L"FILE", c.target, PictureFit::kCover, c.format, &out);
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find(c.why), std::wstring::npos) << ToUtf8(refused.message());
    EXPECT_EQ(out, "untouched");
  }
}

std::string BigEndian(std::uint32_t value, int bytes = 4) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}

std::string Chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return BigEndian(static_cast<std::uint32_t>(data.size())) + body +
         BigEndian(static_cast<std::uint32_t>(crc));
}

// A PNG from its rows of samples (each row without its filter byte), with
// extra chunks before the data.
std::string Png(int width, int height, int depth, int colorType, const std::vector<std::string>& rows,
                const std::string& beforeData = {}) {
  std::string raw;
  for (const std::string& row : rows) raw += '\0' + row;
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(size);
  const std::string header = BigEndian(static_cast<std::uint32_t>(width)) +
                             BigEndian(static_cast<std::uint32_t>(height)) + static_cast<char>(depth) +
                             static_cast<char>(colorType) + std::string(3, '\0');
  return "\x89PNG\r\n\x1a\n" + Chunk("IHDR", header) + beforeData + Chunk("IDAT", packed) + Chunk("IEND", "");
}

QImage Fitted(const std::string& bytes, QSize target, PictureFit fit = PictureFit::kStretch) {
  std::string out;
  const Result fitted = FitPicture(bytes, L"picture", target, fit, "png", &out);
  EXPECT_TRUE(fitted.ok()) << ToUtf8(fitted.message());
  QByteArray format;
  return Decode(out, &format).convertToFormat(QImage::Format_ARGB32);
}

// 16-bit RGB whose transparent colour is given by tRNS: the left half is
// that colour, the right half red. Qt's own reader shifted such pictures'
// colours and cut their right quarter out.
TEST(PictureFit, SixteenBitColourWithATransparentColourKeepsItsColoursAndHoles) {
  const std::string key = BigEndian(0x1234, 2) + BigEndian(0x5678, 2) + BigEndian(0x9ABC, 2);
  const std::string red = BigEndian(0xFFFF, 2) + BigEndian(0, 2) + BigEndian(0, 2);
  std::string row;
  for (int x = 0; x < 16; ++x) row += x < 8 ? key : red;
  const std::string png = Png(16, 4, 16, 2, std::vector<std::string>(4, row), Chunk("tRNS", key));
  const QImage image = Fitted(png, {16, 4});
  ASSERT_EQ(image.size(), QSize(16, 4));
  for (const int x : {0, 3, 6}) EXPECT_EQ(image.pixelColor(x, 2).alpha(), 0) << x;
  for (const int x : {9, 12, 15}) EXPECT_EQ(image.pixelColor(x, 2), kRed) << x;
}

// A PNG's eXIf chunk turns it as a JPEG's EXIF does: orientation 6 is a
// quarter turn clockwise, so the left (red) band ends up on top.
TEST(PictureFit, APngTurnedByItsExifChunkIsFittedAsShown) {
  std::string row;
  for (int x = 0; x < 40; ++x)
    row += x < 10   ? std::string("\xFF\0\0", 3)
           : x < 30 ? std::string("\0\xFF\0", 3)
                    : std::string("\0\0\xFF", 3);
  for (const bool little : {false, true}) {
    SCOPED_TRACE(little ? "II" : "MM");
    const auto u16 = [&](unsigned v) {
      return little ? std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)} : BigEndian(v, 2);
    };
    const auto u32 = [&](unsigned v) { return little ? u16(v & 0xFFFF) + u16(v >> 16) : BigEndian(v); };
    const std::string exif = (little ? "II" : "MM") + u16(42) + u32(8) + u16(1) + u16(0x0112) + u16(3) +
                             u32(1) + u16(6) + u16(0) + u32(0);
    const QImage image =
        Fitted(Png(40, 20, 8, 2, std::vector<std::string>(20, row), Chunk("eXIf", exif)), {20, 40});
    ASSERT_EQ(image.size(), QSize(20, 40));
    EXPECT_TRUE(Near(image.pixelColor(10, 3), kRed));
    EXPECT_TRUE(Near(image.pixelColor(10, 20), kGreen));
    EXPECT_TRUE(Near(image.pixelColor(10, 37), kBlue));
  }
}

// A picture its decoder reports as incomplete is refused with our message,
// not taken with its missing part grey, and the decoder's own lines are
// folded into it instead of printed.
TEST(PictureFit, APictureCutShortIsRefusedInOurWords) {
  const std::string jpeg = Encode(Bands(), "jpeg");
  std::string liar = Encode(Bands().scaled(80, 60), "jpeg");
  const std::size_t frame = liar.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  liar.replace(frame + 5, 4, BigEndian(4096, 2) + BigEndian(4096, 2));
  const std::string png = Encode(Bands(), "png");
  struct Case {
    const char* name;
    std::string bytes;
    std::wstring why;
  } cases[] = {
      {"JPEG cut in half", jpeg.substr(0, jpeg.size() / 2), L"is cut short or damaged"},
      {"JPEG larger than its data", liar, L"is cut short or damaged"},
      {"PNG cut in half", png.substr(0, png.size() / 2), L"is a PNG picture that cannot be decoded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "untouched";
    testing::internal::CaptureStderr();
    const Result refused = FitPicture(c.bytes, L"FILE", {60, 40}, PictureFit::kCover, "png", &out);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find(L"FILE " + c.why), std::wstring::npos) << ToUtf8(refused.message());
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(printed, "");
  }
}

// A camera's picture is decoded already reduced, so it is taken however
// large its file, up to the photo caps.
TEST(PictureFit, APhotoOfManyMegapixelsIsTakenReduced) {
  QImage photo(6000, 4000, QImage::Format_Grayscale8);
  for (int y = 0; y < photo.height(); ++y) std::memset(photo.scanLine(y), y * 255 / photo.height(), 6000);
  const QImage image = Fitted(Encode(photo, "jpeg"), {240, 268}, PictureFit::kCover);
  ASSERT_EQ(image.size(), QSize(240, 268));
  EXPECT_LT(image.pixelColor(120, 5).red(), image.pixelColor(120, 260).red());
}

}  // namespace
