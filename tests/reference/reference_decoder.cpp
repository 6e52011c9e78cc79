#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/file_system.h"
#include "common/hooks.h"
#include "common/text.h"
#include "definition/operations.h"
#include "definition/output_names.h"
#include "definition/vorel_info.h"
#include "raster/encoded_picture.h"
#include "raster/picture_file.h"
#include "tests/reference/reference.h"

namespace vorel::reference {
namespace {

struct TComposed {
  int32_t SkippedOps = 0;   // operations whose part could not be loaded
  int32_t LoadedParts = 0;  // operations whose part loaded
};

// Picture k of info on a blank canvas, each part loaded from its file for
// every operation; a part that cannot be loaded skips its operation.
TComposed Compose(const std::string& definition_path, const TVorelInfo& info, int32_t k,
                  TBitmap& out) {
  TComposed composed;
  const TVorelProcInfo& proc = info.ObjPics.Get(k);
  TBitmap canvas;
  canvas.SetSize(proc.EntireSize.Width, proc.EntireSize.Height);
  TBitmap part;
  const std::string folder = DefinitionFolder(definition_path);
  const int32_t op_count = std::min(proc.NumOfOp, proc.Ops.Count());
  for (int32_t i = 0; i < op_count; ++i) {
    const TVorelOpInfo& op = proc.Ops.Get(i);
    const int32_t pos = info.DivPics.FindDivPic(op.PicID);
    if (pos < 0) {
      ++composed.SkippedOps;
      continue;
    }
    const std::string& name = info.DivPics.Get(pos).FileName;
    const std::string wanted = JoinPath(folder, ToDiskSeparators(name));
    try {
      if (name.empty()) throw VorelError(TErrorKind::kBadInput, "empty part name");
      // The reader lower-cases names; the part files may be 0.PNG and so on.
      const auto found = ResolveCaseInsensitive(wanted);
      LoadPicture(part, found ? *found : wanted);
    } catch (const VorelError&) {
      ++composed.SkippedOps;
      continue;
    }
    ++composed.LoadedParts;
    if (canvas.Width() == 0) canvas.SetWidth(part.Width());
    if (canvas.Height() == 0) canvas.SetHeight(part.Height());
    ApplyOp(canvas, part, op);
  }
  out.Assign(canvas);
  return composed;
}

}  // namespace

TDecodeCounts DecodeDefinition(const TDecodeRequest& request) {
  TDecodeCounts result;
  TVorelInfo info;
  info.ReadDefinition(request.DefinitionPath);

  // The time stamp is taken after reading; the folder is made with the first save.
  const std::string run_name = RunFolderName("Vorel_Decode");
  result.RunFolder = JoinPath(request.OutputFolder, run_name);
  bool folder_made = false;

  const int32_t count = std::min(info.NumOfObjPics, info.ObjPics.Count());
  TBitmap picture;
  for (int32_t k = 0; k < count; ++k) {
    const TComposed stats = Compose(request.DefinitionPath, info, k, picture);
    result.SkippedOps += stats.SkippedOps;
    if (stats.LoadedParts == 0 || picture.Width() == 0 || picture.Height() == 0) {
      // Nothing of the picture could be rebuilt; an empty file would pass for it.
      ++result.SkippedPictures;
      continue;
    }

    // The recorded name is checked before an extension is added to it, since
    // "dir\" and ".." would otherwise become the harmless-looking "dir/.png"
    // and "...png".
    std::string name = SafeRelativeName(ToDiskSeparators(info.ObjPics.Get(k).FileName));
    if (name.empty()) {
      ++result.SkippedPictures;
      continue;
    }
    const uint8_t type = ChooseOutputType(name, request.OutputType);
    // Alpha 255 everywhere is an opaque picture, and saved as one.
    picture.DropAlphaIfOpaque();

    if (!folder_made) {
      result.RunFolder = CreateUniqueFolder(request.OutputFolder, run_name);
      folder_made = true;
    }
    std::string path = JoinPath(result.RunFolder, name);
    if (PathExists(path)) {
      switch (request.Duplicates) {
        case TDuplicates::kRename: {
          // Each attempt builds on the one before: a.png, a0.png, a01.png, ...
          for (int64_t n = 0; PathExists(path); ++n) {
            const size_t dot = ExtensionPos(name);
            const size_t stem_end = dot == std::string::npos ? name.size() : dot;
            name = name.substr(0, stem_end) + std::to_string(n) + name.substr(stem_end);
            path = JoinPath(result.RunFolder, name);
          }
          break;
        }
        case TDuplicates::kSkip:
          ++result.DuplicatesSkipped;
          continue;
        case TDuplicates::kOverwrite:
          break;
        case TDuplicates::kStop:
          ShowMessage("エラー", "ファイル名が重複しているため，デコードを中止します",
                      TMessageOwner::kMainWindow);
          result.Stopped = true;
          return result;
      }
    }
    ForceDirectories(ExtractFileDir(path));
    if (type == kPicPng) {
      // Decoded pictures are written with the quick PNG writer.
      TPictureOptions quick;
      quick.QuickPng = true;
      WriteEncodedPicture(EncodePicture(picture, type, quick), path);
    } else {
      SavePicture(picture, path, type);
    }
    ++result.SavedPictures;
    ReportProgress(kPhaseDecode,
                   static_cast<int32_t>(static_cast<int64_t>(k) * 1000 / info.NumOfObjPics));
  }
  return result;
}

}  // namespace vorel::reference
