// The quick way in for the PNGs most inputs are: 8 bits per sample, not
// interlaced, grey, grey with alpha, truecolour, truecolour with alpha or
// indexed colour, with or without a tRNS chunk (palette alpha, or the
// transparent grey or colour). The zlib stream is inflated whole by libdeflate into a
// buffer each thread keeps, and the rows are unfiltered with SIMD kernels
// chosen at run time (Highway). libpng takes every other file.
//
// The reader only answers for files that are sound throughout: every chunk's
// CRC, the zlib stream's Adler-32, its length and the filter bytes are
// checked, and anything libpng might judge otherwise (an odd chunk, a chunk
// out of place, data after the stream, a stream that ends early) makes it
// decline, so that libpng gives its own answer, error or picture, for the
// same bytes. Where it answers, the picture is the one libpng's reading in
// png_file.cpp gives, format tag included.
#ifndef VOREL_RASTER_PNG_FAST_READ_H_
#define VOREL_RASTER_PNG_FAST_READ_H_

#include <cstddef>
#include <cstdint>

#include "raster/bitmap.h"

namespace vorel {

// Above this many inflated bytes (filter bytes and rows) the whole-image
// buffer costs more memory than libpng's row at a time is worth; such
// pictures go to libpng.
inline constexpr size_t kMaxFastInflatedBytes = size_t{64} << 20;

// True with out holding the picture, or false, with out unspecified, when
// the file is not one this reader takes. Raises nothing but std::bad_alloc,
// and CancelledError for a cancel seen between row bands.
bool DecodePngFast(const uint8_t* data, size_t size, TBitmap& out);

// Frees the rows and chunks this thread's reads keep for its next read.
void ReleasePngFastReadBuffers();

// Unfilters height rows of row_bytes bytes, each after its filter byte, in
// place; bpp is the bytes per pixel (1..4). buffer must be followed by 16
// bytes the kernels may read and write back unchanged. False for a filter
// byte above 4. Exposed so that the kernels can be tested against the
// plain rule.
bool UnfilterPngRows(uint8_t* buffer, size_t row_bytes, size_t height, size_t bpp);

}  // namespace vorel

#endif  // VOREL_RASTER_PNG_FAST_READ_H_
