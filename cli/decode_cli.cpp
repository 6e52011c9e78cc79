// vorel decode: rebuilds the pictures of a definition (or of an archive of a
// set) into a new run folder.
#include <cstdio>
#include <iostream>
#include <map>

#include "cli/cli_support.h"
#include "common/cancel.h"
#include "common/error.h"
#include "common/text.h"
#include "decoder/decoder.h"
#include "raster/picture_file.h"

namespace vorel::cli {
namespace {

struct DecodeArgs {
  std::string type = "recorded";
  std::string on_duplicate = "rename";
  std::string progress;
  uint64_t memory_mib = 0;
  int threads = 0;
  std::string output;
  std::string definition;
  std::vector<std::string> only;
};

int RunDecodeCommand(const DecodeArgs& args) {
  TerminalHooks hooks(ParseProgressMode(args.progress));
  TDecodeSettings settings;
  settings.DefinitionPath = AbsolutePath(args.definition);
  settings.OutputFolder = AbsolutePath(args.output);
  static const std::map<std::string, uint8_t> kTypes = {
      {"recorded", kPicNone}, {"png", kPicPng}, {"bmp", kPicBmp}, {"jpg", kPicJpeg}};
  static const std::map<std::string, TDupPolicy> kPolicies = {
      {"rename", TDupPolicy::kRename},
      {"skip", TDupPolicy::kSkip},
      {"overwrite", TDupPolicy::kOverwrite},
      {"stop", TDupPolicy::kStop},
  };
  settings.OutputType = kTypes.at(args.type);
  settings.DupPolicy = kPolicies.at(args.on_duplicate);
  settings.Limits.MemoryBytes = args.memory_mib << 20;
  settings.Limits.Threads = args.threads;
  settings.Only = args.only;

  switch (CheckDecodeInputs(settings.DefinitionPath, settings.OutputFolder)) {
    case TDecodeCheck::kOk:
      break;
    // The message hook has shown why, in the window's words.
    case TDecodeCheck::kWrongExtension:
    case TDecodeCheck::kNoDefinition:
    case TDecodeCheck::kNoOutputFolder:
      return kExitUsage;
    case TDecodeCheck::kNotDefinition:
      return kExitFailed;
  }

  TDecodeResult result;
  CancelOnSignals();
  try {
    result = DecodeDefinition(settings);
  } catch (const CancelledError& e) {
    hooks.Finish();
    std::fprintf(stderr, "vorel decode: %s\n", e.what());
    return kExitCancelled;
  } catch (const VorelError& e) {
    hooks.Finish();
    std::fprintf(stderr, "vorel decode: %s\n", e.what());
    return kExitFailed;
  } catch (const std::exception& e) {
    hooks.Finish();
    std::fprintf(stderr, "vorel decode: %s\n", e.what());
    return kExitFailed;
  }
  hooks.Finish();
  if (result.SavedPictures > 0) std::printf("%s\n", result.RunFolder.c_str());
  if (result.Cancelled) {
    // The pictures saved before the cancel are whole and stay.
    std::fprintf(stderr, "vorel decode: 処理を中止しました: %d picture(s) saved\n",
                 result.SavedPictures);
    return kExitCancelled;
  }
  int status = kExitOk;
  if (result.Stopped) status = kExitFailed;
  for (const std::string& pattern : result.UnmatchedPatterns) {
    std::fprintf(stderr, "vorel decode: no picture matches %s\n", EscapeControls(pattern).c_str());
    status = kExitFailed;
  }
  for (const std::string& failure : result.WriteFailures) {
    std::fprintf(stderr, "vorel decode: %s\n", EscapeControls(failure).c_str());
  }
  const std::vector<std::string>& incomplete = result.IncompletePictures;
  for (size_t i = 0; i < incomplete.size() && i < kIncompleteShown; ++i) {
    std::fprintf(stderr, "vorel decode: incomplete, parts missing: %s\n",
                 EscapeControls(incomplete[i]).c_str());
  }
  if (incomplete.size() > kIncompleteShown) {
    std::fprintf(stderr, "vorel decode: and %zu more incomplete pictures\n",
                 incomplete.size() - kIncompleteShown);
  }
  if (result.SkippedOps > 0 || result.SkippedPictures > 0 || result.UnwrittenPictures > 0) {
    const std::string unwritten =
        result.UnwrittenPictures > 0
            ? std::to_string(result.UnwrittenPictures) + " picture(s) could not be written, "
            : "";
    std::fprintf(stderr,
                 "vorel decode: incomplete: %d operation(s) and %d picture(s) skipped, %s%d "
                 "picture(s) saved\n",
                 result.SkippedOps, result.SkippedPictures, unwritten.c_str(),
                 result.SavedPictures);
    status = kExitFailed;
  }
  return status;
}

}  // namespace

void RegisterDecodeCommand(CLI::App& app, int* status) {
  auto args = std::make_shared<DecodeArgs>();
  CLI::App* cmd = app.add_subcommand("decode", "Rebuild the pictures of a definition file");
  cmd->add_option("--type", args->type, "Picture type to save: recorded, png, bmp or jpg")
      ->check(CLI::IsMember({"recorded", "png", "bmp", "jpg"}));
  cmd->add_option("--on-duplicate", args->on_duplicate,
                  "When a file exists: rename, skip, overwrite or stop")
      ->check(CLI::IsMember({"rename", "skip", "overwrite", "stop"}));
  cmd->add_option("--only", args->only,
                  "Decode only the pictures whose recorded names match PATTERN (*, ? and [...], "
                  "ASCII case ignored, \\ or / between folders); repeatable")
      ->option_text("PATTERN")
      ->allow_extra_args(false);
  AddProgressOption(cmd, &args->progress);
  AddWorkLimitOptions(cmd, &args->memory_mib, &args->threads,
                      "MiB of part pictures and pictures on the way to hold at once (default "
                      "half of physical memory)");
  cmd->add_option("-o,--output", args->output, "Folder under which the run folder is made")
      ->required();
  cmd->add_option("DEFINITION", args->definition,
                  "The definition file (.vrldef), or an archive of the set (.vorel, .zip.vorel, "
                  ".zip)")
      ->required();
  cmd->callback([args, status] { *status = RunDecodeCommand(*args); });
}

}  // namespace vorel::cli
