// Helpers for the encoder's tests: graphs built by hand and small generated
// pictures. Included by tests only.
#ifndef VOREL_ENCODER_ENCODER_TEST_SUPPORT_H_
#define VOREL_ENCODER_ENCODER_TEST_SUPPORT_H_

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "encoder/pic_graph.h"
#include "raster/bitmap.h"
#include "tests/testing/picture_helpers.h"

namespace vorel::testing {

// A master list of nodes 0 .. n-1 and a referring list of the group's nodes.
struct Graph {
  explicit Graph(int32_t n, std::vector<int32_t> group_ids = {}) {
    for (int32_t i = 0; i < n; ++i) {
      auto node = std::make_unique<TPicNode>(i);
      node->FileName = "/in/a/p" + std::to_string(i) + ".png";
      master.AddNode(std::move(node));
    }
    if (group_ids.empty()) {
      for (int32_t i = 0; i < n; ++i) group_ids.push_back(i);
    }
    for (int32_t id : group_ids) group.AddNode(master.Get(id));
  }
  TPicNode& operator[](int32_t id) { return master.Get(id); }

  TPicNodeList master{TPicNodeList::Ownership::kOwns};
  TPicNodeList group;
};

inline void AddRelation(TNumRelationList& list, int32_t id1, int32_t id2, double similarity) {
  auto r = std::make_unique<TNumRelation>();
  r->ID1 = id1;
  r->ID2 = id2;
  r->Similarity = similarity;
  list.Add(std::move(r));
}

// Pairs of relations in list order.
inline std::vector<std::pair<int32_t, int32_t>> Pairs(const TNumRelationList& list) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.emplace_back(list.Get(i).ID1, list.Get(i).ID2);
  return out;
}

// IDs of the nodes a node's jointers lead to, in order.
inline std::vector<int32_t> JointerIDs(const TPicNode& node) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < node.Jointers.Count(); ++i) out.push_back(node.Jointers.Get(i).Node->ID);
  return out;
}

inline std::vector<int32_t> IDs(const TPicNodeList& list) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list.Get(i).ID);
  return out;
}

using Pixel = std::array<uint8_t, 3>;

// Bytes 24 to 231 only, so that black and white never occur by chance.
inline TBitmap Noise(int32_t w, int32_t h, uint32_t seed) {
  return RandomPicture(w, h, seed, 24, 231);
}

inline void Put(TBitmap& bitmap, int32_t x, int32_t y, Pixel colour) {
  uint8_t* p = bitmap.ScanLine(y) + 3 * static_cast<size_t>(x);
  p[0] = colour[0];
  p[1] = colour[1];
  p[2] = colour[2];
}

inline Pixel At(const TBitmap& bitmap, int32_t x, int32_t y) {
  const uint8_t* p = bitmap.ScanLine(y) + 3 * static_cast<size_t>(x);
  return {p[0], p[1], p[2]};
}

inline void FillRect(TBitmap& bitmap, int32_t x0, int32_t y0, int32_t w, int32_t h, Pixel c) {
  for (int32_t y = y0; y < y0 + h; ++y) {
    for (int32_t x = x0; x < x0 + w; ++x) Put(bitmap, x, y, c);
  }
}

// Adds d to every byte, clamped to 0 .. 255.
inline void Drift(TBitmap& bitmap, int d) {
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (size_t i = 0; i < bitmap.Stride(); ++i) {
      int v = row[i] + d;
      row[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
}

}  // namespace vorel::testing

#endif  // VOREL_ENCODER_ENCODER_TEST_SUPPORT_H_
