// The decode command's check of its inputs before anything is made: the
// window and the CLI both run it and show the same reasons.
#ifndef VOREL_COMMANDS_DECODE_CHECK_H_
#define VOREL_COMMANDS_DECODE_CHECK_H_

#include <string>

namespace vorel {

// Checks the decode command's inputs in order: a definition file
// (".vrldef") or an archive (".vorel", ".zip.vorel", ".zip"); that it exists;
// that a definition file holds a definition (FileHoldsDefinition; a real one
// with no pictures passes); that the output folder exists. Anything but kOk
// has shown why through the message hook: kWrongExtension
// "ZIP読込他は未実装です．", the others under "エラー".
enum class TDecodeCheck { kOk, kWrongExtension, kNoDefinition, kNotDefinition, kNoOutputFolder };
TDecodeCheck CheckDecodeInputs(const std::string& definition_path,
                               const std::string& output_folder);

}  // namespace vorel

#endif  // VOREL_COMMANDS_DECODE_CHECK_H_
