// The second encoder stage: the similarity of every pair of a size group.
#ifndef VOREL_ENCODER_RELATIONS_H_
#define VOREL_ENCODER_RELATIONS_H_

#include "encoder/pic_graph.h"
#include "encoder/picture_cache.h"
#include "encoder/relation_table.h"
#include "raster/pixel_match.h"

namespace vorel {

// Appends to relations (empty, owned by the caller) one relation per
// unordered pair of nodes, in the order (0,1), (0,2), .., (0,n-1), (1,2), ..
// of positions, each with the PictureSimilarity of the two input files under
// info, and reports phase 0 after each. The nodes all have one picture size.
// A file that cannot be read raises VorelError.
void ComputeRelations(const TPicNodeList& nodes, TNumRelationList& relations,
                      const TSimFuncInfo& info);

// The same with the pictures of the cache and the workers of context: the
// relations, their order, their values and the reports are those above.
// When the cache holds every picture of the group, the pairs are counted
// through the tiles the pictures share (tile_compare.h), or, where they
// share too little for that to pay, compared in bands of rows, each band
// read once for all pairs. Otherwise the group goes
// in blocks: a block of pictures is held (read unless the cache has them),
// compared among itself and with every later picture streamed past, so
// files are read about k * k / B times for a block of B instead of once per
// pair. A file that cannot be read, or has another size than the group,
// raises the error the pair-by-pair reading would meet first, after the
// reports that come before it.
void ComputeRelations(const TPicNodeList& nodes, TNumRelationList& relations,
                      const TSimFuncInfo& info, TEncodeContext& context);

// The same into a relation table (emptied first), which the encoder uses:
// the same pairs in the same order with the same counts and reports.
void ComputeRelations(const TPicNodeList& nodes, TRelationTable& relations,
                      const TSimFuncInfo& info, TEncodeContext& context);

// Phase-0 value after `done` of `pairs` relations: done * 1000 div pairs in
// 64 bits, so large groups cannot overflow.
int32_t PairProgress(int64_t done, int64_t pairs);

}  // namespace vorel

#endif  // VOREL_ENCODER_RELATIONS_H_
