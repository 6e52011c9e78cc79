/*
 * Checks the rules of TPicNodeList: one node per ID, positions in insertion order, bounds on Get,
 * and ownership, where a master list keeps its nodes alive while referring lists come and go.
 */
#include "encoder/pic_graph.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/error.h"
#include "tests/testing/error_of.h"

namespace vorel {
namespace {

using ::vorel::testing::KindOf;

TEST(TPicNodeListTest, AddNodeRefusesASecondNodeOfOneID) {
  TPicNodeList master(TPicNodeList::Ownership::kOwns);
  EXPECT_EQ(master.AddNode(std::make_unique<TPicNode>(4)), 0);
  EXPECT_EQ(master.AddNode(std::make_unique<TPicNode>(9)), 1);
  EXPECT_EQ(master.AddNode(std::make_unique<TPicNode>(4)), -1);
  EXPECT_EQ(master.Count(), 2);

  TPicNodeList refs;
  // Positions belong to each list: ID 9 is at 1 in master but at 0 here.
  EXPECT_EQ(refs.AddNode(master.Get(1)), 0);
  EXPECT_EQ(refs.AddNode(master.Get(1)), -1);
  EXPECT_EQ(refs.AddNode(master.Get(0)), 1);
  EXPECT_EQ(refs.Count(), 2);
  // Equal addresses show that refs points at the master's node and holds no copy.
  EXPECT_EQ(&refs.Get(0), &master.Get(1));
}

TEST(TPicNodeListTest, IndexOfIDFindsTheFirstOrNothing) {
  TPicNodeList empty;
  EXPECT_EQ(empty.IndexOfID(0), -1);
  TPicNodeList master(TPicNodeList::Ownership::kOwns);
  for (int32_t id : {7, 3, 5}) master.AddNode(std::make_unique<TPicNode>(id));
  // IDs 7, 3 and 5 keep the order they were added in, so ID 3 is at 1 and ID 5 at 2.
  EXPECT_EQ(master.IndexOfID(3), 1);
  EXPECT_EQ(master.IndexOfID(5), 2);
  EXPECT_EQ(master.IndexOfID(4), -1);
  EXPECT_THROW(master.Get(3), ListIndexError);
  EXPECT_THROW(master.Get(-1), ListIndexError);
}

TEST(TPicNodeListTest, OnlyTheOwningListDestroysNodes) {
  TPicNodeList master(TPicNodeList::Ownership::kOwns);
  master.AddNode(std::make_unique<TPicNode>(0));
  master.Get(0).FileName = "kept";
  {
    TPicNodeListList clusters;
    clusters.Add(std::make_unique<TPicNodeList>());
    clusters.Get(0).AddNode(master.Get(0));
    clusters.Get(0).Clear();
    // Clear forgot the ID along with the pointer, so the same node can be added again.
    clusters.Get(0).AddNode(master.Get(0));
  }  // destroying the clusters leaves the node alone
  EXPECT_EQ(master.Get(0).FileName, "kept");
  // A list takes nodes only in the way its ownership says.
  TPicNodeList refs;
  // Each overload checks ownership before it looks for a duplicate, so master raises here although
  // it already holds ID 0, instead of returning -1.
  EXPECT_EQ(KindOf([&] { refs.AddNode(std::make_unique<TPicNode>(1)); }), TErrorKind::kInternal);
  EXPECT_EQ(KindOf([&] { master.AddNode(master.Get(0)); }), TErrorKind::kInternal);
}

}  // namespace
}  // namespace vorel
