#include "encoder/routes.h"

#include "common/hooks.h"
#include "common/int_list.h"

namespace vorel {

int32_t FindHub(const TPicNodeList& cluster) {
  int32_t best_count = 0;
  int32_t best = 0;
  for (int32_t i = 0; i < cluster.Count(); ++i) {
    const int32_t links = cluster.Get(i).Jointers.Count();
    if (links > best_count) {
      best_count = links;
      best = i;
    }
  }
  return best;
}

void BuildRoutes(TPicNodeList& cluster) {
  if (cluster.Count() == 0) return;
  TIntStack stack;
  TIntegerList visited;
  const int32_t hub = FindHub(cluster);
  stack.Push(hub);
  visited.Add(hub);
  while (stack.Count() > 0) {
    const int32_t k = stack.Pop();
    TPicNode& x = cluster.Get(k);
    bool has_parent = false;
    for (int32_t j = 0; j < x.Jointers.Count(); ++j) {
      TPicNodeJointer& jointer = x.Jointers.Get(j);
      // Kept on purpose: users and the identity tests hear one beep per link
      // of the first picture; the window and the CLI decide what it sounds like.
      if (jointer.Node->ID == 0) Beep();
      if (jointer.Node->Route.Count() > 0) {
        jointer.ToChild = false;
        x.Route.AddAll(jointer.Node->Route);
        x.Route.Add(x.ID);
        visited.Add(k);
        has_parent = true;
      } else {
        jointer.ToChild = true;
      }
    }
    if (!has_parent) {
      x.Route.Clear();
      x.Route.Add(x.ID);
    }
    for (int32_t j = 0; j < x.Jointers.Count(); ++j) {
      const int32_t q = cluster.IndexOfID(x.Jointers.Get(j).Node->ID);
      if (visited.IndexOf(q) < 0) stack.Push(q);
    }
    ReportProgress(kPhaseRoutes, 0);
  }
}

}  // namespace vorel
