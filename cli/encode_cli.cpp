// vorel encode: stores a set of pictures as part pictures and a definition
// in a new run folder, or in one archive.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "common/cancel.h"
#include "common/error.h"
#include "common/file_collect.h"
#include "common/file_system.h"
#include "common/text.h"
#include "encoder/encode_check.h"
#include "encoder/encode_command.h"
#include "encoder/verify.h"
#include "raster/jxl_file.h"
#include "raster/picture_file.h"

namespace vorel::cli {
namespace {

struct EncodeArgs {
  std::string rule = "exact";
  int tolerance = 5;
  int cut = 20;
  bool no_cut = false;
  std::string part_type = "png";
  int effort = kDefaultJxlEffort;
  bool optimize = false;
  bool shared_parts = false;
  bool recursive = false;
  bool verify = false;
  bool archive = false;
  std::string progress;
  bool quiet = false;
  uint64_t memory_mib = 0;
  int threads = 0;
  std::string output;
  std::vector<std::string> inputs;
};

void PrintVerifyFailure(const TVerifyFailure& f) {
  switch (f.What) {
    case TVerifyFailure::Kind::kName:
      std::fprintf(stderr,
                   "vorel encode: verify: %s: recorded as \"%s\", which decodes elsewhere\n",
                   EscapeControls(f.Path).c_str(), f.Name.c_str());
      break;
    case TVerifyFailure::Kind::kSameName:
      std::fprintf(stderr,
                   "vorel encode: verify: %s: recorded as \"%s\", the name of %s but for case, "
                   "so it decodes under another name\n",
                   EscapeControls(f.Path).c_str(), f.Name.c_str(),
                   EscapeControls(f.OtherPath).c_str());
      break;
    case TVerifyFailure::Kind::kMissingParts:
      std::fprintf(stderr, "vorel encode: verify: %s: part pictures are missing\n",
                   EscapeControls(f.Path).c_str());
      break;
    case TVerifyFailure::Kind::kSize:
      std::fprintf(stderr, "vorel encode: verify: %s: rebuilt as %dx%d instead of %dx%d\n",
                   EscapeControls(f.Path).c_str(), f.Width, f.Height, f.ExpectedWidth,
                   f.ExpectedHeight);
      break;
    case TVerifyFailure::Kind::kPixel:
      std::fprintf(stderr, "vorel encode: verify: %s: differs from its input at (%d, %d)\n",
                   EscapeControls(f.Path).c_str(), f.X, f.Y);
      break;
  }
}

int RunEncodeCommand(const EncodeArgs& args) {
  TEncodeSettings settings;
  settings.OutputFolder = AbsolutePath(args.output);
  // Absolute, as a drop onto the input list gives them.
  std::vector<std::string> inputs;
  for (const std::string& input : args.inputs) inputs.push_back(AbsolutePath(input));
  TPictureInputs found = CollectPictureInputs(inputs, args.recursive);
  // Nothing is written when a named input is not a picture or a folder
  // cannot be read whole: the set would lack pictures without a word.
  for (const std::string& path : found.NotPictures) {
    std::fprintf(stderr,
                 "vorel encode: %s: not a picture file or folder (BMP, JPEG, PNG, JPEG XL or "
                 "WebP by its extension)\n",
                 EscapeControls(PathForMessage(path)).c_str());
  }
  for (const std::string& fault : found.UnreadableFolders) {
    std::fprintf(stderr, "vorel encode: folder cannot be read: %s\n",
                 EscapeControls(PathForMessage(fault)).c_str());
  }
  if (!found.NotPictures.empty()) return kExitUsage;
  if (!found.UnreadableFolders.empty()) return kExitFailed;
  settings.Inputs = std::move(found.Pictures);
  settings.TreeNames = std::move(found.TreeNames);
  if (args.rule == "a") settings.Match.Mode = 1;
  if (args.rule == "b") settings.Match.Mode = 2;
  if (args.rule == "c") settings.Match.Mode = 3;
  settings.Match.Tolerance = static_cast<uint8_t>(args.tolerance);
  settings.CutOff = args.no_cut ? 0.0 : static_cast<double>(args.cut) / 100.0;
  settings.Save.PicType = args.part_type == "bmp"   ? kPicBmp
                          : args.part_type == "jxl" ? kPicJxl
                                                    : kPicPng;
  settings.Save.Effort = args.effort;
  settings.Save.Optimize = args.optimize;
  settings.Save.SharedParts = args.shared_parts;
  settings.Save.Zip = args.archive;
  settings.Limits.MemoryBytes = args.memory_mib << 20;
  settings.Limits.Threads = args.threads;

  const ProgressMode mode = ParseProgressMode(args.progress);
  TerminalHooks hooks(mode);
  // The window's reasons, on stderr through the message hook; no pictures or
  // no output folder is bad usage.
  if (CheckEncodeInputs(settings) != TEncodeCheck::kOk) return kExitUsage;
  const auto start = std::chrono::steady_clock::now();
  TEncodeResult result;
  CancelOnSignals();
  try {
    result = RunEncode(settings);
  } catch (const CancelledError& e) {
    // The run folder has gone with everything in it.
    hooks.Finish();
    std::fprintf(stderr, "vorel encode: %s\n", e.what());
    return kExitCancelled;
  } catch (const std::exception& e) {
    hooks.Finish();
    std::fprintf(stderr, "vorel encode: %s\n", e.what());
    return kExitFailed;
  }
  // An unreadable input has been reported through the message hook.
  if (!result.Completed) return kExitFailed;
  hooks.Finish();
  for (const std::string& warning : result.Warnings) {
    std::fprintf(stderr, "vorel encode: warning: %s\n", warning.c_str());
  }
  std::printf("%s\n", result.RunFolder.c_str());
  std::fflush(stdout);

  if (args.verify) {
    std::vector<TVerifyFailure> failures;
    try {
      failures = result.Held != nullptr ? VerifyRunFolder(*result.Held, settings.Inputs,
                                                          settings.Match, settings.TreeNames)
                                        : VerifyRunFolder(result.RunFolder, settings.Inputs,
                                                          settings.Match, settings.TreeNames);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vorel encode: verify: %s\n", e.what());
      return kExitFailed;
    }
    for (const TVerifyFailure& f : failures) PrintVerifyFailure(f);
    if (!failures.empty()) return kExitFailed;
  }

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!args.quiet && mode != ProgressMode::kNone) {
    const double ratio = result.InputBytes == 0 ? 0.0
                                                : static_cast<double>(result.OutputBytes) /
                                                      static_cast<double>(result.InputBytes);
    const std::string passed_over =
        found.SkippedFiles == 0
            ? std::string()
            : std::to_string(found.SkippedFiles) +
                  (found.SkippedFiles == 1 ? " other file" : " other files") + " passed over, ";
    std::fprintf(stderr,
                 "vorel encode: %d pictures, %d size groups, %d trees, %llu bytes in, %llu "
                 "bytes out, ratio %.3f, %s%.2f s\n",
                 result.Pictures, result.SizeGroups, result.Trees,
                 static_cast<unsigned long long>(result.InputBytes),
                 static_cast<unsigned long long>(result.OutputBytes), ratio, passed_over.c_str(),
                 seconds);
  }
  return kExitOk;
}

}  // namespace

void RegisterEncodeCommand(CLI::App& app, int* status) {
  auto args = std::make_shared<EncodeArgs>();
  CLI::App* cmd = app.add_subcommand("encode", "Store a set of similar pictures compactly");
  cmd->add_option("--rule", args->rule,
                  "Pixel-match rule: exact, a (each byte), b (sum) or c (sum of squares)")
      ->check(CLI::IsMember({"exact", "a", "b", "c"}));
  cmd->add_option("--tolerance", args->tolerance,
                  "Allowed difference of the rules a, b and c, 0 to 255 (default 5)")
      ->check(CLI::Range(0, 255));
  CLI::Option* cut =
      cmd->add_option("--cut", args->cut, "Similarity cut-off in percent, 0 to 100 (default 20)")
          ->check(CLI::Range(0, 100));
  CLI::Option* no_cut = cmd->add_flag("--no-cut", args->no_cut, "Link pairs of any similarity");
  cut->excludes(no_cut);
  cmd->add_option("--part-type", args->part_type,
                  "Type of the part pictures: png, bmp or jxl (lossless JPEG XL)")
      ->check(CLI::IsMember({"png", "bmp", "jxl"}));
  cmd->add_option("--effort", args->effort,
                  "JPEG XL effort of jxl parts, 1 (fastest) to 9 (smallest) (default " +
                      std::to_string(kDefaultJxlEffort) + ")")
      ->check(CLI::Range(kMinJxlEffort, kMaxJxlEffort));
  cmd->add_flag("--optimize", args->optimize,
                "Smaller png parts that every PNG reader still opens (slower)");
  cmd->add_flag("--shared-parts", args->shared_parts,
                "Store each distinct region once and every picture as its base plus its "
                "regions, where that is smaller than the forest");
  cmd->add_flag("-r,--recursive", args->recursive, "Take the pictures of sub-folders too");
  cmd->add_flag("--archive", args->archive,
                "Write the set as one archive Vorel_<time>.vorel instead of a run folder");
  cmd->add_flag("--verify", args->verify,
                "Rebuild every picture with the decoder and compare it with its input");
  AddProgressOption(cmd, &args->progress);
  AddWorkLimitOptions(cmd, &args->memory_mib, &args->threads,
                      "MiB of decoded pictures to hold at once, as tiles: each distinct 32x32 "
                      "tile counts once (default half of physical memory; never less than three "
                      "pictures)");
  cmd->add_flag("-q,--quiet", args->quiet, "No summary line");
  cmd->add_option("-o,--output", args->output,
                  "Folder under which the run folder (or the archive) is made")
      ->required();
  cmd->add_option("INPUT", args->inputs, "Picture files and folders")->required();
  cmd->callback([args, status] { *status = RunEncodeCommand(*args); });
}

}  // namespace vorel::cli
