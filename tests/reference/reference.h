// The straightforward strategy, kept as the yardstick of the fast one: two
// pictures in memory at a time, every file read again for every pair and
// every use, one pixel after the other, one thread. Its run folders, its
// decoded pictures and its reports are what the fast strategy must give,
// byte for byte; the benchmark times it and the tests compare with it.
#ifndef VOREL_TESTS_REFERENCE_REFERENCE_H_
#define VOREL_TESTS_REFERENCE_REFERENCE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "encoder/encode_command.h"
#include "encoder/pic_graph.h"
#include "encoder/size_grouping.h"
#include "raster/diff_mask.h"
#include "raster/pixel_match.h"

namespace vorel::reference {

// The pixel loops, the rule looked at for every pixel.
uint32_t CountMismatches(const TBmpLines& a, const TBmpLines& b, const TSimFuncInfo& info);
double PictureSimilarity(const TBmpLines& a, const TBmpLines& b, const TSimFuncInfo& info);
// Full-size difference and mask, then CropToMask.
void MakeDiffAndMask(const TBmpLines& base, const TBmpLines& target, TBmpLines& diff,
                     TBmpLines& mask, TDrawInfo& draw_info, const TSimFuncInfo& info);

// The encoder's stages, each as its own file-reading loop.
bool GroupBySize(const std::vector<std::string>& inputs, TNumAndStrListList& groups);
void ComputeRelations(const TPicNodeList& nodes, TNumRelationList& relations,
                      const TSimFuncInfo& info);
void EmitParts(const TPicNodeList& master, const std::string& run_folder, const TSimFuncInfo& info,
               const TSaveInfo& save);
// The whole encode, with the contract of vorel::EncodePictures.
bool EncodePictures(const std::vector<std::string>& inputs, const std::string& run_folder,
                    const TSimFuncInfo& match, double cut_off, const TSaveInfo& save,
                    TEncodeResult* result = nullptr);

// The decode run, with the contract of vorel::DecodeDefinition; each part is
// loaded for every operation that uses it. settings.Limits is not used.
TDecodeResult DecodeDefinition(const TDecodeSettings& settings);

}  // namespace vorel::reference

#endif  // VOREL_TESTS_REFERENCE_REFERENCE_H_
