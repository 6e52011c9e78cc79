// WebP reading and lossless writing through libwebp, on bytes in memory.
#ifndef VOREL_RASTER_WEBP_FILE_H_
#define VOREL_RASTER_WEBP_FILE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/bitmap.h"

namespace vorel {

// Reads the picture's size (the canvas of an animation) from the header
// alone, and when asked whether DecodeWebp gives it an alpha plane: an
// animation always (its canvas is cleared to transparent), a still picture
// when libwebp's features say it has alpha (the VP8X flag, a lossless
// bitstream's alpha bit, an ALPH chunk before the bitstream), which is what
// DecodeWebp decides on, read from the same bytes; a plain lossy bitstream
// never. False when the bytes do not start with a valid WebP header.
bool WebpHeaderSize(const uint8_t* data, size_t size, int64_t& width, int64_t& height,
                    bool* alpha = nullptr);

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

// What EncodeWebp holds beside the picture at its height, the file it
// returns included: libwebp's ARGB picture, its lossless encoder's
// transforms, histograms and hash chains, and the BGRA copy of a picture
// with alpha. Measured with libwebp at method 4: 34.1 bytes a pixel at
// 4096 x 4096 (alpha or not, noise or photograph), 34.3 at 2048 x 2048,
// 38.0 at 1024 x 1024; counted as 36 and 12 MiB.
uint64_t WebpWriteWorkBytes(int64_t width, int64_t height, bool alpha);

}  // namespace vorel

#endif  // VOREL_RASTER_WEBP_FILE_H_
