// The similarity forest of a size group and the routes of its trees.
#include <algorithm>
#include <utility>
#include <vector>

#include "common/hooks.h"
#include "tests/reference/reference_stages.h"

namespace vorel::reference {
namespace {

// -1 when a is more similar than b, 1 when less, 0 when equally.
int Compare(const TRelation& a, const TRelation& b) {
  const double d = a.Similarity - b.Similarity;
  if (d < 0) return 1;
  if (d > 0) return -1;
  return 0;
}

// The list quicksort, middle element as pivot: not stable, and which of
// several equal relations ends first decides which pair is linked, so its
// steps are kept as they are.
void QuickSort(std::vector<TRelation>& list, int32_t left, int32_t right) {
  int32_t i = 0;
  do {
    i = left;
    int32_t j = right;
    const TRelation pivot = list[static_cast<size_t>((left + right) / 2)];
    do {
      while (Compare(list[static_cast<size_t>(i)], pivot) < 0) ++i;
      while (Compare(list[static_cast<size_t>(j)], pivot) > 0) --j;
      if (i <= j) {
        std::swap(list[static_cast<size_t>(i)], list[static_cast<size_t>(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (left < j) QuickSort(list, left, j);
    left = i;
  } while (i < right);
}

int32_t PositionIn(const TGroup& group, int32_t id) {
  return static_cast<int32_t>(std::find(group.begin(), group.end(), id) - group.begin());
}

}  // namespace

std::vector<TGroup> LinkForest(std::vector<TPicture>& pictures, const TGroup& group,
                               std::vector<TRelation> relations, double cut_off) {
  if (!relations.empty()) QuickSort(relations, 0, static_cast<int32_t>(relations.size()) - 1);
  // The tree of each picture of the group by position, -1 while it has no
  // link; the first picture starts tree 0.
  std::vector<int32_t> tree(group.size(), -1);
  tree[0] = 0;
  int32_t fresh = 1;
  const int64_t count = static_cast<int64_t>(relations.size());
  for (int64_t r = 0; r < count; ++r) {
    const TRelation& relation = relations[static_cast<size_t>(r)];
    if (relation.Similarity < cut_off) break;
    const int32_t p = PositionIn(group, relation.First);
    const int32_t q = PositionIn(group, relation.Second);
    const int32_t tp = tree[static_cast<size_t>(p)];
    const int32_t tq = tree[static_cast<size_t>(q)];
    bool link = true;
    if (tp == -1 && tq == -1) {
      tree[static_cast<size_t>(p)] = tree[static_cast<size_t>(q)] = fresh++;
    } else if (tp == -1) {
      tree[static_cast<size_t>(p)] = tq;
    } else if (tq == -1) {
      tree[static_cast<size_t>(q)] = tp;
    } else if (tp != tq) {
      for (int32_t& t : tree) {
        if (t == tq) t = tp;
      }
    } else {
      link = false;  // one tree already
    }
    if (link) {
      pictures[static_cast<size_t>(relation.First)].Links.push_back(relation.Second);
      pictures[static_cast<size_t>(relation.Second)].Links.push_back(relation.First);
    }
    ReportProgress(kPhaseForest, static_cast<int32_t>(r * 1000 / count));
  }

  // One cluster per tree and one per picture without a link, in the order
  // of their first pictures.
  std::vector<TGroup> clusters;
  std::vector<std::pair<int32_t, size_t>> cluster_of_tree;
  for (size_t i = 0; i < group.size(); ++i) {
    const int32_t t = tree[i];
    size_t c = clusters.size();
    for (const auto& [known, at] : cluster_of_tree) {
      if (t != -1 && known == t) c = at;
    }
    if (c == clusters.size()) {
      clusters.emplace_back();
      if (t != -1) cluster_of_tree.emplace_back(t, c);
    }
    clusters[c].push_back(group[i]);
  }
  return clusters;
}

void WalkRoutes(std::vector<TPicture>& pictures, const TGroup& tree) {
  const auto at = [&](int32_t id) -> TPicture& { return pictures[static_cast<size_t>(id)]; };
  // The hub: the first picture with the most links.
  int32_t hub = tree.front();
  for (int32_t id : tree) {
    if (at(id).Links.size() > at(hub).Links.size()) hub = id;
  }
  // Depth first from the hub: a picture popped takes the route of the one
  // linked picture that has a route already, its parent, and adds itself.
  std::vector<int32_t> stack{hub};
  while (!stack.empty()) {
    const int32_t id = stack.back();
    stack.pop_back();
    TPicture& picture = at(id);
    for (int32_t other : picture.Links) {
      if (other == 0) Beep();
      if (!at(other).Route.empty() && picture.Route.empty()) {
        picture.Route = at(other).Route;
        picture.Route.push_back(id);
      }
    }
    if (picture.Route.empty()) picture.Route = {id};  // the hub
    for (int32_t other : picture.Links) {
      if (at(other).Route.empty()) stack.push_back(other);
    }
    ReportProgress(kPhaseRoutes, 0);
  }
}

}  // namespace vorel::reference
