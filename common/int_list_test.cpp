/*
 * Checks the positions, bounds errors and self-append of the integer list, and the pop order of
 * the stack. Each test builds its own objects, but the steps inside a test depend on the ones
 * before.
 */
#include "common/int_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/error.h"

namespace vorel {
namespace {

TEST(IntegerListTest, AddGetPutIndexOf) {
  TIntegerList list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.IndexOf(0), -1);
  EXPECT_EQ(list.Add(5), 0);
  EXPECT_EQ(list.Add(-3), 1);
  EXPECT_EQ(list.Add(5), 2);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Get(1), -3);
  EXPECT_EQ(list.IndexOf(5), 0);  // first match
  EXPECT_EQ(list.IndexOf(7), -1);
  list.Put(0, 7);
  // The first 5 was just overwritten, so the search moves on to the second one.
  EXPECT_EQ(list.IndexOf(5), 2);
  EXPECT_EQ(list.items(), (std::vector<int32_t>{7, -3, 5}));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Add(1), 0);
}

TEST(IntegerListTest, OutOfRangeRaisesTheListIndexError) {
  TIntegerList list;
  list.Add(1);
  struct Case {
    int32_t index;
    const char* text;
  };
  // The list holds one element, so 1 is the first index past the end and -1 the nearest one before
  // the start.
  for (const Case& c : {Case{1, "リストのインデックスが範囲を超えています (1)"},
                        Case{-1, "リストのインデックスが範囲を超えています (-1)"}}) {
    try {
      list.Get(c.index);
      ADD_FAILURE() << c.index;
    } catch (const ListIndexError& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    EXPECT_THROW(list.Put(c.index, 0), ListIndexError);
  }
  // The rejected Put calls must not have written anything.
  EXPECT_EQ(list.items(), std::vector<int32_t>{1});
}

TEST(IntegerListTest, AddAllAppendsInOrder) {
  TIntegerList a, b;
  a.Add(1);
  b.Add(2);
  b.Add(3);
  a.AddAll(b);
  EXPECT_EQ(a.items(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(b.items(), (std::vector<int32_t>{2, 3}));
  a.AddAll(TIntegerList());
  EXPECT_EQ(a.Count(), 3);
  // Passing the list itself takes the separate branch in AddAll.
  a.AddAll(a);
  EXPECT_EQ(a.items(), (std::vector<int32_t>{1, 2, 3, 1, 2, 3}));
}

TEST(IntStackTest, LastInFirstOut) {
  TIntStack stack;
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_THROW(stack.Pop(), ListIndexError);
  stack.Push(1);
  stack.Push(-2);
  stack.Push(3);
  EXPECT_EQ(stack.Count(), 3);
  EXPECT_EQ(stack.Pop(), 3);
  // A push between pops must come off before the older -2.
  stack.Push(4);
  EXPECT_EQ(stack.Pop(), 4);
  EXPECT_EQ(stack.Pop(), -2);
  EXPECT_EQ(stack.Pop(), 1);
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_THROW(stack.Pop(), ListIndexError);
}

}  // namespace
}  // namespace vorel
