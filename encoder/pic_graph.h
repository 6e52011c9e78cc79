// The picture graph the encoder stages share: one node per input picture,
// the two ends of every forest link, the node lists, and the pairwise
// relations the forest is built from.
//
// One encode has exactly one owning node list (the master list); every other
// node list refers to nodes of it and must not outlive it.
#ifndef VOREL_ENCODER_PIC_GRAPH_H_
#define VOREL_ENCODER_PIC_GRAPH_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/int_list.h"
#include "common/owning_list.h"

namespace vorel {

struct TPicNode;

// One end of a link, held by one of the two linked nodes.
struct TPicNodeJointer {
  TPicNode* Node = nullptr;  // the node at the other end; not owned
  double Similarity = 0.0;
  // False when Node is the holder's parent, true when it is one of its
  // children. Set by BuildRoutes.
  bool ToChild = false;
};
using TPicNodeJointerList = TOwningList<TPicNodeJointer>;

struct TPicNode {
  explicit TPicNode(int32_t id) : ID(id) {}

  int32_t ID;                    // position in the input list
  std::string FileName;          // the input path
  std::string RecordedName;      // the name the definition records; "" for RecordedName(FileName)
  TPicNodeJointerList Jointers;  // links in the order they were made
  TIntegerList Route;            // IDs from the tree's hub down to this node
};

class TPicNodeList {
 public:
  enum class Ownership { kRefers, kOwns };

  explicit TPicNodeList(Ownership ownership = Ownership::kRefers) : ownership_(ownership) {}
  TPicNodeList(const TPicNodeList&) = delete;
  TPicNodeList& operator=(const TPicNodeList&) = delete;

  // Appends node unless a node with its ID is in the list already; returns
  // the new position or -1. A referring list only; the node must outlive it.
  int32_t AddNode(TPicNode& node);
  // The same for the owning list, which takes the node; a node that is not
  // appended is destroyed.
  int32_t AddNode(std::unique_ptr<TPicNode> node);

  // Position of the first node with this ID, or -1.
  int32_t IndexOfID(int32_t id) const;

  // Raises ListIndexError outside 0 .. Count()-1.
  TPicNode& Get(int32_t index) const;
  TPicNode& operator[](int32_t index) const { return Get(index); }
  int32_t Count() const { return static_cast<int32_t>(nodes_.size()); }
  // Empties the list; the owning list destroys its nodes.
  void Clear();

  bool OwnsNodes() const { return ownership_ == Ownership::kOwns; }

 private:
  Ownership ownership_;
  std::vector<TPicNode*> nodes_;
  std::vector<std::unique_ptr<TPicNode>> owned_;
};

// Owns its lists, never the nodes in them.
using TPicNodeListList = TOwningList<TPicNodeList>;

// The similarity of one pair of a size group; ID1 stands earlier in the group.
struct TNumRelation {
  int32_t ID1 = 0;
  int32_t ID2 = 0;
  double Similarity = 0.0;
};
using TNumRelationList = TOwningList<TNumRelation>;

}  // namespace vorel

#endif  // VOREL_ENCODER_PIC_GRAPH_H_
