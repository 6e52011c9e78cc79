// vorel encode: added with the encoder.
#include "cli/cli_support.h"

namespace vorel::cli {

void RegisterEncodeCommand(CLI::App& /*app*/, int* /*status*/) {}

}  // namespace vorel::cli
