#include "encoder/forest.h"

#include <cassert>
#include <memory>
#include <vector>

#include "common/cancel.h"
#include "common/hooks.h"
#include "common/quicksort.h"

namespace vorel {
namespace {

void Link(TPicNode& p, TPicNode& q, double similarity) {
  TPicNodeJointer& to_q = p.Jointers.AddNew();
  to_q.Node = &q;
  to_q.Similarity = similarity;
  TPicNodeJointer& to_p = q.Jointers.AddNew();
  to_p.Node = &p;
  to_p.Similarity = similarity;
}

}  // namespace

int CompareRelations(const TNumRelation& a, const TNumRelation& b) {
  const double d = a.Similarity - b.Similarity;
  if (d < 0) return 1;
  if (d > 0) return -1;
  return 0;
}

void SortRelations(TNumRelationList& relations) {
  // Not std::sort: which of two equally similar pairs comes first decides
  // which of them links, and so every part; the list quicksort fixes it.
  ListQuickSort(relations.raw(), CompareRelations);
}

void BuildForest(const TPicNodeList& nodes, TPicNodeListList& clusters, TNumRelationList& relations,
                 double cut_off) {
  assert(clusters.Count() == 0);
  SortRelations(relations);
  TIntegerList labels;
  for (int32_t i = 0; i < nodes.Count(); ++i) labels.Add(-1);
  // The first picture starts with label 0 and fresh labels count from 1.
  // Kept as it always was: labels only name trees, so the seed changes no
  // tree and no link.
  if (nodes.Count() > 0) labels.Put(0, 0);
  int32_t fresh = 1;
  const int64_t count = relations.Count();
  for (int32_t b = 0; b < relations.Count(); ++b) {
    const TNumRelation& relation = relations.Get(b);
    if (relation.Similarity < cut_off) break;
    const int32_t p = nodes.IndexOfID(relation.ID1);
    const int32_t q = nodes.IndexOfID(relation.ID2);
    const int32_t lp = labels.Get(p);
    const int32_t lq = labels.Get(q);
    bool link = true;
    if (lp == -1 && lq == -1) {
      labels.Put(p, fresh);
      labels.Put(q, fresh);
      ++fresh;
    } else if (lp == -1) {
      labels.Put(p, lq);
    } else if (lq == -1) {
      labels.Put(q, lp);
    } else if (lp != lq) {
      for (int32_t i = 0; i < labels.Count(); ++i) {
        if (labels.Get(i) == lq) labels.Put(i, lp);
      }
    } else {
      link = false;
    }
    if (link) Link(nodes.Get(p), nodes.Get(q), relation.Similarity);
    ReportProgress(kPhaseForest, static_cast<int32_t>(b * int64_t{1000} / count));
  }
  SplitClusters(nodes, clusters, labels);
}

void BuildForest(const TPicNodeList& nodes, TPicNodeListList& clusters, TRelationTable& relations,
                 double cut_off, TWorkers& workers) {
  assert(clusters.Count() == 0);
  SortRelationTable(relations, workers);
  const int32_t n = nodes.Count();
  std::vector<int32_t> labels(static_cast<size_t>(n), -1);
  if (n > 0) labels[0] = 0;  // seeded as in the list version above
  int32_t fresh = 1;
  const int64_t count = static_cast<int64_t>(relations.Relations.size());
  for (int64_t b = 0; b < count; ++b) {
    // A band of pairs at a time: the flag is looked at once per 4096 links.
    if ((b & 4095) == 0) ThrowIfCancelled();
    const TPairRelation& relation = relations.Relations[static_cast<size_t>(b)];
    const double similarity = relations.SimilarityOf(relation);
    if (similarity < cut_off) break;
    // Group positions stand for IDs: a group holds each ID once.
    const size_t p = relation.First;
    const size_t q = relation.Second;
    const int32_t lp = labels[p];
    const int32_t lq = labels[q];
    bool link = true;
    if (lp == -1 && lq == -1) {
      labels[p] = fresh;
      labels[q] = fresh;
      ++fresh;
    } else if (lp == -1) {
      labels[p] = lq;
    } else if (lq == -1) {
      labels[q] = lp;
    } else if (lp != lq) {
      for (int32_t& label : labels) {
        if (label == lq) label = lp;
      }
    } else {
      link = false;
    }
    if (link) {
      Link(nodes.Get(static_cast<int32_t>(p)), nodes.Get(static_cast<int32_t>(q)), similarity);
    }
    ReportProgress(kPhaseForest, static_cast<int32_t>(b * 1000 / count));
  }
  TIntegerList label_list;
  for (int32_t label : labels) label_list.Add(label);
  SplitClusters(nodes, clusters, label_list);
}

void SplitClusters(const TPicNodeList& nodes, TPicNodeListList& clusters,
                   const TIntegerList& labels) {
  TIntegerList met_labels;
  TIntegerList met_clusters;
  for (int32_t i = 0; i < nodes.Count(); ++i) {
    const int32_t label = labels.Get(i);
    const int32_t seen = label == -1 ? -1 : met_labels.IndexOf(label);
    if (seen >= 0) {
      clusters.Get(met_clusters.Get(seen)).AddNode(nodes.Get(i));
      continue;
    }
    const int32_t position = clusters.Add(std::make_unique<TPicNodeList>());
    clusters.Get(position).AddNode(nodes.Get(i));
    if (label != -1) {
      met_labels.Add(label);
      met_clusters.Add(position);
    }
  }
}

}  // namespace vorel
