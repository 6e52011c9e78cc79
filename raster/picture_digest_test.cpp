/*
 * Checks the digest from both sides: equal pictures built separately must agree, and each altered
 * variant of one base picture must differ from it. Painted makes the pictures from position alone,
 * so two calls with the same arguments give the same bytes.
 */
#include "raster/picture_digest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vorel {
namespace {

TBitmap Painted(int32_t w, int32_t h, bool alpha) {
  TBitmap b;
  b.Reset(w, h, TPixelFormat::pf24bit);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (size_t i = 0; i < b.Stride(); ++i) p[i] = static_cast<uint8_t>(7 * i + 13 * y);
  }
  if (alpha) {
    b.EnableAlpha();
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) b.AlphaLine(y)[x] = static_cast<uint8_t>(x * 40 + y);
    }
  }
  return b;
}

TEST(PictureDigest, EqualPicturesAgreeAndTheFormatTagDoesNotCount) {
  for (const bool alpha : {false, true}) {
    const TBitmap a = Painted(5, 4, alpha);
    TBitmap b = Painted(5, 4, alpha);
    b.SetPixelFormat(TPixelFormat::pf8bit);
    EXPECT_EQ(PictureDigest(a), PictureDigest(b)) << alpha;
  }
  // With no pixels only the three head numbers are hashed, and neither plane is touched.
  EXPECT_EQ(PictureDigest(TBitmap()), PictureDigest(TBitmap()));
}

TEST(PictureDigest, EveryChangeOfPixelsOrShapeChangesIt) {
  const TBitmap base = Painted(5, 4, true);
  const struct {
    std::string what;
    // Each maker builds its own picture and leaves base as it was, so the changes never add up.
    std::function<TBitmap()> make;
  } cases[] = {
      {"first colour byte",
       [&] {
         TBitmap b = base;
         b.ScanLine(0)[0] ^= 1;
         return b;
       }},
      {"last colour byte",
       [&] {
         TBitmap b = base;
         // Row 3 of 4 and byte 14 of 5 * 3 are the very end of the colour rows: a length one byte
         // short would miss this change.
         b.ScanLine(3)[14] ^= 0x80;
         return b;
       }},
      {"first alpha byte",
       [&] {
         TBitmap b = base;
         b.AlphaLine(0)[0] ^= 1;
         return b;
       }},
      {"last alpha byte",
       [&] {
         TBitmap b = base;
         b.AlphaLine(3)[4] ^= 1;
         return b;
       }},
      {"no plane",
       [&] {
         TBitmap b = base;
         b.DropAlpha();
         return b;
       }},
      {"the same bytes in another shape", [] { return Painted(4, 5, true); }},
      {"one row fewer", [] { return Painted(5, 3, true); }},
  };
  const TPictureDigest digest = PictureDigest(base);
  for (const auto& c : cases) EXPECT_NE(PictureDigest(c.make()), digest) << c.what;
}

}  // namespace
}  // namespace vorel
