/*
 * Keeps node lists free of duplicate IDs. Both kinds of list look nodes up through the raw
 * pointers in nodes_; owned_ is filled only in an owning list and decides how long the nodes live.
 */
#include "encoder/pic_graph.h"

#include <utility>

#include "common/error.h"

namespace vorel {

int32_t TPicNodeList::AddNode(TPicNode& node) {
  if (OwnsNodes())
    throw VorelError(TErrorKind::kInternal,
                     "TPicNodeList: the owning list takes nodes by ownership");
  if (IndexOfID(node.ID) >= 0) return -1;
  nodes_.push_back(&node);
  return Count() - 1;
}

int32_t TPicNodeList::AddNode(std::unique_ptr<TPicNode> node) {
  if (!OwnsNodes())
    throw VorelError(TErrorKind::kInternal, "TPicNodeList: a referring list cannot own nodes");
  if (IndexOfID(node->ID) >= 0) return -1;
  // The address is taken before the move empties node. It stays valid when owned_ grows, because
  // only the unique_ptr moves, not the node.
  nodes_.push_back(node.get());
  owned_.push_back(std::move(node));
  return Count() - 1;
}

int32_t TPicNodeList::IndexOfID(int32_t id) const {
  for (size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i]->ID == id) return static_cast<int32_t>(i);
  }
  return -1;
}

TPicNode& TPicNodeList::Get(int32_t index) const {
  if (index < 0 || index >= Count()) throw ListIndexError(index);
  return *nodes_[static_cast<size_t>(index)];
}

void TPicNodeList::Clear() {
  nodes_.clear();
  owned_.clear();
}

}  // namespace vorel
