// vorel cat: writes one picture of a set to standard output, rebuilt from
// the parts on its route alone.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "cli/cli_support.h"
#include "cli/messages.h"
#include "common/error.h"
#include "common/text.h"
#include "decoder/set_reader.h"
#include "definition/output_names.h"
#include "raster/encoded_picture.h"
#include "raster/picture_file.h"

namespace vorel::cli {
namespace {

struct CatArgs {
  std::string type = "recorded";
  std::string set;
  std::string name;
};

bool WriteAll(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int RunCatCommand(const CatArgs& args) {
  // A picture's bytes would only garble the terminal.
  if (::isatty(STDOUT_FILENO)) {
    PrintError(Tr("standard output is a terminal; redirect it to a file or a pipe"));
    return kExitUsage;
  }
  static const std::map<std::string, uint8_t> kTypes = {
      {"recorded", kPicNone}, {"png", kPicPng}, {"bmp", kPicBmp}, {"jpg", kPicJpeg}};
  try {
    const std::unique_ptr<TSetReader> set = TSetReader::Open(AbsolutePath(args.set));
    const std::optional<int32_t> i = set->Find(args.name);
    if (!i) {
      PrintError(Format(Tr("no picture named %s in %s"),
                        {EscapeControls(args.name), EscapeControls(set->Path())}));
      return kExitFailed;
    }
    TComposeStats stats;
    const TBitmap picture = set->Decode(*i, &stats);
    // Half a picture must not pass for the picture: nothing is written.
    if (stats.SkippedOps > 0 || stats.LoadedParts == 0 || picture.Width() == 0 ||
        picture.Height() == 0) {
      PrintError(Format(Tr("%s is incomplete: %s operation(s) skipped, nothing written"),
                        {EscapeControls(set->Name(*i)), std::to_string(stats.SkippedOps)}));
      return kExitFailed;
    }
    std::string name = set->Name(*i);
    // A decoded picture is the user's copy, as decode writes it: the quick
    // PNG writer gives its pixels exactly. Only this picture is written, so
    // a large one is deflated in pieces on the cores the decode has left.
    TPictureOptions options;
    options.QuickPng = true;
    options.QuickPngInPieces = true;
    const TEncodedPicture encoded =
        EncodePicture(picture, ChooseOutputType(name, kTypes.at(args.type)), options);
    if (!encoded.Error.empty()) {
      PrintError(EscapeControls(set->Name(*i)) + ": " + Localize(encoded.Error));
      return kExitFailed;
    }
    if (!WriteAll(encoded.Bytes)) {
      PrintError(Format(Tr("cannot write to standard output: %s"), {std::strerror(errno)}));
      return kExitFailed;
    }
  } catch (const std::exception& e) {
    PrintError(e.what());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

void RegisterCatCommand(CLI::App& app, int* status) {
  auto args = std::make_shared<CatArgs>();
  CLI::App* cmd = app.add_subcommand("cat", "Write one picture of a set to standard output");
  cmd->add_option("--type", args->type,
                  "Picture type to write: recorded (by the name's extension), png, bmp or jpg "
                  "(default: recorded)")
      ->check(CLI::IsMember({"recorded", "png", "bmp", "jpg"}));
  cmd->add_option("SET", args->set,
                  "The set: a definition file (.vrldef), a run folder, or an archive (.vorel, "
                  ".zip.vorel, .zip)")
      ->required();
  cmd->add_option("NAME", args->name,
                  "The picture's recorded name, as info --names prints it (ASCII case ignored, "
                  "\\ or / between folders)")
      ->required();
  SetHelpLayout(cmd, {"vorel cat set.vorel 'chara\\face_smile.png' > smile.png  # one picture "
                      "of an archive, as recorded",
                      "vorel cat --type png sets/Vorel_20260101_120000_000 a.bmp | display  # "
                      "one picture as PNG, to a viewer"});
  cmd->callback([args, status] { *status = RunCatCommand(*args); });
}

}  // namespace vorel::cli
