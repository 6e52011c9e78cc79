/*
 * Drives an encode run from a list of paths to a finished run folder. Settings and names are
 * checked first, then the pictures are grouped by size. Within each group the relations feed the
 * forest and the forest's clusters feed the routes. All of that is recorded in the nodes of one
 * master list, which the emission stage turns into parts and the definition. The picture cache and
 * the workers are shared by the stages through a single context, which also brings back digests
 * and details of unreadable input.
 */
#include "encoder/encode_pictures.h"

#include <memory>
#include <string>
#include <utility>

#include "common/cancel.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/text.h"
#include "encoder/archive_output.h"
#include "encoder/emission.h"
#include "encoder/forest.h"
#include "encoder/part_encoding.h"
#include "encoder/pic_graph.h"
#include "encoder/picture_cache.h"
#include "encoder/relations.h"
#include "encoder/routes.h"
#include "encoder/shared_layout.h"
#include "encoder/size_grouping.h"
#include "raster/picture_file.h"

namespace vorel {

namespace {

const std::string& TreeNameOf(const std::vector<std::string>& tree_names, size_t k) {
  // The result is a reference, so the fallback for a position past the end has to be a static
  // string that outlives the call.
  static const std::string kNone;
  return k < tree_names.size() ? tree_names[k] : kNone;
}

}  // namespace

std::vector<std::string> RecordedNames(const std::vector<std::string>& inputs,
                                       const std::vector<std::string>& tree_names) {
  std::vector<std::string> names;
  names.reserve(inputs.size());
  for (size_t k = 0; k < inputs.size(); ++k) {
    names.push_back(RecordedName(inputs[k], TreeNameOf(tree_names, k)));
  }
  return names;
}

// Stops at the first faulty name in input order. An empty fault text means the name can be
// recorded.
void CheckRecordedNames(const std::vector<std::string>& inputs,
                        const std::vector<std::string>& tree_names) {
  for (size_t k = 0; k < inputs.size(); ++k) {
    const std::string& input = inputs[k];
    const std::string fault = RecordedNameFault(input, TreeNameOf(tree_names, k));
    if (!fault.empty()) {
      throw VorelError(TErrorKind::kBadInput, "画像 \"" + EscapeControls(PathForMessage(input)) +
                                                  "\" は符号化できません: " + fault);
    }
  }
}

bool EncodePictures(const std::vector<std::string>& inputs, const std::string& run_folder,
                    const TSimFuncInfo& match, double cut_off, const TSaveInfo& save,
                    TEncodeResult* result, const TWorkLimits& limits,
                    const std::vector<std::string>& tree_names, bool digest_inputs) {
  // The opened folder is a temporary that lives until the whole call has returned, so it is held
  // for the entire run.
  return EncodePictures(inputs, TRunFolder::Open(run_folder), match, cut_off, save, result, limits,
                        tree_names, digest_inputs);
}

bool EncodePictures(const std::vector<std::string>& inputs, const TRunFolder& run_folder,
                    const TSimFuncInfo& match, double cut_off, const TSaveInfo& save,
                    TEncodeResult* result, const TWorkLimits& limits,
                    const std::vector<std::string>& tree_names, bool digest_inputs) {
  // Both checks raise before any worker starts or any picture is read.
  CheckSaveInfo(save);
  CheckRecordedNames(inputs, tree_names);
  TWorkers workers(ThreadCount(limits));
  TPictureCache cache(static_cast<int32_t>(inputs.size()), MemoryBudgetBytes(limits));
  // Has to be set before grouping, the first stage that works with the cache.
  cache.DropAlpha = save.DropAlpha;
  TEncodeContext context{cache, workers};
  context.DigestInputs = digest_inputs;
  TNumAndStrListList groups;
  if (!GroupBySize(inputs, groups, context)) {
    if (result != nullptr) {
      // The context gives the input's position in the list, which is turned back into its path for
      // the caller.
      result->UnreadableInput = inputs[static_cast<size_t>(context.UnreadableInput)];
      result->UnreadableReason = context.UnreadableReason;
    }
    return false;
  }
  if (result != nullptr) result->DeepInputs = context.DeepInputs;

  // The master list owns the nodes the other lists refer to, so it goes last.
  TPicNodeList master(TPicNodeList::Ownership::kOwns);
  TRelationTable relations;
  TPicNodeList group_nodes;
  TPicNodeListList clusters;
  for (size_t i = 0; i < inputs.size(); ++i) {
    // The ID equals the position in the list. BuildDefinition depends on this, as it expects node
    // k at position k.
    auto node = std::make_unique<TPicNode>(static_cast<int32_t>(i));
    node->FileName = inputs[i];
    node->RecordedName = TreeNameOf(tree_names, i);
    master.AddNode(std::move(node));
  }

  // With shared parts each group's regions are found while its pictures
  // are held; the layout is chosen once the forest's parts are written.
  std::unique_ptr<TSharedLayouts> shared;
  if (save.SharedParts) shared = std::make_unique<TSharedLayouts>();
  int32_t trees = 0;
  for (int32_t g = 0; g < groups.Count(); ++g) {
    ThrowIfCancelled();
    const TNumAndStrList& group = groups.Get(g);
    // These lists are reused for every group; entries left from the last one would mix pictures of
    // different sizes.
    clusters.Clear();
    group_nodes.Clear();
    relations.Clear();
    for (int32_t e = 0; e < group.Count(); ++e) {
      group_nodes.AddNode(master.Get(master.IndexOfID(group.Get(e).Num)));
    }
    // The order is fixed: the forest is built from the relations, and routes are laid within the
    // clusters it yields.
    ComputeRelations(group_nodes, relations, match, context);
    BuildForest(group_nodes, clusters, relations, cut_off, workers);
    for (int32_t c = 0; c < clusters.Count(); ++c) BuildRoutes(clusters.Get(c));
    trees += clusters.Count();
    if (shared != nullptr) shared->AnalyseGroup(group_nodes, match, context);
  }
  // The routes and jointers stay in the master's nodes, so emission needs none of these lists.
  clusters.Clear();
  group_nodes.Clear();
  relations.Clear();

  // Both stay empty without shared parts, and EmitParts then makes every part and writes the
  // definition as built.
  TDefinitionFinish finish;
  TPartSkip skip;
  if (shared != nullptr) {
    shared->Prepare(master, save, context);
    // The lambdas capture by reference, which holds because they are handed only to the EmitParts
    // call below, while everything they use is still alive.
    finish = [&](TVorelInfo& definition) {
      shared->Finish(master.Count(), run_folder, save, definition, context);
    };
    skip = [&](int32_t id) { return shared->Skips(id); };
  }
  EmitParts(master, run_folder, match, save, context, finish, skip);
  // Filled only after emission has succeeded; if it raises, these fields keep what the caller had
  // in them.
  if (result != nullptr) {
    result->Pictures = master.Count();
    result->SizeGroups = groups.Count();
    result->Trees = trees;
    result->InputDigests = std::move(context.Digests);
  }
  return true;
}

}  // namespace vorel
