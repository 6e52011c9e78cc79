/*
 * Builds the difference and mask pictures of a child against its parent and trims them to the area
 * that changed. MakeDiffAndMask finds the mismatch box before it sizes and fills the outputs, so
 * it needs no later crop. CropToMask starts from filled pictures instead and finds the box by
 * scanning the mask for non-white rows, then columns. Both report the corner through draw_info.
 */
#include "raster/diff_mask.h"

#include <cassert>
#include <cstring>

#include "raster/bitblt.h"
#include "raster/match_kernels.h"

namespace vorel {
namespace {

// Compares only the width * 3 colour bytes, so row padding has no say; a zero width counts as
// white.
bool RowIsWhite(const uint8_t* row, int32_t width) {
  const size_t bytes = static_cast<size_t>(width) * 3;
  for (size_t i = 0; i < bytes; ++i) {
    if (row[i] != 255) return false;
  }
  return true;
}

bool ColumnIsWhite(const TBmpLines& mask, int32_t x, int32_t top, int32_t bottom) {
  const size_t offset = static_cast<size_t>(x) * 3;
  for (int32_t y = top; y <= bottom; ++y) {
    const uint8_t* p = mask.Lines[static_cast<size_t>(y)] + offset;
    if (p[0] != 255 || p[1] != 255 || p[2] != 255) return false;
  }
  return true;
}

// Moves the rectangle to the origin before shrinking, since the source pixels must still be inside
// the picture when they are copied.
void CropOne(TBmpLines& lines, int32_t left, int32_t top, int32_t w, int32_t h) {
  TBitmap& picture = *lines.Bitmap;
  BitBlt(picture, 0, 0, w, h, picture, left, top, SRCCOPY);
  picture.SetWidth(w);
  picture.SetHeight(h);
  lines.Attach(picture);
}

}  // namespace

void MakeDiffAndMask(const TBmpLines& base, const TBmpLines& target, TBmpLines& diff,
                     TBmpLines& mask, TDrawInfo& draw_info, const TSimFuncInfo& info) {
  assert(SameSizeAttached(base, target));
  assert(diff.Bitmap != nullptr && mask.Bitmap != nullptr);
  // The crop box is found first, so only the cropped pictures are filled;
  // the result is the one CropToMask gives on full-size pictures.
  const int32_t width = base.Bitmap->Width();
  const int32_t height = base.Bitmap->Height();
  TMismatchBox box;
  if (!FindMismatchBox(base, target, info, box)) {
    diff.Bitmap->Reset(width, height, TPixelFormat::pf24bit);
    mask.Bitmap->Reset(width, height, TPixelFormat::pf24bit);
    diff.Reattach();
    mask.Reattach();
    // One byte count serves both pictures because they were just reset to the same size and
    // format.
    const size_t bytes = diff.Bitmap->Stride() * static_cast<size_t>(height);
    if (bytes > 0) {
      std::memset(diff.Bitmap->ScanLine(0), 0, bytes);
      std::memset(mask.Bitmap->ScanLine(0), 255, bytes);
    }
    // With alpha the difference is clear too, so that drawing it keeps the
    // parent's alpha as the black keeps its colours.
    if (PairHasAlpha(base, target) && bytes > 0) {
      diff.Bitmap->EnableAlpha();
      std::memset(diff.Bitmap->AlphaLine(0), 0, static_cast<size_t>(width) * height);
    }
    draw_info.X = -1;
    draw_info.Y = -1;
    return;
  }
  // Box edges are inclusive, hence the + 1: columns 1 to 6 give a width of 6.
  const int32_t w = box.Right - box.Left + 1;
  const int32_t h = box.Bottom - box.Top + 1;
  diff.Bitmap->Reset(w, h, TPixelFormat::pf24bit);
  mask.Bitmap->Reset(w, h, TPixelFormat::pf24bit);
  diff.Reattach();
  mask.Reattach();
  FillDiffAndMask(base, target, box.Left, box.Top, diff, mask, info);
  draw_info.X = box.Left;
  draw_info.Y = box.Top;
}

void CropToMask(TBmpLines& diff, TBmpLines& mask, TDrawInfo& draw_info) {
  const int32_t height = mask.Bitmap->Height();
  const int32_t width = mask.Bitmap->Width();
  int32_t top = 0;
  while (top < height && RowIsWhite(mask.Lines[static_cast<size_t>(top)], width)) ++top;
  // Also catches zero height or width, so the scans below need no bounds check: some non-white
  // pixel is sure to stop them.
  if (top >= height) {
    draw_info.X = -1;
    draw_info.Y = -1;
    return;
  }
  int32_t bottom = height - 1;
  while (RowIsWhite(mask.Lines[static_cast<size_t>(bottom)], width)) --bottom;
  int32_t left = 0;
  while (ColumnIsWhite(mask, left, top, bottom)) ++left;
  int32_t right = width - 1;
  while (ColumnIsWhite(mask, right, top, bottom)) --right;
  const int32_t w = right - left + 1;
  const int32_t h = bottom - top + 1;
  CropOne(diff, left, top, w, h);
  CropOne(mask, left, top, w, h);
  draw_info.X = left;
  draw_info.Y = top;
}

}  // namespace vorel
