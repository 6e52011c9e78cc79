// vorel info: prints a definition's model as read, from a definition file
// or from an archive of the set.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/cli_support.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/text.h"
#include "decoder/decoder.h"
#include "decoder/forest_view.h"
#include "decoder/part_source.h"
#include "decoder/set_reader.h"
#include "definition/vorel_info.h"

namespace vorel::cli {
namespace {

struct InfoArgs {
  bool json = false;
  bool tree = false;
  bool dot = false;
  bool names = false;
  std::string definition;
};

nlohmann::ordered_json ObjPicToJson(const TVorelProcInfo& p) {
  nlohmann::ordered_json o;
  o["Index"] = p.Index;
  o["FileName"] = p.FileName;
  o["EntireSize"] = {p.EntireSize.Width, p.EntireSize.Height};
  o["NumOfOp"] = p.NumOfOp;
  auto& ops = o["Ops"] = nlohmann::ordered_json::array();
  for (int32_t k = 0; k < p.Ops.Count(); ++k) {
    const TVorelOpInfo& op = p.Ops.Get(k);
    nlohmann::ordered_json q;
    q["Op"] = op.Op;
    q["PicID"] = op.PicID;
    q["SrcRect"] = {op.SrcRect.Left, op.SrcRect.Top, op.SrcRect.Width, op.SrcRect.Height};
    q["DstPos"] = {op.DstPos.X, op.DstPos.Y};
    auto& params = q["Params"] = nlohmann::ordered_json::array();
    for (int32_t m = 0; m < op.Params.Count(); ++m) {
      params.push_back({{"Key", op.Params.Get(m).Key}, {"Value", op.Params.Get(m).Value}});
    }
    ops.push_back(std::move(q));
  }
  return o;
}

nlohmann::ordered_json DivPicToJson(const TVorelDataInfo& d) {
  return {{"ID", d.ID}, {"FileName", d.FileName}, {"PicType", d.PicType}};
}

// One element of a top-level array, as the whole document's dump with an
// indent of 2 would print it: every line 4 spaces further in. JSON strings
// hold no raw line break, so every "\n" of the dump ends a line.
void PutElement(std::ostream& out, const nlohmann::ordered_json& element, bool first) {
  const std::string text = element.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  out << (first ? "\n    " : ",\n    ");
  for (const char c : text) {
    out << c;
    if (c == '\n') out << "    ";
  }
}

// The model as one JSON document, written one picture at a time, so that
// only one record's JSON is held at once, however large the definition. The
// bytes are those of the whole document dumped with an indent of 2.
template <typename List, typename ToJson>
void PutArray(std::ostream& out, const char* key, const List& list, ToJson&& to_json) {
  out << "  \"" << key << "\": [";
  for (int32_t i = 0; i < list.Count(); ++i) PutElement(out, to_json(list.Get(i)), i == 0);
  out << (list.Count() > 0 ? "\n  ]" : "]");
}

void PrintJson(std::ostream& out, const TVorelInfo& info) {
  out << "{\n  \"NumOfObjPics\": " << info.NumOfObjPics
      << ",\n  \"NumOfDivPics\": " << info.NumOfDivPics << ",\n";
  PutArray(out, "ObjPics", info.ObjPics, ObjPicToJson);
  out << ",\n";
  PutArray(out, "DivPics", info.DivPics, DivPicToJson);
  out << "\n}\n";
}

// Names and values may hold any byte a definition carries; control
// characters are printed escaped, so none reaches the terminal raw.
void PrintText(const TVorelInfo& info) {
  std::printf("NumOfObjPics=%d\nNumOfDivPics=%d\n", info.NumOfObjPics, info.NumOfDivPics);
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
    PrintJson(std::cout, info);
  } else {
    PrintText(info);
  }
  return kExitOk;
}

}  // namespace

void RegisterInfoCommand(CLI::App& app, int* status) {
  auto args = std::make_shared<InfoArgs>();
  CLI::App* cmd = app.add_subcommand("info", "Print a definition file's content as read");
  CLI::Option* json = cmd->add_flag("--json", args->json, "Print as JSON");
  CLI::Option* tree = cmd->add_flag(
      "--tree", args->tree, "Draw which picture is rebuilt from which, with the parts' bytes");
  CLI::Option* dot = cmd->add_flag("--dot", args->dot, "Write the same forest as a Graphviz graph");
  CLI::Option* names =
      cmd->add_flag("--names", args->names, "Print each picture's recorded name, one a line");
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
  cmd->callback([args, status] { *status = RunInfoCommand(*args); });
}

}  // namespace vorel::cli
