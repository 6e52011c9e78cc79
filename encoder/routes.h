// The fourth encoder stage: the hub and the restoration routes of a cluster.
#ifndef VOREL_ENCODER_ROUTES_H_
#define VOREL_ENCODER_ROUTES_H_

#include "encoder/pic_graph.h"

namespace vorel {

// Position of the cluster's hub: the first node with the most jointers.
int32_t FindHub(const TPicNodeList& cluster);

// Roots the cluster's tree at its hub: every node's Route becomes the IDs
// from the hub down to it, and every jointer's ToChild tells whether it leads
// to a child. Walks depth first, reporting phase 3 (value 0) once per node,
// and beeps through the beep hook whenever a jointer leading to the picture
// with ID 0 is looked at. On entry the routes are empty, every ToChild is
// false and the cluster's links form one tree.
void BuildRoutes(TPicNodeList& cluster);

}  // namespace vorel

#endif  // VOREL_ENCODER_ROUTES_H_
