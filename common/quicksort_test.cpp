/*
 * Pins down the exact order ListQuickSort gives to equal keys, and checks on random lists that it
 * sorts and keeps the same elements. The fixed cases build picture pairs with AllPairs, sort them
 * by similarity and flatten the result with Order, so that a whole ordering compares as one
 * string. The random cases take std::sort as the reference.
 */
#include "common/quicksort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vorel {
namespace {

struct Rel {
  int id1;
  int id2;
  double similarity;
};

// Most similar first, as the encoder's relation sort compares.
int CompareBySimilarity(const Rel& a, const Rel& b) {
  // For similarities 0.9 and 0.5, d is positive and the result is -1, which puts 0.9 first.
  const double d = a.similarity - b.similarity;
  if (d < 0) return 1;
  if (d > 0) return -1;
  return 0;
}

// The relations of n pictures in the order they are created: (0,1), (0,2), ...
std::vector<std::unique_ptr<Rel>> AllPairs(int n, const std::vector<double>& similarities) {
  // similarities needs at least n * (n - 1) / 2 values, one for each pair: 3 for three pictures,
  // 10 for five.
  std::vector<std::unique_ptr<Rel>> rels;
  size_t k = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      rels.push_back(std::make_unique<Rel>(Rel{i, j, similarities[k++]}));
    }
  }
  return rels;
}

std::string Order(const std::vector<std::unique_ptr<Rel>>& rels) {
  std::string s;
  for (const auto& r : rels) {
    s += "(" + std::to_string(r->id1) + "," + std::to_string(r->id2) + ")";
  }
  return s;
}

TEST(ListQuickSortTest, OrderOfEqualAndDistinctKeys) {
  struct Case {
    const char* name;
    int pictures;
    std::vector<double> similarities;
    std::string expected;
  };
  // ThreeEqual ends up reversed because equal keys are swapped too: the two ends change places,
  // the middle is swapped with itself, and the parts left over have one element each.
  const std::vector<Case> cases = {
      {"ThreeEqual", 3, {1, 1, 1}, "(1,2)(0,2)(0,1)"},
      {"FiveEqual", 5, std::vector<double>(10, 1.0),
       "(1,4)(1,3)(2,3)(3,4)(2,4)(0,2)(0,1)(0,3)(1,2)(0,4)"},
      {"FourDistinct", 4, {0.9, 0.5, 0.1, 0.95, 0.15, 0.12}, "(1,2)(0,1)(0,2)(1,3)(2,3)(0,3)"},
      {"Two", 2, {0.5}, "(0,1)"},
  };
  for (const Case& c : cases) {
    auto rels = AllPairs(c.pictures, c.similarities);
    ListQuickSort(rels, CompareBySimilarity);
    EXPECT_EQ(Order(rels), c.expected) << c.name;
  }
}

TEST(ListQuickSortTest, EmptyListIsLeftAlone) {
  std::vector<std::unique_ptr<Rel>> rels;
  ListQuickSort(rels, CompareBySimilarity);
  EXPECT_TRUE(rels.empty());
}

// Whatever the input, the result is sorted and holds the same elements.
TEST(ListQuickSortTest, SortsRandomListsWithManyEqualKeys) {
  // The fixed seed gives the same lists in each run.
  std::mt19937 rng(12345);
  for (int size : {1, 2, 3, 7, 64, 1000}) {
    // A range of 1 makes all keys equal; 3 allows at most three distinct ones.
    for (int range : {1, 3, 1000}) {
      std::vector<std::unique_ptr<int>> items;
      std::vector<int> values;
      for (int k = 0; k < size; ++k) {
        values.push_back(static_cast<int>(rng() % static_cast<unsigned>(range)));
        items.push_back(std::make_unique<int>(values.back()));
      }
      std::vector<const int*> before;
      for (const auto& p : items) before.push_back(p.get());
      ListQuickSort(items, [](int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); });
      std::sort(values.begin(), values.end());
      std::vector<int> got;
      std::vector<const int*> after;
      for (const auto& p : items) {
        got.push_back(*p);
        after.push_back(p.get());
      }
      EXPECT_EQ(got, values) << size << " " << range;
      // Sorting both pointer lists takes the element order out of the comparison.
      std::sort(before.begin(), before.end());
      std::sort(after.begin(), after.end());
      EXPECT_EQ(after, before);  // the same elements moved, none copied or lost
    }
  }
}

}  // namespace
}  // namespace vorel
