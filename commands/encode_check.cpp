/*
 * Maps each reason an encode cannot start to a result code and one message. An empty input list
 * returns first, so the output folder is then not examined.
 */
#include "commands/encode_check.h"

#include "commands/output_folder_check.h"
#include "common/hooks.h"

namespace vorel {

TEncodeCheck CheckEncodeInputs(const TEncodeSettings& settings) {
  if (settings.Inputs.empty()) {
    ShowMessage("エラー", "エンコード対象の画像ファイルがありません．", TMessageOwner::kMainWindow);
    return TEncodeCheck::kNoInputs;
  }
  const std::string folder = CheckOutputFolder(settings.OutputFolder, "保存先ディレクトリ");
  if (!folder.empty()) {
    ShowMessage("エラー", folder, TMessageOwner::kMainWindow);
    return TEncodeCheck::kNoOutputFolder;
  }
  return TEncodeCheck::kOk;
}

}  // namespace vorel
