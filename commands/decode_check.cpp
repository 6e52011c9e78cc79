/*
 * Settles whether a decode may start from its two paths, giving one result code and, on refusal,
 * one message. Each check returns as soon as it fails, so the order decides which reason is shown:
 * first the spelling of the definition path, then what is on disk there, and last the output
 * folder.
 */
#include "commands/decode_check.h"

#include "commands/output_folder_check.h"
#include "common/file_system.h"
#include "common/hooks.h"
#include "common/text.h"
#include "decoder/part_source.h"
#include "definition/output_names.h"
#include "definition/vorel_info.h"

namespace vorel {

TDecodeCheck CheckDecodeInputs(const std::string& definition_path,
                               const std::string& output_folder) {
  const size_t dot = ExtensionPos(definition_path);
  // npos is ruled out first because substr(npos) would throw. The comparison is exact, so
  // "_.VRLDEF" does not count as a definition file.
  const bool definition_file =
      dot != std::string::npos && definition_path.substr(dot) == kDefinitionExtension;
  if (!definition_file && !IsArchivePath(definition_path)) {
    ShowMessage("Vorel Manager", "ZIP読込他は未実装です．", TMessageOwner::kMainWindow);
    return TDecodeCheck::kWrongExtension;
  }
  const auto fail = [](TDecodeCheck check, const std::string& text) {
    ShowMessage("エラー", text, TMessageOwner::kMainWindow);
    return check;
  };
  const std::string quoted = "\"" + PathForMessage(definition_path) + "\"";
  // Asked before FileExists so that a folder named "folder.vrldef" is called a folder instead of
  // being reported as missing.
  if (const TNotAFile kind = NotAFileKind(definition_path); kind != TNotAFile::kNone) {
    return fail(TDecodeCheck::kNoDefinition,
                "デコード対象 " + quoted + " はファイルではなく" + NotAFileText(kind) + "です．");
  }
  if (!FileExists(definition_path)) {
    return fail(TDecodeCheck::kNoDefinition,
                "デコード対象ファイル " + quoted + " が見つかりません．");
  }
  // An archive's definition is looked for when the archive is opened.
  if (definition_file && !FileHoldsDefinition(definition_path)) {
    return fail(TDecodeCheck::kNotDefinition, quoted + " はVorel定義ファイルではありません．");
  }
  const std::string folder = CheckOutputFolder(output_folder, "デコード先ディレクトリ");
  if (!folder.empty()) return fail(TDecodeCheck::kNoOutputFolder, folder);
  return TDecodeCheck::kOk;
}

}  // namespace vorel
