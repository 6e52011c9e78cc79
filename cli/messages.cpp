#include "cli/messages.h"

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <optional>
#include <vector>

namespace vorel::cli {
namespace {

constexpr const char* kDomain = "vorel";

// The forms of the core's texts: the window's Japanese, and the English
// msgid that po/ja.po translates back into exactly that Japanese.
struct CoreText {
  const char* japanese;
  const char* msgid;
};
constexpr CoreText kCoreTexts[] = {
    {"エンコード対象の画像ファイルがありません．", "there are no pictures to encode"},
    {"保存先ディレクトリ \"%s\" が見つかりません．", "output folder \"%s\" not found"},
    {"デコード先ディレクトリ \"%s\" が見つかりません．", "decode folder \"%s\" not found"},
    {"\"%s\" の読込に失敗しました", "cannot read \"%s\""},
    {"ZIP読込他は未実装です．",
     "not a definition (.vrldef) or an archive (.vorel, .zip.vorel, .zip)"},
    {"デコード対象ファイル \"%s\" が見つかりません．", "\"%s\" not found"},
    {"\"%s\" はVorel定義ファイルではありません．", "\"%s\" is not a Vorel definition"},
    {"ファイル名が重複しているため，デコードを中止します",
     "a picture's file name is taken, so the decode stops"},
    {"処理を中止しました", "cancelled"},
    {"ファイル %s は開けません: %s", "cannot open %s: %s"},
    {"ファイル %s を作成できません: %s", "cannot create %s: %s"},
    {"フォルダ %s を作成できません: %s", "cannot make the folder %s: %s"},
    {"アーカイブ %s を開けません: %s", "cannot open the archive %s: %s"},
    {"アーカイブ %s を作成できません: %s", "cannot create the archive %s: %s"},
    {"ファイルが大きすぎます", "the file is too large"},
    {"定義ファイルが大きすぎます", "the definition is too large"},
    {"画像類似量計算中 : %s%", "measuring similarity: %s%"},
    {"画像形式チェック及び画像サイズ振分中 : %s%",
     "checking pictures and grouping them by size: %s%"},
    {"画像復元ツリー作成中 : %s%", "building the restoration forest: %s%"},
    {"画像復元ルート作成中", "building the restoration routes"},
    {"分画像作成／保存中 : %s%", "writing the part pictures: %s%"},
    {"VRLDefファイル作成中 : %s%", "writing the definition: %s%"},
    {"デコード中 : %s%", "decoding: %s%"},
};

// The arguments that make pattern (with "%s" holes) into text, or nullopt.
// A hole takes as little as it can while the rest still matches.
std::optional<std::vector<std::string>> Match(std::string_view pattern, std::string_view text) {
  const size_t hole = pattern.find("%s");
  if (hole == std::string_view::npos) {
    if (pattern == text) return std::vector<std::string>{};
    return std::nullopt;
  }
  if (text.substr(0, hole) != pattern.substr(0, hole)) return std::nullopt;
  const std::string_view rest = pattern.substr(hole + 2);
  for (size_t end = hole; end <= text.size(); ++end) {
    // A last hole takes the whole rest of the text.
    if (rest.empty() && end != text.size()) continue;
    if (auto more = Match(rest, text.substr(end))) {
      more->insert(more->begin(), std::string(text.substr(hole, end - hole)));
      return more;
    }
  }
  return std::nullopt;
}

std::string CatalogueFolder() {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return (program.parent_path().parent_path() / "share" / "locale").string();
}

}  // namespace

void InitMessages() {
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  const std::string folder = CatalogueFolder();
  if (!folder.empty()) bindtextdomain(kDomain, folder.c_str());
  bind_textdomain_codeset(kDomain, "UTF-8");
  textdomain(kDomain);
}

std::string Tr(const char* msgid) { return dgettext(kDomain, msgid); }

std::string FormatList(std::string_view pattern, const std::vector<std::string>& args) {
  std::string out;
  auto arg = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "%s") == 0 && arg != args.end()) {
      out += *arg++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string Format(std::string_view pattern, std::initializer_list<std::string> args) {
  return FormatList(pattern, std::vector<std::string>(args));
}

std::string Localize(const std::string& core_text) {
  for (const CoreText& form : kCoreTexts) {
    if (auto args = Match(form.japanese, core_text)) {
      // A reason inside may be a core text of its own.
      for (std::string& arg : *args) arg = Localize(arg);
      return FormatList(Tr(form.msgid), *args);
    }
  }
  return core_text;
}

}  // namespace vorel::cli
