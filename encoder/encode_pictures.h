// The encoder's stages over a list of pictures: settings in, part pictures
// and "_.vrldef" out. The encode command the front ends run over it is
// commands/encode_command.h.
#ifndef VOREL_ENCODER_ENCODE_PICTURES_H_
#define VOREL_ENCODER_ENCODE_PICTURES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/parallel_work.h"
#include "common/run_folder.h"
#include "encoder/save_info.h"
#include "raster/picture_digest.h"
#include "raster/pixel_match.h"

namespace vorel {

struct TEncodeSettings {
  std::vector<std::string> Inputs;  // picture paths in list order
  // The names recorded for the inputs of a tree, by input position
  // (RecordedName in emission.h); empty, or "" at a position, for the usual
  // last folder and file name.
  std::vector<std::string> TreeNames;
  std::string OutputFolder;  // an existing folder; the run folder goes under it
  TSimFuncInfo Match;        // rule and tolerance
  double CutOff = 0.2;       // 0 .. 1
  TSaveInfo Save;
  TWorkLimits Limits;  // memory budget and worker threads
  // Fills TEncodeResult::InputDigests, for a VerifyRunFolder after the run.
  bool DigestInputs = false;
};

struct TEncodeResult {
  bool Completed = false;       // false: an input could not be read, nothing written
  std::string UnreadableInput;  // with Completed false, the input that could not be read
  // Why it could not be read: the reader's or the system's text, without
  // the path in front.
  std::string UnreadableReason;
  std::string RunFolder;  // the run folder, or the archive with Save.Zip
  int32_t Pictures = 0;
  int32_t SizeGroups = 0;
  int32_t Trees = 0;
  uint64_t InputBytes = 0;   // sizes of the input files
  uint64_t OutputBytes = 0;  // sizes of the files in the run folder, or of the archive
  // The completed run folder, still held by its descriptor, so that --verify
  // reads what this run wrote; none with Save.Zip.
  std::shared_ptr<const vorel::TRunFolder> Held;
  int32_t DeepInputs = 0;  // inputs of more than 8 bits per sample, stored as 8
  // What the set does not give back as it came in, one text each; the run
  // completed nevertheless (filled by RunEncode, commands/encode_command.h).
  std::vector<std::string> Warnings;
  // The pixels of every input as the run read them, by input position, for
  // VerifyRunFolder.
  std::vector<TPictureDigest> InputDigests;
};

// Runs the stages over inputs into run_folder (an existing folder). Returns
// false when size grouping met a picture it cannot read (named in
// result->UnreadableInput); nothing is written then. Every other failure raises
// VorelError with its text; part files written before it stay and
// "_.vrldef" is missing. When result is given, its Pictures, SizeGroups and
// Trees are filled.
//
// Every input is decoded once and kept while the pictures fit in
// limits.MemoryBytes (never less than three pictures); beyond that the
// stages read files again, in blocks. The work is spread over limits.Threads
// workers. Neither changes the run folder, the reports or the beeps, which
// all come from the calling thread. With digest_inputs the result's
// InputDigests are filled as the inputs are read.
bool EncodePictures(const std::vector<std::string>& inputs, const std::string& run_folder,
                    const TSimFuncInfo& match, double cut_off, const TSaveInfo& save,
                    TEncodeResult* result = nullptr, const TWorkLimits& limits = {},
                    const std::vector<std::string>& tree_names = {}, bool digest_inputs = false);
// The same into a run folder held by its descriptor, which every file of the
// run is written relative to (common/run_folder.h).
bool EncodePictures(const std::vector<std::string>& inputs, const TRunFolder& run_folder,
                    const TSimFuncInfo& match, double cut_off, const TSaveInfo& save,
                    TEncodeResult* result = nullptr, const TWorkLimits& limits = {},
                    const std::vector<std::string>& tree_names = {}, bool digest_inputs = false);

// Raises VorelError naming the first input whose name the definition cannot
// record and give back (RecordedNameFault), before anything is written.
// tree_names are those of TEncodeSettings::TreeNames.
void CheckRecordedNames(const std::vector<std::string>& inputs,
                        const std::vector<std::string>& tree_names = {});

// The name recorded for each input (RecordedName in emission.h).
std::vector<std::string> RecordedNames(const std::vector<std::string>& inputs,
                                       const std::vector<std::string>& tree_names);

}  // namespace vorel

#endif  // VOREL_ENCODER_ENCODE_PICTURES_H_
