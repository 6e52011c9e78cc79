// The part-saving settings of an encode.
#ifndef VOREL_ENCODER_SAVE_INFO_H_
#define VOREL_ENCODER_SAVE_INFO_H_

#include <cstdint>

namespace vorel {

struct TSaveInfo {
  uint8_t PicType = 0;  // image type code of every part picture: 2 (PNG) or 1 (BMP)
  bool Zip = false;     // carried, acted on by nothing
};

}  // namespace vorel

#endif  // VOREL_ENCODER_SAVE_INFO_H_
