/*
 * Runs the decoder and reports a stopped run to the user, handing the result back unchanged.
 */
#include "commands/decode_command.h"

#include "common/hooks.h"

namespace vorel {

TDecodeResult RunDecode(const TDecodeSettings& settings) {
  TDecodeResult result = DecodeDefinition(settings);
  if (result.Stopped) {
    ShowMessage("エラー", "ファイル名が重複しているため，デコードを中止します",
                TMessageOwner::kMainWindow);
  }
  return result;
}

}  // namespace vorel
