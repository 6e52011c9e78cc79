// The saving settings of an encode: part pictures, archive, transparency.
#ifndef VOREL_ENCODER_SAVE_INFO_H_
#define VOREL_ENCODER_SAVE_INFO_H_

#include <cstdint>

#include "raster/jxl_file.h"

namespace vorel {

struct TSaveInfo {
  uint8_t PicType = 0;  // image type code of every part picture: 2 (PNG), 1 (BMP) or 5 (JPEG XL)
  bool Zip = false;     // one archive Vorel_<time>.vorel in place of the run folder
  int Effort = kDefaultJxlEffort;  // JPEG XL effort, 1..9
  bool Optimize = false;           // smaller standard PNG parts (png_optimize.h)
  // Each size group may be stored as its bases and its distinct regions
  // when that is smaller than its forest (shared_layout.h).
  bool SharedParts = false;
  // Inputs are stored without their transparency, as opaque pictures: the
  // set is then byte for byte the one of their colours alone.
  bool DropAlpha = false;
};

}  // namespace vorel

#endif  // VOREL_ENCODER_SAVE_INFO_H_
