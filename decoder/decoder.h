// Rebuilding object pictures from a definition, and the decode run that
// saves them into a new run folder.
#ifndef VOREL_DECODER_DECODER_H_
#define VOREL_DECODER_DECODER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/parallel_work.h"
#include "definition/operations.h"
#include "definition/vorel_info.h"
#include "raster/bitmap.h"

namespace vorel {

class TPartCache;
class TPartSource;

struct TComposeStats {
  int32_t SkippedOps = 0;   // operations whose part could not be found or loaded
  int32_t LoadedParts = 0;  // operations whose part loaded
};

// Rebuilds object picture k of info into out. definition_path locates the
// part files (their folder). Parts that cannot be loaded skip their
// operation and are counted in stats.
void ComposeObjPic(const std::string& definition_path, const TVorelInfo& info, int32_t k,
                   TBitmap& out, TComposeStats* stats = nullptr);
// The same with the parts of a set opened by OpenSet (part_source.h).
// Raises ResourceError when the system fails the reading of a part. A
// caller composing many pictures passes index, built once from
// info.DivPics; without it each call builds its own.
void ComposeObjPic(const TPartSource& parts, const TVorelInfo& info, int32_t k, TBitmap& out,
                   TComposeStats* stats = nullptr, const TDivPicIndex* index = nullptr);
// The same with the parts that parts(pos) gives for position pos of
// DivPics: the part, or nullptr when it cannot be had.
void ComposeObjPic(const std::function<const TBitmap*(int32_t pos)>& parts, const TVorelInfo& info,
                   int32_t k, TBitmap& out, TComposeStats* stats = nullptr,
                   const TDivPicIndex* index = nullptr);
// The same with the parts of a cache (part_cache.h), which each part is
// loaded into once however many pictures use it; safe from several threads.
void ComposeObjPic(TPartCache& parts, const TVorelInfo& info, int32_t k, TBitmap& out,
                   TComposeStats* stats = nullptr);

// Draws operations first_op .. of object picture k onto canvas, which holds
// what the operations before first_op compose (another picture whose
// operations are those, rebuilt from the same parts); adds to stats. The
// result is what ComposeObjPic gives for k, at the cost of the rest.
void ContinueObjPic(TPartCache& parts, const TVorelInfo& info, int32_t k, int32_t first_op,
                    TBitmap& canvas, TComposeStats& stats);
// The operations of proc that are drawn: NumOfOp, or as many as are listed.
int32_t CountOfOps(const TVorelProcInfo& proc);

// What to do when a picture's output file exists.
enum class TDupPolicy { kRename = 0, kSkip = 1, kOverwrite = 2, kStop = 3 };

struct TDecodeSettings {
  std::string DefinitionPath;  // a definition file or an archive
  std::string OutputFolder;
  uint8_t OutputType = 0;  // 0 = as recorded, else an image type code (1, 2, 3)
  TDupPolicy DupPolicy = TDupPolicy::kRename;
  TWorkLimits Limits;  // memory for part pictures and pictures on the way; worker threads
  // When not empty, only the pictures whose recorded names match one of
  // these patterns (definition/name_pattern.h) are decoded, and only the
  // parts on their routes are read.
  std::vector<std::string> Only;
  // When not empty, only these positions in ObjPics are decoded, in the
  // definition's order (each once; positions outside the list are ignored),
  // together with those Only chooses when it is given too.
  std::vector<int32_t> OnlyPictures;
};

struct TDecodeResult {
  std::string RunFolder;      // where pictures went (may not exist if none saved)
  int32_t SavedPictures = 0;  // files written, overwrites included
  int32_t OverwrittenPictures =
      0;                          // of those, written over a picture of this run (overwrite policy)
  int32_t SkippedOps = 0;         // operations passed over: missing or unreadable parts
  int32_t SkippedPictures = 0;    // pictures not saved: no part loaded, or an escaping name
  int32_t DuplicatesSkipped = 0;  // pictures passed over by the skip policy
  bool Stopped = false;           // the stop policy ended the run at a taken name
  bool Cancelled = false;         // cancelled (common/cancel.h); SavedPictures are complete
  int32_t UnwrittenPictures = 0;  // pictures whose file could not be written
  std::vector<std::string> WriteFailures;  // "ファイル <path> を作成できません: <reason>", one each
  // The pictures saved with operations passed over, by their names in the
  // run folder ("/" separated), in order: their missing parts left holes.
  std::vector<std::string> IncompletePictures;
  std::vector<std::string> UnmatchedPatterns;  // patterns of Only that matched no picture
  // Pictures with transparency saved as JPEG, which holds none: opaque now.
  int32_t MadeOpaque = 0;
};

// How many incomplete pictures a report names before it says "and N more".
inline constexpr size_t kIncompleteShown = 20;

// Reads the definition (a definition file, or an archive holding the whole
// set: set_archive.h) and saves every object picture into a new run folder
// under settings.OutputFolder, reporting phase 20 after each saved picture
// (the picture's place among those decoded, per mille).
// A picture that cannot be written (a name too long for a file name, a
// picture its format refuses, such as a JPEG wider than 65,500 pixels, a
// file or link in the way of one of its folders) is passed over and counted in
// UnwrittenPictures with its reason in WriteFailures, and the run goes on.
// Under the rename policy a name that would grow too long takes the short
// form <stem>_<picture number><ext> instead. Read failures, and save
// failures that are not the picture's own (a full disk), raise VorelError
// (pictures saved before stay).
//
// Each part file is loaded once and kept while the parts fit in
// settings.Limits.MemoryBytes. The workers compose and encode pictures a few
// ahead; names, the duplicate policy, the files and the reports follow on
// the calling thread in order, so everything written and counted is what one
// picture after the other gives. The stop policy ends the run at the first
// taken name with Stopped set; what the user is told then is the decode
// command's (commands/decode_command.h).
// Cancelling is looked at before each picture is saved: a cancelled decode
// returns with Cancelled set, keeping the pictures saved so far, each whole.
// A decode that fails or is cancelled before its first picture leaves no run
// folder.
TDecodeResult DecodeDefinition(const TDecodeSettings& settings);

}  // namespace vorel

#endif  // VOREL_DECODER_DECODER_H_
