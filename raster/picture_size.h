// A picture's pixel size read from the head of its file, without decoding it.
#ifndef VOREL_RASTER_PICTURE_SIZE_H_
#define VOREL_RASTER_PICTURE_SIZE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vorel {

struct TPictureSize {
  int32_t Width = 0;
  int32_t Height = 0;
  bool operator==(const TPictureSize&) const = default;
};

// The width and height a PNG (IHDR), BMP (the info or core header; a
// top-down height counts as its magnitude) or JPEG (the first frame header)
// file states, and the size a JPEG XL file's basic information gives,
// told apart by their first bytes. nullopt for any other
// content, a header cut short, or a size that is not positive. Nothing
// past the header is checked: a file whose size reads may still fail to
// load.
std::optional<TPictureSize> PictureSizeOf(const uint8_t* data, size_t size);

// Whether the head of a file shows that reading it gives no alpha plane:
// a PNG of grey, truecolour or palette type with no tRNS chunk before its
// first IDAT, a BMP of at most 24 bits per pixel but 16, a JPEG, or a JPEG XL
// file whose basic information states no alpha channel. False for anything
// else, and for a head that ends before it can tell: false only means that
// the picture has to be read to know.
bool HeadRulesOutAlpha(const uint8_t* data, size_t size);

// The same for the first 1 MiB of a file; nullopt when it cannot be read.
std::optional<TPictureSize> ReadPictureSize(const std::string& path);

}  // namespace vorel

#endif  // VOREL_RASTER_PICTURE_SIZE_H_
