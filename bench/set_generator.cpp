/*
 * Draws sets of synthetic pictures and writes them as PNG files. WriteSet makes the background
 * once and shares it read-only between parallel tasks; in each, MakePicture copies it, draws one
 * figure per slot with the variant read from the picture's index, and for a transparent set has
 * Cutout derive the alpha from the finished colours. Every random generator is seeded from the
 * shape, the slot or the variant, so a picture does not depend on the thread count. The
 * distributions are the standard library's, so another library may give other pixels for the same
 * seed.
 */
#include "bench/set_generator.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "common/file_system.h"
#include "common/parallel_work.h"
#include "raster/picture_file.h"

namespace vorel::bench {
namespace {

// Blue first, as in the bytes of a row; values may leave 0 .. 255 until Byte clamps them.
struct Colour {
  double b, g, r;
};

// Rounds, then clamps: 254.6 gives 255 and -3 gives 0. Without the clamp the cast would wrap 260
// to 4.
uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Smooth value noise: a random lattice every `cell` pixels, interpolated
// with a smoothstep; values in -1 .. 1.
class ValueNoise {
 public:
  // The two extra columns and rows give At its neighbour at ix + 1: with width 10 and cell 3 the
  // last pixel has ix = 3 and reads column 4, the last of 5.
  ValueNoise(int32_t width, int32_t height, int32_t cell, std::mt19937& rng)
      : cell_(cell), cols_(width / cell + 2), rows_(height / cell + 2) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    lattice_.resize(static_cast<size_t>(cols_) * static_cast<size_t>(rows_));
    for (double& v : lattice_) v = u(rng);
  }
  // Needs 0 <= x < width and 0 <= y < height: truncation equals floor only from zero up, and L
  // does not check its index.
  double At(int32_t x, int32_t y) const {
    const double fx = static_cast<double>(x) / cell_;
    const double fy = static_cast<double>(y) / cell_;
    const int32_t ix = static_cast<int32_t>(fx);
    const int32_t iy = static_cast<int32_t>(fy);
    const double tx = Smooth(fx - ix);
    const double ty = Smooth(fy - iy);
    const double a = L(ix, iy) + (L(ix + 1, iy) - L(ix, iy)) * tx;
    const double b = L(ix, iy + 1) + (L(ix + 1, iy + 1) - L(ix, iy + 1)) * tx;
    return a + (b - a) * ty;
  }

 private:
  // The slope is zero at 0 and 1, so neighbouring cells meet without a crease; Smooth(0.25) is
  // 0.15625.
  static double Smooth(double t) { return t * t * (3 - 2 * t); }
  double L(int32_t x, int32_t y) const {
    return lattice_[static_cast<size_t>(y) * static_cast<size_t>(cols_) + static_cast<size_t>(x)];
  }
  int32_t cell_, cols_, rows_;
  std::vector<double> lattice_;
};

// Clips to the picture, so a shape may hang over the edge.
void Plot(TBitmap& picture, int32_t x, int32_t y, const Colour& c) {
  if (x < 0 || y < 0 || x >= picture.Width() || y >= picture.Height()) return;
  uint8_t* p = picture.ScanLine(y) + 3 * static_cast<size_t>(x);
  p[0] = Byte(c.b);
  p[1] = Byte(c.g);
  p[2] = Byte(c.r);
}

Colour Shade(const Colour& c, double f) { return {c.b * f, c.g * f, c.r * f}; }

// A filled ellipse with a dark outline and two-tone cel shading: the side
// away from the light (upper left) is darker.
void Ellipse(TBitmap& picture, double cx, double cy, double rx, double ry, const Colour& fill,
             double outline) {
  const Colour line{40, 30, 35};
  const int32_t x0 = static_cast<int32_t>(std::floor(cx - rx)) - 1;
  const int32_t x1 = static_cast<int32_t>(std::ceil(cx + rx)) + 1;
  const int32_t y0 = static_cast<int32_t>(std::floor(cy - ry)) - 1;
  const int32_t y1 = static_cast<int32_t>(std::ceil(cy + ry)) + 1;
  // At least half a pixel, so an outline thicker than the radius cannot bring the division below
  // to zero.
  const double irx = std::max(rx - outline, 0.5);
  const double iry = std::max(ry - outline, 0.5);
  for (int32_t y = y0; y <= y1; ++y) {
    for (int32_t x = x0; x <= x1; ++x) {
      // Measured from the pixel's centre, hence the 0.5.
      const double dx = x + 0.5 - cx;
      const double dy = y + 0.5 - cy;
      const double outer = (dx * dx) / (rx * rx) + (dy * dy) / (ry * ry);
      if (outer > 1.0) continue;
      const double inner = (dx * dx) / (irx * irx) + (dy * dy) / (iry * iry);
      if (inner > 1.0) {
        Plot(picture, x, y, line);
      } else {
        // The right edge scores 1 and the bottom edge 0.6, both above 0.35 and so dark; the upper
        // left is negative and stays light.
        const bool shadow = dx / rx + 0.6 * dy / ry > 0.35;
        Plot(picture, x, y, shadow ? Shade(fill, 0.78) : fill);
      }
    }
  }
}

// One figure standing in a box of w x h with its feet at (left, top + h).
void Figure(TBitmap& picture, double left, double top, double w, double h, uint32_t seed,
            int32_t variant) {
  // The seed is the same for every variant of a slot, which keeps the hair constant across the
  // set.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const auto colour = [&] {
    return Colour{40 + 200 * u(rng), 40 + 200 * u(rng), 40 + 200 * u(rng)};
  };
  const Colour hair = colour();
  const Colour skin{185, 205, 245};
  const double cx = left + w / 2;
  // All sizes are in hundredths of the box height: a figure 918 pixels tall has a unit of 9.18 and
  // an outline of about 5.5.
  const double unit = h / 100;
  const double line = std::max(1.0, unit * 0.6);
  // The variant changes clothes, arms and face; the hair stays the figure's.
  std::mt19937 vrng(seed * 7919u + static_cast<uint32_t>(variant) * 104729u);
  std::uniform_real_distribution<double> v(0.0, 1.0);
  // The draws from vrng run in a fixed order, and braces evaluate left to right; moving or adding
  // one changes all the later features.
  const Colour clothes{30 + 210 * v(vrng), 30 + 210 * v(vrng), 30 + 210 * v(vrng)};
  const Colour trousers = Shade(clothes, 0.55 + 0.3 * v(vrng));
  // From -9 to 9 units; one arm goes up by as much as the other goes down.
  const double arm_lift = (v(vrng) - 0.5) * 18 * unit;
  const double eye_open = 0.3 + 1.2 * v(vrng);
  const double mouth = 0.5 + 2.5 * v(vrng);

  // Later ellipses cover earlier ones, so the order matters: the body hides the tops of the legs,
  // and the face lies between back hair and fringe.
  Ellipse(picture, cx - 7 * unit, top + 80 * unit, 5 * unit, 19 * unit, trousers, line);  // legs
  Ellipse(picture, cx + 7 * unit, top + 80 * unit, 5 * unit, 19 * unit, trousers, line);
  Ellipse(picture, cx - 20 * unit, top + 48 * unit - arm_lift, 5 * unit, 17 * unit, clothes, line);
  Ellipse(picture, cx + 20 * unit, top + 48 * unit + arm_lift, 5 * unit, 17 * unit, clothes, line);
  Ellipse(picture, cx, top + 50 * unit, 17 * unit, 22 * unit, clothes, line);  // body
  Ellipse(picture, cx, top + 22 * unit, 14 * unit, 15 * unit, hair, line);     // back hair
  Ellipse(picture, cx, top + 24 * unit, 11 * unit, 12 * unit, skin, line);     // face
  Ellipse(picture, cx, top + 14 * unit, 12 * unit, 6 * unit, hair, line);      // fringe
  const Colour eye{70, 50, 40};
  Ellipse(picture, cx - 4.5 * unit, top + 24 * unit, 2 * unit, eye_open * unit + 0.6, eye,
          line * 0.5);
  Ellipse(picture, cx + 4.5 * unit, top + 24 * unit, 2 * unit, eye_open * unit + 0.6, eye,
          line * 0.5);
  Ellipse(picture, cx, top + 31 * unit, 2.5 * unit, mouth * 0.6 * unit + 0.6, Colour{90, 80, 200},
          line * 0.5);
}

// On a clear canvas: what the figures drew is opaque, and under each slot a
// shadow of alpha 96 lies where nothing was drawn.
void Cutout(const TSetShape& shape, TBitmap& picture) {
  // At 456 x 700 with 3 slots, a slot is 152 wide and its shadow is centred at y = 644 with radii
  // 45.6 and 17.5.
  const double slot_w = static_cast<double>(shape.Width) / std::max(1, shape.Slots);
  const double shadow_y = shape.Height * 0.92;
  const double rx = slot_w * 0.3, ry = shape.Height * 0.025;
  for (int32_t y = 0; y < picture.Height(); ++y) {
    const uint8_t* row = picture.ScanLine(y);
    uint8_t* alpha = picture.AlphaLine(y);
    for (int32_t x = 0; x < picture.Width(); ++x) {
      // Pure black means undrawn. This holds because no figure colour gets that dark: the lowest
      // channel is 30 * 0.55 * 0.78, about 13, in shaded trousers. A black part would become a
      // hole.
      if (row[3 * x] != 0 || row[3 * x + 1] != 0 || row[3 * x + 2] != 0) {
        alpha[x] = 255;
        continue;
      }
      // The centre of the slot that x falls in: x = 200 with slots of 152 is in slot 1, centre
      // 228.
      const double cx = slot_w * (std::floor(x / slot_w) + 0.5);
      const double dx = (x - cx) / rx, dy = (y - shadow_y) / ry;
      alpha[x] = dx * dx + dy * dy <= 1.0 ? 96 : 0;
    }
  }
}

}  // namespace

// No slots give 1, the background alone. The product must fit int32_t: 4^15 does, 4^16 does not.
int32_t PictureCount(const TSetShape& shape) {
  int32_t count = 1;
  for (int32_t s = 0; s < shape.Slots; ++s) count *= shape.Variants;
  return count;
}

TBitmap MakeBackground(const TSetShape& shape) {
  if (shape.Transparent) {
    TBitmap canvas;
    canvas.ResetFilled(shape.Width, shape.Height, 0);
    canvas.EnableAlpha();
    // One fill covers the whole picture, which relies on the alpha rows lying end to end without
    // padding.
    std::fill(canvas.AlphaLine(0),
              canvas.AlphaLine(0) + static_cast<size_t>(shape.Width) * shape.Height, uint8_t{0});
    return canvas;
  }
  // One generator feeds the three lattices and then the grain, so their order is part of the
  // picture.
  std::mt19937 rng(shape.Seed);
  const int32_t w = shape.Width;
  const int32_t h = shape.Height;
  // For 2400 x 1530 the cells are 255, 51 and 3 pixels.
  const int32_t scale = std::max(8, std::min(w, h) / 6);
  const ValueNoise broad(w, h, scale, rng);
  const ValueNoise mid(w, h, std::max(4, scale / 5), rng);
  const ValueNoise fine(w, h, 3, rng);
  std::normal_distribution<double> grain(0.0, 2.2);
  // Sky at the top, warm ground below, with a horizon a third of the way down.
  const Colour sky_top{235, 190, 120}, sky_low{245, 225, 200};
  const Colour ground_near{60, 95, 120}, ground_far{110, 150, 165};
  TBitmap picture;
  picture.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    const double t = static_cast<double>(y) / std::max(1, h - 1);
    // Taken once per row, so a row is all sky or all ground. It stays within 0.33 .. 0.43, so
    // neither division by horizon or 1 - horizon meets zero.
    const double horizon = 0.38 + 0.05 * broad.At(w / 2, y);
    uint8_t* row = picture.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      const double s = static_cast<double>(x) / std::max(1, w - 1);
      Colour c;
      if (t < horizon) {
        const double k = t / horizon;
        c = {sky_top.b + (sky_low.b - sky_top.b) * k, sky_top.g + (sky_low.g - sky_top.g) * k,
             sky_top.r + (sky_low.r - sky_top.r) * k};
        // Only positive noise brightens the sky, by up to 45 levels; the rest stays clear.
        const double cloud = std::max(0.0, broad.At(x, y) + 0.5 * mid.At(x, y));
        c = {c.b + 30 * cloud, c.g + 30 * cloud, c.r + 30 * cloud};
      } else {
        const double k = (t - horizon) / (1 - horizon);
        c = {ground_far.b + (ground_near.b - ground_far.b) * k,
             ground_far.g + (ground_near.g - ground_far.g) * k,
             ground_far.r + (ground_near.r - ground_far.r) * k};
        const double tex = 22 * mid.At(x, y) + 9 * fine.At(x, y) + 14 * broad.At(x, y);
        c = {c.b + tex, c.g + tex * 1.1, c.r + tex * 0.9 + 10 * s};
      }
      // Shared by the three channels, so the grain is mostly grey; green gets a second, weaker
      // draw. The draws follow pixel order, so the rows cannot be drawn in parallel without
      // changing the picture.
      const double n = grain(rng);
      row[3 * x] = Byte(c.b + n);
      row[3 * x + 1] = Byte(c.g + n + grain(rng) * 0.5);
      row[3 * x + 2] = Byte(c.r + n);
    }
  }
  return picture;
}

TBitmap MakePicture(const TSetShape& shape, const TBitmap& background, int32_t index) {
  TBitmap picture = background;
  const double slot_w = static_cast<double>(shape.Width) / std::max(1, shape.Slots);
  const double fig_h = shape.Height * 0.6;
  const double fig_w = std::min(slot_w * 0.8, fig_h * 0.5);
  // The index is read as digits in base Variants, lowest first: 27 with 4 variants gives 3, 2 and
  // 1 for slots 0, 1 and 2.
  int32_t rest = index;
  for (int32_t s = 0; s < shape.Slots; ++s) {
    const int32_t variant = rest % shape.Variants;
    rest /= shape.Variants;
    const double left = slot_w * s + (slot_w - fig_w) / 2;
    // Odd slots stand 4% of the height lower.
    const double top = shape.Height * 0.3 + 0.04 * shape.Height * (s % 2);
    Figure(picture, left, top, fig_w, fig_h, shape.Seed * 31u + static_cast<uint32_t>(s) + 1u,
           variant);
  }
  // Must follow all the figures, since the alpha is read off their colours.
  if (shape.Transparent) Cutout(shape, picture);
  return picture;
}

std::vector<std::string> WriteSet(const TSetShape& shape, const std::string& folder,
                                  int32_t threads) {
  // Files already in the folder stay; a caller who needs exactly this set empties it first.
  ForceDirectories(folder);
  const TBitmap background = MakeBackground(shape);
  const int32_t count = PictureCount(shape);
  std::vector<std::string> paths;
  for (int32_t i = 0; i < count; ++i) {
    char name[32];
    // From index 100 the names grow to three digits and no longer sort in index order; the
    // returned paths do keep it.
    std::snprintf(name, sizeof name, "cg%02d.png", static_cast<int>(i));
    paths.push_back(folder + "/" + name);
  }
  TWorkers workers(ThreadCount({0, threads}));
  workers.Execute([&] {
    // The paths are complete by now, so tasks only read shared data, and each writes its own file.
    tbb::parallel_for(0, count, [&](int32_t i) {
      TBitmap picture = MakePicture(shape, background, i);
      SavePicture(picture, paths[static_cast<size_t>(i)], kPicPng);
    });
  });
  return paths;
}

}  // namespace vorel::bench
