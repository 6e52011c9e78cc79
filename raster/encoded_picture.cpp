#include "raster/encoded_picture.h"

#include <string>

#include "common/error.h"
#include "common/file_system.h"
#include "common/parallel_work.h"
#include "raster/picture_file.h"

namespace vorel {

TEncodedPicture EncodePicture(const TBitmap& bitmap, uint8_t pic_type,
                              const TPictureOptions& options) {
  TEncodedPicture out;
  const TPictureType* type = PictureTypeOf(pic_type);
  if (type == nullptr) return out;
  // A writer takes its working memory all at once beside the picture (libjxl
  // some 90 bytes a pixel); one that needs more than the machine has would
  // only be killed by the system part way, so it is refused with the amounts.
  const uint64_t need =
      type->WriteWorkBytes(bitmap.Width(), bitmap.Height(), bitmap.HasAlpha(), options);
  const uint64_t limit =
      options.WriteMemoryLimit != 0 ? options.WriteMemoryLimit : MachineMemoryBytes();
  if (need > limit) {
    constexpr uint64_t kMiB = UINT64_C(1) << 20;
    out.Error = "書込に要るメモリ " + std::to_string((need + kMiB - 1) / kMiB) +
                " MiB がこの機械のメモリとスワップ " + std::to_string(limit / kMiB) +
                " MiB を超えます";
    out.HasFile = true;
    return out;
  }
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
