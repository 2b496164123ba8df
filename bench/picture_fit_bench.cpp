// The user's photo made into a home-screen picture: a 12-megapixel JPEG
// (4000 x 3000) fitted into 480 x 640 with each fit, against decoding the
// whole photo and scaling it, as a plain QImage load would. Target: under
// 100 ms, so that choosing a picture is not noticed.

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_common.h"
#include "preview/picture_fit.h"

namespace {

// Smooth shading with fine noise over it, so that the JPEG holds as much as a
// photo's does and its decoder cannot skip through flat blocks.
std::string Photo() {
  QImage image(4000, 3000, QImage::Format_RGB32);
  QRandomGenerator random(37);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int noise = static_cast<int>(random.bounded(48));
      line[x] = qRgb((x * 255 / 4000 + noise) & 255, (y * 255 / 3000 + noise) & 255, (x + y + noise) & 255);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const std::string photo = Photo();
  const int runs = bench::Runs();

  // The peer: the whole photo decoded, then scaled and cropped.
  std::vector<double> peer;
  for (int i = 0; i < runs; ++i) {
    const auto start = bench::Clock::now();
    const QImage whole = QImage::fromData(QByteArray::fromRawData(photo.data(), qsizetype(photo.size())));
    const QImage scaled = whole.scaled(480, 640, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    if (scaled.isNull()) return 1;
    peer.push_back(bench::Seconds(start));
  }
  const double peerMedian = bench::Median(peer);

  int status = 0;
  const struct {
    const char* name;
    PictureFit fit;
  } fits[] = {
      {"cover", PictureFit::kCover}, {"contain", PictureFit::kContain}, {"stretch", PictureFit::kStretch}};
  for (const auto& fit : fits) {
    std::vector<double> ours;
    for (int i = 0; i < runs; ++i) {
      std::string out;
      const auto start = bench::Clock::now();
      if (!FitPicture(photo, L"photo", QSize(480, 640), fit.fit, "jpeg", &out)) {
        std::fprintf(stderr, "the fit failed\n");
        return 1;
      }
      ours.push_back(bench::Seconds(start));
    }
    bench::Row(std::string("fit a 12 MP JPEG photo into 480x640 (") + fit.name + ")", bench::Median(ours),
               "full decode + scale", peerMedian, "ours<=0.1");
    if (bench::Median(ours) > 0.1) status = 1;
  }
  return status;
}
