// A picture as the decoder rebuilds it from the part files of a run folder:
// the hub's part copied, then each later step's mask ANDed and difference
// ORed at the step's placement. The operations are made here for the
// definition and drawn with the decoder's ApplyOp, so the encoder's own
// rebuilds and the decoder's cannot drift apart.
#ifndef VOREL_ENCODER_PART_REBUILD_H_
#define VOREL_ENCODER_PART_REBUILD_H_

#include <string>
#include <vector>

#include "common/int_list.h"
#include "common/run_folder.h"
#include "definition/vorel_info.h"
#include "raster/bitmap.h"

namespace vorel {

// One operation of a route as the definition records it: code (kOpCopy for
// the hub's part, kOpAnd for a mask, kOpOr for a difference) with part
// pic_id placed at (x, y). The source rectangle stays 0, 0, 0, 0: the whole
// canvas.
void MakeStepOp(TVorelOpInfo& op, uint8_t code, int32_t pic_id, int32_t x, int32_t y);

// Draws part onto picture as the decoder draws the operation MakeStepOp
// makes; a step is its mask with kOpAnd, then its difference with kOpOr.
void DrawStepOp(TBitmap& picture, const TBitmap& part, uint8_t code, int32_t x, int32_t y);

// Rebuilds the picture at the end of route (picture IDs, hub first) into out.
// part_names[id] is the part file name of picture id, its mask being "m" +
// that name; offsets holds the placement of picture id at 2*id and 2*id+1.
// Every part the route needs must be in run_folder; a missing or unreadable
// one raises VorelError. scratch is a working picture of the caller's.
void RebuildFromParts(const RunFolder& run_folder, const TIntegerList& route,
                      const std::vector<std::string>& part_names, const TIntegerList& offsets,
                      TBitmap& out, TBitmap& scratch);
// The same in the folder at the path run_folder.
void RebuildFromParts(const std::string& run_folder, const TIntegerList& route,
                      const std::vector<std::string>& part_names, const TIntegerList& offsets,
                      TBitmap& out, TBitmap& scratch);

}  // namespace vorel

#endif  // VOREL_ENCODER_PART_REBUILD_H_
