/*
 * Decodes a user's PNG or JPEG, chosen by its leading signature bytes, and refuses one over the
 * photo caps using only its header size, before any pixels are decoded. For a PNG, libpng is set
 * to deliver 8-bit rows laid out as QImage's 32-bit formats. Plain rows stream into a BoxReducer
 * that averages integer-factor blocks, so only the reduced picture is held; interlaced ones are
 * decoded whole within their own cap and then reduced. The factor comes from the caller's wanted
 * size, asked in shown orientation and transposed back to stored orientation. A JPEG goes through
 * QImageReader with auto-transform and a scaled size, and both kinds end turned as their tag says.
 */
#include "preview/picture_decode.h"

#include <png.h>

#include <QImageIOHandler>
#include <QImageReader>
#include <QTransform>
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "features/picture_limits.h"
#include "preview/decoder_messages.h"

namespace {

std::wstring SizeText(QSize size) {
  return std::to_wstring(size.width()) + L" x " + std::to_wstring(size.height());
}

// Each side is checked against the side cap, and the area is computed in long long so two large
// sides cannot overflow int. The message gives megapixels as kMaxPhotoPixels >> 20, in units of
// 2^20 pixels.
Result OverPhotoCaps(QSize size, const std::wstring& shown) {
  if (size.width() <= kMaxPhotoSide && size.height() <= kMaxPhotoSide &&
      static_cast<long long>(size.width()) * size.height() <= kMaxPhotoPixels)
    return Result::Ok();
  return Result::Failed(shown + L" is " + SizeText(size) + L" pixels; pictures over " +
                        std::to_wstring(kMaxPhotoSide) + L" pixels a side or " +
                        std::to_wstring(kMaxPhotoPixels >> 20) + L" megapixels are refused");
}

// Turns as Qt turns a tagged JPEG: mirrored first, then a quarter turn
// clockwise.
QImage Turned(QImage image, QImageIOHandler::Transformations turn) {
  // Mirror is horizontal and flip vertical; Qt's Rotate180 is both together, so one mirrored call
  // gives the half turn.
  const bool mirror = turn & QImageIOHandler::TransformationMirror;
  const bool flip = turn & QImageIOHandler::TransformationFlip;
  if (mirror || flip) image = image.mirrored(mirror, flip);
  // Applied after mirroring, so Rotate270 (mirror, flip and Rotate90) is a half turn followed by a
  // quarter turn clockwise.
  if (turn & QImageIOHandler::TransformationRotate90) image = image.transformed(QTransform().rotate(90));
  return image;
}

// Maps Exif orientation values 2 to 8 onto Qt's flags; 1 and any unknown value leave the picture
// as stored.
QImageIOHandler::Transformations FromExifOrientation(unsigned orientation) {
  using H = QImageIOHandler;
  switch (orientation) {
    case 2:
      return H::TransformationMirror;
    case 3:
      return H::TransformationRotate180;
    case 4:
      return H::TransformationFlip;
    case 5:
      return H::TransformationFlipAndRotate90;
    case 6:
      return H::TransformationRotate90;
    case 7:
      return H::TransformationMirrorAndRotate90;
    case 8:
      return H::TransformationRotate270;
    default:
      return H::TransformationNone;
  }
}

// The Orientation tag (0x0112) of the first directory of an Exif block as
// PNG's eXIf chunk holds it (a TIFF header, no "Exif\0\0"); 1 when absent or
// unreadable.
unsigned ExifOrientation(const unsigned char* data, std::uint32_t size) {
  // Eight bytes hold the byte-order mark, the 42 and the first directory's offset; anything
  // shorter counts as untagged.
  if (size < 8) return 1;
  const bool little = data[0] == 'I' && data[1] == 'I';
  if (!little && !(data[0] == 'M' && data[1] == 'M')) return 1;
  // Reads in the block's own byte order; callers keep at + 1 inside the block.
  const auto u16 = [&](std::uint32_t at) -> unsigned {
    return little ? data[at] | data[at + 1] << 8 : data[at] << 8 | data[at + 1];
  };
  const auto u32 = [&](std::uint32_t at) -> std::uint32_t {
    return little ? std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16
                  : std::uint32_t(u16(at)) << 16 | u16(at + 2);
  };
  if (u16(2) != 42) return 1;
  const std::uint32_t directory = u32(4);
  // The directory must leave room for its two-byte count; with size 20, offsets up to 18 pass.
  // size is at least 8 here, so size - 2 cannot wrap.
  if (directory > size - 2) return 1;
  const unsigned count = u16(directory);
  for (unsigned i = 0; i < count; ++i) {
    // Entries are 12 bytes each after the count. The offset is computed in 64 bits so a large
    // count cannot wrap, and an entry running past the end ends the search with 1.
    const std::uint64_t entry = directory + 2 + std::uint64_t{12} * i;
    if (entry + 12 > size) return 1;
    const auto at = static_cast<std::uint32_t>(entry);
    // Only a SHORT entry is taken; its value is the first two bytes of the value field at offset
    // 8.
    if (u16(at) == 0x0112 && u16(at + 2) == 3 /* SHORT */) return u16(at + 8);
  }
  return 1;
}

// --- PNG through libpng ---
// libpng reports errors by longjmp: the functions that call into it hold
// nothing with a destructor, and everything that needs one is made by their
// callers.

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr int kAlpha = 3;  // Format_ARGB32 is B, G, R, A in memory
#else
// Index of the alpha byte in each 4-byte pixel, which is how BoxReducer tells alpha from colour.
constexpr int kAlpha = 0;  // and A, R, G, B
#endif

// Reached from libpng's callbacks through the io and error pointers. It is plain data, so a
// longjmp out of libpng leaves nothing to destroy.
struct PngRun {
  QIODevice* device = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  char error[256] = {};
  // From the header.
  png_uint_32 width = 0, height = 0;
  bool interlaced = false;
  bool alpha = false;
  unsigned orientation = 1;
};

// A short read is raised as a libpng error, which jumps back to whichever setjmp is currently
// armed.
void PngRead(png_structp png, png_bytep data, std::size_t length) {
  auto* run = static_cast<PngRun*>(png_get_io_ptr(png));
  if (run->device->read(reinterpret_cast<char*>(data), static_cast<qint64>(length)) !=
      static_cast<qint64>(length))
    png_error(png, "the file ends before the picture does");
}

void PngError(png_structp png, png_const_charp message) {
  auto* run = static_cast<PngRun*>(png_get_error_ptr(png));
  // Keeps the message, cut to 255 characters, for Damaged; the handler must not return to libpng,
  // so it jumps.
  std::snprintf(run->error, sizeof run->error, "%s", message);
  png_longjmp(png, 1);
}

// A warning is something libpng read past (a damaged text chunk, say); the
// picture itself is whole.
void PngWarning(png_structp, png_const_charp) {}

// Reads the header and sets the rows to come as 8-bit Format_ARGB32.
bool PngStart(PngRun* run) {
  // After a libpng error, control comes back here with a nonzero value and the header counts as
  // unreadable.
  if (setjmp(png_jmpbuf(run->png))) return false;
  png_set_read_fn(run->png, run, PngRead);
  png_read_info(run->png, run->info);
  int depth = 0, color = 0, interlace = 0;
  png_get_IHDR(run->png, run->info, &run->width, &run->height, &depth, &color, &interlace, nullptr, nullptr);
  run->interlaced = interlace != PNG_INTERLACE_NONE;
  // A tRNS chunk also counts as alpha, because png_set_expand turns it into an alpha channel.
  run->alpha = (color & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(run->png, run->info, PNG_INFO_tRNS) != 0;
  png_uint_32 exifSize = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(run->png, run->info, &exifSize, &exif) != 0 && exif)
    run->orientation = ExifOrientation(exif, exifSize);
  // The transparent colour is compared at the picture's own depth, before
  // 16 bits become 8.
  png_set_expand(run->png);
  png_set_scale_16(run->png);
  if ((color & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(run->png);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  // BGR order plus a trailing 0xFF filler for pixels without alpha gives B, G, R, A bytes, which
  // is ARGB32 in little-endian memory.
  png_set_bgr(run->png);
  png_set_filler(run->png, 0xFF, PNG_FILLER_AFTER);
#else
  png_set_swap_alpha(run->png);
  png_set_filler(run->png, 0xFF, PNG_FILLER_BEFORE);
#endif
  // Lets png_read_row and png_read_image combine the seven interlace passes.
  png_set_interlace_handling(run->png);
  png_read_update_info(run->png, run->info);
  // Every row buffer is sized width * 4, so any other row length is refused as damage.
  return png_get_rowbytes(run->png, run->info) == std::size_t{run->width} * 4;
}

// Averages factor x factor blocks of rows given in order into one picture,
// weighting colour by alpha so that clear pixels lend no colour.
class BoxReducer {
 public:
  // Output sides round up; a width of 1000 with factor 3 gives 334 columns, the last covering one.
  // sums_ keeps four 64-bit sums per output column.
  BoxReducer(int width, int height, int factor, QImage::Format format)
      : width_(width),
        height_(height),
        factor_(factor),
        out_((width + factor - 1) / factor, (height + factor - 1) / factor, format),
        sums_(static_cast<std::size_t>(out_.width()) * 4, 0) {}

  bool Allocated() const { return !out_.isNull(); }

  void AddRow(const uchar* row) {
    for (int x = 0; x < width_; ++x) {
      const uchar* px = row + 4 * x;
      // Each input column adds to its block's sums, with colour weighted by the pixel's alpha.
      std::uint64_t* sum = &sums_[static_cast<std::size_t>(x / factor_) * 4];
      const unsigned a = px[kAlpha];
      sum[kAlpha] += a;
      for (int c = 0; c < 4; ++c) {
        if (c != kAlpha) sum[c] += std::uint64_t{px[c]} * a;
      }
    }
    ++rows_;
    // A row of blocks is emitted after every factor rows, and at the last row for a shorter final
    // block.
    if (rows_ % factor_ == 0 || rows_ == height_) EmitRow();
  }

  QImage Take() { return std::move(out_); }

 private:
  void EmitRow() {
    // With height 10 and factor 4, the call at rows_ 10 finds (9 % 4) + 1 = 2 rows in the last
    // block.
    const int blockRows = (rows_ - 1) % factor_ + 1;
    uchar* line = out_.scanLine((rows_ - 1) / factor_);
    for (int c = 0; c < out_.width(); ++c) {
      std::uint64_t* sum = &sums_[static_cast<std::size_t>(c) * 4];
      // The last block may be narrower: width 1000, factor 3 and c 333 give min(3, 1) = 1.
      const int blockColumns = std::min(factor_, width_ - c * factor_);
      const std::uint64_t pixels = std::uint64_t(blockColumns) * blockRows;
      const std::uint64_t alpha = sum[kAlpha];
      uchar* px = line + 4 * c;
      // Alpha is the rounded mean over the block's pixels, and colour is the alpha-weighted sum
      // divided by total alpha. A fully clear block gets colour 0, and its sums are cleared for
      // the next row of blocks.
      px[kAlpha] = static_cast<uchar>((alpha + pixels / 2) / pixels);
      for (int k = 0; k < 4; ++k) {
        if (k != kAlpha) px[k] = alpha ? static_cast<uchar>((sum[k] + alpha / 2) / alpha) : 0;
        sum[k] = 0;
      }
    }
  }

  int width_, height_, factor_;
  int rows_ = 0;
  QImage out_;
  std::vector<std::uint64_t> sums_;
};

// Each row is reduced as soon as it is read; png_read_end also reads the trailing chunks, so
// damage there fails too.
bool PngRowsInto(PngRun* run, BoxReducer* reducer, uchar* row) {
  if (setjmp(png_jmpbuf(run->png))) return false;
  for (png_uint_32 y = 0; y < run->height; ++y) {
    png_read_row(run->png, row, nullptr);
    reducer->AddRow(row);
  }
  png_read_end(run->png, nullptr);
  return true;
}

bool PngImageInto(PngRun* run, png_bytepp rows) {
  if (setjmp(png_jmpbuf(run->png))) return false;
  png_read_image(run->png, rows);
  png_read_end(run->png, nullptr);
  return true;
}

// An interlaced picture arrives in seven passes over the whole of it, so it
// is decoded whole; beyond this it would cost more memory than a photo may.
constexpr long long kMaxInterlacedPixels = 16LL << 20;

class PngDecoder {
 public:
  explicit PngDecoder(QIODevice& device) {
    run_.device = &device;
    run_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &run_, PngError, PngWarning);
    if (run_.png) run_.info = png_create_info_struct(run_.png);
  }
  ~PngDecoder() { png_destroy_read_struct(&run_.png, &run_.info, nullptr); }
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  // Returns the picture reduced by a whole factor and turned as shown, or a failure naming shown.
  ResultOr<QImage> Decode(const std::wstring& shown, const std::function<QSize(QSize)>& wanted) {
    if (!run_.info) return Result::Failed(L"cannot decode " + shown + L": not enough memory");
    if (!PngStart(&run_)) return Damaged(shown);
    // Clamped so that QSize can hold the sides; the photo caps then refuse such sizes.
    const QSize stored(static_cast<int>(std::min<png_uint_32>(run_.width, INT32_MAX)),
                       static_cast<int>(std::min<png_uint_32>(run_.height, INT32_MAX)));
    if (Result capped = OverPhotoCaps(stored, shown); !capped) return capped;
    const QImageIOHandler::Transformations turn = FromExifOrientation(run_.orientation);
    const bool turned = turn & QImageIOHandler::TransformationRotate90;
    // wanted is asked in shown orientation; for a quarter-turned tag, the answer is turned back to
    // stored orientation.
    QSize want = wanted(turned ? stored.transposed() : stored);
    if (turned) want.transpose();
    // The largest whole factor that keeps both reduced sides at least as large as wanted. For 4000
    // x 3000 with 1000 x 700 wanted, min(4, 4) = 4; an empty answer means no reduction.
    const int factor = want.isEmpty() ? 1
                                      : std::max(1, std::min(stored.width() / std::max(1, want.width()),
                                                             stored.height() / std::max(1, want.height())));
    // Without alpha the filler makes every weight 255, so the reducer gives a plain average.
    const QImage::Format format = run_.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    QImage image;
    if (run_.interlaced) {
      if (static_cast<long long>(stored.width()) * stored.height() > kMaxInterlacedPixels)
        return Result::Failed(shown + L" is an interlaced PNG of " + SizeText(stored) +
                              L" pixels; interlaced pictures over " +
                              std::to_wstring(kMaxInterlacedPixels >> 20) +
                              L" megapixels are refused (save it without interlacing, or as a JPEG)");
      image = QImage(stored, format);
      if (image.isNull()) return OutOfMemory(shown);
      std::vector<png_bytep> rows(run_.height);
      // libpng writes the passes straight into the image's scanlines.
      for (png_uint_32 y = 0; y < run_.height; ++y) rows[y] = image.scanLine(static_cast<int>(y));
      if (!PngImageInto(&run_, rows.data())) return Damaged(shown);
      if (factor > 1) {
        BoxReducer reducer(stored.width(), stored.height(), factor, format);
        if (!reducer.Allocated()) return OutOfMemory(shown);
        for (int y = 0; y < stored.height(); ++y) reducer.AddRow(image.constScanLine(y));
        image = reducer.Take();
      }
    } else {
      BoxReducer reducer(stored.width(), stored.height(), factor, format);
      std::vector<uchar> row(std::size_t{run_.width} * 4);
      if (!reducer.Allocated()) return OutOfMemory(shown);
      if (!PngRowsInto(&run_, &reducer, row.data())) return Damaged(shown);
      image = reducer.Take();
    }
    return Turned(std::move(image), turn);
  }

 private:
  Result Damaged(const std::wstring& shown) const {
    return Result::Failed(shown + L" is a PNG picture that cannot be decoded: " +
                          QString::fromUtf8(run_.error).toStdWString());
  }
  static Result OutOfMemory(const std::wstring& shown) {
    return Result::Failed(L"cannot decode " + shown + L": not enough memory");
  }
  PngRun run_;
};

// --- JPEG through Qt ---

ResultOr<QImage> DecodeJpeg(QIODevice& device, const std::wstring& shown,
                            const std::function<QSize(QSize)>& wanted) {
  DecoderMessages said;
  QImageReader reader(&device, "jpeg");
  const QSize stored = reader.size();
  // The size is read from the header alone, so the caps apply before any pixels are decoded.
  if (!stored.isValid() || stored.isEmpty())
    return Result::Failed(shown + L" is not a PNG or JPEG picture that can be read");
  if (Result capped = OverPhotoCaps(stored, shown); !capped) return capped;
  // A photo turned by its camera tag is fitted as it is shown.
  reader.setAutoTransform(true);
  // Once auto-transform is on, transformation() gives the tag's turn.
  const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
  QSize want = wanted(turned ? stored.transposed() : stored);
  if (turned) want.transpose();
  // libjpeg scales while it decodes, which keeps a large photo small.
  if (want.isValid() && !want.isEmpty() && want.width() < stored.width() && want.height() < stored.height())
    reader.setScaledSize(want);
  QImage image = reader.read();
  if (image.isNull()) {
    std::wstring why = reader.errorString().toStdWString();
    if (!said.Lines().isEmpty()) why += L" (" + said.Summary() + L")";
    return Result::Failed(shown + L" cannot be decoded: " + why);
  }
  // The image can be non-null yet only partly filled, so a cut-short report still refuses it.
  if (said.SaysCutShort())
    return Result::Failed(shown + L" is cut short or damaged: its decoder says \"" + said.Summary() + L"\"");
  return image;
}

}  // namespace

ResultOr<QImage> DecodePhoto(QIODevice& device, const std::wstring& shown,
                             const std::function<QSize(QSize)>& wanted) {
  // peek leaves the bytes in place, so each decoder reads from the start.
  const QByteArray head = device.peek(8);
  // The eight-byte PNG signature; a JPEG begins with its start marker followed by the next
  // marker's 0xFF.
  if (head.startsWith("\x89PNG\r\n\x1a\n")) return PngDecoder(device).Decode(shown, wanted);
  if (head.startsWith("\xFF\xD8\xFF")) return DecodeJpeg(device, shown, wanted);
  return Result::Failed(shown + L" is not a PNG or JPEG picture");
}
