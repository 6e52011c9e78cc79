// vorel info: prints a definition's model as read, from a definition file
// or from an archive of the set.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "cli/cli_support.h"
#include "commands/decode_check.h"
#include "commands/decode_command.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/text.h"
#include "decoder/forest_view.h"
#include "decoder/part_source.h"
#include "decoder/set_reader.h"
#include "definition/info_json.h"
#include "definition/vorel_info.h"

namespace vorel::cli {
namespace {

// CLI11 fills the fields during parsing, and RunInfoCommand reads them afterwards. At most one of
// the four flags is true, since RegisterInfoCommand makes them exclude one another; with none set,
// the plain text form is printed.
struct InfoArgs {
  bool json = false;
  bool tree = false;
  bool dot = false;
  bool names = false;
  std::string definition;
};

// Names and values may hold any byte a definition carries; control
// characters are printed escaped, so none reaches the terminal raw.
void PrintText(const TVorelInfo& info) {
  std::printf("NumOfObjPics=%d\nNumOfDivPics=%d\n", info.NumOfObjPics, info.NumOfDivPics);
  // The loops go by the records actually held, while the counts are printed as recorded: a header
  // that says 5 over 3 records prints 5 and then three blocks. NumOfOp and Ops behave the same
  // way.
  for (int32_t i = 0; i < info.ObjPics.Count(); ++i) {
    const TVorelProcInfo& p = info.ObjPics.Get(i);
    std::printf("\nObjPic %d: Index=%d FileName=%s EntireSize=%d,%d NumOfOp=%d\n", i, p.Index,
                EscapeControls(p.FileName).c_str(), p.EntireSize.Width, p.EntireSize.Height,
                p.NumOfOp);
    for (int32_t k = 0; k < p.Ops.Count(); ++k) {
      const TVorelOpInfo& op = p.Ops.Get(k);
      std::printf("  Op.%d=%s PicID=%d SrcRect=%d,%d,%d,%d DstPos=%d,%d\n", k,
                  OpName(op.Op).c_str(), op.PicID, op.SrcRect.Left, op.SrcRect.Top,
                  op.SrcRect.Width, op.SrcRect.Height, op.DstPos.X, op.DstPos.Y);
      for (int32_t m = 0; m < op.Params.Count(); ++m) {
        std::printf("    Param %s=%s\n", EscapeControls(op.Params.Get(m).Key).c_str(),
                    EscapeControls(op.Params.Get(m).Value).c_str());
      }
    }
  }
  // Each ObjPic block prints its own leading blank line but DivPic lines do not, so the list gets
  // one here, and none when it is empty.
  if (info.DivPics.Count() > 0) std::printf("\n");
  for (int32_t i = 0; i < info.DivPics.Count(); ++i) {
    const TVorelDataInfo& d = info.DivPics.Get(i);
    std::printf("DivPic ID=%d FileName=%s PicType=%s\n", d.ID, EscapeControls(d.FileName).c_str(),
                EscapeControls(d.PicType).c_str());
  }
}

int RunInfoCommand(const InfoArgs& args) {
  const std::string path = SetDefinitionPath(AbsolutePath(args.definition));
  // A run folder stands for its definition. What decode refuses, info refuses with the same reasons
  // and statuses.
  {
    // The hooks end with this block, before the set is opened and its model printed.
    TerminalHooks hooks(ProgressMode::kNone);
    switch (CheckDecodeInputs(path, "/")) {
      case TDecodeCheck::kOk:
        break;
      case TDecodeCheck::kNotDefinition:
        return kExitFailed;
      default:
        return kExitUsage;
    }
  }
  // Declared outside the try because info below refers into it and the forest reads its Parts, so
  // it must live until printing is done.
  TOpenedSet set;
  try {
    set = OpenSet(path);
  } catch (const std::exception& e) {
    PrintError(e.what());
    return kExitFailed;
  }
  const TVorelInfo& info = set.Info;
  if (args.names) {
    // The pictures a decode gives: the header's count, or the records present.
    const int32_t count = std::max(0, std::min(info.NumOfObjPics, info.ObjPics.Count()));
    for (int32_t i = 0; i < count; ++i) {
      std::printf("%s\n", EscapeControls(info.ObjPics.Get(i).FileName).c_str());
    }
  } else if (args.tree || args.dot) {
    const TForestView view = BuildForestView(info, *set.Parts);
    std::cout << (args.tree ? ForestTreeText(info, view) : ForestDot(info, view));
  } else if (args.json) {
    WriteInfoJson(std::cout, info);
  } else {
    PrintText(info);
  }
  return kExitOk;
}

}  // namespace

void RegisterInfoCommand(CLI::App& app, int* status) {
  // The options write into these fields during parsing, after this function has returned. The
  // callback's copy of the shared pointer keeps them alive until then.
  auto args = std::make_shared<InfoArgs>();
  CLI::App* cmd = app.add_subcommand("info", "Print a definition file's content as read");
  CLI::Option* json = cmd->add_flag("--json", args->json, "Print as JSON");
  CLI::Option* tree = cmd->add_flag(
      "--tree", args->tree, "Draw which picture is rebuilt from which, with the parts' bytes");
  CLI::Option* dot = cmd->add_flag("--dot", args->dot, "Write the same forest as a Graphviz graph");
  CLI::Option* names =
      cmd->add_flag("--names", args->names, "Print each picture's recorded name, one a line");
  // An exclusion holds in both directions, so naming each of the six pairs once is enough. Two of
  // these flags together are a parse error, which main turns into kExitUsage.
  json->excludes(tree)->excludes(dot)->excludes(names);
  tree->excludes(dot)->excludes(names);
  dot->excludes(names);
  cmd->add_option("DEFINITION", args->definition,
                  "The definition file, a run folder, or an archive of the set (.vorel, "
                  ".zip.vorel, .zip)")
      ->required();
  SetHelpLayout(cmd, {"vorel info --tree sets/Vorel_20260101_120000_000  # which picture is "
                      "rebuilt from which, with the parts' bytes",
                      "vorel info --dot set.vorel | dot -Tsvg > forest.svg  # the same forest "
                      "drawn by Graphviz"});
  // Runs inside app.parse, so status must outlive that call; main returns it afterwards.
  cmd->callback([args, status] { *status = RunInfoCommand(*args); });
}

}  // namespace vorel::cli
