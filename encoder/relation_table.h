// The relations of one size group held compactly: a relation is two group
// positions and the mismatch count of the pair, twelve bytes, so that the
// millions of pairs of a large group stay small and sort quickly.
//
// Within a group every picture has the same size, so the similarity
// 1 - m / (width * height) falls strictly as the count m grows: ordering by
// count is ordering by similarity, and equal counts are equal similarities.
#ifndef VOREL_ENCODER_RELATION_TABLE_H_
#define VOREL_ENCODER_RELATION_TABLE_H_

#include <cstdint>
#include <vector>

#include "common/parallel_work.h"
#include "encoder/pic_graph.h"

namespace vorel {

struct TPairRelation {
  uint32_t Mismatches = 0;
  uint32_t First = 0;   // group position of the pair's first picture
  uint32_t Second = 0;  // group position of the second, after First
};

struct TRelationTable {
  int32_t Width = 0;  // the group's picture size
  int32_t Height = 0;
  std::vector<TPairRelation> Relations;

  // PictureSimilarity of relation r, as SimilarityFromCount gives it.
  double SimilarityOf(const TPairRelation& r) const;
  // Empties the table and gives its memory back.
  void Clear() { std::vector<TPairRelation>().swap(Relations); }
};

// CompareRelations on the similarities of a and b, taken from their counts:
// -1 when a is more similar (fewer mismatches), 0 when equal, 1 otherwise.
inline int CompareByMismatches(const TPairRelation& a, const TPairRelation& b) {
  if (a.Mismatches < b.Mismatches) return -1;
  if (a.Mismatches > b.Mismatches) return 1;
  return 0;
}

// Sorts the relations into exactly the order ListQuickSort with
// CompareRelations gives the same relations as a TNumRelationList. The two
// parts each pass leaves are disjoint, so they are sorted side by side on
// the workers; the order does not depend on their number.
void SortRelationTable(TRelationTable& table, TWorkers& workers);

// The relations of the table as a TNumRelationList with the nodes' IDs.
void AppendAsList(const TRelationTable& table, const TPicNodeList& nodes, TNumRelationList& out);

}  // namespace vorel

#endif  // VOREL_ENCODER_RELATION_TABLE_H_
