// The operations of a definition and what they draw: ApplyOp is the one
// place where an operation's meaning lives, and the steps the encoder
// records are made and drawn here too, so the encoder's own rebuilds and
// the decoder's cannot drift apart.
#ifndef VOREL_DEFINITION_OPERATIONS_H_
#define VOREL_DEFINITION_OPERATIONS_H_

#include <cstdint>
#include <string>

#include "common/int_list.h"
#include "definition/vorel_info.h"
#include "raster/bitmap.h"

namespace vorel {

// Draws one operation onto canvas: Copy, And and Or combine the part's
// source rectangle with the canvas at DstPos; anything else draws nothing. A
// source width or height of 0 reaches to the canvas's right or bottom edge.
void ApplyOp(TBitmap& canvas, const TBitmap& part, const TVorelOpInfo& op);

// One operation of a route as the definition records it: code (kOpCopy for
// the hub's part, kOpAnd for a mask, kOpOr for a difference) with part
// pic_id placed at (x, y). The source rectangle stays 0, 0, 0, 0: the whole
// canvas.
void MakeStepOp(TVorelOpInfo& op, uint8_t code, int32_t pic_id, int32_t x, int32_t y);

// Draws part onto picture as the decoder draws the operation MakeStepOp
// makes; a step is its mask with kOpAnd, then its difference with kOpOr.
void DrawStepOp(TBitmap& picture, const TBitmap& part, uint8_t code, int32_t x, int32_t y);

// Adds the records of picture k of n: the object picture named name that is
// rebuilt along route (picture IDs, hub first) with the placements of
// offsets (2 per picture, by ID): the hub's part copied, then each later
// picture's mask ANDed and difference ORed, 2 * route.Count() - 1
// operations; and picture k's own part (ID k) and mask (ID k + n), of type
// pic_type and named by PartName, part_digits digits wide. route is not
// empty.
void AddRoutePicture(TVorelInfo& info, int32_t k, int32_t n, int32_t part_digits,
                     const std::string& name, const TIntegerList& route,
                     const TIntegerList& offsets, uint8_t pic_type);

}  // namespace vorel

#endif  // VOREL_DEFINITION_OPERATIONS_H_
