// JPEG reading and writing through libjpeg-turbo, on bytes in memory.
#ifndef VOREL_RASTER_JPEG_FILE_H_
#define VOREL_RASTER_JPEG_FILE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/bitmap.h"

namespace vorel {

// Floating-point inverse DCT, block smoothing on. Greyscale becomes equal
// channels (tagged pf8bit); CMYK and YCCK become RGB, Adobe's inverted CMYK
// included. Data that ends before the image does fails rather than being
// filled in. Raises VorelError "JPEG の読込に失敗しました: <libjpeg's text>",
// a size above kMaxPixels included, found before allocating. On failure
// out is left unspecified.
void DecodeJpeg(const uint8_t* data, size_t size, TBitmap& out);

// The working memory DecodeJpeg takes beside the picture, from the head of
// the file (its frame header, and the first scan header where the head
// holds it): libjpeg's coefficients of the whole picture for a progressive
// file or one whose first scan leaves components for later scans, and its
// row buffers otherwise. 0 for a head without a frame header.
uint64_t JpegReadWorkBytes(const uint8_t* head, size_t size, int64_t width, int64_t height);

// Baseline JFIF, quality 90, 2x2 luminance and 1x1 chroma sampling,
// floating-point DCT, standard Huffman tables, no restart markers; libjpeg's
// defaults otherwise. Raises VorelError for a picture of zero width or
// height and for one libjpeg refuses (a side above 65500).
std::vector<uint8_t> EncodeJpeg(const TBitmap& bitmap);

// What EncodeJpeg holds beside the picture: libjpeg's rows and the file it
// returns. Measured with libjpeg at 1.9 bytes a pixel for noise at 4096 x
// 4096 (2.1 at 2048 x 2048, 2.9 at 1024 x 1024 with libjpeg's own start-up),
// counted as 2 and 4 MiB.
uint64_t JpegWriteWorkBytes(int64_t width, int64_t height);

}  // namespace vorel

#endif  // VOREL_RASTER_JPEG_FILE_H_
