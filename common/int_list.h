// TIntegerList and TIntStack: growable list and stack of signed 32-bit integers.
#ifndef VOREL_COMMON_INT_LIST_H_
#define VOREL_COMMON_INT_LIST_H_

#include <cstdint>
#include <vector>

namespace vorel {

class TIntegerList {
 public:
  // Appends v and returns its position.
  int32_t Add(int32_t v);
  // Get and Put raise ListIndexError outside 0 .. Count()-1.
  int32_t Get(int32_t index) const;
  void Put(int32_t index, int32_t v);
  // Position of the first element equal to v, or -1.
  int32_t IndexOf(int32_t v) const;
  void Clear() { items_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Appends every element of other, in order.
  void AddAll(const TIntegerList& other);

  const std::vector<int32_t>& items() const { return items_; }

 private:
  std::vector<int32_t> items_;
};

class TIntStack {
 public:
  void Push(int32_t v) { items_.push_back(v); }
  // Raises ListIndexError when empty.
  int32_t Pop();
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }

 private:
  std::vector<int32_t> items_;
};

}  // namespace vorel

#endif  // VOREL_COMMON_INT_LIST_H_
