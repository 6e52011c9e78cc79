#include "encoder/shared_layout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "common/cancel.h"
#include "common/error.h"
#include "common/parallel_work.h"
#include "common/text.h"
#include "definition/recorded_names.h"
#include "encoder/emission.h"
#include "encoder/part_encoding.h"
#include "encoder/size_grouping.h"
#include "encoder/write_gate.h"
#include "raster/match_kernels.h"
#include "raster/picture_file.h"

namespace vorel {
namespace {

constexpr uint8_t kBlack[3] = {0, 0, 0};
constexpr uint8_t kWhite[3] = {255, 255, 255};

size_t PixelBytes(const TBitmap& picture) {
  return picture.Width() > 0 ? picture.Stride() / static_cast<size_t>(picture.Width()) : 3;
}

bool IsBlackPixel(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

// Every byte fill, alpha too when alpha: with it a black picture is clear
// and a white one opaque.
TBitmap SizedPicture(int32_t width, int32_t height, uint8_t fill, bool alpha = false) {
  TBitmap picture;
  picture.SetSize(width, height);
  for (int32_t y = 0; y < height; ++y) std::memset(picture.ScanLine(y), fill, picture.Stride());
  if (alpha && width > 0 && height > 0) {
    picture.EnableAlpha();
    for (int32_t y = 0; y < height; ++y) {
      std::memset(picture.AlphaLine(y), fill, static_cast<size_t>(width));
    }
  }
  return picture;
}

// Paint with black (and alpha 0) wherever the mask keeps the base: the
// difference the forest's parts hold.
TBitmap BlackDifference(const TBitmap& paint, const TBitmap& mask) {
  TBitmap out = paint;
  const size_t bytes = PixelBytes(out);
  for (int32_t y = 0; y < out.Height(); ++y) {
    uint8_t* row = out.ScanLine(y);
    uint8_t* alpha = out.HasAlpha() ? out.AlphaLine(y) : nullptr;
    const uint8_t* m = mask.ScanLine(y);
    for (int32_t x = 0; x < out.Width(); ++x) {
      if (!IsBlackPixel(m + bytes * static_cast<size_t>(x))) {
        std::memset(row + bytes * static_cast<size_t>(x), 0, bytes);
        if (alpha != nullptr) alpha[x] = 0;
      }
    }
  }
  return out;
}

// Copies picture's rows (and alpha, when both have a plane) into sheet at
// (left, top).
void PutRows(TBitmap& sheet, int32_t left, int32_t top, const TBitmap& picture) {
  const size_t offset = PixelBytes(sheet) * static_cast<size_t>(left);
  const bool alpha = sheet.HasAlpha() && picture.HasAlpha();
  for (int32_t y = 0; y < picture.Height(); ++y) {
    std::memcpy(sheet.ScanLine(top + y) + offset, picture.ScanLine(y), picture.Stride());
    if (alpha) {
      std::memcpy(sheet.AlphaLine(top + y) + left, picture.AlphaLine(y),
                  static_cast<size_t>(picture.Width()));
    }
  }
}

uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + UINT64_C(0x9e3779b97f4a7c15) + (h << 6) + (h >> 2);
  return h * UINT64_C(0xff51afd7ed558ccd);
}

bool Overlap(const TRegionCut& a, const TRegionCut& b) {
  return a.X < b.X + b.Paint.Width() && b.X < a.X + a.Paint.Width() &&
         a.Y < b.Y + b.Paint.Height() && b.Y < a.Y + a.Paint.Height();
}

}  // namespace

namespace {

// The cells of a picture of width x height, kRegionCell on a side (smaller
// at the right and bottom edges).
struct TCellGrid {
  int32_t width = 0, height = 0;
  int32_t columns = 0, rows = 0;
  TCellGrid(int32_t w, int32_t h)
      : width(w),
        height(h),
        columns((w + kRegionCell - 1) / kRegionCell),
        rows((h + kRegionCell - 1) / kRegionCell) {}
  size_t Count() const { return static_cast<size_t>(columns) * static_cast<size_t>(rows); }
  int32_t Left(size_t c) const {
    return static_cast<int32_t>(c % static_cast<size_t>(columns)) * kRegionCell;
  }
  int32_t Top(size_t c) const {
    return static_cast<int32_t>(c / static_cast<size_t>(columns)) * kRegionCell;
  }
  int32_t Width(size_t c) const { return std::min(kRegionCell, width - Left(c)); }
  int32_t Height(size_t c) const { return std::min(kRegionCell, height - Top(c)); }
};

// What one picture shows in one cell where it differs from its base: per
// pixel one byte that says whether it differs, then the picture's pixels
// (three bytes each), then, in a group with transparency, their alpha (one
// byte each, 255 for an opaque picture).
struct TCellContent {
  uint32_t cell = 0;
  uint64_t hash = 0;
  std::vector<uint8_t> bytes;
};

std::vector<TCellContent> CellContents(const TBmpLines& base, const TBmpLines& picture,
                                       const TCellGrid& grid, const TSimFuncInfo& info,
                                       bool alpha) {
  std::vector<TCellContent> out;
  TMismatchBox box;
  if (!FindMismatchBox(base, picture, info, box)) return out;
  const int32_t bw = box.Right - box.Left + 1;
  const int32_t bh = box.Bottom - box.Top + 1;
  TBitmap diff_picture = SizedPicture(bw, bh, 0);
  TBitmap mask_picture = SizedPicture(bw, bh, 255);
  TBmpLines diff(diff_picture), mask(mask_picture);
  FillDiffAndMask(base, picture, box.Left, box.Top, diff, mask, info);
  const size_t px = PixelBytes(diff_picture);
  for (int32_t cy = box.Top / kRegionCell; cy <= box.Bottom / kRegionCell; ++cy) {
    for (int32_t cx = box.Left / kRegionCell; cx <= box.Right / kRegionCell; ++cx) {
      const size_t c =
          static_cast<size_t>(cy) * static_cast<size_t>(grid.columns) + static_cast<size_t>(cx);
      const int32_t w = grid.Width(c), h = grid.Height(c);
      const int32_t x0 = grid.Left(c), y0 = grid.Top(c);
      TCellContent content;
      content.cell = static_cast<uint32_t>(c);
      content.bytes.assign(
          static_cast<size_t>(w) * static_cast<size_t>(h) * (1 + px + (alpha ? 1 : 0)), 0);
      uint8_t* flags = content.bytes.data();
      uint8_t* pixels = flags + static_cast<size_t>(w) * static_cast<size_t>(h);
      bool any = false;
      for (int32_t y = 0; y < h; ++y) {
        const int32_t ly = y0 + y - box.Top;
        if (ly < 0 || ly >= bh) continue;
        for (int32_t x = 0; x < w; ++x) {
          const int32_t lx = x0 + x - box.Left;
          if (lx < 0 || lx >= bw) continue;
          if (!IsBlackPixel(mask.Lines[static_cast<size_t>(ly)] + px * static_cast<size_t>(lx))) {
            continue;
          }
          const size_t at =
              static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
          flags[at] = 1;
          any = true;
        }
      }
      if (!any) continue;
      for (int32_t y = 0; y < h; ++y) {
        std::memcpy(pixels + px * static_cast<size_t>(y) * static_cast<size_t>(w),
                    picture.Lines[static_cast<size_t>(y0 + y)] + px * static_cast<size_t>(x0),
                    px * static_cast<size_t>(w));
      }
      if (alpha) {
        uint8_t* alphas = pixels + px * static_cast<size_t>(w) * static_cast<size_t>(h);
        const TBitmap& p = *picture.Bitmap;
        for (int32_t y = 0; y < h; ++y) {
          uint8_t* row = alphas + static_cast<size_t>(y) * static_cast<size_t>(w);
          if (p.HasAlpha()) {
            std::memcpy(row, p.AlphaLine(y0 + y) + x0, static_cast<size_t>(w));
          } else {
            std::memset(row, 255, static_cast<size_t>(w));
          }
        }
      }
      uint64_t h64 = Mix(0, c);
      const size_t n = content.bytes.size();
      size_t i = 0;
      for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, content.bytes.data() + i, 8);
        h64 = Mix(h64, v);
      }
      uint64_t tail = 0;
      std::memcpy(&tail, content.bytes.data() + i, n - i);
      content.hash = Mix(h64, tail);
      out.push_back(std::move(content));
    }
  }
  return out;
}

// Under a tolerance, a cell content already stored serves another picture
// when the cell drawn from it over the base (its differing pixels, the
// base's elsewhere) matches every pixel of that picture's cell under the
// rule: each picture is then within its rule, one step from its base. In a
// group with transparency the rule compares four channels, as it does for
// the forest's pairs with alpha.
bool Serves(const std::vector<uint8_t>& stored, const std::vector<uint8_t>& wanted,
            const TBmpLines& base, const TCellGrid& grid, uint32_t cell, const TSimFuncInfo& info,
            bool alpha) {
  const int32_t w = grid.Width(cell), h = grid.Height(cell);
  const int32_t x0 = grid.Left(cell), y0 = grid.Top(cell);
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  constexpr size_t px = 3;
  const size_t alphas = n + px * n;  // where the alpha bytes start
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* base_row =
        base.Lines[static_cast<size_t>(y0 + y)] + px * static_cast<size_t>(x0);
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
      const uint8_t* drawn =
          stored[i] ? stored.data() + n + px * i : base_row + px * static_cast<size_t>(x);
      const uint8_t* want = wanted.data() + n + px * i;
      if (alpha) {
        const uint8_t drawn_alpha =
            stored[i] ? stored[alphas + i] : base.Bitmap->AlphaAt(x0 + x, y0 + y);
        if (!PixelMatchesWithAlpha(drawn, drawn_alpha, want, wanted[alphas + i], info)) {
          return false;
        }
      } else if (!PixelMatchesInline(drawn, want, info)) {
        return false;
      }
    }
  }
  return true;
}

// Stored contents of one cell tried under a tolerance before a new one is
// stored; a cell that shows more is hardly shared.
constexpr size_t kMostTolerantTries = 64;

// Cells joined into regions: a region's content in a picture is the tuple of
// its cells' contents there. Joining two regions pays when the pixels of
// their distinct contents and the operations of their uses do not grow:
// cells of one figure (whose contents follow each other) join, while a cell
// where two figures meet (whose contents are every combination of theirs)
// stays a small region of its own, so the figures' contents stay shared.
class TCellJoin {
 public:
  // labels[p * cells + c]: the content of cell c in picture p, 0 where it
  // matches the base.
  TCellJoin(const std::vector<uint32_t>& labels, size_t pictures, const TCellGrid& grid)
      : pictures_(pictures), cells_(grid.Count()), parent_(cells_) {
    for (size_t c = 0; c < cells_; ++c) parent_[c] = c;
    groups_.resize(cells_);
    for (size_t c = 0; c < cells_; ++c) {
      bool active = false;
      for (size_t p = 0; p < pictures_ && !active; ++p) active = labels[p * cells_ + c] != 0;
      if (!active) continue;
      Group& g = groups_[c];
      g.active = true;
      g.cells = 1;
      g.labels.resize(pictures_);
      for (size_t p = 0; p < pictures_; ++p) g.labels[p] = labels[p * cells_ + c];
      Count(g);
    }
    // Neighbours right and below, joined while anything joins.
    for (int pass = 0; pass < 16; ++pass) {
      bool joined = false;
      for (size_t c = 0; c < cells_; ++c) {
        const size_t col = c % static_cast<size_t>(grid.columns);
        if (col + 1 < static_cast<size_t>(grid.columns)) joined |= TryJoin(c, c + 1);
        if (c + static_cast<size_t>(grid.columns) < cells_) {
          joined |= TryJoin(c, c + static_cast<size_t>(grid.columns));
        }
      }
      if (!joined) break;
    }
  }

  bool Active(size_t c) const { return groups_[Find(c)].active; }
  size_t Root(size_t c) const { return Find(c); }
  // The content of the region of cell c in picture p: 0 where it matches.
  uint32_t Label(size_t c, size_t p) const { return groups_[Find(c)].labels[p]; }

 private:
  struct Group {
    bool active = false;
    size_t cells = 0;
    size_t distinct = 0;  // contents other than 0
    size_t users = 0;     // pictures whose content is not 0
    std::vector<uint32_t> labels;
  };
  // Pixels are counted in cells; one use (an And and an Or in a record)
  // costs about a quarter of a cell's pixels.
  static double Cost(size_t distinct, size_t cells, size_t users) {
    return static_cast<double>(distinct * cells) + 0.25 * static_cast<double>(users);
  }
  void Count(Group& g) {
    std::unordered_map<uint32_t, uint32_t> seen;
    g.users = 0;
    for (uint32_t l : g.labels) {
      if (l == 0) continue;
      ++g.users;
      seen.emplace(l, 0);
    }
    g.distinct = seen.size();
  }
  size_t Find(size_t c) const {
    while (parent_[c] != c) c = parent_[c];
    return c;
  }
  bool TryJoin(size_t a, size_t b) {
    a = Find(a);
    b = Find(b);
    if (a == b || !groups_[a].active || !groups_[b].active) return false;
    Group& ga = groups_[a];
    Group& gb = groups_[b];
    std::unordered_map<uint64_t, uint32_t> joint;
    joint.reserve(ga.distinct + gb.distinct + 1);
    std::vector<uint32_t> labels(pictures_);
    size_t users = 0;
    for (size_t p = 0; p < pictures_; ++p) {
      const uint64_t key = static_cast<uint64_t>(ga.labels[p]) << 32 | gb.labels[p];
      if (key == 0) continue;
      ++users;
      auto it = joint.emplace(key, static_cast<uint32_t>(joint.size() + 1)).first;
      labels[p] = it->second;
    }
    const size_t cells = ga.cells + gb.cells;
    if (Cost(joint.size(), cells, users) >
        Cost(ga.distinct, ga.cells, ga.users) + Cost(gb.distinct, gb.cells, gb.users)) {
      return false;
    }
    // The lower cell is the root, so that the result is the same whatever
    // the order of equal joins.
    const size_t root = std::min(a, b), other = std::max(a, b);
    parent_[other] = root;
    Group& g = groups_[root];
    g.labels = std::move(labels);
    g.cells = cells;
    g.users = users;
    g.distinct = joint.size();
    groups_[other] = Group{};
    groups_[other].active = true;
    return true;
  }

  size_t pictures_;
  size_t cells_;
  std::vector<size_t> parent_;
  std::vector<Group> groups_;
};

}  // namespace

// One size group's shared layout.
struct TSharedLayouts::Group {
  struct Distinct {
    int32_t base = -1;
    TRegionCut cut;
    bool copy_allowed = true;  // no picture draws another region over its rectangle
  };
  std::vector<int32_t> pictures;           // IDs, group order
  std::vector<int32_t> bases;              // each picture's base: itself for a hub
  std::vector<std::vector<int32_t>> uses;  // each picture's regions, indexes into distinct
  std::vector<Distinct> distinct;
  // Some picture has transparency: cells compare four channels, and every
  // region's pictures carry alpha.
  bool alpha = false;
  bool given_up = false;
};

TSharedLayouts::TSharedLayouts() = default;
TSharedLayouts::~TSharedLayouts() = default;

int32_t TSharedLayouts::GroupsAnalysed() const {
  int32_t n = 0;
  for (const auto& g : groups_) n += g->given_up ? 0 : 1;
  return n;
}

void TSharedLayouts::AnalyseGroup(const TPicNodeList& group_nodes, const TSimFuncInfo& info,
                                  TEncodeContext& context) {
  auto owned = std::make_unique<Group>();
  Group& g = *owned;
  groups_.push_back(std::move(owned));
  for (int32_t i = 0; i < group_nodes.Count(); ++i) {
    const TPicNode& node = group_nodes.Get(i);
    if (node.Route.Count() == 0) {
      throw VorelError(TErrorKind::kInternal,
                       "画像 " + std::to_string(node.ID) + " の復元ルートがありません");
    }
    g.pictures.push_back(node.ID);
    g.bases.push_back(node.Route.Get(0));
    g.alpha = g.alpha || context.Cache.HasAlpha(node.ID);
  }
  g.uses.resize(g.pictures.size());
  // Each tree apart: its hub is the base of its other pictures.
  std::vector<int32_t> tree_bases;
  for (size_t i = 0; i < g.pictures.size(); ++i) {
    if (g.bases[i] != g.pictures[i]) continue;
    for (size_t j = 0; j < g.pictures.size(); ++j) {
      if (j != i && g.bases[j] == g.pictures[i]) {
        tree_bases.push_back(static_cast<int32_t>(i));
        break;
      }
    }
  }
  g.given_up = tree_bases.empty();  // every picture a tree of its own: nothing to share
  TPictureCache& cache = context.Cache;
  const TCellGrid grid(cache.Width(g.pictures[0]), cache.Height(g.pictures[0]));
  const uint64_t picture_bytes = TPictureCache::PictureBytes(grid.width, grid.height);
  // Contents that add up to more than a quarter of the group's pixels (or
  // four pictures) would hardly beat the forest; nor may they crowd out the
  // pictures the cache holds.
  const uint64_t cap = std::min<uint64_t>(
      std::max<uint64_t>(4 * picture_bytes, g.pictures.size() * picture_bytes / 4),
      std::max<uint64_t>(cache.Budget() / 4, 4 * picture_bytes));
  uint64_t held = 0;
  for (int32_t base_at : tree_bases) {
    if (g.given_up) break;
    ThrowIfCancelled();
    const int32_t base_id = g.pictures[static_cast<size_t>(base_at)];
    std::vector<int32_t> members;  // positions in g.pictures
    for (size_t j = 0; j < g.pictures.size(); ++j) {
      if (g.bases[j] == base_id && g.pictures[j] != base_id)
        members.push_back(static_cast<int32_t>(j));
    }
    TBitmap base;
    TBmpLines base_lines;
    {
      TBmpLines loaded;
      HeldOrLoaded(cache, base_id, group_nodes.Get(base_at).FileName, base, loaded);
      base_lines.Attach(base);
    }

    // Every member's cell contents, each distinct content of a cell stored
    // once and numbered from 1 in the order first met.
    const size_t cells = grid.Count();
    const bool exact = IsExactRule(info);
    std::vector<uint32_t> labels(members.size() * cells, 0);
    struct Stored {
      uint64_t hash;
      std::vector<uint8_t> bytes;
    };
    std::vector<std::vector<Stored>> contents(cells);
    const int64_t most_ahead = 2 * static_cast<int64_t>(context.Workers.Count());
    RunOrdered<std::vector<TCellContent>>(
        context.Workers, static_cast<int64_t>(members.size()),
        [&](int64_t s) {
          ThrowIfCancelled();
          const int32_t at = members[static_cast<size_t>(s)];
          const TPicNode& node = group_nodes.Get(at);
          TBitmap scratch;
          TBmpLines lines;
          const TBmpLines& picture = HeldOrLoaded(cache, node.ID, node.FileName, scratch, lines);
          CheckSizeUnchanged(*picture.Bitmap, base.Width(), base.Height(), node.FileName);
          return CellContents(base_lines, picture, grid, info, g.alpha);
        },
        [&](int64_t s, std::vector<TCellContent>&& found) {
          ThrowIfCancelled();
          for (TCellContent& c : found) {
            std::vector<Stored>& known = contents[c.cell];
            uint32_t label = 0;
            for (size_t k = 0; k < known.size() && label == 0; ++k) {
              const bool same =
                  exact ? known[k].hash == c.hash && known[k].bytes == c.bytes
                        : k < kMostTolerantTries && Serves(known[k].bytes, c.bytes, base_lines,
                                                           grid, c.cell, info, g.alpha);
              if (same) label = static_cast<uint32_t>(k + 1);
            }
            if (label == 0) {
              held += c.bytes.size();
              if (held > cap) {
                g.given_up = true;
                return false;
              }
              known.push_back({c.hash, std::move(c.bytes)});
              label = static_cast<uint32_t>(known.size());
            }
            labels[static_cast<size_t>(s) * cells + c.cell] = label;
          }
          return true;
        },
        [&](int64_t in_flight) { return in_flight < most_ahead; }, [](int64_t) { return true; });
    if (g.given_up) break;

    // The regions, and each member's contents of them.
    const TCellJoin join(labels, members.size(), grid);
    std::map<std::pair<size_t, uint32_t>, int32_t> region_of;  // (root cell, content) -> distinct
    std::vector<std::vector<size_t>> cells_of(cells);          // by root cell, in cell order
    for (size_t c = 0; c < cells; ++c) {
      if (join.Active(c)) cells_of[join.Root(c)].push_back(c);
    }
    const size_t px = PixelBytes(base);
    for (size_t m = 0; m < members.size(); ++m) {
      const size_t at = static_cast<size_t>(members[m]);
      for (size_t root = 0; root < cells; ++root) {
        if (cells_of[root].empty()) continue;
        const uint32_t content = join.Label(root, m);
        if (content == 0) continue;
        const auto key = std::make_pair(root, content);
        auto it = region_of.find(key);
        if (it == region_of.end()) {
          // Drawn from this member's cells: the box of its differing pixels.
          int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
          for (size_t c : cells_of[root]) {
            const uint32_t l = labels[m * cells + c];
            if (l == 0) continue;
            const uint8_t* flags = contents[c][l - 1].bytes.data();
            const int32_t w = grid.Width(c), h = grid.Height(c);
            for (int32_t y = 0; y < h; ++y) {
              for (int32_t x = 0; x < w; ++x) {
                if (!flags[y * w + x]) continue;
                left = std::min(left, grid.Left(c) + x);
                right = std::max(right, grid.Left(c) + x);
                top = std::min(top, grid.Top(c) + y);
                bottom = std::max(bottom, grid.Top(c) + y);
              }
            }
          }
          Group::Distinct d;
          d.base = base_id;
          d.cut.X = left;
          d.cut.Y = top;
          const int32_t w = right - left + 1, h = bottom - top + 1;
          // The base's pixels and a white mask, then each cell's differences.
          // With transparency the base's alpha comes too, and the mask is
          // clear where it is black and opaque where it is white, as the
          // forest's masks are.
          d.cut.Paint.SetSize(w, h);
          d.cut.Mask = SizedPicture(w, h, 255, g.alpha);
          if (g.alpha) d.cut.Paint.EnableAlpha();
          for (int32_t y = 0; y < h; ++y) {
            std::memcpy(d.cut.Paint.ScanLine(y),
                        base.ScanLine(top + y) + px * static_cast<size_t>(left),
                        px * static_cast<size_t>(w));
            if (!g.alpha) continue;
            uint8_t* alpha_row = d.cut.Paint.AlphaLine(y);
            for (int32_t x = 0; x < w; ++x) alpha_row[x] = base.AlphaAt(left + x, top + y);
          }
          for (size_t c : cells_of[root]) {
            const uint32_t l = labels[m * cells + c];
            if (l == 0) continue;
            const int32_t cw = grid.Width(c), ch = grid.Height(c);
            const uint8_t* flags = contents[c][l - 1].bytes.data();
            const size_t cn = static_cast<size_t>(cw) * static_cast<size_t>(ch);
            const uint8_t* pixels = flags + cn;
            const uint8_t* alphas = pixels + px * cn;
            for (int32_t y = 0; y < ch; ++y) {
              for (int32_t x = 0; x < cw; ++x) {
                const size_t i =
                    static_cast<size_t>(y) * static_cast<size_t>(cw) + static_cast<size_t>(x);
                if (!flags[i]) continue;
                const int32_t rx = grid.Left(c) + x - left, ry = grid.Top(c) + y - top;
                std::memcpy(d.cut.Paint.ScanLine(ry) + px * static_cast<size_t>(rx),
                            pixels + px * i, px);
                std::memcpy(d.cut.Mask.ScanLine(ry) + px * static_cast<size_t>(rx), kBlack, 3);
                if (g.alpha) {
                  d.cut.Paint.AlphaLine(ry)[rx] = alphas[i];
                  d.cut.Mask.AlphaLine(ry)[rx] = 0;
                }
              }
            }
          }
          it = region_of.emplace(key, static_cast<int32_t>(g.distinct.size())).first;
          g.distinct.push_back(std::move(d));
        }
        g.uses[at].push_back(it->second);
      }
      // A region drawn with Copy repaints its whole rectangle, so it may
      // not be drawn so where another region of the same picture lies.
      const std::vector<int32_t>& uses = g.uses[at];
      for (size_t a = 0; a < uses.size(); ++a) {
        for (size_t b = a + 1; b < uses.size(); ++b) {
          Group::Distinct& da = g.distinct[static_cast<size_t>(uses[a])];
          Group::Distinct& db = g.distinct[static_cast<size_t>(uses[b])];
          if (Overlap(da.cut, db.cut)) {
            da.copy_allowed = false;
            db.copy_allowed = false;
          }
        }
      }
    }
  }
  if (g.given_up) {
    g.distinct.clear();
    g.uses.clear();
  }
}

namespace {

// What one region costs in each of its forms, and the form chosen.
struct TRegionForms {
  TEncodedPicture copy;        // Paint, for a Copy
  TEncodedPicture difference;  // for the Or after the mask
  TEncodedPicture mask;
  bool use_copy = false;
  uint64_t Bytes() const {
    return use_copy ? copy.Bytes.size() : difference.Bytes.size() + mask.Bytes.size();
  }
};

void CheckEncoded(const TEncodedPicture& encoded, const std::string& what) {
  if (!encoded.Error.empty()) {
    throw VorelError(TErrorKind::kOutput,
                     "部品画像 " + what + " を作成できません: " + encoded.Error);
  }
}

// One stored picture of the shared layout: a region alone, or all regions
// of a group packed, with the mask picture beside it when a region needs one.
struct TSheet {
  TEncodedPicture picture;
  TEncodedPicture mask;  // HasFile false when no region is masked
  int32_t id = -1;       // picture's ID; the mask's is id + 1
  std::string name;      // picture's file name; the mask's is "m" + name
};

// Where a region is read from.
struct TPlacement {
  int32_t sheet = -1;  // index into the sheets
  int32_t left = 0;    // its rectangle in the sheet
  int32_t top = 0;
  bool copy = false;
};

uint64_t DeflatedBytes(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::vector<Bytef> out(size);
  if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
                static_cast<uLong>(text.size()), 9) != Z_OK) {
    return text.size();
  }
  return size;
}

// Bytes an archive or a run folder spends on a file beside its content: an
// archive's local and central headers with the name twice.
uint64_t FileOverhead(const std::string& name) { return 76 + 2 * name.size(); }

std::optional<uint64_t> StoredBytes(const TRunFolder& run_folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(run_folder.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(st.st_size);
}

void RemoveStored(const TRunFolder& run_folder, const std::string& name) {
  if (::unlinkat(run_folder.Fd(), name.c_str(), 0) != 0 && errno != ENOENT) {
    throw VorelError(TErrorKind::kOutput, "ファイル " + JoinPath(run_folder.Path(), name) +
                                              " を削除できません: " + std::strerror(errno));
  }
}

void CopyProc(const TVorelProcInfo& from, TVorelProcInfo& to) {
  to.Index = from.Index;
  to.FileName = from.FileName;
  to.EntireSize = from.EntireSize;
  to.NumOfOp = from.NumOfOp;
  to.Ops.Clear();
  for (int32_t j = 0; j < from.Ops.Count(); ++j) {
    const TVorelOpInfo& o = from.Ops.Get(j);
    TVorelOpInfo& c = to.Ops.AddNew();
    c.Op = o.Op;
    c.PicID = o.PicID;
    c.SrcRect = o.SrcRect;
    c.DstPos = o.DstPos;
    for (int32_t p = 0; p < o.Params.Count(); ++p) {
      TTableData& t = c.Params.AddNew();
      t.Key = o.Params.Get(p).Key;
      t.Value = o.Params.Get(p).Value;
    }
  }
}

void AddOp(TVorelProcInfo& proc, uint8_t code, int32_t pic_id, TVorelRect src, int32_t x,
           int32_t y) {
  TVorelOpInfo& op = proc.Ops.AddNew();
  op.Op = code;
  op.PicID = pic_id;
  op.SrcRect = src;
  op.DstPos.X = x;
  op.DstPos.Y = y;
  proc.NumOfOp = proc.Ops.Count();
}

// Packs rectangles of the given sizes into shelves no wider than width:
// tallest first. Returns each one's top-left corner and the packed size.
std::vector<std::pair<int32_t, int32_t>> PackShelves(
    const std::vector<std::pair<int32_t, int32_t>>& sizes, int32_t width, int32_t& packed_w,
    int32_t& packed_h) {
  std::vector<size_t> order(sizes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return sizes[a].second > sizes[b].second; });
  std::vector<std::pair<int32_t, int32_t>> at(sizes.size());
  int32_t x = 0, y = 0, shelf = 0;
  packed_w = 0;
  for (size_t i : order) {
    const auto [w, h] = sizes[i];
    if (x > 0 && x + w > width) {
      y += shelf;
      x = 0;
      shelf = 0;
    }
    at[i] = {x, y};
    x += w;
    shelf = std::max(shelf, h);
    packed_w = std::max(packed_w, x);
  }
  packed_h = y + shelf;
  return at;
}

}  // namespace

// One group's shared layout, encoded.
struct TSharedLayouts::Candidate {
  Group* group = nullptr;
  std::vector<TSheet> sheets;
  std::vector<TPlacement> placements;  // per distinct region
  bool packed = false;                 // one sheet holds every region, read through SrcRect
  bool early = false;  // smaller than the forest could be: its parts are not written
  bool kept = false;   // kept shared by Finish
};

namespace {

// No part file is smaller than this, of any type.
constexpr uint64_t kLeastPartBytes = 16;

}  // namespace

// What Prepare and Finish both need.
struct TSharedLayouts::Context {
  int32_t n;
  const TSaveInfo& save;
  std::string type_name;
  int32_t digits;
  std::string ForestName(int32_t id) const { return PartName(digits, id, save.PicType); }
  void PartEntry(TVorelInfo& info, int32_t id, const std::string& name) const {
    TVorelDataInfo& e = info.DivPics.AddNew();
    e.ID = id;
    e.FileName = name;
    e.PicType = type_name;
  }
  uint64_t Measure(const TVorelInfo& info) const {
    const std::string text = info.DefinitionText();
    return save.Zip ? DeflatedBytes(text) : static_cast<uint64_t>(text.size());
  }
  // Sheet j is s<j> with the ID 2n + 2j, its mask ms<j> with the ID
  // 2n + 2j + 1: after every part of the forest.
  void NumberSheets(Candidate& d, int32_t& next, int32_t sheet_digits) const {
    for (TSheet& s : d.sheets) {
      s.id = 2 * n + 2 * next;
      s.name = "s" + PartName(sheet_digits, next, save.PicType);
      ++next;
    }
  }
  void NumberSheets(std::vector<std::unique_ptr<Candidate>>& all, bool kept_only) const {
    int32_t count = 0;
    for (const auto& d : all)
      count += kept_only && !d->kept ? 0 : static_cast<int32_t>(d->sheets.size());
    int32_t next = 0;
    for (auto& d : all) {
      if (!kept_only || d->kept) NumberSheets(*d, next, DigitCount(count));
    }
  }
  // The group's records and part entries in the shared layout, in group
  // order, named as in names; returns the bases.
  std::vector<int32_t> SharedRecords(const Candidate& d, const TVorelInfo& names,
                                     TVorelInfo& out) const {
    const Group& g = *d.group;
    std::vector<int32_t> base_ids;
    for (size_t i = 0; i < g.pictures.size(); ++i) {
      const int32_t base = g.bases[i];
      TVorelProcInfo& proc = out.ObjPics.AddNew();
      const TVorelProcInfo& old = names.ObjPics.Get(g.pictures[i]);
      proc.Index = old.Index;
      proc.FileName = old.FileName;
      proc.EntireSize = old.EntireSize;
      AddOp(proc, kOpCopy, base, {}, 0, 0);
      if (std::find(base_ids.begin(), base_ids.end(), base) == base_ids.end()) {
        base_ids.push_back(base);
      }
      // Copies first: each repaints its whole rectangle, which the masked
      // regions drawn after it may then paint over.
      for (int pass = 0; pass < 2; ++pass) {
        for (int32_t r : g.uses[i]) {
          const TPlacement& p = d.placements[static_cast<size_t>(r)];
          if (p.copy != (pass == 0)) continue;
          const TRegionCut& cut = g.distinct[static_cast<size_t>(r)].cut;
          const TSheet& s = d.sheets[static_cast<size_t>(p.sheet)];
          const TVorelRect src =
              d.packed ? TVorelRect{p.left, p.top, cut.Paint.Width(), cut.Paint.Height()}
                       : TVorelRect{};
          if (p.copy) {
            AddOp(proc, kOpCopy, s.id, src, cut.X, cut.Y);
          } else {
            AddOp(proc, kOpAnd, s.id + 1, src, cut.X, cut.Y);
            AddOp(proc, kOpOr, s.id, src, cut.X, cut.Y);
          }
        }
      }
    }
    std::sort(base_ids.begin(), base_ids.end());
    for (int32_t base : base_ids) PartEntry(out, base, ForestName(base));
    for (const TSheet& s : d.sheets) {
      PartEntry(out, s.id, s.name);
      if (s.mask.HasFile) PartEntry(out, s.id + 1, "m" + s.name);
    }
    return base_ids;
  }
  // The sheets' bytes as stored.
  static uint64_t SheetBytes(const Candidate& d) {
    uint64_t bytes = 0;
    for (const TSheet& s : d.sheets) {
      bytes += s.picture.Bytes.size() + FileOverhead(s.name);
      if (s.mask.HasFile) bytes += s.mask.Bytes.size() + FileOverhead("m" + s.name);
    }
    return bytes;
  }
};

void TSharedLayouts::Prepare(const TPicNodeList& master, const TSaveInfo& save,
                             TEncodeContext& context) {
  const int32_t n = master.Count();
  const Context c{n, save, PicTypeName(save.PicType), DigitCount(n)};
  const bool filled = FillsKeptPixels(save);
  skipped_.assign(static_cast<size_t>(n), 0);
  // The regions' and sheets' writers, side by side within what the cache
  // leaves of the budget.
  TWriteGate writes;
  writes.SetRoom(context.Cache.Free());
  const auto encode = [&](const TBitmap& picture) {
    const auto ticket = writes.Enter(
        PartWriteBytes(save, picture.Width(), picture.Height(), picture.HasAlpha(), save.Effort));
    return EncodePart(picture, save);
  };
  // Every group's candidate: its regions encoded, alone or packed.
  candidates_.clear();
  for (const auto& owned : groups_) {
    Group& g = *owned;
    if (g.given_up || g.distinct.empty()) continue;
    ThrowIfCancelled();
    const size_t r_count = g.distinct.size();
    std::vector<TRegionForms> forms(r_count);
    context.Workers.Execute([&] {
      tbb::parallel_for(size_t{0}, r_count, [&](size_t r) {
        const Group::Distinct& d = g.distinct[r];
        TRegionForms& f = forms[r];
        f.difference = encode(filled ? d.cut.Paint : BlackDifference(d.cut.Paint, d.cut.Mask));
        f.mask = encode(d.cut.Mask);
        if (d.copy_allowed) f.copy = filled ? f.difference : encode(d.cut.Paint);
      });
    });
    uint64_t separate = 0;
    for (size_t r = 0; r < r_count; ++r) {
      TRegionForms& f = forms[r];
      CheckEncoded(f.difference, "差分");
      CheckEncoded(f.mask, "マスク");
      CheckEncoded(f.copy, "領域");
      f.use_copy = g.distinct[r].copy_allowed &&
                   f.copy.Bytes.size() <= f.difference.Bytes.size() + f.mask.Bytes.size();
      // A file name of about ten bytes per part.
      separate += f.Bytes() + FileOverhead("s0000.PNG") * (f.use_copy ? 1 : 2);
    }

    auto owned_candidate = std::make_unique<Candidate>();
    Candidate& candidate = *owned_candidate;
    candidate.group = &g;
    candidate.placements.resize(r_count);
    // One sheet per region, or all regions packed into one.
    std::vector<std::pair<int32_t, int32_t>> sizes;
    int32_t widest = 0;
    for (const Group::Distinct& d : g.distinct) {
      sizes.emplace_back(d.cut.Paint.Width(), d.cut.Paint.Height());
      widest = std::max(widest, d.cut.Paint.Width());
    }
    bool packed = false;
    if (r_count > 1) {
      int32_t pw = 0, ph = 0;
      const auto at = PackShelves(sizes, std::max(widest, 1024), pw, ph);
      bool any_mask = false;
      for (size_t r = 0; r < r_count; ++r) any_mask = any_mask || !forms[r].use_copy;
      // Where no region lies, the sheet is black (and clear) and its mask
      // white (and opaque).
      TBitmap sheet = SizedPicture(pw, ph, 0, g.alpha);
      TBitmap sheet_mask = SizedPicture(any_mask ? pw : 0, any_mask ? ph : 0, 255, g.alpha);
      for (size_t r = 0; r < r_count; ++r) {
        const TRegionCut& cut = g.distinct[r].cut;
        const TBitmap content =
            forms[r].use_copy || filled ? cut.Paint : BlackDifference(cut.Paint, cut.Mask);
        PutRows(sheet, at[r].first, at[r].second, content);
        if (!forms[r].use_copy) PutRows(sheet_mask, at[r].first, at[r].second, cut.Mask);
      }
      TSheet one;
      context.Workers.Execute([&] {
        tbb::parallel_invoke([&] { one.picture = encode(sheet); },
                             [&] {
                               if (any_mask) one.mask = encode(sheet_mask);
                             });
      });
      CheckEncoded(one.picture, "領域");
      CheckEncoded(one.mask, "マスク");
      const uint64_t packed_bytes =
          one.picture.Bytes.size() + FileOverhead("s0000.PNG") +
          (any_mask ? one.mask.Bytes.size() + FileOverhead("ms0000.PNG") : 0);
      if (packed_bytes < separate) {
        packed = true;
        candidate.packed = true;
        candidate.sheets.push_back(std::move(one));
        for (size_t r = 0; r < r_count; ++r) {
          candidate.placements[r] = {0, at[r].first, at[r].second, forms[r].use_copy};
        }
      }
    }
    if (!packed) {
      for (size_t r = 0; r < r_count; ++r) {
        TSheet one;
        if (forms[r].use_copy) {
          one.picture = std::move(forms[r].copy);
        } else {
          one.picture = std::move(forms[r].difference);
          one.mask = std::move(forms[r].mask);
        }
        candidate.placements[r] = {static_cast<int32_t>(candidate.sheets.size()), 0, 0,
                                   forms[r].use_copy};
        candidate.sheets.push_back(std::move(one));
      }
    }
    candidates_.push_back(std::move(owned_candidate));
  }

  // A group whose shared layout is smaller than its forest could ever be
  // (the forest's records with every placement at 0, 0, and two parts of the
  // least size for each picture that is not a hub) is decided now, and the
  // forest's parts of its pictures are never made.
  TIntegerList zeros;
  for (int32_t i = 0; i < 2 * n; ++i) zeros.Add(0);
  TVorelInfo forest_def;
  BuildDefinition(master, zeros, save.PicType, forest_def, false);
  c.NumberSheets(candidates_, false);
  for (auto& owned_candidate : candidates_) {
    Candidate& d = *owned_candidate;
    const Group& g = *d.group;
    TVorelInfo forest;
    uint64_t forest_least = 0;
    for (size_t i = 0; i < g.pictures.size(); ++i) {
      const int32_t id = g.pictures[i];
      CopyProc(forest_def.ObjPics.Get(id), forest.ObjPics.AddNew());
      c.PartEntry(forest, id, c.ForestName(id));
      c.PartEntry(forest, id + n, "m" + c.ForestName(id));
      if (g.bases[i] != id) {
        forest_least += 2 * kLeastPartBytes + FileOverhead(c.ForestName(id)) +
                        FileOverhead("m" + c.ForestName(id));
      }
    }
    forest_least += c.Measure(forest);
    TVorelInfo shared;
    c.SharedRecords(d, forest_def, shared);
    const uint64_t shared_bytes = Context::SheetBytes(d) + c.Measure(shared);
    if (shared_bytes * 10 <= forest_least * 9) {
      d.early = true;
      for (size_t i = 0; i < g.pictures.size(); ++i) {
        if (g.bases[i] != g.pictures[i]) skipped_[static_cast<size_t>(g.pictures[i])] = 1;
      }
    }
  }
}

void TSharedLayouts::Finish(int32_t n, const TRunFolder& run_folder, const TSaveInfo& save,
                            TVorelInfo& definition, TEncodeContext& context) {
  (void)context;
  shared_ = 0;
  const Context c{n, save, PicTypeName(save.PicType), DigitCount(n)};
  c.NumberSheets(candidates_, false);
  for (auto& owned_candidate : candidates_) {
    Candidate& d = *owned_candidate;
    const Group& g = *d.group;
    if (d.early) {
      d.kept = true;
      continue;
    }
    // The forest's cost: every part file of the group's pictures, its records
    // and part entries.
    TVorelInfo forest;
    uint64_t forest_bytes = 0;
    for (int32_t id : g.pictures) {
      CopyProc(definition.ObjPics.Get(id), forest.ObjPics.AddNew());
      for (const std::string& name : {c.ForestName(id), "m" + c.ForestName(id)}) {
        if (const auto bytes = StoredBytes(run_folder, name)) {
          forest_bytes += *bytes + FileOverhead(name);
        }
      }
      c.PartEntry(forest, id, c.ForestName(id));
      c.PartEntry(forest, id + n, "m" + c.ForestName(id));
    }
    forest_bytes += c.Measure(forest);

    TVorelInfo shared;
    uint64_t shared_bytes = Context::SheetBytes(d);
    for (int32_t base : c.SharedRecords(d, definition, shared)) {
      if (const auto bytes = StoredBytes(run_folder, c.ForestName(base))) {
        shared_bytes += *bytes + FileOverhead(c.ForestName(base));
      }
    }
    shared_bytes += c.Measure(shared);
    d.kept = shared_bytes < forest_bytes;
  }
  c.NumberSheets(candidates_, true);

  // The groups kept shared: the forest's parts go, the sheets come, and the
  // records and part entries are replaced.
  std::vector<char> drop_entry(static_cast<size_t>(2 * n), 0);  // by ID
  for (auto& owned_candidate : candidates_) {
    const Candidate& d = *owned_candidate;
    if (!d.kept) continue;
    ThrowIfCancelled();
    const Group& g = *d.group;
    TVorelInfo shared;
    c.SharedRecords(d, definition, shared);
    for (size_t i = 0; i < g.pictures.size(); ++i) {
      const int32_t id = g.pictures[i];
      const bool is_base = std::find(g.bases.begin(), g.bases.end(), id) != g.bases.end();
      drop_entry[static_cast<size_t>(id + n)] = 1;
      RemoveStored(run_folder, "m" + c.ForestName(id));
      if (!is_base) {
        drop_entry[static_cast<size_t>(id)] = 1;
        RemoveStored(run_folder, c.ForestName(id));
      }
      CopyProc(shared.ObjPics.Get(static_cast<int32_t>(i)), definition.ObjPics.Get(id));
    }
    for (const TSheet& s : d.sheets) {
      run_folder.WriteFile(s.name, s.picture.Bytes.data(), s.picture.Bytes.size());
      c.PartEntry(definition, s.id, s.name);
      if (s.mask.HasFile) {
        run_folder.WriteFile("m" + s.name, s.mask.Bytes.data(), s.mask.Bytes.size());
        c.PartEntry(definition, s.id + 1, "m" + s.name);
      }
    }
    ++shared_;
  }
  if (shared_ == 0) return;
  for (int32_t p = definition.DivPics.Count() - 1; p >= 0; --p) {
    const int32_t id = definition.DivPics.Get(p).ID;
    if (id >= 0 && id < 2 * n && drop_entry[static_cast<size_t>(id)]) definition.DivPics.Extract(p);
  }
  definition.DivPics.SortByID();
}

}  // namespace vorel
