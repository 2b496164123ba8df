#pragma once
// The decoders of the methods the archive reader takes: Store, Deflate,
// BZip2, LZMA, XZ and Zstandard. Each checks only the stream; the reader
// checks the length and CRC of what comes out.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// The buffers and the decoders worth keeping from one entry to the next; one
// per thread.
struct ZipDecoderState {
  ZipDecoderState();
  ~ZipDecoderState();
  ZipDecoderState(const ZipDecoderState&) = delete;
  ZipDecoderState& operator=(const ZipDecoderState&) = delete;

  // Made on the first read: an archive opened only to list its entries, as
  // the theme list and every check do, costs no half megabyte of buffers.
  void EnsureBuffers();
  std::unique_ptr<unsigned char[]> in;  // zip_format::kBufferBytes each
  std::unique_ptr<unsigned char[]> out;
  struct Codecs;  // the inflater and the Zstandard context
  std::unique_ptr<Codecs> codecs;
};

enum class ZipDecodeEnd {
  kDone,           // the stream ended where it should
  kFailed,         // damaged, cut short, or emit said stop
  kOutOfMemory,    // a decoder could not start
  kDamagedHeader,  // the LZMA properties in front of the data are wrong
};

// Decodes one entry's packed data. fill puts the next packed bytes into
// state.in and says how many (0 at the end, -1 on a read error); inputLeft is
// how many fill has still to give. emit takes each piece of output and says
// false to stop.
ZipDecodeEnd DecodeZipData(ZipDecoderState& state, std::uint16_t method, std::uint16_t flags,
                           std::uint64_t size, const std::uint64_t& inputLeft,
                           const std::function<long()>& fill,
                           const std::function<bool(const unsigned char*, std::size_t)>& emit);
