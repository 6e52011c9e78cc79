// The first encoder stage: every input picture is read once and the list is
// split into groups of pictures of one exact pixel size.
#ifndef VOREL_ENCODER_SIZE_GROUPING_H_
#define VOREL_ENCODER_SIZE_GROUPING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/owning_list.h"
#include "encoder/picture_cache.h"
#include "raster/bitmap.h"

namespace vorel {

// One input picture inside a size group.
struct TNumAndStr {
  int32_t Num = 0;  // position in the input list; the picture's ID from here on
  std::string Str;  // the input path, unchanged
};
// One size group, entries in input order.
using TNumAndStrList = TOwningList<TNumAndStr>;
// All size groups, in the order in which each size first occurs.
using TNumAndStrListList = TOwningList<TNumAndStrList>;

// Appends the size groups of inputs to groups (empty, owned by the caller),
// reporting phase 1 after each picture. When a picture cannot be read,
// returns false at once with its position in *unreadable (when given); the
// groups built so far stay in groups. What the user is told about it is the
// encode command's (commands/encode_command.h).
bool GroupBySize(const std::vector<std::string>& inputs, TNumAndStrListList& groups,
                 int32_t* unreadable = nullptr);

// The same, decoding the pictures on the workers, a few ahead of the one
// being grouped; reports stay as above, and an unreadable picture's position
// goes to context.UnreadableInput. Notes every picture's size in the cache
// and offers it the picture, which it keeps while the budget allows.
// context.Cache counts inputs.size() inputs.
bool GroupBySize(const std::vector<std::string>& inputs, TNumAndStrListList& groups,
                 TEncodeContext& context);

// Frees what grouping and reading keep on this thread for its next read
// (ReleaseReadBuffers): for a worker that reads no more in this run.
void ReleaseGroupingBuffers();

// Later stages read a grouped picture again. Raises VorelError
// "画像 "PATH" の大きさが読込時と異なります" unless picture still has the
// group's size (width × height): the file changed since it was grouped.
void CheckSizeUnchanged(const TBitmap& picture, int32_t width, int32_t height,
                        const std::string& path);

}  // namespace vorel

#endif  // VOREL_ENCODER_SIZE_GROUPING_H_
