#include "raster/bmp_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "common/error.h"

// Reading. Every header field that decides where bytes are read is checked
// against the size of the data before it is used, and the picture size is
// checked before anything is allocated. Pixels that an RLE stream leaves
// undefined (delta jumps, early end of line or of bitmap) take colour 0 of
// the palette. Palette indices beyond the palette read as black.

namespace vorel {
namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiJpeg = 4;
constexpr uint32_t kBiPng = 5;
constexpr uint32_t kBiAlphaBitfields = 6;

constexpr size_t kFileHeaderSize = 14;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

[[noreturn]] void Fail(const std::string& why) {
  throw VorelError("BMP の読込に失敗しました: " + why);
}

// One colour channel of a 16- or 32-bit pixel: the bits of mask, scaled so
// that the largest value the mask can hold becomes 255.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint64_t max = 0;  // mask >> shift; 0 when the channel is absent
};

Channel MakeChannel(uint32_t mask) {
  Channel c;
  c.mask = mask;
  if (mask != 0) {
    c.shift = std::countr_zero(mask);
    c.max = mask >> c.shift;
  }
  return c;
}

struct Palette {
  uint8_t bgr[256][3] = {};  // entries the file does not give stay black
};

// Writes w pixels of palette indices of `bits` bits each, packed from the
// most significant bit, as BGR.
void ExpandIndexedRow(const uint8_t* src, int32_t w, int bits, const Palette& pal, uint8_t* dst) {
  const int per_byte = 8 / bits;
  const unsigned mask = (1u << bits) - 1;
  for (int32_t x = 0; x < w; ++x) {
    const int slot = x % per_byte;
    const unsigned index = (src[x / per_byte] >> (8 - bits * (slot + 1))) & mask;
    std::memcpy(dst + static_cast<size_t>(x) * 3, pal.bgr[index], 3);
  }
}

void ExpandMaskedRow(const uint8_t* src, int32_t w, int bytes, const Channel ch[3], uint8_t* dst) {
  for (int32_t x = 0; x < w; ++x) {
    const uint8_t* s = src + static_cast<size_t>(x) * static_cast<size_t>(bytes);
    const uint32_t v = bytes == 2 ? U16(s) : U32(s);
    uint8_t* d = dst + static_cast<size_t>(x) * 3;
    // ch[0] is red, ch[1] green, ch[2] blue; the row is stored blue first.
    for (int c = 0; c < 3; ++c) {
      const Channel& k = ch[c];
      d[2 - c] = k.max == 0 ? 0
                            : static_cast<uint8_t>(((v & k.mask) >> k.shift) * 255 / k.max +
                                                   (((v & k.mask) >> k.shift) * 255 % k.max) * 2 /
                                                       (k.max * 1 + 1) * 0);
    }
  }
}

}  // namespace
}  // namespace vorel
