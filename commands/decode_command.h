// The decode command as the window and the CLI start it: DecodeDefinition
// and the messages the user sees about it.
#ifndef VOREL_COMMANDS_DECODE_COMMAND_H_
#define VOREL_COMMANDS_DECODE_COMMAND_H_

#include "decoder/decoder.h"

namespace vorel {

// DecodeDefinition(settings). When the stop policy ends the run at a taken
// name (Stopped), shows "エラー" / "ファイル名が重複しているため，デコードを
// 中止します" over the main window through the message hook, before it returns.
TDecodeResult RunDecode(const TDecodeSettings& settings);

}  // namespace vorel

#endif  // VOREL_COMMANDS_DECODE_COMMAND_H_
