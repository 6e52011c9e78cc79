#include "commands/encode_command.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/file_system.h"
#include "common/hooks.h"
#include "common/run_folder.h"
#include "common/text.h"
#include "definition/recorded_names.h"
#include "encoder/archive_output.h"

namespace vorel {

std::vector<std::string> SameNameWarnings(const std::vector<std::string>& inputs,
                                          const std::vector<std::string>& tree_names) {
  const std::vector<std::string> names = RecordedNames(inputs, tree_names);
  std::vector<std::string> out;
  for (const auto& [first, later] : SameRecordedNames(names)) {
    const auto shown = [&](int32_t k) {
      return "\"" + EscapeControls(PathForMessage(inputs[static_cast<size_t>(k)])) + "\" (" +
             EscapeControls(names[static_cast<size_t>(k)]) + ")";
    };
    out.push_back("画像 " + shown(first) + " と " + shown(later) +
                  " は同じ名前で記録されます (英字の大小は区別されません)．"
                  "デコードでは後の画像が別の名前になります");
  }
  return out;
}

void ShowUnreadableInput(const std::string& path) {
  ShowMessage("画像読込エラー", "\"" + path + "\" の読込に失敗しました", TMessageOwner::kNone);
}

TEncodeResult RunEncode(const TEncodeSettings& settings) {
  TEncodeResult result;
  // Refused before anything is made, so a refused name leaves nothing behind.
  CheckRecordedNames(settings.Inputs, settings.TreeNames);
  std::vector<std::string> warnings = SameNameWarnings(settings.Inputs, settings.TreeNames);
  // Folders and archives that killed runs left half made go first.
  TRunFolder::RemoveAbandoned(settings.OutputFolder);
  if (settings.Save.Zip) {
    result = RunArchiveEncode(settings);
  } else {
    // Written under a name that says it is unfinished and moved to its final
    // name, Vorel_<time>, only once "_.vrldef" is there, so no run that is
    // killed or fails leaves a final-named folder without its definition.
    // Made exclusively, so two runs in one millisecond never share a folder;
    // a folder that cannot be made is reported with the system's reason.
    TRunFolder run = TRunFolder::CreateUnfinished(settings.OutputFolder, RunFolderName("Vorel"));
    result.RunFolder = run.Path();
    try {
      result.Completed =
          EncodePictures(settings.Inputs, run, settings.Match, settings.CutOff, settings.Save,
                         &result, settings.Limits, settings.TreeNames, settings.DigestInputs);
      if (result.Completed) run.Publish();
    } catch (...) {
      // A cancelled or failed run leaves nothing: its folder goes with all in it.
      run.Discard();
      throw;
    }
    if (result.Completed) {
      result.RunFolder = run.Path();
      result.OutputBytes = run.FileBytes();
      result.Held = std::make_shared<const TRunFolder>(std::move(run));
    } else {
      run.Discard();  // an unreadable input stops the run before any file
    }
  }
  if (!result.Completed) {
    ShowUnreadableInput(result.UnreadableInput);
    return result;
  }
  for (const std::string& input : settings.Inputs) result.InputBytes += FileBytesOnDisk(input);
  if (result.DeepInputs > 0) {
    warnings.push_back(std::to_string(result.DeepInputs) +
                       " 枚の画像は 1 サンプル 8 ビットを超える精度を持ちますが，"
                       "8 ビットで保存されます (上位 8 ビット)");
  }
  result.Warnings = std::move(warnings);
  return result;
}

}  // namespace vorel
