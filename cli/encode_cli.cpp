// vorel encode: stores a set of pictures as part pictures and a definition
// in a new run folder, or in one archive.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/messages.h"
#include "commands/encode_check.h"
#include "commands/encode_command.h"
#include "commands/verify.h"
#include "common/cancel.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/text.h"
#include "raster/file_collect.h"
#include "raster/jxl_file.h"
#include "raster/picture_file.h"

namespace vorel::cli {
namespace {

// The options as typed; Encode turns them into TEncodeSettings. The defaults here are repeated by
// hand in most of the help texts below, so the two must change together.
struct EncodeArgs {
  std::string rule = "exact";
  int tolerance = 5;
  int cut = 20;
  bool no_cut = false;
  std::string part_type = "png";
  int effort = kDefaultJxlEffort;
  bool optimize = false;
  bool shared_parts = false;
  bool drop_alpha = false;
  bool recursive = false;
  bool verify = false;
  bool archive = false;
  std::string progress;
  bool quiet = false;
  bool verbose = false;
  bool json = false;
  // 0 stands for the default here and in threads; the option checks refuse a typed 0.
  uint64_t memory_mib = 0;
  int threads = 0;
  std::string output;
  std::string files_from;
  bool null_separated = false;
  std::vector<std::string> inputs;
};

// Words one mismatch found by --verify. The kind decides which further fields of f are read: names
// for the naming kinds, sizes for kSize and a position for kPixel.
std::string VerifyFailureText(const TVerifyFailure& f) {
  const std::string path = EscapeControls(f.Path);
  const auto size = [](int32_t w, int32_t h) {
    return std::to_string(w) + "x" + std::to_string(h);
  };
  switch (f.What) {
    case TVerifyFailure::Kind::kName:
      return Format(Tr("verify: %s: recorded as \"%s\", which decodes elsewhere"), {path, f.Name});
    case TVerifyFailure::Kind::kSameName:
      return Format(Tr("verify: %s: recorded as \"%s\", the name of %s but for case, so it "
                       "decodes under another name"),
                    {path, f.Name, EscapeControls(f.OtherPath)});
    case TVerifyFailure::Kind::kMissingParts:
      return Format(Tr("verify: %s: part pictures are missing"), {path});
    case TVerifyFailure::Kind::kSize:
      return Format(Tr("verify: %s: rebuilt as %s instead of %s"),
                    {path, size(f.Width, f.Height), size(f.ExpectedWidth, f.ExpectedHeight)});
    case TVerifyFailure::Kind::kPixel:
      return Format(Tr("verify: %s: differs from its input at (%s, %s)"),
                    {path, std::to_string(f.X), std::to_string(f.Y)});
  }
  // Reached only by a kind the switch does not name. Leaving out a default label lets a compiler
  // warn when a new kind has no case.
  return Format(Tr("verify: %s"), {path});
}

// The paths of a --files-from list: one a line, or NUL-separated; empty
// entries are dropped. "-" reads standard input.
bool ReadFileList(const std::string& source, bool null_separated, std::vector<std::string>* out) {
  std::string text;
  if (source == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    // Opened as binary so that the bytes arrive unchanged, NUL separators included.
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      PrintError(Format(Tr("cannot read \"%s\": %s"), {source, std::strerror(errno)}));
      return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const char separator = null_separated ? '\0' : '\n';
  size_t start = 0;
  // The text "a\nb" gives "a", then finds no separator, takes the end of the text as one and gives
  // "b"; start then lies past the size and ends the loop. After a final separator start equals the
  // size, which yields one empty entry that is dropped.
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(start, end - start);
    // Takes off the carriage return of a list with CRLF line ends. In a NUL-separated list it may
    // belong to the name, so it stays.
    if (!null_separated && !entry.empty() && entry.back() == '\r') entry.pop_back();
    if (!entry.empty()) out->push_back(entry);
    start = end + 1;
  }
  return true;
}

// The files of the given folders that the encode passes over, being no
// pictures.
std::vector<std::string> PassedOver(const std::vector<std::string>& paths, bool recursive) {
  std::vector<std::string> skipped;
  for (const std::string& path : paths) {
    std::vector<std::string> files;
    // Only folders count here. A named file that is no picture is an error in Encode, and a folder
    // that cannot be collected adds nothing.
    if (!DirectoryExists(path) || !CollectFiles(path, files, recursive)) continue;
    for (const std::string& file : files) {
      if (!IsPictureFile(file)) skipped.push_back(file);
    }
  }
  return skipped;
}

// Says why the first input that cannot be opened for reading cannot.
bool AllReadable(const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    // O_NONBLOCK keeps the open of a named pipe without a writer from hanging. The file is opened
    // only to learn whether it can be and is closed again at once.
    const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      PrintError(
          Format(Tr("cannot read \"%s\": %s"), {EscapeControls(input), std::strerror(errno)}));
      return false;
    }
    ::close(fd);
  }
  return true;
}

// What Encode leaves for the summary and the JSON object. A stage that fails sets status and
// returns, so the fields of later stages keep their initial values.
struct EncodeReport {
  int status = kExitOk;
  // Set when the encode or the verify throws. Mismatches that verify finds go into verify_failures
  // instead.
  std::string error;
  TEncodeResult result;
  std::vector<std::string> skipped;
  std::vector<std::string> verify_failures;
  std::vector<std::string> warnings;  // the encoder's, after the run
  double seconds = 0;
};

void PrintJsonReport(const EncodeArgs& args, const EncodeReport& r,
                     const std::vector<std::string>& warnings) {
  nlohmann::ordered_json o;
  o["command"] = "encode";
  o["status"] = r.status;
  // The path is given only for a run that completed; otherwise the key is null.
  o["output"] = !r.result.Completed || r.result.RunFolder.empty()
                    ? nlohmann::ordered_json()
                    : nlohmann::ordered_json(r.result.RunFolder);
  o["archive"] = args.archive;
  o["pictures"] = r.result.Pictures;
  o["size_groups"] = r.result.SizeGroups;
  o["trees"] = r.result.Trees;
  o["bytes_in"] = r.result.InputBytes;
  o["bytes_out"] = r.result.OutputBytes;
  o["seconds"] = r.seconds;
  o["skipped"] = r.skipped;
  // An encode has nothing to list here, so the array is always empty; the decode report has the
  // same key.
  o["unwritten"] = nlohmann::ordered_json::array();
  o["verify_failures"] = r.verify_failures;
  // The messages caught by the hook come first, then the encoder's warnings, which went to stderr
  // through PrintError and so never passed the hook.
  std::vector<std::string> all = warnings;
  all.insert(all.end(), r.warnings.begin(), r.warnings.end());
  o["warnings"] = all;
  o["error"] = r.error.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(r.error);
  // Paths need not be valid UTF-8, and dump throws on bad bytes by default; the replace handler
  // writes U+FFFD for them instead.
  std::cout << o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  std::cout.flush();
}

void PrintSummary(const TEncodeResult& result, size_t passed_over, double seconds) {
  // Output over input, so smaller is better: 250 bytes from 1000 print as 0.250. Inputs of 0 bytes
  // in total give 0 rather than a division by zero.
  const double ratio = result.InputBytes == 0 ? 0.0
                                              : static_cast<double>(result.OutputBytes) /
                                                    static_cast<double>(result.InputBytes);
  char ratio_text[32];
  char seconds_text[32];
  std::snprintf(ratio_text, sizeof ratio_text, "%.3f", ratio);
  std::snprintf(seconds_text, sizeof seconds_text, "%.2f", seconds);
  // The clause on passed-over files is empty, singular or plural, and brings its own ", ", so that
  // it can stand directly before the seconds.
  const std::string line = Format(
      Tr("%s pictures, %s size groups, %s trees, %s bytes in, %s bytes out, ratio %s, %s%s s"),
      {std::to_string(result.Pictures), std::to_string(result.SizeGroups),
       std::to_string(result.Trees), std::to_string(result.InputBytes),
       std::to_string(result.OutputBytes), ratio_text,
       passed_over == 0 ? std::string()
       : passed_over == 1
           ? Tr("1 other file passed over, ")
           : Format(Tr("%s other files passed over, "), {std::to_string(passed_over)}),
       seconds_text});
  std::fprintf(stderr, "%s%s\n", kPrefix, line.c_str());
  std::fflush(stderr);
}

// The encode itself, from checks to verify; what it found goes into *r.
void Encode(const EncodeArgs& args, TerminalHooks& hooks, EncodeReport* r) {
  // The inputs of the command line come first and those of the list are added behind them, so both
  // kinds can be mixed.
  std::vector<std::string> given = args.inputs;
  if (!args.files_from.empty() && !ReadFileList(args.files_from, args.null_separated, &given)) {
    r->status = kExitUsage;
    return;
  }
  TEncodeSettings settings;
  settings.OutputFolder = AbsolutePath(args.output);
  // Absolute, as a drop onto the input list gives them.
  std::vector<std::string> inputs;
  // The list is made absolute before it is collected, so the paths in later messages, in the
  // settings and in the verify agree.
  for (const std::string& input : given) inputs.push_back(AbsolutePath(input));
  TPictureInputs found = CollectPictureInputs(inputs, args.recursive);
  // Nothing is written when a named input is not a picture or a folder
  // cannot be read whole: the set would lack pictures without a word.
  for (const std::string& path : found.NotPictures) {
    PrintError(Format(Tr("%s: not a picture file or folder (BMP, JPEG, PNG, JPEG XL or WebP by "
                         "its extension)"),
                      {EscapeControls(PathForMessage(path))}));
  }
  for (const std::string& fault : found.UnreadableFolders) {
    PrintError(Format(Tr("folder cannot be read: %s"), {EscapeControls(PathForMessage(fault))}));
  }
  // Both kinds of fault have been printed in full by now, so one run shows them all. When both
  // occur, the usage status wins.
  if (!found.NotPictures.empty()) {
    r->status = kExitUsage;
    return;
  }
  if (!found.UnreadableFolders.empty()) {
    r->status = kExitFailed;
    return;
  }
  // The pictures and their tree names are moved out together. Both are used twice, by the encode
  // and by the verify, so they must stay unchanged in between.
  settings.Inputs = std::move(found.Pictures);
  settings.TreeNames = std::move(found.TreeNames);
  // Gathered even without --verbose, since the summary counts these files and the JSON object
  // lists them.
  r->skipped = PassedOver(inputs, args.recursive);
  if (args.verbose) {
    for (const std::string& file : r->skipped) {
      PrintError(Format(Tr("skipped %s: not a picture"), {EscapeControls(file)}));
    }
  }
  // The rule "exact" matches none of the three lines and leaves Match.Mode at its default.
  if (args.rule == "a") settings.Match.Mode = 1;
  if (args.rule == "b") settings.Match.Mode = 2;
  if (args.rule == "c") settings.Match.Mode = 3;
  // The option check limits the number to 0 to 255, so the cast loses nothing.
  settings.Match.Tolerance = static_cast<uint8_t>(args.tolerance);
  // Percent to a fraction: 20 becomes 0.2. --no-cut gives 0.0, the same as --cut 0.
  settings.CutOff = args.no_cut ? 0.0 : static_cast<double>(args.cut) / 100.0;
  settings.Save.PicType = args.part_type == "bmp"   ? kPicBmp
                          : args.part_type == "jxl" ? kPicJxl
                                                    : kPicPng;
  settings.Save.Effort = args.effort;
  settings.Save.Optimize = args.optimize;
  settings.Save.SharedParts = args.shared_parts;
  settings.Save.DropAlpha = args.drop_alpha;
  settings.Save.Zip = args.archive;
  settings.Limits.MemoryBytes = args.memory_mib << 20;
  settings.Limits.Threads = args.threads;
  // Digests are asked for only when the verify will use them: they come back in InputDigests and
  // are handed to VerifyRunFolder below.
  settings.DigestInputs = args.verify;

  // The order matters: an unreadable input ends the run before the output folder is made. With no
  // inputs at all both steps are skipped, so a bad call leaves no new folder behind, and the check
  // below reports it.
  if (!settings.Inputs.empty()) {
    if (!AllReadable(settings.Inputs) || !MakeOutputFolder(settings.OutputFolder)) {
      r->status = kExitFailed;
      return;
    }
  }
  // The window's reasons, on stderr through the message hook; no pictures or
  // no output folder is bad usage.
  if (CheckEncodeInputs(settings) != TEncodeCheck::kOk) {
    r->status = kExitUsage;
    return;
  }
  // The clock runs until after the verify, so the seconds reported include it.
  const auto start = std::chrono::steady_clock::now();
  // Clears an old cancel and arms the signals just before the long work. The checks above run with
  // the signal actions the process had before.
  CancelOnSignals();
  try {
    r->result = RunEncode(settings);
  } catch (const CancelledError& e) {
    // The run folder has gone with everything in it.
    hooks.Finish();
    // A cancel is caught apart from other exceptions, so that the status tells which signal asked
    // for it.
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
  // An unreadable input has been reported through the message hook; the
  // reader's reason follows it.
  if (!r->result.Completed) {
    // The message hook has already cleared the bar for its own line, so the reason can follow
    // directly.
    if (!r->result.UnreadableReason.empty()) PrintError(Localize(r->result.UnreadableReason));
    r->status = kExitFailed;
    return;
  }
  hooks.Finish();
  for (const std::string& warning : r->result.Warnings) {
    // Kept as well as printed, because PrintError writes straight to stderr and the hook's list
    // would lack these lines.
    r->warnings.push_back(Format(Tr("warning: %s"), {Localize(warning)}));
    PrintError(r->warnings.back());
  }
  // Printed before the verify, so the caller learns where the set is even when the verify then
  // fails. With --json stdout holds only the object.
  if (!args.json) {
    std::printf("%s\n", r->result.RunFolder.c_str());
    std::fflush(stdout);
  }

  if (args.verify) {
    std::vector<TVerifyFailure> failures;
    try {
      // A set the run still holds is verified through Held, otherwise it is opened again from its
      // path. Both calls take the match rule, tree names and alpha choice that the encode used, so
      // a new setting that changes the stored pixels has to be passed to both.
      failures = r->result.Held != nullptr
                     ? VerifyRunFolder(*r->result.Held, settings.Inputs, settings.Match,
                                       settings.TreeNames, settings.Limits, settings.Save.DropAlpha,
                                       r->result.InputDigests)
                     : VerifyRunFolder(r->result.RunFolder, settings.Inputs, settings.Match,
                                       settings.TreeNames, settings.Limits, settings.Save.DropAlpha,
                                       r->result.InputDigests);
    } catch (const std::exception& e) {
      // A verify that cannot finish fails the command, but nothing here removes the set: it stays
      // where the printed path says.
      r->error = Format(Tr("verify: %s"), {Localize(e.what())});
      PrintError(r->error);
      r->status = kExitFailed;
      return;
    }
    for (const TVerifyFailure& f : failures) {
      r->verify_failures.push_back(VerifyFailureText(f));
      PrintError(r->verify_failures.back());
    }
    // One mismatch is enough to fail the run, after all of them have been printed and kept for the
    // JSON object.
    if (!failures.empty()) r->status = kExitFailed;
  }
  r->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int RunEncodeCommand(const EncodeArgs& args) {
  // Must outlive Encode: its hooks catch the messages of the run, and PrintJsonReport reads them
  // at the end.
  TerminalHooks hooks(ParseProgressMode(args.progress));
  EncodeReport report;
  Encode(args, hooks, &report);
  // A set that was written but failed its verify gets no summary, as its status is no longer
  // kExitOk.
  if (!args.quiet && report.result.Completed && report.status == kExitOk) {
    PrintSummary(report.result, report.skipped.size(), report.seconds);
  }
  if (args.json) PrintJsonReport(args, report, hooks.Messages());
  return report.status;
}

}  // namespace

void RegisterEncodeCommand(CLI::App& app, int* status) {
  // CLI11 keeps pointers into this struct and fills it while parsing, after this function has
  // returned. The callback's copy of the shared pointer keeps it alive until then.
  auto args = std::make_shared<EncodeArgs>();
  CLI::App* cmd = app.add_subcommand("encode", "Store a set of similar pictures compactly");
  cmd->add_option("--rule", args->rule,
                  "Pixel-match rule: exact, a (each byte), b (sum) or c (sum of squares) "
                  "(default: exact)")
      ->check(CLI::IsMember({"exact", "a", "b", "c"}));
  cmd->add_option("--tolerance", args->tolerance,
                  "Allowed difference of the rules a, b and c, 0 to 255 (default: 5)")
      ->check(CLI::Range(0, 255));
  CLI::Option* cut =
      cmd->add_option("--cut", args->cut, "Similarity cut-off in percent, 0 to 100 (default: 20)")
          ->check(CLI::Range(0, 100));
  CLI::Option* no_cut = cmd->add_flag("--no-cut", args->no_cut, "Link pairs of any similarity");
  // Giving both options is a parse error. The default of --cut does not count as given, so
  // --no-cut alone is accepted.
  cut->excludes(no_cut);
  cmd->add_option("--part-type", args->part_type,
                  "Type of the part pictures: png, bmp or jxl (lossless JPEG XL) (default: png)")
      ->check(CLI::IsMember({"png", "bmp", "jxl"}));
  cmd->add_option("--effort", args->effort,
                  "JPEG XL effort of jxl parts, 1 (fastest) to 9 (smallest) (default: " +
                      std::to_string(kDefaultJxlEffort) + ")")
      ->check(CLI::Range(kMinJxlEffort, kMaxJxlEffort));
  cmd->add_flag("--optimize", args->optimize,
                "Smaller png parts that every PNG reader still opens (slower)");
  cmd->add_flag("--shared-parts", args->shared_parts,
                "Store each distinct region once and every picture as its base plus its "
                "regions, where that is smaller than the forest");
  cmd->add_flag("--drop-alpha", args->drop_alpha,
                "Store the pictures opaque, without their transparency");
  cmd->add_flag("-r,--recursive", args->recursive,
                "Take the pictures of sub-folders too, recorded with their folder tree");
  cmd->add_flag("--archive", args->archive,
                "Write the set as one archive Vorel_<time>.vorel instead of a run folder");
  cmd->add_flag("--verify", args->verify,
                "Rebuild every picture with the decoder and compare it with its input");
  AddProgressOption(cmd, &args->progress);
  AddWorkLimitOptions(cmd, &args->memory_mib, &args->threads,
                      "MiB of decoded pictures to hold at once, as tiles: each distinct 32x32 "
                      "tile counts once (default: half of physical memory; never less than three "
                      "pictures)");
  cmd->add_flag("-q,--quiet", args->quiet, "No summary line");
  cmd->add_flag("-v,--verbose", args->verbose,
                "List the files passed over, and the warnings, as they happen");
  cmd->add_flag("--json", args->json,
                "Print the result as one JSON object on stdout at the end, in place of the "
                "run folder's path");
  cmd->add_option("--files-from", args->files_from,
                  "Read more inputs from FILE (- for standard input), one path a line")
      ->type_name("FILE");
  // Read only by ReadFileList, so it changes nothing without --files-from.
  cmd->add_flag("--null", args->null_separated,
                "The --files-from list is separated by NUL characters, not lines");
  cmd->add_option("-o,--output", args->output,
                  "Folder under which the run folder (or the archive) is made; made with its "
                  "parents when missing")
      ->required();
  // Not marked as required, because the inputs may all come from --files-from. A call that names
  // none either way is turned down by CheckEncodeInputs.
  cmd->add_option("INPUT", args->inputs, "Picture files and folders");
  SetHelpLayout(cmd, {"vorel encode -o sets pictures/  # store the pictures of pictures/ in a new "
                      "run folder under sets/",
                      "find art -name '*.png' -print0 | vorel encode --archive --part-type jxl "
                      "--files-from - --null -o sets  # one archive of every PNG under art/, "
                      "with JPEG XL parts"});
  cmd->callback([args, status] { *status = RunEncodeCommand(*args); });
}

}  // namespace vorel::cli
