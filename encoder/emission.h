// The last encoder stage: the part pictures (every hub whole, every other
// picture as a cropped difference and mask against its parent) and the
// definition "_.vrldef" that rebuilds each input picture from them.
#ifndef VOREL_ENCODER_EMISSION_H_
#define VOREL_ENCODER_EMISSION_H_

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/int_list.h"
#include "common/run_folder.h"
#include "definition/recorded_names.h"
#include "definition/vorel_info.h"
#include "encoder/pic_graph.h"
#include "encoder/picture_cache.h"
#include "encoder/save_info.h"
#include "raster/pixel_match.h"

namespace vorel {

// Picture IDs in the order EmitParts writes them: input order under an exact
// rule, where the order changes nothing; otherwise input order
// with every picture's ancestors moved before it, so that a parent's parts
// exist when its children are differenced against it.
std::vector<int32_t> EmissionOrder(const TPicNodeList& master, bool parents_first);

// The node's parent: the Node of its first jointer with ToChild false, or
// nullptr for a hub.
const TPicNode* ParentOf(const TPicNode& node);

// Fills info from the master list (node k at position k, routes set), the
// placements (2 per picture, by ID) and the part type, reporting phase 5
// once per picture when report is true, and sorts its part pictures by ID.
void BuildDefinition(const TPicNodeList& master, const TIntegerList& offsets, uint8_t pic_type,
                     TVorelInfo& info, bool report = true);

// Writes the part pictures into run_folder (phase 4, once per picture), then
// "_.vrldef" (phase 5). Differences are taken against the parent as the
// decoder will rebuild it: under an exact rule that is the parent's input
// file, otherwise it is rebuilt from the parts already written, so every
// decoded pixel matches its own input under info. save passes CheckSaveInfo.
// Failures raise VorelError; parts written before stay and "_.vrldef",
// written last, is then missing.
void EmitParts(const TPicNodeList& master, const std::string& run_folder, const TSimFuncInfo& info,
               const TSaveInfo& save);

// The same with the pictures of the cache and the workers of context: the
// workers take the differences and encode the part pictures, a few pictures
// ahead, and the files are written and reported here in the order above, so
// the run folder, the reports and the failures are those of one picture
// after the other. Under a tolerance the parents as the decoder rebuilds
// them are kept in memory while the budget allows. A held picture is
// dropped from the cache once it and its children are written.
void EmitParts(const TPicNodeList& master, const std::string& run_folder, const TSimFuncInfo& info,
               const TSaveInfo& save, TEncodeContext& context);
// The same into a run folder held by its descriptor: every part, every
// temporary file and "_.vrldef" are written, and parents rebuilt from parts
// are read, relative to it. When given, finish runs once every part is
// written, on the definition built for them, before it is written; it may
// change the run folder's parts and the definition to match. The parts of
// a picture for which skip is true are not made (it is reported all the
// same); such a picture has no child whose parts are made.
using TDefinitionFinish = std::function<void(TVorelInfo&)>;
using TPartSkip = std::function<bool(int32_t id)>;
void EmitParts(const TPicNodeList& master, const TRunFolder& run_folder, const TSimFuncInfo& info,
               const TSaveInfo& save, TEncodeContext& context, const TDefinitionFinish& finish = {},
               const TPartSkip& skip = {});

}  // namespace vorel

#endif  // VOREL_ENCODER_EMISSION_H_
