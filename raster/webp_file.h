// WebP reading and lossless writing through libwebp, on bytes in memory.
#ifndef VOREL_RASTER_WEBP_FILE_H_
#define VOREL_RASTER_WEBP_FILE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/bitmap.h"

namespace vorel {

// Reads the picture's size (the canvas of an animation) from the header
// alone. False when the bytes do not start with a valid WebP header.
bool WebpHeaderSize(const uint8_t* data, size_t size, int64_t& width, int64_t& height);

// The working memory DecodeWebp takes beside the picture, from the file's
// head: libwebp's whole ARGB picture for a lossless bitstream, the BGRA
// picture an alpha channel is decoded through, and the first frame of an
// animation (as large as the canvas at most). 0 for a head that is no
// WebP's.
uint64_t WebpReadWorkBytes(const uint8_t* head, size_t size, int64_t width, int64_t height);

// Lossy and lossless WebP as 8-bit colour; alpha is dropped keeping the
// stored colour; an animation gives its first frame as composed on its
// canvas. The size bound (kMaxPixels) is checked on the header before any
// pixel buffer is made. Raises VorelError "WebP の読込に失敗しました:
// <reason>". On failure out is left unspecified.
void DecodeWebp(const uint8_t* data, size_t size, TBitmap& out);

// Lossless WebP, every pixel kept exactly. Raises VorelError for a picture of
// zero width or height and for a side above WebP's limit of 16383.
std::vector<uint8_t> EncodeWebp(const TBitmap& bitmap);

}  // namespace vorel

#endif  // VOREL_RASTER_WEBP_FILE_H_
