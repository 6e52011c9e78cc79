// BitBlt: the rectangle transfer between two pictures.
#ifndef VOREL_RASTER_BITBLT_H_
#define VOREL_RASTER_BITBLT_H_

#include <cstdint>

#include "raster/bitmap.h"

namespace vorel {

enum TRasterOp : uint32_t {
  SRCCOPY = 0x00CC0020,
  SRCAND = 0x008800C6,
  SRCPAINT = 0x00EE0086,
};

// For each i < width, j < height: the pixel of dest at (dest_x+i, dest_y+j)
// becomes src's pixel at (src_x+i, src_y+j) (SRCCOPY), or is ANDed (SRCAND) or
// ORed (SRCPAINT) with it byte by byte. Pairs outside either picture are
// skipped. dest and src may be the same picture; overlapping rectangles
// behave as if the whole source were read first. Any other rop draws nothing.
// Clipping is done in 64-bit arithmetic, so no argument can overflow. Alpha
// is transferred the same way when either picture has an alpha plane, a
// picture without one counting as alpha 255; dest takes a plane then.
void BitBlt(TBitmap& dest, int32_t dest_x, int32_t dest_y, int32_t width, int32_t height,
            const TBitmap& src, int32_t src_x, int32_t src_y, uint32_t rop);

}  // namespace vorel

#endif  // VOREL_RASTER_BITBLT_H_
