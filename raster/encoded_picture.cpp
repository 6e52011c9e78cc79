#include "raster/encoded_picture.h"

#include "common/error.h"
#include "common/file_system.h"
#include "raster/bmp_file.h"
#include "raster/jpeg_file.h"
#include "raster/picture_file.h"
#include "raster/png_file.h"
#include "raster/png_optimize.h"
#include "raster/webp_file.h"

namespace vorel {

TEncodedPicture EncodePicture(const TBitmap& bitmap, uint8_t pic_type,
                              const TPictureOptions& options) {
  TEncodedPicture out;
  try {
    switch (pic_type) {
      case kPicBmp:
        out.Bytes = EncodeBmp(bitmap);
        break;
      case kPicPng:
        out.Bytes = options.OptimizePng ? EncodePngOptimized(bitmap)
                    : options.QuickPng  ? EncodePngQuick(bitmap)
                                        : EncodePng(bitmap);
        break;
      case kPicJpeg:
        out.Bytes = EncodeJpeg(bitmap);
        break;
      case kPicJxl:
        out.Bytes = EncodeJxl(bitmap, options.JxlEffort);
        break;
      case kPicWebp:
        out.Bytes = EncodeWebp(bitmap);
        break;
      default:
        return out;
    }
  } catch (const VorelError& e) {
    out.Bytes.clear();
    out.Error = e.what();
  }
  out.HasFile = true;
  return out;
}

void WriteEncodedPicture(const TEncodedPicture& encoded, const std::string& file_name) {
  if (!encoded.HasFile) return;
  if (!encoded.Error.empty()) {
    throw VorelError("ファイル " + file_name + " を作成できません: " + encoded.Error);
  }
  WriteFileBytes(file_name, encoded.Bytes.data(), encoded.Bytes.size());
}

}  // namespace vorel
