#include "encoder/relation_table.h"

#include <tbb/task_group.h>

#include <memory>
#include <utility>

#include "raster/pixel_match.h"

namespace vorel {
namespace {

// Ranges shorter than this are sorted by the thread that made them: a task
// costs more than sorting a few thousand relations.
constexpr int64_t kSpawnBelow = 1 << 14;

// One pass of the list quicksort over [left, right]: the middle element's
// value is the pivot; on return [left, j] and [i, right] are what remains.
void Partition(TPairRelation* items, int64_t left, int64_t right, int64_t& i, int64_t& j) {
  i = left;
  j = right;
  const TPairRelation pivot = items[(left + right) / 2];
  do {
    while (CompareByMismatches(items[i], pivot) < 0) ++i;
    while (CompareByMismatches(items[j], pivot) > 0) --j;
    if (i <= j) {
      std::swap(items[i], items[j]);
      ++i;
      --j;
    }
  } while (i <= j);
}

// The quicksort's own shape: the left part recursive, the right part looped.
// Large left parts go to other workers; every element is moved by exactly
// the swaps the serial sort makes, since the parts never overlap.
void SortRange(TPairRelation* items, int64_t left, int64_t right) {
  tbb::task_group spawned;
  int64_t i;
  do {
    int64_t j;
    Partition(items, left, right, i, j);
    if (left < j) {
      if (j - left >= kSpawnBelow) {
        spawned.run([items, left, j] { SortRange(items, left, j); });
      } else {
        SortRange(items, left, j);
      }
    }
    left = i;
  } while (i < right);
  spawned.wait();
}

}  // namespace

double TRelationTable::SimilarityOf(const TPairRelation& r) const {
  return SimilarityFromCount(r.Mismatches, Width, Height);
}

void SortRelationTable(TRelationTable& table, TWorkers& workers) {
  if (table.Relations.empty()) return;
  TPairRelation* items = table.Relations.data();
  const int64_t last = static_cast<int64_t>(table.Relations.size()) - 1;
  workers.Execute([&] { SortRange(items, 0, last); });
}

void AppendAsList(const TRelationTable& table, const TPicNodeList& nodes, TNumRelationList& out) {
  for (const TPairRelation& r : table.Relations) {
    auto relation = std::make_unique<TNumRelation>();
    relation->ID1 = nodes.Get(static_cast<int32_t>(r.First)).ID;
    relation->ID2 = nodes.Get(static_cast<int32_t>(r.Second)).ID;
    relation->Similarity = table.SimilarityOf(r);
    out.Add(std::move(relation));
  }
}

}  // namespace vorel
