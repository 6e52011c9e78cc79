// vorel decode: rebuilds the pictures of a definition (or of an archive of a
// set) into a new run folder.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/cli_support.h"
#include "cli/messages.h"
#include "commands/decode_check.h"
#include "commands/decode_command.h"
#include "common/cancel.h"
#include "common/error.h"
#include "common/text.h"
#include "decoder/set_reader.h"
#include "raster/picture_file.h"

namespace vorel::cli {
namespace {

// The options as typed. type and on_duplicate are looked up in the maps of Decode with at(), which
// throws on an unknown key, so a word added to an option's check needs its map entry too.
struct DecodeArgs {
  std::string type = "recorded";
  std::string on_duplicate = "rename";
  std::string progress;
  bool quiet = false;
  bool json = false;
  // 0 stands for the default here and in threads; the option checks refuse a typed 0.
  uint64_t memory_mib = 0;
  int threads = 0;
  std::string output;
  std::string definition;
  std::vector<std::string> only;
};

// What Decode leaves for the summary and the JSON object. status starts as success and is changed
// by whichever step fails.
struct DecodeReport {
  int status = kExitOk;
  // Set only when RunDecode throws. Other failures show in status and in the fields of result.
  std::string error;
  TDecodeResult result;
  double seconds = 0;
};

void PrintJsonReport(const DecodeReport& r, const std::vector<std::string>& warnings) {
  nlohmann::ordered_json o;
  o["command"] = "decode";
  o["status"] = r.status;
  // Null when nothing was saved, so that a script does not take RunFolder for a folder with
  // pictures in it.
  o["output"] = r.result.SavedPictures > 0 ? nlohmann::ordered_json(r.result.RunFolder)
                                           : nlohmann::ordered_json();
  o["pictures"] = r.result.SavedPictures;
  o["skipped_pictures"] = r.result.SkippedPictures;
  o["skipped_operations"] = r.result.SkippedOps;
  o["duplicates_skipped"] = r.result.DuplicatesSkipped;
  o["unwritten_pictures"] = r.result.UnwrittenPictures;
  std::vector<std::string> unwritten;
  for (const std::string& failure : r.result.WriteFailures) unwritten.push_back(Localize(failure));
  o["unwritten"] = unwritten;
  o["incomplete"] = r.result.IncompletePictures;
  o["unmatched_patterns"] = r.result.UnmatchedPatterns;
  o["stopped"] = r.result.Stopped;
  o["cancelled"] = r.result.Cancelled;
  o["seconds"] = r.seconds;
  o["warnings"] = warnings;
  o["error"] = r.error.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(r.error);
  // Recorded names need not be valid UTF-8, and dump throws on bad bytes by default; the replace
  // handler writes U+FFFD for them instead. The indent of -1 keeps the object on one line.
  std::cout << o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  std::cout.flush();
}

// Turns the options into settings, checks them, runs the decode and reports what came of it. Each
// early return has set r->status first, and the caller prints the JSON object whichever way this
// ends.
void Decode(const DecodeArgs& args, TerminalHooks& hooks, DecodeReport* r) {
  TDecodeSettings settings;
  settings.DefinitionPath = SetDefinitionPath(AbsolutePath(args.definition));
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
  // MiB to bytes: 512 << 20 is 536,870,912. An unset 0 stays 0.
  settings.Limits.MemoryBytes = args.memory_mib << 20;
  settings.Limits.Threads = args.threads;
  settings.Only = args.only;

  // The definition is checked before the output folder is made for it.
  TDecodeCheck check = CheckDecodeInputs(settings.DefinitionPath, "/");
  // The first check names "/", a folder that is there anyway, so its result speaks for the
  // definition alone. Once the real output folder is made, the second check covers both.
  if (check == TDecodeCheck::kOk) {
    if (!MakeOutputFolder(settings.OutputFolder)) {
      r->status = kExitFailed;
      return;
    }
    check = CheckDecodeInputs(settings.DefinitionPath, settings.OutputFolder);
  }
  switch (check) {
    case TDecodeCheck::kOk:
      break;
    // The message hook has shown why, in the window's words.
    case TDecodeCheck::kWrongExtension:
    case TDecodeCheck::kNoDefinition:
    case TDecodeCheck::kNoOutputFolder:
      r->status = kExitUsage;
      return;
    // A file that proves not to be a definition is a failed run, status 1, while the cases above
    // are bad usage, status 2.
    case TDecodeCheck::kNotDefinition:
      r->status = kExitFailed;
      return;
  }

  const auto start = std::chrono::steady_clock::now();
  // Armed after the checks, so until here a signal keeps the action it had, by default ending the
  // process.
  CancelOnSignals();
  try {
    r->result = RunDecode(settings);
  } catch (const CancelledError& e) {
    // The bar must go before the error is printed, or the text would start at the end of the bar's
    // line. A cancel is caught apart from other exceptions to give the status of its signal.
    hooks.Finish();
    r->error = Localize(e.what());
    PrintError(r->error);
    r->status = CancelledStatus();
    return;
  } catch (const std::exception& e) {
    hooks.Finish();
    r->error = Localize(e.what());
    PrintError(r->error);
    r->status = kExitFailed;
    return;
  }
  // Not reached when the run throws, so seconds is then 0 in the JSON object.
  r->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  hooks.Finish();
  const TDecodeResult& result = r->result;
  // With --json the object must be the only thing on stdout, and it carries the path itself.
  if (result.SavedPictures > 0 && !args.json) {
    std::printf("%s\n", result.RunFolder.c_str());
    std::fflush(stdout);
  }
  // A cancel can also come back as a normal result, with the pictures saved so far. It ends the
  // report here, so the notices below are not printed for a run cut short.
  if (result.Cancelled) {
    // The pictures saved before the cancel are whole and stay.
    PrintError(
        Format(Tr("cancelled: %s picture(s) saved"), {std::to_string(result.SavedPictures)}));
    r->status = CancelledStatus();
    return;
  }
  if (result.MadeOpaque > 0) {
    PrintError(Format(
        Tr("%s picture(s) with transparency saved as JPEG, which holds none: they are opaque"),
        {std::to_string(result.MadeOpaque)}));
  }
  const std::vector<std::string>& incomplete = result.IncompletePictures;
  // Only the first kIncompleteShown names are listed and the rest are given as a number; the JSON
  // object holds them all.
  for (size_t i = 0; i < incomplete.size() && i < kIncompleteShown; ++i) {
    PrintError(Format(Tr("incomplete, parts missing: %s"), {EscapeControls(incomplete[i])}));
  }
  if (incomplete.size() > kIncompleteShown) {
    PrintError(Format(Tr("and %s more incomplete pictures"),
                      {std::to_string(incomplete.size() - kIncompleteShown)}));
  }
  if (result.Stopped) r->status = kExitFailed;
  for (const std::string& pattern : result.UnmatchedPatterns) {
    PrintError(Format(Tr("no picture matches %s"), {EscapeControls(pattern)}));
    // One pattern without a match fails the command even when others matched; the pictures already
    // saved stay.
    r->status = kExitFailed;
  }
  for (const std::string& failure : result.WriteFailures) PrintError(EscapeControls(failure));
  if (result.SkippedOps > 0 || result.SkippedPictures > 0 || result.UnwrittenPictures > 0) {
    // The clause brings its own ", " and is empty when every picture could be written, so it slots
    // into the sentence below without a second version of it.
    const std::string unwritten = result.UnwrittenPictures > 0
                                      ? Format(Tr("%s picture(s) could not be written, "),
                                               {std::to_string(result.UnwrittenPictures)})
                                      : "";
    PrintError(Format(Tr("incomplete: %s operation(s) and %s picture(s) skipped, %s%s picture(s) "
                         "saved"),
                      {std::to_string(result.SkippedOps), std::to_string(result.SkippedPictures),
                       unwritten, std::to_string(result.SavedPictures)}));
    r->status = kExitFailed;
  }
}

int RunDecodeCommand(const DecodeArgs& args) {
  // Must outlive Decode: its hooks catch the messages of the run, and PrintJsonReport reads them
  // at the end.
  TerminalHooks hooks(ParseProgressMode(args.progress));
  DecodeReport report;
  Decode(args, hooks, &report);
  // A run that failed has already printed its reasons, so it gets no summary line.
  if (!args.quiet && report.status == kExitOk) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", report.seconds);
    const std::string line = Format(Tr("%s pictures decoded, %s s"),
                                    {std::to_string(report.result.SavedPictures), seconds});
    std::fprintf(stderr, "%s%s\n", kPrefix, line.c_str());
    std::fflush(stderr);
  }
  if (args.json) PrintJsonReport(report, hooks.Messages());
  return report.status;
}

}  // namespace

void RegisterDecodeCommand(CLI::App& app, int* status) {
  // CLI11 keeps pointers into this struct and fills it while parsing, after this function has
  // returned. The callback's copy of the shared pointer keeps it alive until then.
  auto args = std::make_shared<DecodeArgs>();
  CLI::App* cmd = app.add_subcommand("decode", "Rebuild the pictures of a definition file");
  cmd->add_option("--type", args->type,
                  "Picture type to save: recorded, png, bmp or jpg (default: recorded)")
      ->check(CLI::IsMember({"recorded", "png", "bmp", "jpg"}));
  cmd->add_option("--on-duplicate", args->on_duplicate,
                  "When a file exists: rename, skip, overwrite or stop (default: rename)")
      ->check(CLI::IsMember({"rename", "skip", "overwrite", "stop"}));
  // Without allow_extra_args(false) a vector option takes the words that follow it too, so "--only
  // a.png set.vorel" would swallow the DEFINITION. Each further pattern needs its own --only.
  cmd->add_option("--only", args->only,
                  "Decode only the pictures whose recorded names match PATTERN (*, ? and [...], "
                  "ASCII case ignored, \\ or / between folders); repeatable")
      ->option_text("PATTERN")
      ->allow_extra_args(false);
  AddProgressOption(cmd, &args->progress);
  AddWorkLimitOptions(cmd, &args->memory_mib, &args->threads,
                      "MiB of part pictures and pictures on the way to hold at once (default: "
                      "half of physical memory)");
  cmd->add_flag("-q,--quiet", args->quiet, "No summary line");
  cmd->add_flag("--json", args->json,
                "Print the result as one JSON object on stdout at the end, in place of the "
                "run folder's path");
  cmd->add_option("-o,--output", args->output,
                  "Folder under which the run folder is made; made with its parents when "
                  "missing")
      ->required();
  cmd->add_option("DEFINITION", args->definition,
                  "The definition file (.vrldef), a run folder, or an archive of the set "
                  "(.vorel, .zip.vorel, .zip)")
      ->required();
  SetHelpLayout(cmd, {"vorel decode -o pictures sets/Vorel_20260101_120000_000  # rebuild the "
                      "pictures of a run folder under pictures/",
                      "vorel decode --type png --on-duplicate skip -o out set.vorel  # every "
                      "picture of an archive as PNG, keeping files already there"});
  cmd->callback([args, status] { *status = RunDecodeCommand(*args); });
}

}  // namespace vorel::cli
