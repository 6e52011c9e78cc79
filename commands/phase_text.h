// The text each progress phase shows, shared by the window and the CLI.
#ifndef VOREL_COMMANDS_PHASE_TEXT_H_
#define VOREL_COMMANDS_PHASE_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>

namespace vorel {

// The phase's text with value/10 formatted as "%.1f" (phase 3 has no number);
// nullopt for codes without a text, which leave the display as it is.
std::optional<std::string> PhaseText(uint32_t phase, int32_t value);

}  // namespace vorel

#endif  // VOREL_COMMANDS_PHASE_TEXT_H_
