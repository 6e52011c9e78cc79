#include "decoder/forest_view.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "common/file_system.h"
#include "common/text.h"
#include "definition/output_names.h"

namespace vorel {
namespace {

// The operations the decoder applies: NumOfOp of them, as far as Ops goes.
int32_t OpCount(const TVorelProcInfo& proc) {
  return std::max(0, std::min(proc.NumOfOp, proc.Ops.Count()));
}

// Looks up the part files of one definition, each once.
class TPartFinder {
 public:
  TPartFinder(const TVorelInfo& info, const TPartSource& source)
      : info_(info), source_(source), index_(info.DivPics) {}

  // Describes every part the pictures draw, side by side: each is a file
  // (or member) whose head is read, and one after another thousands of them
  // cost their latency thousands of times. Find then only looks them up.
  void DescribeAll() {
    std::vector<std::string> names;
    std::vector<std::string> identities;
    std::set<int32_t> ids;
    for (int32_t k = 0; k < info_.ObjPics.Count(); ++k) {
      const TVorelProcInfo& proc = info_.ObjPics.Get(k);
      for (int32_t i = 0; i < OpCount(proc); ++i) {
        const int32_t id = proc.Ops.Get(i).PicID;
        if (!ids.insert(id).second) continue;
        const int32_t pos = index_.Find(id);
        if (pos < 0) continue;
        const std::string& name = info_.DivPics.Get(pos).FileName;
        std::string identity = source_.Identity(name);
        if (identity.empty() || facts_.count(identity) > 0) continue;
        facts_.emplace(identity, std::nullopt);
        names.push_back(name);
        identities.push_back(std::move(identity));
      }
    }
    std::vector<std::optional<TPartSource::TFacts>> facts(names.size());
    tbb::parallel_for(size_t{0}, names.size(),
                      [&](size_t i) { facts[i] = source_.Describe(names[i]); });
    for (size_t i = 0; i < names.size(); ++i) facts_[identities[i]] = facts[i];
  }

  const TForestPart& Find(int32_t id) {
    auto it = parts_.find(id);
    if (it != parts_.end()) return it->second;
    TForestPart part;
    part.Id = id;
    const int32_t pos = index_.Find(id);
    if (pos >= 0) {
      part.Listed = true;
      part.FileName = info_.DivPics.Get(pos).FileName;
      Measure(part);
    }
    return parts_.emplace(id, std::move(part)).first->second;
  }

 private:
  // Each file or member is described once, however many IDs name it.
  void Measure(TForestPart& part) {
    const std::string identity = source_.Identity(part.FileName);
    if (identity.empty()) return;
    auto it = facts_.find(identity);
    if (it == facts_.end()) it = facts_.emplace(identity, source_.Describe(part.FileName)).first;
    const std::optional<TPartSource::TFacts>& facts = it->second;
    if (!facts) return;
    part.Bytes = facts->Bytes;
    part.Size = facts->Size;
  }

  const TVorelInfo& info_;
  const TPartSource& source_;
  const TDivPicIndex index_;
  std::map<int32_t, TForestPart> parts_;
  std::unordered_map<std::string, std::optional<TPartSource::TFacts>> facts_;
};

// The width and height an operation draws, where they can be told.
// Computed in 64 bits, as the decoder does: a part's width less any
// recorded left edge may lie beyond 32 bits.
void SetDrawnSize(const TVorelOpInfo& op, TForestStep& step) {
  const std::optional<TPictureSize>& size = step.Part.Size;
  step.Width = op.SrcRect.Width != 0
                   ? op.SrcRect.Width
                   : (size ? static_cast<int64_t>(size->Width) - op.SrcRect.Left : 0);
  step.Height = op.SrcRect.Height != 0
                    ? op.SrcRect.Height
                    : (size ? static_cast<int64_t>(size->Height) - op.SrcRect.Top : 0);
}

// What makes two steps the same step: every field the decoder reads.
void AppendKey(const TVorelOpInfo& op, std::string& key) {
  char text[96];
  std::snprintf(text, sizeof text, "%u:%d:%d,%d,%d,%d:%d,%d;", op.Op, op.PicID, op.SrcRect.Left,
                op.SrcRect.Top, op.SrcRect.Width, op.SrcRect.Height, op.DstPos.X, op.DstPos.Y);
  key += text;
}

std::string Bytes(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

std::string PictureSizeText(int64_t width, int64_t height) {
  const auto one = [](int64_t v) { return v > 0 ? std::to_string(v) : std::string("?"); };
  return one(width) + "x" + one(height);
}

std::string BytesText(const TForestPart& part) {
  return part.Bytes ? Bytes(*part.Bytes) : std::string("missing");
}

std::string OperationName(uint8_t op) {
  switch (op) {
    case kOpCopy:
      return "copy";
    case kOpAnd:
      return "and";
    case kOpOr:
      return "or";
    case kOpXor:
      return "xor";
    case kOpAdd:
      return "add";
    default:
      return "operation " + std::to_string(op);
  }
}

std::string CropText(const TForestStep& step) {
  return std::to_string(step.At.X) + "," + std::to_string(step.At.Y) + " " +
         PictureSizeText(step.Width, step.Height);
}

// The names of a node's pictures, as text.
std::string NodeName(const TVorelInfo& info, const TForestNode& node) {
  if (node.Pictures.empty()) return "(no picture)";
  std::string out;
  for (size_t i = 0; i < node.Pictures.size(); ++i) {
    if (i > 0) out += " = ";
    out += EscapeNameForText(info.ObjPics.Get(node.Pictures[i]).FileName);
  }
  return out;
}

// The canvas size of a hub: EntireSize where it is set, else its part's.
TPictureSize HubSize(const TVorelInfo& info, const TForestNode& node) {
  TPictureSize size;
  if (node.Step.Part.Size) size = *node.Step.Part.Size;
  if (!node.Pictures.empty()) {
    const TVorelSize entire = info.ObjPics.Get(node.Pictures.front()).EntireSize;
    if (entire.Width > 0) size.Width = entire.Width;
    if (entire.Height > 0) size.Height = entire.Height;
  }
  return size;
}

// What a node's step draws, as text: for a hub its size and bytes, for a
// step down the tree its difference and mask bytes and rectangle.
std::string StepText(const TVorelInfo& info, const TForestNode& node, bool root,
                     std::string_view separator) {
  const TForestStep& s = node.Step;
  switch (s.What) {
    case TForestStep::Kind::kCopy:
      if (root) {
        const TPictureSize size = HubSize(info, node);
        return "hub " + PictureSizeText(size.Width, size.Height) + ", " + BytesText(s.Part);
      }
      break;
    case TForestStep::Kind::kMaskAndDiff:
      return "diff " + BytesText(s.Part) + ", mask " + BytesText(s.Mask) + std::string(separator) +
             "crop " + CropText(s);
    case TForestStep::Kind::kOther:
      break;
  }
  return OperationName(s.Op) + " " + BytesText(s.Part) + std::string(separator) + "at " +
         CropText(s);
}

// Bytes on disk by role, each part counted once (in the first role met).
struct TTotals {
  int64_t count[3] = {0, 0, 0};  // hubs, differences, masks (others count as differences)
  uint64_t bytes[3] = {0, 0, 0};
  int64_t missing = 0;
  std::set<int32_t> seen;

  void Add(const TForestPart& part, int role) {
    if (!seen.insert(part.Id).second) return;
    ++count[role];
    if (part.Bytes) {
      bytes[role] += *part.Bytes;
    } else {
      ++missing;
    }
  }
};

TTotals CountParts(const TForestView& view) {
  TTotals t;
  for (const TForestRegion& region : view.Regions) {
    // A region drawn with Copy is a difference all the same.
    const TForestStep& s = region.Step;
    t.Add(s.Part, 1);
    if (s.What == TForestStep::Kind::kMaskAndDiff) t.Add(s.Mask, 2);
  }
  for (const TForestNode& node : view.Nodes) {
    const TForestStep& s = node.Step;
    if (s.What == TForestStep::Kind::kMaskAndDiff) {
      t.Add(s.Part, 1);
      t.Add(s.Mask, 2);
    } else {
      t.Add(s.Part, s.What == TForestStep::Kind::kCopy ? 0 : 1);
    }
  }
  return t;
}

std::string TotalsText(const TVorelInfo& info, const TForestView& view) {
  const TTotals t = CountParts(view);
  const auto plural = [](int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string out = plural(info.ObjPics.Count(), "picture", "pictures") + " in " +
                    plural(static_cast<int64_t>(view.Roots.size()), "tree", "trees") + "; " +
                    plural(t.count[0], "hub", "hubs") + " " + Bytes(t.bytes[0]) + ", " +
                    plural(t.count[1], "difference", "differences") + " " + Bytes(t.bytes[1]) +
                    ", " + plural(t.count[2], "mask", "masks") + " " + Bytes(t.bytes[2]) + "; " +
                    Bytes(t.bytes[0] + t.bytes[1] + t.bytes[2]) + " in all";
  if (t.missing > 0) out += ", " + plural(t.missing, "part", "parts") + " missing";
  return out;
}

// The regions the flat pictures of node draw, in the order first drawn.
std::vector<size_t> RegionsOver(const TForestView& view, const TForestNode& node) {
  std::vector<size_t> out;
  std::set<size_t> seen;
  for (size_t f : node.Flat) {
    for (size_t r : view.Flat[f].Regions) {
      if (seen.insert(r).second) out.push_back(r);
    }
  }
  return out;
}

std::string SharedByText(int32_t uses) {
  return uses == 1 ? std::string("in 1 picture")
                   : "shared by " + std::to_string(uses) + " pictures";
}

// A flat picture as its base plus its regions: "base + regions 1, 3".
std::string FlatText(const TFlatPicture& flat) {
  std::string out = flat.Regions.size() == 1 ? "base + region " : "base + regions ";
  for (size_t i = 0; i < flat.Regions.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(flat.Regions[i] + 1);
  }
  return out;
}

// Levels drawn with guide lines; a node deeper than this is drawn at this
// indentation with its depth written out, so the text grows with the
// number of nodes and not with the square of a route's length.
constexpr size_t kMostDrawnLevels = 32;

// Appends the tree under root, depth first, without recursion: a route may
// be as deep as a definition is long. The regions drawn over the root and
// the pictures made of it and their regions come after its tree.
void AppendTree(const TVorelInfo& info, const TForestView& view, size_t root, std::string& out) {
  struct Frame {
    size_t node;
    size_t next_child = 0;
  };
  const std::vector<size_t> regions = RegionsOver(view, view.Nodes[root]);
  const std::vector<size_t>& flat = view.Nodes[root].Flat;
  const bool more = !regions.empty() || !flat.empty();
  // lasts[d]: whether the node drawn at level d + 1 is its parent's last.
  std::vector<char> lasts;
  std::vector<Frame> stack;
  const auto draw = [&](size_t n, size_t depth) {
    const bool is_root = depth == 0;
    if (!is_root) {
      const size_t drawn = std::min(depth, kMostDrawnLevels);
      for (size_t d = 0; d + 1 < drawn; ++d) out += lasts[d] ? "   " : "│  ";
      out += lasts[depth - 1] ? "└─ " : "├─ ";
      if (depth > kMostDrawnLevels) out += "[" + std::to_string(depth) + "] ";
    }
    const TForestNode& node = view.Nodes[n];
    out += NodeName(info, node) + "  " + StepText(info, node, is_root, ", ") + "\n";
  };
  draw(root, 0);
  stack.push_back({root});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const std::vector<size_t>& children = view.Nodes[top.node].Children;
    if (top.next_child == children.size()) {
      stack.pop_back();
      continue;
    }
    const size_t child = children[top.next_child++];
    const size_t depth = stack.size();
    lasts.resize(depth);
    lasts[depth - 1] = top.next_child == children.size() && !(depth == 1 && more);
    draw(child, depth);
    stack.push_back({child});
  }
  const size_t lines = regions.size() + flat.size();
  size_t line = 0;
  for (size_t r : regions) {
    const TForestRegion& region = view.Regions[r];
    TForestNode shown;
    shown.Step = region.Step;
    out += std::string(++line == lines ? "└─ " : "├─ ") + "region " + std::to_string(r + 1) + "  " +
           StepText(info, shown, false, ", ") + ", " + SharedByText(region.Uses) + "\n";
  }
  for (size_t f : flat) {
    const TFlatPicture& picture = view.Flat[f];
    out += std::string(++line == lines ? "└─ " : "├─ ") +
           EscapeNameForText(info.ObjPics.Get(picture.Picture).FileName) + "  " +
           FlatText(picture) + "\n";
  }
}

// A text for a double-quoted DOT string: its quotes and backslashes escaped.
std::string DotQuoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string EscapeNameForText(std::string_view name) { return EscapeControls(name); }

TForestView BuildForestView(const TVorelInfo& info, const std::string& definition_path) {
  return BuildForestView(info, *FolderPartSource(DefinitionFolder(definition_path)));
}

namespace {

struct TCutStep {
  std::string key;
  TForestStep step;
};

}  // namespace

TForestView BuildForestView(const TVorelInfo& info, const TPartSource& source) {
  TForestView view;
  TPartFinder parts(info, source);
  parts.DescribeAll();
  // Every picture's steps, and for each step the routes that lead to it: a
  // step met after more than one route is a region of a set, not a step of
  // a tree.
  std::vector<std::vector<TCutStep>> steps(static_cast<size_t>(std::max(info.ObjPics.Count(), 0)));
  std::map<std::string, std::set<uint64_t>> routes_to;
  for (int32_t k = 0; k < info.ObjPics.Count(); ++k) {
    const TVorelProcInfo& proc = info.ObjPics.Get(k);
    const int32_t count = OpCount(proc);
    std::vector<TCutStep>& cut = steps[static_cast<size_t>(k)];
    uint64_t route = 0;
    for (int32_t i = 0; i < count;) {
      const TVorelOpInfo& op = proc.Ops.Get(i);
      TForestStep step;
      std::string key;
      AppendKey(op, key);
      const TVorelOpInfo* next = i + 1 < count ? &proc.Ops.Get(i + 1) : nullptr;
      if (op.Op == kOpAnd && next != nullptr && next->Op == kOpOr &&
          next->DstPos.X == op.DstPos.X && next->DstPos.Y == op.DstPos.Y) {
        AppendKey(*next, key);
        step.What = TForestStep::Kind::kMaskAndDiff;
        step.Op = kOpOr;
        step.Mask = parts.Find(op.PicID);
        step.Part = parts.Find(next->PicID);
        step.At = next->DstPos;
        SetDrawnSize(*next, step);
        i += 2;
      } else {
        step.What = op.Op == kOpCopy ? TForestStep::Kind::kCopy : TForestStep::Kind::kOther;
        step.Op = op.Op;
        step.Part = parts.Find(op.PicID);
        step.At = op.DstPos;
        SetDrawnSize(op, step);
        i += 1;
      }
      if (!cut.empty()) routes_to[key].insert(route);
      route = (route ^ std::hash<std::string>{}(key)) * UINT64_C(0x100000001b3) + cut.size();
      cut.push_back({std::move(key), std::move(step)});
    }
  }
  // Pictures that draw such a step are made of a base and regions, and so
  // is every step they draw and every picture that draws one of them.
  std::set<std::string> region_keys;
  for (const auto& [key, routes] : routes_to) {
    if (routes.size() > 1) region_keys.insert(key);
  }
  std::vector<char> flat_picture(steps.size(), 0);
  for (bool grew = !region_keys.empty(); grew;) {
    grew = false;
    for (size_t k = 0; k < steps.size(); ++k) {
      const std::vector<TCutStep>& cut = steps[k];
      if (flat_picture[k] || cut.size() < 2 || cut[0].step.What != TForestStep::Kind::kCopy) {
        continue;
      }
      if (std::none_of(cut.begin() + 1, cut.end(),
                       [&](const TCutStep& s) { return region_keys.count(s.key) > 0; })) {
        continue;
      }
      flat_picture[k] = 1;
      grew = true;
      for (size_t i = 1; i < cut.size(); ++i) region_keys.insert(cut[i].key);
    }
  }

  // (parent node or npos for a root, step key) -> node
  std::map<std::pair<size_t, std::string>, size_t> known;
  std::map<std::string, size_t> regions;  // step key -> position in view.Regions
  for (int32_t k = 0; k < info.ObjPics.Count(); ++k) {
    std::vector<TCutStep>& cut = steps[static_cast<size_t>(k)];
    if (cut.empty()) {
      view.NoOps.push_back(k);
      continue;
    }
    const bool flat = flat_picture[static_cast<size_t>(k)] != 0;
    size_t parent = std::string::npos;
    for (size_t i = 0; i < (flat ? 1 : cut.size()); ++i) {
      std::string key = cut[i].key;
      TForestStep step = cut[i].step;
      auto [it, added] = known.try_emplace({parent, std::move(key)}, view.Nodes.size());
      if (added) {
        TForestNode node;
        node.Step = std::move(step);
        view.Nodes.push_back(std::move(node));
        if (parent == std::string::npos) {
          view.Roots.push_back(it->second);
        } else {
          view.Nodes[parent].Children.push_back(it->second);
        }
      }
      parent = it->second;
    }
    if (!flat) {
      view.Nodes[parent].Pictures.push_back(k);
      continue;
    }
    TFlatPicture picture;
    picture.Picture = k;
    for (size_t i = 1; i < cut.size(); ++i) {
      auto [it, added] = regions.try_emplace(cut[i].key, view.Regions.size());
      if (added) view.Regions.push_back({std::move(cut[i].step), 0});
      ++view.Regions[it->second].Uses;
      picture.Regions.push_back(it->second);
    }
    view.Nodes[parent].Flat.push_back(view.Flat.size());
    view.Flat.push_back(std::move(picture));
  }
  return view;
}

std::string ForestTreeText(const TVorelInfo& info, const TForestView& view) {
  std::string out;
  for (size_t root : view.Roots) AppendTree(info, view, root, out);
  for (int32_t k : view.NoOps) {
    out += EscapeNameForText(info.ObjPics.Get(k).FileName) + "  no operations\n";
  }
  return out + TotalsText(info, view) + "\n";
}

std::string ForestDot(const TVorelInfo& info, const TForestView& view) {
  std::string out = "digraph vorel {\n  node [shape=box];\n";
  const auto node_line = [&](const std::string& id, const std::string& label,
                             std::string_view attributes) {
    out += "  " + id + " [label=" + DotQuoted(label) + std::string(attributes) + "];\n";
  };
  const auto name_of = [](size_t n) { return "n" + std::to_string(n); };
  // Roots first, then every other node in the order of the tree text.
  std::vector<size_t> order;
  std::vector<size_t> stack(view.Roots.rbegin(), view.Roots.rend());
  while (!stack.empty()) {
    const size_t n = stack.back();
    stack.pop_back();
    order.push_back(n);
    const auto& children = view.Nodes[n].Children;
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  std::set<size_t> roots(view.Roots.begin(), view.Roots.end());
  for (size_t n : order) {
    const TForestNode& node = view.Nodes[n];
    const bool root = roots.count(n) > 0;
    std::string attributes;
    if (root || node.Pictures.empty()) {
      attributes = root && node.Pictures.empty() ? ", style=\"bold,dashed\""
                   : root                        ? ", style=bold"
                                                 : ", style=dashed";
    }
    // Each line of the label is a name or a step; "\n" is DOT's line break,
    // written after the quoting so that it is not escaped.
    std::string label = DotQuoted(NodeName(info, node) + "\n" + StepText(info, node, root, "\n"));
    for (size_t p = label.find('\n'); p != std::string::npos; p = label.find('\n', p + 2)) {
      label.replace(p, 1, "\\n");
    }
    out += "  " + name_of(n) + " [label=" + label + attributes + "];\n";
  }
  for (size_t n : order) {
    for (size_t child : view.Nodes[n].Children) {
      out += "  " + name_of(n) + " -> " + name_of(child) + ";\n";
    }
  }
  // Regions and the pictures made of a base and regions.
  const auto dot_label = [](const std::string& text) {
    std::string label = DotQuoted(text);
    for (size_t p = label.find('\n'); p != std::string::npos; p = label.find('\n', p + 2)) {
      label.replace(p, 1, "\\n");
    }
    return label;
  };
  for (size_t r = 0; r < view.Regions.size(); ++r) {
    TForestNode shown;
    shown.Step = view.Regions[r].Step;
    out += "  r" + std::to_string(r) + " [label=" +
           dot_label("region " + std::to_string(r + 1) + "\n" + StepText(info, shown, false, "\n") +
                     "\n" + SharedByText(view.Regions[r].Uses)) +
           ", shape=ellipse];\n";
  }
  for (size_t n : order) {
    for (size_t f : view.Nodes[n].Flat) {
      const TFlatPicture& flat = view.Flat[f];
      out += "  f" + std::to_string(f) + " [label=" +
             dot_label(EscapeNameForText(info.ObjPics.Get(flat.Picture).FileName) + "\n" +
                       FlatText(flat)) +
             "];\n";
      out += "  " + name_of(n) + " -> f" + std::to_string(f) + ";\n";
      for (size_t r : flat.Regions) {
        out += "  r" + std::to_string(r) + " -> f" + std::to_string(f) + " [style=dashed];\n";
      }
    }
  }
  for (size_t i = 0; i < view.NoOps.size(); ++i) {
    node_line("empty" + std::to_string(i),
              EscapeNameForText(info.ObjPics.Get(view.NoOps[i]).FileName), ", style=dotted");
  }
  out += "  label=" + DotQuoted(TotalsText(info, view)) + ";\n}\n";
  return out;
}

}  // namespace vorel
