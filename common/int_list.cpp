/*
 * Implements the list and stack over a vector, checking each position before an indexed access or
 * pop, so that a bad one throws and changes nothing.
 */
#include "common/int_list.h"

#include "common/error.h"

namespace vorel {

int32_t TIntegerList::Add(int32_t v) {
  items_.push_back(v);
  return Count() - 1;
}

int32_t TIntegerList::Get(int32_t index) const {
  if (index < 0 || index >= Count()) throw ListIndexError(index);
  return items_[static_cast<size_t>(index)];
}

void TIntegerList::Put(int32_t index, int32_t v) {
  if (index < 0 || index >= Count()) throw ListIndexError(index);
  items_[static_cast<size_t>(index)] = v;
}

int32_t TIntegerList::IndexOf(int32_t v) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i] == v) return static_cast<int32_t>(i);
  }
  return -1;
}

void TIntegerList::AddAll(const TIntegerList& other) {
  if (&other == this) {
    // Inserting a vector's own range into it is undefined; double it by size.
    const size_t n = items_.size();
    // n is fixed before the loop, which would otherwise chase the growing size; {1, 2, 3} gives n
    // = 3 and becomes {1, 2, 3, 1, 2, 3}.
    items_.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) items_.push_back(items_[i]);
    return;
  }
  items_.insert(items_.end(), other.items_.begin(), other.items_.end());
}

int32_t TIntStack::Pop() {
  // An empty stack has no index to report, so -1 stands in.
  if (items_.empty()) throw ListIndexError(-1);
  int32_t v = items_.back();
  items_.pop_back();
  return v;
}

}  // namespace vorel
