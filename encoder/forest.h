// The third encoder stage: a maximum spanning forest of a size group, built
// Kruskal-style from its relations, and the group's split into clusters.
#ifndef VOREL_ENCODER_FOREST_H_
#define VOREL_ENCODER_FOREST_H_

#include "common/int_list.h"
#include "common/parallel_work.h"
#include "encoder/pic_graph.h"
#include "encoder/relation_table.h"

namespace vorel {

// -1 when a is more similar than b, 0 when equally, 1 when less.
int CompareRelations(const TNumRelation& a, const TNumRelation& b);

// Sorts relations, most similar first, with the list quicksort. Which of
// several equal relations comes first depends on the order they were made in.
void SortRelations(TNumRelationList& relations);

// Sorts relations, then links nodes pair by pair (each link a jointer in
// both nodes) while the similarity is at least cut_off, skipping pairs that
// are connected already, and reports phase 2 for every relation examined.
// Appends the clusters to clusters (empty, owned by the caller) through
// SplitClusters. The relations name nodes of nodes; nodes is in group order.
void BuildForest(const TPicNodeList& nodes, TPicNodeListList& clusters, TNumRelationList& relations,
                 double cut_off);

// The same over a relation table of nodes, sorted on the workers: the same
// links, jointers, reports and clusters as for the relations as a list.
void BuildForest(const TPicNodeList& nodes, TPicNodeListList& clusters, TRelationTable& relations,
                 double cut_off, TWorkers& workers);

// One cluster per label (-1: a cluster per node), in the order of the first
// node of each; nodes stand in group order inside a cluster. labels is
// parallel to nodes.
void SplitClusters(const TPicNodeList& nodes, TPicNodeListList& clusters,
                   const TIntegerList& labels);

}  // namespace vorel

#endif  // VOREL_ENCODER_FOREST_H_
