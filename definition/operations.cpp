/*
 * Turns operations into pixels and routes into definition records. MakeStepOp serves both sides:
 * DrawStepOp passes its result straight to ApplyOp, while AddRoutePicture stores it in the model,
 * so a drawn step and a recorded one have the same layout.
 */
#include "definition/operations.h"

#include <cassert>
#include <limits>

#include "definition/recorded_names.h"
#include "raster/bitblt.h"
#include "raster/picture_file.h"

namespace vorel {
namespace {

// A size measured from the canvas can leave the int32_t range: width 8 less a Left of -2147483648
// is 2147483656, which is cut to 2147483647 here rather than wrapping to a negative size.
int32_t ClampToInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

void ApplyOp(TBitmap& canvas, const TBitmap& part, const TVorelOpInfo& op) {
  uint32_t rop;
  switch (op.Op) {
    case kOpCopy:
      rop = SRCCOPY;
      break;
    case kOpAnd:
      rop = SRCAND;
      break;
    case kOpOr:
      rop = SRCPAINT;
      break;
    default:
      return;
  }
  // A width or height of 0 reaches to the canvas's right or bottom edge.
  const int64_t width = op.SrcRect.Width != 0
                            ? op.SrcRect.Width
                            : static_cast<int64_t>(canvas.Width()) - op.SrcRect.Left;
  const int64_t height = op.SrcRect.Height != 0
                             ? op.SrcRect.Height
                             : static_cast<int64_t>(canvas.Height()) - op.SrcRect.Top;
  BitBlt(canvas, op.DstPos.X, op.DstPos.Y, ClampToInt32(width), ClampToInt32(height), part,
         op.SrcRect.Left, op.SrcRect.Top, rop);
}

void MakeStepOp(TVorelOpInfo& op, uint8_t code, int32_t pic_id, int32_t x, int32_t y) {
  op.Op = code;
  op.PicID = pic_id;
  op.DstPos.X = x;
  op.DstPos.Y = y;
}

void DrawStepOp(TBitmap& picture, const TBitmap& part, uint8_t code, int32_t x, int32_t y) {
  TVorelOpInfo op;
  // The -1 is never looked up: ApplyOp is handed the part itself and does not read PicID.
  MakeStepOp(op, code, -1, x, y);
  ApplyOp(picture, part, op);
}

void AddRoutePicture(TVorelInfo& info, int32_t k, int32_t n, int32_t part_digits,
                     const std::string& name, const TIntegerList& route,
                     const TIntegerList& offsets, uint8_t pic_type) {
  assert(route.Count() > 0);
  TVorelProcInfo& proc = info.ObjPics.AddNew();
  proc.Index = k;
  proc.FileName = name;
  proc.NumOfOp = 2 * route.Count() - 1;
  // placed_id is separate because a mask has no placement of its own: with n = 10, mask 15 uses
  // entries 10 and 11 of offsets, those of picture 5.
  const auto add_op = [&](uint8_t code, int32_t pic_id, int32_t placed_id) {
    MakeStepOp(proc.Ops.AddNew(), code, pic_id, offsets.Get(2 * placed_id),
               offsets.Get(2 * placed_id + 1));
  };
  add_op(kOpCopy, route.Get(0), route.Get(0));
  for (int32_t i = 1; i < route.Count(); ++i) {
    const int32_t id = route.Get(i);
    // The mask goes first: its black pixels clear the canvas for the difference's bits. ANDed
    // afterwards, it would clear those bits too.
    add_op(kOpAnd, id + n, id);
    add_op(kOpOr, id, id);
  }
  const std::string part_name = PartName(part_digits, k, pic_type);
  const std::string type_name = PicTypeName(pic_type);
  TVorelDataInfo& part = info.DivPics.AddNew();
  part.ID = k;
  part.FileName = part_name;
  part.PicType = type_name;
  TVorelDataInfo& mask = info.DivPics.AddNew();
  mask.ID = k + n;
  mask.FileName = "m" + part_name;
  mask.PicType = type_name;
}

}  // namespace vorel
