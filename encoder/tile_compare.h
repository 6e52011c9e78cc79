// Mismatch counts of every pair of a size group through the tiles the
// pictures share. The pictures are held as tiles in one store (tile_store.h);
// at each tile position the distinct tile contents are those of distinct
// IDs, and each pair of distinct contents is compared once. Positions whose pictures fall into the
// same classes are summed into one table per such region, so that a pair of pictures costs one
// look-up per region instead of a pass over its pixels. A position where every picture has the same
// tile costs nothing.
//
// The count of two tiles depends only on their contents and the rule, so the
// sums equal CountMismatches of the whole pictures exactly; tiles with alpha
// are compared on four channels, as pairs of pictures with alpha are.
#ifndef VOREL_ENCODER_TILE_COMPARE_H_
#define VOREL_ENCODER_TILE_COMPARE_H_

#include <cstdint>
#include <vector>

#include "common/parallel_work.h"
#include "encoder/tile_store.h"
#include "raster/bitmap.h"
#include "raster/pixel_match.h"

namespace vorel {

// For every pair (i, j), i < j, in the order (0,1), (0,2), .., (0,n-1),
// (1,2), .., sets counts to the pixels at which pictures i and j (the tile
// IDs of pictures of store, at least two) do not match under info. Returns false,
// with counts untouched, when tiles do not pay: a rule that never matches,
// or pictures that share so few tiles that comparing them whole is cheaper
// (noise, photographs); the caller then compares them whole. Raises
// CancelledError between units of work when cancelling is asked for.
// kAlways skips the second reason, for pictures too small for tiles to pay.
enum class TTileUse { kWhenCheaper, kAlways };
bool CountPairsByTiles(TWorkers& workers, const TTileStore& store,
                       const std::vector<const uint32_t*>& pictures, const TSimFuncInfo& info,
                       std::vector<uint32_t>& counts, TTileUse use = TTileUse::kWhenCheaper);
// The same for pictures in memory (attached, all of one size), put into a
// store of their own first.
bool CountPairsByTiles(TWorkers& workers, const std::vector<const TBmpLines*>& pictures,
                       const TSimFuncInfo& info, std::vector<uint32_t>& counts,
                       TTileUse use = TTileUse::kWhenCheaper);

}  // namespace vorel

#endif  // VOREL_ENCODER_TILE_COMPARE_H_
