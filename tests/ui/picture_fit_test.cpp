// The user's picture scaled into a home-screen picture: each fit's size and
// where the source's parts end up, both formats each way, a camera-turned
// photo, and what is refused.

#include "preview/picture_fit.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <cstdlib>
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
  QImage wide(5000, 8, QImage::Format_RGB32);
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
      {Encode(wide, "png"), {10, 10}, "png", L"5000 x 8 pixels"},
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

}  // namespace
