#include "definition/info_json.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace vorel {
namespace {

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

}  // namespace

void WriteInfoJson(std::ostream& out, const TVorelInfo& info) {
  out << "{\n  \"NumOfObjPics\": " << info.NumOfObjPics
      << ",\n  \"NumOfDivPics\": " << info.NumOfDivPics << ",\n";
  PutArray(out, "ObjPics", info.ObjPics, ObjPicToJson);
  out << ",\n";
  PutArray(out, "DivPics", info.DivPics, DivPicToJson);
  out << "\n}\n";
}

}  // namespace vorel
