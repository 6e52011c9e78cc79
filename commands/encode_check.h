// The encode command's check of its inputs before anything is made: the
// window and the CLI both run it and show the same reasons.
#ifndef VOREL_COMMANDS_ENCODE_CHECK_H_
#define VOREL_COMMANDS_ENCODE_CHECK_H_

#include "encoder/encode_pictures.h"

namespace vorel {

enum class TEncodeCheck { kOk, kNoInputs, kNoOutputFolder };

// Checks, in order, that there are pictures to encode and that the output
// folder exists. Anything but kOk has shown why through the message hook
// (caption "エラー", owned by the main window). A folder that cannot be
// written fails later, when the run folder is made, with the system's reason.
TEncodeCheck CheckEncodeInputs(const TEncodeSettings& settings);

}  // namespace vorel

#endif  // VOREL_COMMANDS_ENCODE_CHECK_H_
