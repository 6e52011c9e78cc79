// The straightforward strategy, kept as the yardstick of the fast one: two
// pictures in memory at a time, every file read again for every pair and
// every use, one pixel after the other, one thread. Its run folders, its
// decoded pictures and its reports are what the fast strategy must give,
// byte for byte; the benchmark times it and the tests compare with it.
//
// It is written from the rules of the stages alone and shares no code with
// encoder/ or decoder/: it sees only common/, definition/ and raster/, the
// home of the format (the build checks both its includes and its link), so
// that the identity tests check the encoder's grouping, forest, routes,
// differences and the decoder's composition.
//
// Parts are PNG or BMP, with the inputs' alpha or without; shared parts,
// JPEG XL parts and optimised parts are not covered.
#ifndef VOREL_TESTS_REFERENCE_REFERENCE_H_
#define VOREL_TESTS_REFERENCE_REFERENCE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "raster/pixel_match.h"

namespace vorel::reference {

struct TEncodeCounts {
  int32_t Pictures = 0;
  int32_t SizeGroups = 0;
  int32_t Trees = 0;
};

// How the parts are stored.
struct TParts {
  uint8_t Type = 0;        // PNG or BMP
  bool DropAlpha = false;  // the inputs as opaque pictures, without their alpha
};

// The whole encode of inputs into run_folder (an existing folder). A part
// type other than PNG or BMP raises VorelError "部品画像の形式 N は処理できません".
// Returns false when an input cannot be read during the grouping, after the
// message; nothing is written then. Every other failure raises. Reports,
// beeps and messages go through common/hooks.h.
bool EncodePictures(const std::vector<std::string>& inputs, const std::string& run_folder,
                    const TSimFuncInfo& rule, double cut_off, const TParts& parts,
                    TEncodeCounts* counts = nullptr);

// What to do when a decoded picture's file exists.
enum class TDuplicates { kRename, kSkip, kOverwrite, kStop };

struct TDecodeRequest {
  std::string DefinitionPath;  // a definition file
  std::string OutputFolder;    // the run folder goes under it
  uint8_t OutputType = 0;      // 0: the type of each recorded name
  TDuplicates Duplicates = TDuplicates::kRename;
};

struct TDecodeCounts {
  std::string RunFolder;  // where the pictures went; not made when none was saved
  int32_t SavedPictures = 0;
  int32_t SkippedOps = 0;       // operations whose part could not be loaded
  int32_t SkippedPictures = 0;  // nothing loaded, or a name that would leave the folder
  int32_t DuplicatesSkipped = 0;
  bool Stopped = false;  // the stop policy ended the run
};

// Rebuilds every picture of the definition, each part loaded from its file
// for every operation that uses it, and saves them in a new run folder
// "Vorel_Decode_<time>", reporting phase 20 after each.
TDecodeCounts DecodeDefinition(const TDecodeRequest& request);

}  // namespace vorel::reference

#endif  // VOREL_TESTS_REFERENCE_REFERENCE_H_
