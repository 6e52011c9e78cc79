// Checking a finished run folder: every picture is rebuilt with the decoder
// and compared with its input.
#ifndef VOREL_COMMANDS_VERIFY_H_
#define VOREL_COMMANDS_VERIFY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/parallel_work.h"
#include "common/run_folder.h"
#include "raster/picture_digest.h"
#include "raster/pixel_match.h"

namespace vorel {

struct TVerifyFailure {
  int32_t Picture = -1;  // position in the input list
  std::string Path;      // its input path
  enum class Kind { kName, kSameName, kMissingParts, kSize, kPixel } What = Kind::kPixel;
  std::string Name;       // kName, kSameName: the name the definition records, escaped for printing
  std::string OtherPath;  // kSameName: the earlier input the decoder saves under that name
  int32_t X = 0, Y = 0;   // the first differing pixel (kPixel)
  int32_t Width = 0, Height = 0, ExpectedWidth = 0, ExpectedHeight = 0;  // kSize
};

// Rebuilds every object picture of run_folder's "_.vrldef" (or of the
// archive at run_folder, when IsArchivePath says it is one) and compares it
// with inputs[k]. First the name: the decoder's name rules must give the
// picture the name the encoder records for inputs[k] (RecordedName with
// tree_names[k] where given, as the definition's reader gives it back), else
// the failure is kName; a name that an earlier picture's decoded name equals
// but for ASCII case is kSameName, as the decoder saves it elsewhere. Then the
// pixels: under an exact rule they must be equal, otherwise every pixel must
// match its input under match; alpha is compared too (on four channels),
// unless drop_alpha says the set was made without it. Returns the failures, first one per picture,
// in input order; empty when every picture comes back. A definition that
// cannot be read, or holds another number of pictures than inputs, raises
// VorelError, as does an input that cannot be read. The pictures are rebuilt
// and compared on limits' workers; each part is loaded once, kept while the
// parts fit in limits' memory budget, as the decoder keeps them.
//
// input_digests, when given (one per input, TEncodeResult::InputDigests),
// are the inputs as the encode read them: a rebuilt picture whose digest is
// its input's is equal to it and passes without its file being read again.
// Any other picture is compared with its file as above.
std::vector<TVerifyFailure> VerifyRunFolder(const std::string& run_folder,
                                            const std::vector<std::string>& inputs,
                                            const TSimFuncInfo& match,
                                            const std::vector<std::string>& tree_names = {},
                                            const TWorkLimits& limits = {}, bool drop_alpha = false,
                                            const std::vector<TPictureDigest>& input_digests = {});
// The same for a run folder held by its descriptor, as the encode made it:
// the definition and every part are read relative to it, so a folder put
// under its path meanwhile is never the one checked.
std::vector<TVerifyFailure> VerifyRunFolder(const TRunFolder& run_folder,
                                            const std::vector<std::string>& inputs,
                                            const TSimFuncInfo& match,
                                            const std::vector<std::string>& tree_names = {},
                                            const TWorkLimits& limits = {}, bool drop_alpha = false,
                                            const std::vector<TPictureDigest>& input_digests = {});

}  // namespace vorel

#endif  // VOREL_COMMANDS_VERIFY_H_
