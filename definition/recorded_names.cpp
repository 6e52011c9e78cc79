#include "definition/recorded_names.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include "common/codepage.h"
#include "common/file_system.h"
#include "common/text.h"
#include "definition/output_names.h"
#include "raster/picture_file.h"

namespace vorel {
namespace {

std::string TailOf(const std::string& path) {
  const size_t p = path.rfind('/');
  if (p == std::string::npos) return path;
  const std::string name = path.substr(p + 1);
  const std::string head = path.substr(0, p);
  const size_t q = head.rfind('/');
  const std::string folder = q == std::string::npos ? head : head.substr(q + 1);
  std::string out = JoinPath(folder, name, '\\');
  // JoinPath gives nothing for an empty folder name: a picture in "/".
  if (out.empty()) out = name;
  if (out.empty()) out = path;
  return out;
}

// Whether the definition's writer and reader give name back as it is on its
// "FileName=" line. The reader trims each line and
// each value; it takes a file that is valid UTF-8 as UTF-8 and anything else
// as CP932. The writer writes CP932 when every character has a CP932 form
// and those bytes either are the UTF-8 bytes (ASCII) or could not be taken
// for UTF-8; otherwise UTF-8. name holds no control character.
bool ComesBackFromTheDefinition(const std::string& name) {
  if (TrimView(name) != name) return false;
  if (!IsValidUtf8(name)) return false;
  const std::optional<std::string> cp932 = Utf8ToCp932(name);
  // Read back as UTF-8: the bytes are the name itself, or its UTF-8 form.
  if (!cp932 || *cp932 == name || IsValidUtf8(*cp932)) return true;
  return Cp932ToUtf8(*cp932) == name;
}

}  // namespace

int32_t DigitCount(int32_t n) {
  uint64_t v = n < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(n)) : static_cast<uint64_t>(n);
  int32_t digits = 1;
  while (v >= 10) {
    v /= 10;
    ++digits;
  }
  return digits;
}

std::string PartName(int32_t digits, int32_t id, uint8_t pic_type) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*d.", static_cast<int>(digits), static_cast<int>(id));
  return buf + PicTypeName(pic_type);
}

void TailPath(std::vector<std::string>& paths) {
  for (std::string& path : paths) path = TailOf(path);
}

std::string RecordedName(const std::string& path, const std::string& tree_name) {
  return tree_name.empty() ? TailOf(path) : tree_name;
}

std::vector<std::pair<int32_t, int32_t>> SameRecordedNames(const std::vector<std::string>& names) {
  std::vector<std::pair<int32_t, int32_t>> out;
  std::unordered_map<std::string, int32_t> first;
  for (size_t k = 0; k < names.size(); ++k) {
    const auto [it, fresh] = first.emplace(AsciiLower(names[k]), static_cast<int32_t>(k));
    if (!fresh) out.emplace_back(it->second, static_cast<int32_t>(k));
  }
  return out;
}

std::string RecordedNameFault(const std::string& path, const std::string& tree_name) {
  const std::string recorded = RecordedName(path, tree_name);
  for (const char c : recorded) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", u);
      return std::string("名前に制御文字 ") + code + " を含みます";
    }
  }
  // The recorded name's parts, split at "\\", must be the path's last
  // folder and file names one for one: a "\\" of a name's own adds a part.
  std::string rest = path;
  size_t parts = static_cast<size_t>(std::count(recorded.begin(), recorded.end(), '\\')) + 1;
  for (; parts > 0 && !rest.empty(); --parts) {
    if (ExtractFileName(rest).find('\\') != std::string::npos) {
      return "名前に「\\」を含みます (定義ファイルの区切り文字です)";
    }
    rest = ExtractFileDir(rest);
  }
  if (SafeRelativeName(ToDiskSeparators(recorded)).empty()) {
    return "名前 " + EscapeControls(recorded) + " はデコード時に受け付けられません";
  }
  if (!ComesBackFromTheDefinition(recorded)) {
    return "名前 " + EscapeControls(recorded) + " は定義ファイルにそのままの形で記録できません";
  }
  return "";
}

}  // namespace vorel
