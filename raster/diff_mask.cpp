#include "raster/diff_mask.h"

#include "raster/bitblt.h"

namespace vorel {
namespace {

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
  const int32_t width = base.Bitmap->Width();
  const int32_t height = base.Bitmap->Height();
  diff.Bitmap->SetWidth(width);
  diff.Bitmap->SetHeight(height);
  mask.Bitmap->SetWidth(width);
  mask.Bitmap->SetHeight(height);
  diff.Reattach();
  mask.Reattach();
  for (int32_t y = 0; y < height; ++y) {
    const size_t row = static_cast<size_t>(y);
    const uint8_t* a = base.Lines[row];
    const uint8_t* b = target.Lines[row];
    uint8_t* d = diff.Lines[row];
    uint8_t* m = mask.Lines[row];
    for (int32_t x = 0; x < width; ++x, a += 3, b += 3, d += 3, m += 3) {
      if (PixelMatchesInline(a, b, info)) {
        d[0] = d[1] = d[2] = 0;
        m[0] = m[1] = m[2] = 255;
      } else {
        d[0] = b[0];
        d[1] = b[1];
        d[2] = b[2];
        m[0] = m[1] = m[2] = 0;
      }
    }
  }
  CropToMask(diff, mask, draw_info);
}

void CropToMask(TBmpLines& diff, TBmpLines& mask, TDrawInfo& draw_info) {
  const int32_t height = mask.Bitmap->Height();
  const int32_t width = mask.Bitmap->Width();
  int32_t top = 0;
  while (top < height && RowIsWhite(mask.Lines[static_cast<size_t>(top)], width)) ++top;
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
