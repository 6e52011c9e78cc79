// TOwningList: the owning list that the ...List classes are made of. Clearing
// or destroying it destroys its elements; Extract hands one back unowned.
#ifndef VOREL_COMMON_OWNING_LIST_H_
#define VOREL_COMMON_OWNING_LIST_H_

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "common/error.h"

namespace vorel {

template <typename T>
class TOwningList {
 public:
  // Takes ownership of item and returns its position.
  int32_t Add(std::unique_ptr<T> item) {
    items_.push_back(std::move(item));
    return Count() - 1;
  }
  // Creates a default element, appends it and returns it.
  T& AddNew() {
    items_.push_back(std::make_unique<T>());
    return *items_.back();
  }
  // Raises ListIndexError outside 0 .. Count()-1.
  T& Get(int32_t index) const {
    if (index < 0 || index >= Count()) throw ListIndexError(index);
    return *items_[static_cast<size_t>(index)];
  }
  T& operator[](int32_t index) const { return Get(index); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  void Clear() { items_.clear(); }
  std::unique_ptr<T> Extract(int32_t index) {
    if (index < 0 || index >= Count()) throw ListIndexError(index);
    auto it = items_.begin() + index;
    std::unique_ptr<T> out = std::move(*it);
    items_.erase(it);
    return out;
  }
  void Exchange(int32_t a, int32_t b) {
    std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
  }
  // For sorting: the underlying storage, pointer order only.
  std::vector<std::unique_ptr<T>>& raw() { return items_; }
  const std::vector<std::unique_ptr<T>>& raw() const { return items_; }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

}  // namespace vorel

#endif  // VOREL_COMMON_OWNING_LIST_H_
