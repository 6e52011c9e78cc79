// Choosing and applying a PNG filter for each row, for writers whose bytes
// nobody keeps (decoded pictures): a row filtered the way that suits it
// deflates smaller, so a faster deflate level gives files of the same size.
#ifndef VOREL_RASTER_PNG_ROW_FILTER_H_
#define VOREL_RASTER_PNG_ROW_FILTER_H_

#include <cstddef>
#include <cstdint>

namespace vorel {

// Filters row cur of n bytes (PNG byte order, bpp bytes a pixel, 1 to 8)
// against prev, the row above (all zeros above the first row), with the
// filter type (0 none, 1 Sub, 2 Up, 3 Average, 4 Paeth) whose bytes, read
// as signed, have the smallest sum of magnitudes; the first type wins a tie.
// Writes the type to out[0] and the filtered bytes to out[1 .. n].
void FilterRowAdaptive(const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out);

// The same with a given filter type, for tests and for the reference.
void FilterRow(int type, const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp,
               uint8_t* out);

// One picture row of blue, green, red (and alpha, when alpha is not nullptr)
// in PNG byte order: red, green, blue (, alpha), pixels pixels.
void ToPngRow(const uint8_t* bgr, const uint8_t* alpha, size_t pixels, uint8_t* out);

}  // namespace vorel

#endif  // VOREL_RASTER_PNG_ROW_FILTER_H_
