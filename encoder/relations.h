// The second encoder stage: the similarity of every pair of a size group.
#ifndef VOREL_ENCODER_RELATIONS_H_
#define VOREL_ENCODER_RELATIONS_H_

#include "encoder/pic_graph.h"
#include "raster/pixel_match.h"

namespace vorel {

// Appends to relations (empty, owned by the caller) one relation per
// unordered pair of nodes, in the order (0,1), (0,2), .., (0,n-1), (1,2), ..
// of positions, each with the PictureSimilarity of the two input files under
// info, and reports phase 0 after each. The nodes all have one picture size.
// A file that cannot be read raises VorelError.
void ComputeRelations(const TPicNodeList& nodes, TNumRelationList& relations,
                      const TSimFuncInfo& info);

// Phase-0 value after `done` of `pairs` relations: done * 1000 div pairs in
// 64 bits, so large groups cannot overflow.
int32_t PairProgress(int64_t done, int64_t pairs);

}  // namespace vorel

#endif  // VOREL_ENCODER_RELATIONS_H_
