// A picture as the decoder rebuilds it from the part files of a run folder:
// the hub's part copied, then each later step's mask ANDed and difference
// ORed at the step's placement, drawn with the definition's own DrawStepOp
// (definition/operations.h).
#ifndef VOREL_ENCODER_PART_REBUILD_H_
#define VOREL_ENCODER_PART_REBUILD_H_

#include <string>
#include <vector>

#include "common/int_list.h"
#include "common/run_folder.h"
#include "definition/operations.h"
#include "definition/vorel_info.h"
#include "raster/bitmap.h"

namespace vorel {

// Rebuilds the picture at the end of route (picture IDs, hub first) into out.
// part_names[id] is the part file name of picture id, its mask being "m" +
// that name; offsets holds the placement of picture id at 2*id and 2*id+1.
// Every part the route needs must be in run_folder; a missing or unreadable
// one raises VorelError. scratch is a working picture of the caller's.
void RebuildFromParts(const TRunFolder& run_folder, const TIntegerList& route,
                      const std::vector<std::string>& part_names, const TIntegerList& offsets,
                      TBitmap& out, TBitmap& scratch);
// The same in the folder at the path run_folder.
void RebuildFromParts(const std::string& run_folder, const TIntegerList& route,
                      const std::vector<std::string>& part_names, const TIntegerList& offsets,
                      TBitmap& out, TBitmap& scratch);

}  // namespace vorel

#endif  // VOREL_ENCODER_PART_REBUILD_H_
