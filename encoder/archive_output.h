// An encode that writes its set as one archive, Vorel_<time>.vorel, in
// place of the run folder: "_.vrldef" deflated and every part picture
// stored, each under its run-folder name and with the same bytes.
//
// The set is first written as a run folder in a staging folder beside the
// archive's place (Vorel_<time>.unfinished, marked and locked as
// common/run_folder.h's CreateUnfinished makes it), held by its descriptor
// as every run folder is, so emission and its rebuilding from written parts
// work as for a run folder. The staging folder's files are then listed and
// read through that descriptor, so a folder swapped in under its name is
// never packed. The archive is written to a temporary file inside the
// staging folder, read back and checked, and moved to its name without
// replacing anything: Vorel_<time>.vorel, or _1, _2, ... appended to the
// stem when that exists, as run folders are named. The staging folder goes
// in every case, with the temporary file in it, so a failure leaves neither
// an archive under its final name nor anything else, and a run that is
// killed leaves only a marked folder that the next encode removes.
#ifndef VOREL_ENCODER_ARCHIVE_OUTPUT_H_
#define VOREL_ENCODER_ARCHIVE_OUTPUT_H_

#include <string>

#include "common/run_folder.h"
#include "encoder/encode_pictures.h"

namespace vorel {

// Writes the regular files of run (a finished run folder, flat) into a new
// archive parent/stem.vorel (or stem_N.vorel) and returns its path. Raises
// VorelError when the archive cannot be written or does not read back as
// written; no archive and no temporary file is left then.
std::string PackRunFolder(const TRunFolder& run, const std::string& parent,
                          const std::string& stem);

// RunEncode's work for settings.Save.Zip: RunFolder is the archive's path
// and OutputBytes its size. When an unreadable input was reported, or on any
// failure, no archive is written.
TEncodeResult RunArchiveEncode(const TEncodeSettings& settings);

}  // namespace vorel

#endif  // VOREL_ENCODER_ARCHIVE_OUTPUT_H_
