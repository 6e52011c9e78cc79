// The encode run as the window and the CLI start it: settings in, a run
// folder with part pictures and "_.vrldef" out.
#ifndef VOREL_ENCODER_ENCODE_COMMAND_H_
#define VOREL_ENCODER_ENCODE_COMMAND_H_

#include <cstdint>
#include <string>
#include <vector>

#include "raster/pixel_match.h"

namespace vorel {

struct TSaveInfo {
  uint8_t PicType = 0;  // image type code of every part picture: 2 (PNG) or 1 (BMP)
  bool Zip = false;     // carried, acted on by nothing
};

struct TEncodeSettings {
  std::vector<std::string> Inputs;  // picture paths in list order
  std::string OutputFolder;         // an existing folder; the run folder goes under it
  TSimFuncInfo Match;               // rule and tolerance
  double CutOff = 0.2;              // 0 .. 1
  TSaveInfo Save;
};

struct TEncodeResult {
  bool Completed = false;  // false: an unreadable input was reported, nothing written
  std::string RunFolder;
  int32_t Pictures = 0;
  int32_t SizeGroups = 0;
  int32_t Trees = 0;
  uint64_t InputBytes = 0;
  uint64_t OutputBytes = 0;
};

// Runs the stages over inputs into run_folder (an existing folder). Returns
// false when size grouping reported an unreadable picture. Every other
// failure raises VorelError with its text.
bool EncodePictures(const std::vector<std::string>& inputs, const std::string& run_folder,
                    const TSimFuncInfo& match, double cut_off, const TSaveInfo& save);

// Creates the run folder (prefix "Vorel") under settings.OutputFolder and runs
// EncodePictures. Raises VorelError on any failure.
TEncodeResult RunEncode(const TEncodeSettings& settings);

}  // namespace vorel

#endif  // VOREL_ENCODER_ENCODE_COMMAND_H_
