#include "raster/encoded_picture.h"

#include "common/error.h"
#include "common/file_system.h"
#include "raster/picture_file.h"

namespace vorel {

TEncodedPicture EncodePicture(const TBitmap& bitmap, uint8_t pic_type,
                              const TPictureOptions& options) {
  TEncodedPicture out;
  const TPictureType* type = PictureTypeOf(pic_type);
  if (type == nullptr) return out;
  try {
    out.Bytes = type->Encode(bitmap, options);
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
    throw VorelError(TErrorKind::kOutput,
                     "ファイル " + file_name + " を作成できません: " + encoded.Error);
  }
  WriteFileBytes(file_name, encoded.Bytes.data(), encoded.Bytes.size());
}

}  // namespace vorel
