// PNG reading (libpng) and writing, on bytes in memory. The writer builds
// its chunks itself, with zlib, so that every byte it writes is fixed here
// and not by a libpng version.
#ifndef VOREL_RASTER_PNG_FILE_H_
#define VOREL_RASTER_PNG_FILE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/bitmap.h"

namespace vorel {

// Every colour type, bit depth and interlace method. 16-bit samples keep
// their high byte (ReducedFromDeepSamples tells); an alpha channel or a tRNS
// chunk fills the alpha plane, unless every pixel is opaque, and the colour
// rows keep the stored colour; no gamma is applied. Samples of 1 bit are tagged pf1bit, of 2 or 4
// bits pf4bit, 8-bit indexed colour pf8bit, everything else pf24bit. Raises VorelError "PNG
// の読込に失敗しました: <reason>", a size above kMaxPixels included, found before allocating. On
// failure out is left unspecified. The files png_fast_read.h takes are read there, every other
// through libpng.
void DecodePng(const uint8_t* data, size_t size, TBitmap& out);

// The working memory DecodePng takes beside the picture for a width x
// height file whose head (from its first byte, IHDR included) is given: the
// fast reader's inflated rows, or libpng's rows for the others (alpha
// included: such rows are split one at a time, but the passes of an
// interlaced file are combined in a whole BGRA picture). 0 for a head that
// is no PNG's.
uint64_t PngReadWorkBytes(const uint8_t* head, size_t size, int64_t width, int64_t height);

// The same, through libpng alone: the reference the fast reader is held to.
void DecodePngWithLibpng(const uint8_t* data, size_t size, TBitmap& out);

// 8-bit truecolour, or truecolour with alpha (colour type 6) for a picture
// with an alpha plane: signature, IHDR, Sub-filtered rows deflated as one zlib
// stream (level 7, window bits 15, memory level 8, default strategy) cut
// into IDAT chunks of 65535 bytes, IEND. Leaves the format tag alone.
// Raises VorelError for a picture of zero width or height.
std::vector<uint8_t> EncodePng(const TBitmap& bitmap);

// The compression level of EncodePngQuick, chosen by measurement on the
// benchmark's decoded pictures against EncodePng's Sub rows at libdeflate's
// level 5 (the writer before): with a filter chosen for each row, level 1
// gave files 0.87% larger on the large photographic set and 0.9% smaller on
// composed pictures and sprites, at 0.38 of the CPU time; level 2 was 2-3%
// smaller at 0.66.
inline constexpr int kQuickPngLevel = 1;

// The same picture as EncodePng (truecolour, with alpha where the picture
// holds a plane), for files nobody keeps byte for byte (decoded pictures):
// each row takes the filter png_row_filter.h chooses for it, and the rows
// are deflated by libdeflate at kQuickPngLevel, in one go or, for a large
// picture with in_pieces, in parallel pieces (kQuickPngParallelBytes);
// several times
// faster. Its bytes are not EncodePng's and may change with libdeflate's
// version; its pixels are exact. Pictures above 48 MiB of rows are written
// by EncodePng, whose streaming needs no whole-picture buffers. Raises
// VorelError for a picture of zero width or height.
std::vector<uint8_t> EncodePngQuick(const TBitmap& bitmap, bool in_pieces = false);

// What a PNG writer holds beside a width x height picture (alpha: with its
// plane) at its height, the file it returns included: EncodePng, or
// EncodePngQuick (quick, with in_pieces), or EncodePngOptimized (optimized).
// Measured for noise, the worst case, in bytes a pixel with c the bytes of
// a pixel (3, 4 with alpha): EncodePng 2c - 5.9 (its zlib stream grown by
// doubling, then copied into the file); EncodePngQuick 3c + 0.3 (the
// filtered rows, libdeflate's bound and the file); in pieces 4c + 1.5 at
// eight threads; EncodePngOptimized 4c + 1.2 (its trials). Counted as 2c +
// 1, 3c + 2 and 4c + 2, with a few MiB for the writers' own tables.
uint64_t PngWriteWorkBytes(int64_t width, int64_t height, bool alpha, bool optimized, bool quick,
                           bool in_pieces);

// With in_pieces, EncodePngQuick writes pictures of at least this many
// filtered bytes (a filter byte and the row's bytes, every row) side by side
// on the caller's oneTBB arena: the rows' filters chosen in bands, the bytes deflated in
// pieces of kQuickPngPieceBytes, each by libdeflate at kQuickPngLevel on its
// own, joined into one stream. The pieces' size is fixed, so the bytes are
// the same at any thread count. Finding where each piece's last block
// begins takes an inflate of the piece, so such a picture costs about 1.7
// times the CPU time of one written in one go, for a third to a quarter of
// the wall time with the cores free; the pieces' own streams add about 0.2%
// to the file. Smaller pictures are written in one go on the calling
// thread: below 4 MiB the wall time saved is a few milliseconds. For one
// picture with the cores free (cat); a run of many pictures, whose workers
// already keep every core busy with whole pictures, writes each in one go,
// which costs less CPU time and so less wall time there.
inline constexpr size_t kQuickPngParallelBytes = size_t{4} << 20;
inline constexpr size_t kQuickPngPieceBytes = size_t{512} << 10;

// Cuts a zlib stream into IDAT chunks of at most 65535 bytes and wraps them
// with the signature, IHDR and IEND. Exposed so that the split can be tested.
std::vector<uint8_t> AssemblePng(int32_t width, int32_t height, const std::vector<uint8_t>& zlib,
                                 uint8_t colour_type = 2);

// Appends one chunk (length, type, data, CRC) to out.
void PutPngChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size);

}  // namespace vorel

#endif  // VOREL_RASTER_PNG_FILE_H_
