#include "raster/picture_size.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "raster/jxl_file.h"

namespace vorel {
namespace {

uint32_t Be16(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint32_t Le16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::optional<TPictureSize> Positive(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return std::nullopt;
  return TPictureSize{static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

std::optional<TPictureSize> PngSize(const uint8_t* data, size_t size) {
  // Signature, then the IHDR chunk: length, type, width, height.
  if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return std::nullopt;
  return Positive(Be32(data + 16), Be32(data + 20));
}

std::optional<TPictureSize> BmpSize(const uint8_t* data, size_t size) {
  if (size < 18) return std::nullopt;
  const uint32_t header = Le32(data + 14);
  if (header == 12) {  // OS/2 core header: unsigned 16-bit sizes
    if (size < 22) return std::nullopt;
    return Positive(Le16(data + 18), Le16(data + 20));
  }
  if (header < 40 || size < 26) return std::nullopt;
  const auto width = static_cast<int32_t>(Le32(data + 18));
  const int64_t height = static_cast<int32_t>(Le32(data + 22));
  return Positive(width, height < 0 ? -height : height);
}

std::optional<TPictureSize> JpegSize(const uint8_t* data, size_t size) {
  size_t pos = 2;  // past SOI
  while (pos + 4 <= size) {
    if (data[pos] != 0xFF) return std::nullopt;
    const uint8_t marker = data[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    // Markers without a length: TEM and RST0..7.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // EOI or scan before a frame
    const uint32_t length = Be16(data + pos + 2);
    if (length < 2) return std::nullopt;
    // SOF0..15 except DHT (C4), JPG (C8) and DAC (CC): precision, height, width.
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 7 || pos + 9 > size) return std::nullopt;
      return Positive(Be16(data + pos + 7), Be16(data + pos + 5));
    }
    pos += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<TPictureSize> PictureSizeOf(const uint8_t* data, size_t size) {
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) return PngSize(data, size);
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return BmpSize(data, size);
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
    return JpegSize(data, size);
  }
  // A JPEG XL codestream, or the container that holds one.
  static const uint8_t kJxlContainer[12] = {0,   0,   0,    0x0C, 'J',  'X',
                                            'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  if ((size >= 2 && data[0] == 0xFF && data[1] == 0x0A) ||
      (size >= 12 && std::memcmp(data, kJxlContainer, 12) == 0)) {
    int64_t width = 0, height = 0;
    if (!JxlHeaderSize(data, size, width, height)) return std::nullopt;
    return Positive(width, height);
  }
  return std::nullopt;
}

bool HeadRulesOutAlpha(const uint8_t* data, size_t size) {
  if (!PictureSizeOf(data, size)) return false;
  if (data[0] == 0x89) {
    // Colour type (IHDR byte 9), then the chunks up to the first IDAT; a
    // reader passes over a tRNS chunk after it.
    if (size < 26 || (data[25] != 0 && data[25] != 2 && data[25] != 3)) return false;
    size_t pos = 8;
    while (pos + 8 <= size) {
      const uint64_t length = Be32(data + pos);
      if (std::memcmp(data + pos + 4, "IDAT", 4) == 0) return true;
      if (std::memcmp(data + pos + 4, "tRNS", 4) == 0) return false;
      pos += 12 + length;
    }
    return false;
  }
  if (data[0] == 'B') {
    // Bits per pixel: in the core header at 24, in the others at 28. Only
    // 16 and 32 bits may carry an alpha mask.
    const bool core = Le32(data + 14) == 12;
    const size_t at = core ? 24 : 28;
    if (size < at + 2) return false;
    const uint32_t bits = Le16(data + at);
    return bits <= 24 && bits != 16;
  }
  if (data[0] == 0xFF && data[1] == 0xD8) return true;
  int64_t width = 0, height = 0;
  bool alpha = true;
  return JxlHeaderSize(data, size, width, height, &alpha) && !alpha;
}

std::optional<TPictureSize> ReadPictureSize(const std::string& path) {
  // A frame header lies after the metadata segments; 1 MiB covers any
  // camera's, and a PNG or BMP header is in the first few bytes.
  constexpr size_t kHead = size_t{1} << 20;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::vector<uint8_t> head(kHead);
  const size_t got = std::fread(head.data(), 1, head.size(), f);
  std::fclose(f);
  return PictureSizeOf(head.data(), got);
}

}  // namespace vorel
