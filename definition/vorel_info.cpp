#include "definition/vorel_info.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <utility>

#include "common/codepage.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/quicksort.h"
#include "common/text.h"

namespace vorel {
namespace {

constexpr std::string_view kCommentMarker = "//";

// A trimmed line survives comment stripping when it is neither empty nor a
// comment. An empty marker marks no comments.
bool KeepLine(std::string_view trimmed, std::string_view marker) {
  if (trimmed.empty()) return false;
  return marker.empty() || !trimmed.starts_with(marker);
}

struct TKeyValue {
  bool found = false;
  std::string_view key;
  std::string_view value;
};

// Splits at the first "=" and trims both sides.
TKeyValue SplitKeyValue(std::string_view line) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  return {true, TrimView(line.substr(0, eq)), TrimView(line.substr(eq + 1))};
}

// The values of ParseIntRuns, padded with zeros to at least n entries.
std::vector<int32_t> IntRuns(std::string_view text, size_t n) {
  TIntegerList list;
  ParseIntRuns(text, list);
  std::vector<int32_t> out = list.items();
  if (out.size() < n) out.resize(n, 0);
  return out;
}

// The lines of one list section, cut into records at the "#" lines. Views
// point into the text that the reader holds for the whole call.
class TRecordSection {
 public:
  void AddLine(std::string_view line) {
    if (line == "#") {
      starts_.push_back(lines_.size());
    } else if (!starts_.empty()) {
      lines_.push_back(line);  // lines before the first "#" belong to no record
    }
  }
  int32_t RecordCount() const { return static_cast<int32_t>(starts_.size()); }
  std::vector<std::string_view> Record(int32_t i) const {
    const size_t k = static_cast<size_t>(i);
    const size_t begin = starts_[k];
    const size_t end = k + 1 < starts_.size() ? starts_[k + 1] : lines_.size();
    return {lines_.begin() + static_cast<std::ptrdiff_t>(begin),
            lines_.begin() + static_cast<std::ptrdiff_t>(end)};
  }

 private:
  std::vector<std::string_view> lines_;
  std::vector<size_t> starts_;
};

// The reader matches keys on a lower-cased copy of the text; names are
// taken from the same place in the text as written, so that they keep
// their case.
class TAsWritten {
 public:
  TAsWritten(std::string_view lowered, std::string_view written)
      : lowered_(lowered), written_(written) {}
  std::string operator()(std::string_view in_lowered) const {
    return std::string(written_.substr(static_cast<size_t>(in_lowered.data() - lowered_.data()),
                                       in_lowered.size()));
  }

 private:
  std::string_view lowered_;
  std::string_view written_;
};

void ReadObjRecord(const std::vector<std::string_view>& record, const TAsWritten& as_written,
                   TVorelProcInfo& pic) {
  // An operation that draws anything needs at least its own "Op." line, so a
  // record cannot describe more operations than it has lines. Holding the
  // count to that keeps a few bytes such as "NumOfOp=2000000000" from
  // allocating gigabytes; together with kMaxDefinitionBytes it bounds the
  // whole model by the file's size.
  const int64_t max_ops = static_cast<int64_t>(record.size());

  // First pass: the record's own values. It ends as soon as all four keys
  // have been seen, so a later repetition of one of them is not read.
  bool has_index = false, has_name = false, has_size = false, has_num = false;
  for (std::string_view line : record) {
    const TKeyValue kv = SplitKeyValue(line);
    if (!kv.found) continue;
    if (kv.key == "index") {
      pic.Index = StrToIntDef(kv.value, 0);
      has_index = true;
    } else if (kv.key == "filename") {
      pic.FileName = as_written(kv.value);
      has_name = true;
    } else if (kv.key == "entiresize") {
      const std::vector<int32_t> v = IntRuns(kv.value, 2);
      pic.EntireSize.Width = v[0];
      pic.EntireSize.Height = v[1];
      has_size = true;
    } else if (kv.key == "numofop") {
      pic.NumOfOp = StrToIntDef(kv.value, 0);
      if (pic.NumOfOp > 0) {
        if (pic.Ops.Count() + static_cast<int64_t>(pic.NumOfOp) > max_ops) {
          throw VorelError(TErrorKind::kBadInput, "定義ファイルの NumOfOp が大きすぎます (" +
                                                      std::to_string(pic.NumOfOp) + ")");
        }
        for (int32_t j = 0; j < pic.NumOfOp; ++j) pic.Ops.AddNew();
      }
      has_num = true;
    }
    if (has_index && has_name && has_size && has_num) break;
  }

  // Second pass: the operations, addressed by the number after the key's ".".
  if (pic.NumOfOp == 0) return;
  for (std::string_view line : record) {
    const TKeyValue kv = SplitKeyValue(line);
    if (!kv.found) continue;
    const size_t dot = kv.key.find('.');
    if (dot == std::string_view::npos) continue;
    const std::string_view name = kv.key.substr(0, dot);
    std::string_view index_text = kv.key.substr(dot + 1);
    std::string_view param_key;
    if (name == "param") {
      const size_t colon = index_text.find(':');
      if (colon == std::string_view::npos) continue;
      param_key = index_text.substr(colon + 1);
      index_text = index_text.substr(0, colon);
    }
    const int32_t index = StrToIntDef(index_text, -1);
    if (index < 0 || index >= pic.NumOfOp) continue;
    TVorelOpInfo& op = pic.Ops.Get(index);
    if (name == "op") {
      op.Op = OpCode(kv.value);
    } else if (name == "picid") {
      op.PicID = StrToIntDef(kv.value, -1);
    } else if (name == "srcrect") {
      const std::vector<int32_t> v = IntRuns(kv.value, 4);
      op.SrcRect = {v[0], v[1], v[2], v[3]};
    } else if (name == "dstpos") {
      const std::vector<int32_t> v = IntRuns(kv.value, 2);
      op.DstPos = {v[0], v[1]};
    } else if (name == "param") {
      op.Params.Add(
          std::make_unique<TTableData>(TTableData{std::string(param_key), std::string(kv.value)}));
    }
  }
}

void ReadDivRecord(const std::vector<std::string_view>& record, const TAsWritten& as_written,
                   TVorelDataInfo& pic) {
  for (std::string_view line : record) {
    const TKeyValue kv = SplitKeyValue(line);
    if (!kv.found) continue;
    if (kv.key == "id") {
      pic.ID = StrToIntDef(kv.value, 0);
    } else if (kv.key == "filename") {
      pic.FileName = as_written(kv.value);
    } else if (kv.key == "pictype") {
      pic.PicType = std::string(kv.value);
    }
  }
}

void AppendLine(std::string& out, std::string_view line) {
  out += line;
  out += "\r\n";
}

std::string Num(int32_t v) { return std::to_string(v); }

}  // namespace

int32_t TVorelDataInfoList::FindDivPic(int32_t id) const {
  for (int32_t i = Count() - 1; i >= 0; --i) {
    if (Get(i).ID == id) return i;
  }
  return -1;
}

TDivPicIndex::TDivPicIndex(const TVorelDataInfoList& list) {
  positions_.reserve(static_cast<size_t>(std::max(list.Count(), 0)));
  // A later entry with the same ID replaces the earlier one: the last wins.
  for (int32_t i = 0; i < list.Count(); ++i) positions_[list.Get(i).ID] = i;
}

int32_t TDivPicIndex::Find(int32_t id) const {
  const auto it = positions_.find(id);
  return it == positions_.end() ? -1 : it->second;
}

void TVorelDataInfoList::SortByID() {
  ListQuickSort(raw(), [](const TVorelDataInfo& a, const TVorelDataInfo& b) {
    return a.ID < b.ID ? -1 : (a.ID > b.ID ? 1 : 0);
  });
}

std::string TVorelInfo::DefinitionText() const {
  std::string text;
  AppendLine(text, "VOREL");
  AppendLine(text, "0.11");
  AppendLine(text, "");
  AppendLine(text, "$HEADER");
  AppendLine(text, "NumOfObjPics=" + Num(ObjPics.Count()));
  AppendLine(text, "NumOfDivPics=" + Num(DivPics.Count()));
  AppendLine(text, "");
  AppendLine(text, "$OBJPICS");
  AppendLine(text, "");
  for (int32_t i = 0; i < ObjPics.Count(); ++i) {
    const TVorelProcInfo& pic = ObjPics.Get(i);
    AppendLine(text, "#");
    AppendLine(text, "Index=" + Num(pic.Index));
    AppendLine(text, "FileName=" + pic.FileName);
    AppendLine(text, "EntireSize=" + Num(pic.EntireSize.Width) + "," + Num(pic.EntireSize.Height));
    AppendLine(text, "NumOfOp=" + Num(pic.NumOfOp));
    for (int32_t j = 0; j < pic.Ops.Count(); ++j) {
      const TVorelOpInfo& op = pic.Ops.Get(j);
      const std::string n = Num(j);
      AppendLine(text, "Op." + n + "=" + OpName(op.Op));
      AppendLine(text, "PicID." + n + "=" + Num(op.PicID));
      AppendLine(text, "SrcRect." + n + "=" + Num(op.SrcRect.Left) + "," + Num(op.SrcRect.Top) +
                           "," + Num(op.SrcRect.Width) + "," + Num(op.SrcRect.Height));
      AppendLine(text, "DstPos." + n + "=" + Num(op.DstPos.X) + "," + Num(op.DstPos.Y));
      for (int32_t k = 0; k < op.Params.Count(); ++k) {
        const TTableData& param = op.Params.Get(k);
        AppendLine(text, "Param." + n + ":" + param.Key + "=" + param.Value);
      }
    }
    AppendLine(text, "");
  }
  AppendLine(text, "");
  AppendLine(text, "$DIVPICS");
  AppendLine(text, "");
  for (int32_t i = 0; i < DivPics.Count(); ++i) {
    const TVorelDataInfo& pic = DivPics.Get(i);
    AppendLine(text, "#");
    AppendLine(text, "ID=" + Num(pic.ID));
    AppendLine(text, "FileName=" + pic.FileName);
    AppendLine(text, "PicType=" + pic.PicType);
    AppendLine(text, "");
  }

  // CP932 is the definition's code page on disk (docs/format.md), so that
  // sets made here and on Windows read alike. The reader takes any
  // valid UTF-8 as UTF-8, so CP932 bytes that happen to be valid UTF-8 (and
  // are not plain ASCII) would come back wrong: those files, like those with
  // a character CP932 lacks, are written in UTF-8.
  std::optional<std::string> cp932 = Utf8ToCp932(text);
  if (cp932 && (*cp932 == text || !IsValidUtf8(*cp932))) return std::move(*cp932);
  return text;
}

void TVorelInfo::WriteDefinition(const std::string& path) const {
  const std::string bytes = DefinitionText();
  WriteFileBytes(path, bytes.data(), bytes.size());
}

bool HasDefinitionMagic(std::string_view bytes) {
  // A NUL ends the text, as for the reader. The magic is tested on the raw
  // first line: blanks, a byte-order mark or a comment ahead of it make the
  // file unrecognised. ASCII reads the same in CP932 and UTF-8, so the bytes
  // need no conversion for it.
  bytes = bytes.substr(0, bytes.find('\0'));
  const size_t first_end = bytes.find_first_of("\r\n");
  return AsciiLower(bytes.substr(0, first_end)) == "vorel";
}

bool FileHoldsDefinition(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[64] = {};
  in.read(head, sizeof head);
  return HasDefinitionMagic(std::string_view(head, static_cast<size_t>(in.gcount())));
}

void TVorelInfo::ReadDefinition(const std::string& path) {
  ObjPics.Clear();
  DivPics.Clear();
  NumOfObjPics = 0;
  NumOfDivPics = 0;
  const std::vector<uint8_t> bytes = ReadFileBytes(path, kMaxDefinitionBytes);
  ReadDefinitionText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TVorelInfo::ReadDefinitionText(std::string_view bytes) {
  ObjPics.Clear();
  DivPics.Clear();
  NumOfObjPics = 0;
  NumOfDivPics = 0;
  if (bytes.size() > kMaxDefinitionBytes)
    throw VorelError(TErrorKind::kBadInput, "定義ファイルが大きすぎます");

  // A NUL ends the text; CP932 never uses 0 as a trail byte, so this holds
  // for both encodings.
  const size_t nul = bytes.find('\0');
  if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  std::string text = IsValidUtf8(bytes) ? std::string(bytes) : Cp932ToUtf8(bytes);
  if (text.empty()) return;

  if (!HasDefinitionMagic(text)) return;

  // Lower-casing touches ASCII bytes only, so doing it once on the whole text
  // equals doing it line by line after stripping, and every byte keeps its
  // place: names are read back from the text as written.
  const std::string written = text;
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }

  enum class Section { kNone, kHeader, kObjPics, kDivPics };
  Section section = Section::kNone;
  std::vector<std::string_view> header;
  TRecordSection obj;
  TRecordSection div;
  const std::string_view all(text);
  const TAsWritten as_written(all, written);
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = TrimView(all.substr(pos, end - pos));
    pos = end;
    if (pos < all.size() && all[pos] == '\r') ++pos;
    if (pos < all.size() && all[pos] == '\n') ++pos;
    if (!KeepLine(line, kCommentMarker)) continue;
    if (line == "$header") {
      section = Section::kHeader;
    } else if (line == "$objpics") {
      section = Section::kObjPics;
    } else if (line == "$divpics") {
      section = Section::kDivPics;
    } else if (section == Section::kHeader) {
      header.push_back(line);
    } else if (section == Section::kObjPics) {
      obj.AddLine(line);
    } else if (section == Section::kDivPics) {
      div.AddLine(line);
    }
  }

  for (std::string_view line : header) {
    const TKeyValue kv = SplitKeyValue(line);
    if (!kv.found) continue;
    if (kv.key == "numofobjpics") {
      NumOfObjPics = StrToIntDef(kv.value, 0);
    } else if (kv.key == "numofdivpics") {
      NumOfDivPics = StrToIntDef(kv.value, 0);
    }
  }

  // A header count larger than the records present fails at the first
  // missing record. Only the records that exist are created, so a count
  // alone never makes the reader allocate.
  const int32_t obj_count = std::clamp(NumOfObjPics, 0, obj.RecordCount());
  for (int32_t i = 0; i < obj_count; ++i) ObjPics.AddNew();
  for (int32_t i = 0; i < obj_count; ++i) ReadObjRecord(obj.Record(i), as_written, ObjPics.Get(i));
  if (NumOfObjPics > obj.RecordCount())
    throw ListIndexError(obj.RecordCount(), TErrorKind::kBadInput);

  const int32_t div_count = std::clamp(NumOfDivPics, 0, div.RecordCount());
  for (int32_t i = 0; i < div_count; ++i) DivPics.AddNew();
  for (int32_t i = 0; i < div_count; ++i) ReadDivRecord(div.Record(i), as_written, DivPics.Get(i));
  if (NumOfDivPics > div.RecordCount())
    throw ListIndexError(div.RecordCount(), TErrorKind::kBadInput);
}

TSplitResult SplitAt(std::string_view text, std::string_view delimiter) {
  const size_t at = delimiter.empty() ? std::string_view::npos : text.find(delimiter);
  if (at == std::string_view::npos) return {false, std::string(text), ""};
  return {true, std::string(text.substr(0, at)), std::string(text.substr(at + delimiter.size()))};
}

void StripComments(std::vector<std::string>& lines, std::string_view marker) {
  std::vector<std::string> kept;
  kept.reserve(lines.size());
  for (const std::string& line : lines) {
    const std::string_view trimmed = TrimView(line);
    if (KeepLine(trimmed, marker)) kept.emplace_back(trimmed);
  }
  lines = std::move(kept);
}

void ParseIntRuns(std::string_view text, TIntegerList& out) {
  out.Clear();
  bool in_run = false;
  uint32_t value = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = (in_run ? value * 10u : 0u) + static_cast<uint32_t>(c - '0');
      in_run = true;
    } else if (in_run) {
      out.Add(static_cast<int32_t>(value));
      in_run = false;
    }
  }
  if (in_run) out.Add(static_cast<int32_t>(value));
}

std::string OpName(uint8_t code) {
  switch (code) {
    case kOpCopy:
      return "Copy";
    case kOpAnd:
      return "And";
    case kOpOr:
      return "Or";
    case kOpXor:
      return "Xor";
    case kOpAdd:
      return "Add";
    default:
      return "ERROR!";
  }
}

uint8_t OpCode(std::string_view name) {
  const std::string lower = AsciiLower(name);
  if (lower == "copy") return kOpCopy;
  if (lower == "and") return kOpAnd;
  if (lower == "or") return kOpOr;
  if (lower == "xor") return kOpXor;
  if (lower == "add") return kOpAdd;
  return kOpNone;
}

}  // namespace vorel
