// The encode command as the window and the CLI start it: settings in, a run
// folder (or an archive) with part pictures and "_.vrldef" out, and the
// messages and warnings the user sees about it.
#ifndef VOREL_COMMANDS_ENCODE_COMMAND_H_
#define VOREL_COMMANDS_ENCODE_COMMAND_H_

#include <string>
#include <vector>

#include "encoder/encode_pictures.h"

namespace vorel {

// One warning for each input recorded under the same name as an earlier one
// but for ASCII case, naming both inputs and the name: the decoder gives the
// later one another name.
std::vector<std::string> SameNameWarnings(const std::vector<std::string>& inputs,
                                          const std::vector<std::string>& tree_names);

// Shows "画像読込エラー" / "\"PATH\" の読込に失敗しました" through the message
// hook: what the user is told of an input the encoder could not read.
void ShowUnreadableInput(const std::string& path);

// Creates the run folder (prefix "Vorel") under settings.OutputFolder, held by
// its descriptor, and runs EncodePictures into it. With settings.Save.Zip the
// set goes into one archive instead (encoder/archive_output.h). When an input
// cannot be read, nothing is written, Completed is false and the user is
// shown "画像読込エラー" / "\"PATH\" の読込に失敗しました" through the message
// hook. Raises VorelError on any other failure. A completed run's Warnings
// are the same-name warnings, then one that DeepInputs pictures were stored
// at 8 bits per sample.
// No run ever leaves an empty run folder. A run cancelled through
// common/cancel.h (checked between pictures, bands of pairs and parts)
// raises CancelledError and removes its run folder with everything in it, so
// it leaves no "_.vrldef" and no part.
TEncodeResult RunEncode(const TEncodeSettings& settings);

}  // namespace vorel

#endif  // VOREL_COMMANDS_ENCODE_COMMAND_H_
