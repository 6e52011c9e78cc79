// An encode that writes its set as one archive, Vorel_<time>.vorel, in
// place of the run folder: "_.vrldef" deflated and every part picture
// stored, each under its run-folder name and with the same bytes.
//
// The set is first written as a run folder in a staging folder beside the
// archive's place (Vorel_<time>.tmp), so emission and its rebuilding from
// written parts work as for a run folder. The archive is then written to a
// temporary file in the staging folder, read back and checked, and moved to
// its name without replacing anything: Vorel_<time>.vorel, or _1, _2, ...
// appended to the stem when that exists, as run folders are named. The
// staging folder goes in every case, so a failure leaves neither an archive
// under its final name nor a temporary file.
#ifndef VOREL_ENCODER_ARCHIVE_OUTPUT_H_
#define VOREL_ENCODER_ARCHIVE_OUTPUT_H_

#include <string>

#include "encoder/encode_command.h"

namespace vorel {

// Writes the files of run_folder (a finished run folder, flat) into a new
// archive parent/stem.vorel (or stem_N.vorel) and returns its path. Raises
// VorelError when the archive cannot be written or does not read back as
// written; no archive is left then.
std::string PackRunFolder(const std::string& run_folder, const std::string& parent,
                          const std::string& stem);

// RunEncode's work for settings.Save.Zip: RunFolder is the archive's path
// and OutputBytes its size. When an unreadable input was reported, or on any
// failure, no archive is written.
TEncodeResult RunArchiveEncode(const TEncodeSettings& settings);

}  // namespace vorel

#endif  // VOREL_ENCODER_ARCHIVE_OUTPUT_H_
