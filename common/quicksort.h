// The list quicksort that decides which of several equal keys come first: the
// middle element of each range is the pivot (the element itself, so a swap
// that moves it does not change it), the left part recurses and the right
// part loops. It is not stable; the encoder's links depend on its exact order.
#ifndef VOREL_COMMON_QUICKSORT_H_
#define VOREL_COMMON_QUICKSORT_H_

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vorel {

// Sorts a vector of owning pointers; compare(a, b) < 0 when a belongs before b.
template <typename X, typename Compare>
void ListQuickSort(std::vector<std::unique_ptr<X>>& items, int64_t left, int64_t right,
                   Compare compare) {
  int64_t i;
  do {
    i = left;
    int64_t j = right;
    const X* pivot = items[static_cast<size_t>((left + right) / 2)].get();
    do {
      while (compare(*items[static_cast<size_t>(i)], *pivot) < 0) ++i;
      while (compare(*items[static_cast<size_t>(j)], *pivot) > 0) --j;
      if (i <= j) {
        std::swap(items[static_cast<size_t>(i)], items[static_cast<size_t>(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (left < j) ListQuickSort(items, left, j, compare);
    left = i;
  } while (i < right);
}

template <typename X, typename Compare>
void ListQuickSort(std::vector<std::unique_ptr<X>>& items, Compare compare) {
  if (items.empty()) return;
  ListQuickSort(items, 0, static_cast<int64_t>(items.size()) - 1, compare);
}

}  // namespace vorel

#endif  // VOREL_COMMON_QUICKSORT_H_
