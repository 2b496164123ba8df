/*
 * DecodeZipData runs one entry's packed bytes through the decoder its method names: fill puts
 * input into state.in, and each piece of output is handed to emit from state.out. The inflater and
 * the Zstandard context live in Codecs and are reset and reused from one entry to the next, while
 * BZip2, LZMA and XZ streams are made and freed within each call. The buffers must already exist,
 * so EnsureBuffers has to run before the first decode. The result is kDone only when the stream
 * reached its own end and every emit said go on.
 */
#include "themes/zip_decoders.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>

#include "themes/zip_format.h"

using zip_format::kBufferBytes;
using zip_format::kBzip2;
using zip_format::kDeflate;
using zip_format::kLzma;
using zip_format::kStore;
using zip_format::kXz;
using zip_format::kZstd;
using zip_format::Le16;

namespace {

// A general-purpose flag: when it is set, the LZMA stream ends with an end marker, not at a known
// size.
constexpr std::uint16_t kLzmaEndMarkerFlag = 1u << 1;
// LZMA and XZ decoders that would need more memory than this fail instead of allocating it.
constexpr std::uint64_t kDecoderMemory = std::uint64_t{256} << 20;  // LZMA and XZ dictionaries
// A frame asking for a window above 2^27 bytes is refused.
constexpr int kZstdWindowLogMax = 27;                               // 128 MB

}  // namespace

struct ZipDecoderState::Codecs {
  Codecs() = default;
  // The inflater is ended only when inflateInit2 succeeded, which the inflating flag records.
  ~Codecs() {
    if (inflating) inflateEnd(&inflater);
    if (zstd != nullptr) ZSTD_freeDCtx(zstd);
  }
  Codecs(const Codecs&) = delete;
  Codecs& operator=(const Codecs&) = delete;
  z_stream inflater{};
  bool inflating = false;
  ZSTD_DCtx* zstd = nullptr;
};

ZipDecoderState::ZipDecoderState() : codecs(std::make_unique<Codecs>()) {}

// Both buffers are made together, so a set in means out is set too.
void ZipDecoderState::EnsureBuffers() {
  if (in) return;
  in = std::make_unique_for_overwrite<unsigned char[]>(kBufferBytes);
  out = std::make_unique_for_overwrite<unsigned char[]>(kBufferBytes);
}
ZipDecoderState::~ZipDecoderState() = default;

ZipDecodeEnd DecodeZipData(ZipDecoderState& a, std::uint16_t method, std::uint16_t flags, std::uint64_t size,
                           const std::uint64_t& inputLeft, const std::function<long()>& fill,
                           const std::function<bool(const unsigned char*, std::size_t)>& emit) {
  bool ok = true;
  bool finished = false;

  if (method == kStore) {
    // Store copies each chunk straight through: fill giving 0 ends the loop, while -1 or emit
    // saying false fails.
    for (long n; ok && (n = fill()) != 0;) ok = n > 0 && emit(a.in.get(), static_cast<std::size_t>(n));
    finished = ok;
  } else if (method == kDeflate) {
    if (!a.codecs->inflating) {
      // Negative window bits select raw Deflate with no zlib header, as zip stores it.
      if (inflateInit2(&a.codecs->inflater, -MAX_WBITS) != Z_OK) return ZipDecodeEnd::kOutOfMemory;
      a.codecs->inflating = true;
    } else {
      inflateReset(&a.codecs->inflater);
    }
    z_stream& z = a.codecs->inflater;
    // Clearing avail_in forces a fill before the first inflate and drops any input left over from
    // an earlier entry.
    z.avail_in = 0;
    while (ok && !finished) {
      if (z.avail_in == 0) {
        const long n = fill();
        if (n < 0) ok = false;
        z.next_in = a.in.get();
        z.avail_in = static_cast<uInt>(std::max(n, 0L));
      }
      z.next_out = a.out.get();
      z.avail_out = kBufferBytes;
      const int rc = inflate(&z, Z_NO_FLUSH);
      ok = ok && emit(a.out.get(), kBufferBytes - z.avail_out);
      // Z_BUF_ERROR is accepted only when the input buffer is used up and fill still has bytes to
      // give; a stream whose data runs out before its end fails.
      if (rc == Z_STREAM_END)
        finished = true;
      else if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_in == 0 && inputLeft > 0))
        ok = false;
    }
  } else if (method == kBzip2) {
    bz_stream bz{};
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return ZipDecodeEnd::kOutOfMemory;
    while (ok && !finished) {
      if (bz.avail_in == 0) {
        const long n = fill();
        if (n <= 0) ok = false;  // the stream must end before its data does
        bz.next_in = reinterpret_cast<char*>(a.in.get());
        bz.avail_in = static_cast<unsigned>(std::max(n, 0L));
      }
      bz.next_out = reinterpret_cast<char*>(a.out.get());
      bz.avail_out = kBufferBytes;
      // After a failed fill the decoder is not run, and the pass counts as a data error.
      const int rc = ok ? BZ2_bzDecompress(&bz) : BZ_DATA_ERROR;
      ok = ok && emit(a.out.get(), kBufferBytes - bz.avail_out);
      if (rc == BZ_STREAM_END)
        finished = true;
      else if (rc != BZ_OK)
        ok = false;
    }
    BZ2_bzDecompressEnd(&bz);
  } else if (method == kLzma || method == kXz) {
    lzma_stream xz = LZMA_STREAM_INIT;
    lzma_ret started;
    long n = fill();
    std::size_t skip = 0;
    if (method == kXz) {
      started = lzma_stream_decoder(&xz, kDecoderMemory, 0);
    } else {
      // Two bytes of version and two of property size, then the properties:
      // with the size they make the header of a plain LZMA stream.
      if (n < 9 || Le16(a.in.get() + 2) != 5) return ZipDecodeEnd::kDamagedHeader;
      started = lzma_alone_decoder(&xz, kDecoderMemory);
      unsigned char header[13];
      std::memcpy(header, a.in.get() + 4, 5);
      // With the end-marker flag the size is all ones (unknown); otherwise a size of 1000 becomes
      // E8 03 00 00 00 00 00 00.
      const std::uint64_t declared = (flags & kLzmaEndMarkerFlag) != 0 ? UINT64_MAX : size;
      for (int i = 0; i < 8; ++i) header[5 + i] = static_cast<unsigned char>(declared >> (8 * i));
      if (started == LZMA_OK) {
        xz.next_in = header;
        xz.avail_in = sizeof header;
        xz.next_out = a.out.get();
        xz.avail_out = kBufferBytes;
        // The made-up 13-byte header is decoded on its own first, so the real data follows it in
        // the stream.
        started = lzma_code(&xz, LZMA_RUN);
      }
      // The first 9 bytes (version, property size and the five properties) were already given
      // through the header.
      skip = 9;
    }
    if (started != LZMA_OK || n < 0) ok = false;
    xz.next_in = a.in.get() + skip;
    xz.avail_in = n > 0 ? static_cast<std::size_t>(n) - skip : 0;
    while (ok && !finished) {
      if (xz.avail_in == 0) {
        n = fill();
        if (n < 0) ok = false;
        xz.next_in = a.in.get();
        xz.avail_in = static_cast<std::size_t>(std::max(n, 0L));
      }
      xz.next_out = a.out.get();
      xz.avail_out = kBufferBytes;
      // inputLeft is read through a reference, so it is the value fill left; LZMA_FINISH makes a
      // cut-short stream an error instead of a wait for more input.
      const lzma_ret rc = lzma_code(&xz, xz.avail_in == 0 && inputLeft == 0 ? LZMA_FINISH : LZMA_RUN);
      ok = ok && emit(a.out.get(), kBufferBytes - xz.avail_out);
      if (rc == LZMA_STREAM_END)
        finished = true;
      else if (rc != LZMA_OK)
        ok = false;
    }
    lzma_end(&xz);
  } else if (method == kZstd) {
    if (a.codecs->zstd == nullptr) {
      a.codecs->zstd = ZSTD_createDCtx();
      if (a.codecs->zstd == nullptr) return ZipDecodeEnd::kOutOfMemory;
    }
    ZSTD_DCtx_reset(a.codecs->zstd, ZSTD_reset_session_only);
    ZSTD_DCtx_setParameter(a.codecs->zstd, ZSTD_d_windowLogMax, kZstdWindowLogMax);
    ZSTD_inBuffer in{a.in.get(), 0, 0};
    // Because last starts nonzero, an entry with no packed bytes reaches the flush loop, gets no
    // output and fails.
    std::size_t last = 1;
    for (;;) {
      if (in.pos == in.size) {
        const long n = fill();
        if (n < 0) ok = false;
        // ZSTD_decompressStream returns 0 when a frame is complete, so the loop below runs only
        // while the decoder still expects bytes.
        if (n <= 0) break;
        in = ZSTD_inBuffer{a.in.get(), static_cast<std::size_t>(n), 0};
      }
      ZSTD_outBuffer out{a.out.get(), kBufferBytes, 0};
      last = ZSTD_decompressStream(a.codecs->zstd, &out, &in);
      if (ZSTD_isError(last) || !emit(a.out.get(), out.pos)) {
        ok = false;
        break;
      }
    }
    // Flush what the decoder still holds once the input is used up.
    while (ok && last != 0) {
      ZSTD_outBuffer out{a.out.get(), kBufferBytes, 0};
      last = ZSTD_decompressStream(a.codecs->zstd, &out, &in);
      // No output while the decoder still expects more means the input was cut short; failing here
      // keeps the loop from spinning.
      if (ZSTD_isError(last) || !emit(a.out.get(), out.pos) || out.pos == 0) ok = false;
    }
    finished = ok;
  }
  return ok && finished ? ZipDecodeEnd::kDone : ZipDecodeEnd::kFailed;
}
