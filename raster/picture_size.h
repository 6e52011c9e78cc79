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

// The same for the first 1 MiB of a file; nullopt when it cannot be read.
std::optional<TPictureSize> ReadPictureSize(const std::string& path);

}  // namespace vorel

#endif  // VOREL_RASTER_PICTURE_SIZE_H_
