#include "encoder/relations.h"

#include <memory>

#include "common/error.h"
#include "common/hooks.h"
#include "raster/bitmap.h"
#include "raster/picture_file.h"

namespace vorel {

int32_t PairProgress(int64_t done, int64_t pairs) {
  return static_cast<int32_t>(done * 1000 / pairs);
}

void ComputeRelations(const TPicNodeList& nodes, TNumRelationList& relations,
                      const TSimFuncInfo& info) {
  TBitmap a;
  TBitmap b;
  TBmpLines lines_a(a);
  TBmpLines lines_b(b);
  const int64_t n = nodes.Count();
  const int64_t pairs = n * (n - 1) / 2;
  const int32_t first = relations.Count();
  for (int32_t i = 0; i + 1 < nodes.Count(); ++i) {
    const TPicNode& node_i = nodes.Get(i);
    LoadPicture(a, node_i.FileName);
    lines_a.Attach(a);
    for (int32_t j = i + 1; j < nodes.Count(); ++j) {
      const TPicNode& node_j = nodes.Get(j);
      LoadPicture(b, node_j.FileName);
      lines_b.Attach(b);
      // The pixel loop reads B at A's size; a file that changed since the
      // grouping must not make it read past B's rows.
      if (b.Width() != a.Width() || b.Height() != a.Height()) {
        throw VorelError("画像 \"" + node_j.FileName + "\" の大きさが読込時と異なります");
      }
      auto relation = std::make_unique<TNumRelation>();
      relation->ID1 = node_i.ID;
      relation->ID2 = node_j.ID;
      relation->Similarity = PictureSimilarity(lines_a, lines_b, info);
      relations.Add(std::move(relation));
      ReportProgress(kPhaseSimilarity, PairProgress(relations.Count() - first, pairs));
    }
  }
}

}  // namespace vorel
