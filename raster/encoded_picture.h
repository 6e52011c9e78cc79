// Saving a picture in two steps, so that the costly encoding can run on a
// worker while the files are written in order on the command's thread.
// SavePicture is EncodePicture followed by WriteEncodedPicture: the one
// place where a picture type chooses its writer.
#ifndef VOREL_RASTER_ENCODED_PICTURE_H_
#define VOREL_RASTER_ENCODED_PICTURE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "raster/bitmap.h"
#include "raster/jxl_file.h"

namespace vorel {

struct TEncodedPicture {
  bool HasFile = false;        // false for a type that writes nothing
  std::vector<uint8_t> Bytes;  // the file's content
  std::string Error;           // the encoder's text when it refused the picture
};

// How the formats that offer a choice are written. The defaults give the
// bytes SavePicture writes.
struct TPictureOptions {
  int JxlEffort = kDefaultJxlEffort;  // 1..9
  bool OptimizePng = false;           // the smallest standard PNG (png_optimize.h)
  // EncodePngQuick in place of EncodePng: for pictures given back to the
  // user (decoded), never for the stored parts.
  bool QuickPng = false;
  // With QuickPng, a large picture is written on several threads in
  // pieces (EncodePngQuick's in_pieces): for one picture with the cores
  // free, not for a run of many, where it costs more than it gives.
  bool QuickPngInPieces = false;
  // The most working memory a writer may need beside the picture, 0 for the
  // machine's memory and swap (MachineMemoryBytes).
  uint64_t WriteMemoryLimit = 0;
};

// Encodes bitmap in the format of pic_type (1 BMP, 2 PNG, 3 JPEG, 5 JPEG XL,
// 6 WebP). Never raises for a picture the encoder refuses: the reason goes
// into Error. The bitmap is not changed, so several workers may encode one
// picture at once.
TEncodedPicture EncodePicture(const TBitmap& bitmap, uint8_t pic_type,
                              const TPictureOptions& options = {});

// Writes what EncodePicture made to file_name, replacing any file there.
// Raises VorelError "ファイル %s を作成できません" (with the encoder's or the
// system's reason), as SavePicture does.
void WriteEncodedPicture(const TEncodedPicture& encoded, const std::string& file_name);

}  // namespace vorel

#endif  // VOREL_RASTER_ENCODED_PICTURE_H_
