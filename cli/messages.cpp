/*
 * Turns the core's Japanese texts into the user's language by recognising them against a table of
 * patterns. Localize tries the forms in table order, Match recovers what filled the "%s" holes,
 * and FormatList puts those arguments into the form's msgid after Tr has translated it. Arguments
 * go through Localize too, so a reason nested in a message is translated along with it.
 * InitMessages has to run first, because Tr depends on the process-wide locale and catalogue
 * binding it sets up.
 */
#include "cli/messages.h"

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <optional>
#include <vector>

namespace vorel::cli {
namespace {

// gettext looks for a catalogue file of this name, vorel.mo, in the LC_MESSAGES folder of the
// language.
constexpr const char* kDomain = "vorel";

// The forms of the core's texts: the window's Japanese, and the English
// msgid that po/ja.po translates back into exactly that Japanese.
const std::vector<TCoreTextForm> kCoreTexts = {
    {"エンコード対象の画像ファイルがありません．", "there are no pictures to encode"},
    {"保存先ディレクトリ \"%s\" が見つかりません．", "output folder \"%s\" not found"},
    {"デコード先ディレクトリ \"%s\" が見つかりません．", "decode folder \"%s\" not found"},
    {"\"%s\" の読込に失敗しました", "cannot read \"%s\""},
    {"ZIP読込他は未実装です．",
     "not a definition (.vrldef) or an archive (.vorel, .zip.vorel, .zip)"},
    {"デコード対象ファイル \"%s\" が見つかりません．", "\"%s\" not found"},
    {"デコード対象 \"%s\" はファイルではなく%sです．", "\"%s\" is not a file but a %s"},
    {"フォルダ", "folder"},
    {"デバイス", "device"},
    {"ソケット", "socket"},
    {"同じ名前のメンバー %s が2つあります", "it holds two members named %s"},
    {"読込が途中で終わりました", "the file ended before its size"},
    {"スレッドを作成できません (%s 本): %s", "cannot start %s threads: %s"},
    {"画像 \"%s\" を読み込むメモリが足りません", "not enough memory to read \"%s\""},
    {"\"%s\" はVorel定義ファイルではありません．", "\"%s\" is not a Vorel definition"},
    {"ファイル名が重複しているため，デコードを中止します",
     "a picture's file name is taken, so the decode stops"},
    {"処理を中止しました", "cancelled"},
    {"%s 枚の画像は 1 サンプル 8 ビットを超える精度を持ちますが，8 ビットで保存されます (上位 8 "
     "ビット)",
     "%s picture(s) have more than 8 bits per sample and are stored as 8 (the high bits)"},
    {"ファイル %s は開けません: %s", "cannot open %s: %s"},
    {"ファイル %s を作成できません: %s", "cannot create %s: %s"},
    {"フォルダ %s を作成できません: %s", "cannot make the folder %s: %s"},
    {"アーカイブ %s を開けません: %s", "cannot open the archive %s: %s"},
    {"アーカイブ %s を作成できません: %s", "cannot create the archive %s: %s"},
    {"ファイルが大きすぎます", "the file is too large"},
    {"定義ファイルが大きすぎます", "the definition is too large"},
    {"画像 %s と %s は同じ名前で記録されます "
     "(英字の大小は区別されません)．デコードでは後の画像が別の名前になります",
     "pictures %s and %s are recorded under one name (ASCII case is not told apart); the decode "
     "gives the later one another name"},
    {"画像 \"%s\" は符号化できません: %s", "cannot encode the picture \"%s\": %s"},
    {"名前に制御文字 %s を含みます", "the name holds the control character %s"},
    {"名前に「\\」を含みます (定義ファイルの区切り文字です)",
     "the name holds a \\ (the definition's folder separator)"},
    {"名前 %s はデコード時に受け付けられません", "the decode would refuse the name %s"},
    {"名前 %s は定義ファイルにそのままの形で記録できません",
     "the definition cannot record the name %s as it is"},
    {"画像 \"%s\" の大きさが読込時と異なります",
     "the picture \"%s\" changed its size since it was read"},
    {"画像の大きさ %s は大きすぎます (上限 %s 画素)",
     "the picture size %s is too large (at most %s pixels)"},
    {"画像の大きさ %s は正しくありません", "the picture size %s is not valid"},
    {"\"%s\" の画像数が入力と異なります",
     "\"%s\" holds another number of pictures than the inputs"},
    {"拡張子 .%s の画像形式は処理できません", "pictures with the extension .%s cannot be handled"},
    {"幅か高さが 0 の画像は保存できません", "a picture of width or height 0 cannot be saved"},
    {"BMP ファイルにするには画像が大きすぎます", "the picture is too large for a BMP file"},
    {"%s のヘッダではありません", "not a %s header"},
    {"BMP の読込に失敗しました: %s", "cannot read the BMP file: %s"},
    {"PNG の読込に失敗しました: %s", "cannot read the PNG file: %s"},
    {"PNG の書込に失敗しました: %s", "cannot write the PNG file: %s"},
    {"JPEG の読込に失敗しました: %s", "cannot read the JPEG file: %s"},
    {"JPEG の書込に失敗しました: %s", "cannot write the JPEG file: %s"},
    {"JPEG XL の読込に失敗しました: %s", "cannot read the JPEG XL file: %s"},
    {"JPEG XL の書込に失敗しました: %s", "cannot write the JPEG XL file: %s"},
    {"WebP の読込に失敗しました: %s", "cannot read the WebP file: %s"},
    {"WebP の書込に失敗しました: %s", "cannot write the WebP file: %s"},
    {"メモリが足りません", "out of memory"},
    {"書込に要るメモリ %s MiB がこの機械のメモリとスワップ %s MiB を超えます",
     "writing it needs %s MiB of memory, more than this machine's memory and swap (%s MiB)"},
    {"圧縮に失敗しました", "compression failed"},
    {"zlib を初期化できません", "cannot set up zlib"},
    {"部品画像 %s を作成できません: %s", "cannot create the part picture %s: %s"},
    {"ファイル %s を作成できません", "cannot create %s"},
    {"フォルダ %s を作成できません", "cannot make the folder %s"},
    {"フォルダ %s を読めません: %s", "cannot read the folder %s: %s"},
    {"アーカイブ %s に定義ファイル (%s) がありません", "the archive %s holds no definition (%s)"},
    {"アーカイブ %s に定義ファイルが %s 個あります (%s)",
     "the archive %s holds %s definitions (%s)"},
    {"大きさ %s バイトが上限の %s バイトを超えます",
     "its size of %s bytes is over the bound of %s bytes"},
    {"暗号化されています", "it is encrypted"},
    {"メンバーの数が違います", "the number of members differs"},
    {"データが記録された大きさより長く続きます", "the data runs on past its recorded size"},
    {"データが記録された大きさより短く終わります", "the data ends before its recorded size"},
    {"%s が書いた通りではありません", "%s is not as it was written"},
    {"定義ファイルの NumOfOp が大きすぎます (%s)", "the definition's NumOfOp is too large (%s)"},
    {"リストのインデックスが範囲を超えています (%s)", "a list index is out of range (%s)"},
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
  // Only the first hole is handled here; the recursion below handles the others. In a progress
  // form such as "... : %s%" the final percent sign is plain text, so "... : 42%" yields "42".
  const size_t hole = pattern.find("%s");
  if (hole == std::string_view::npos) {
    if (pattern == text) return std::vector<std::string>{};
    return std::nullopt;
  }
  // substr clamps, so a text shorter than the prefix simply compares unequal. Past this line the
  // text has at least hole characters, which keeps the later substr calls in range.
  if (text.substr(0, hole) != pattern.substr(0, hole)) return std::nullopt;
  const std::string_view rest = pattern.substr(hole + 2);
  // Starting at hole lets an argument be empty, and going up to text.size() lets it reach the end.
  // Trying short ends first splits "x a: b: c" under "x %s: %s" into "a" and "b: c", not "a: b"
  // and "c".
  for (size_t end = hole; end <= text.size(); ++end) {
    // A last hole takes the whole rest of the text.
    if (rest.empty() && end != text.size()) continue;
    if (auto more = Match(rest, text.substr(end))) {
      // The recursion returns the arguments of the later holes, so this one goes in front to keep
      // them in pattern order.
      more->insert(more->begin(), std::string(text.substr(hole, end - hole)));
      return more;
    }
  }
  return std::nullopt;
}

// Goes up two levels from the running program: /usr/bin/vorel gives /usr/share/locale. The link in
// /proc is used because it does not depend on the working directory or on how the program was
// called. If it cannot be read the result is empty, and InitMessages then leaves gettext's default
// folder in place.
std::string CatalogueFolder() {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return (program.parent_path().parent_path() / "share" / "locale").string();
}

}  // namespace

void InitMessages() {
  std::setlocale(LC_ALL, "");
  // Must follow the LC_ALL call, which would otherwise set the numeric category again. It keeps
  // the decimal point a "." in printed and parsed numbers.
  std::setlocale(LC_NUMERIC, "C");
  const std::string folder = CatalogueFolder();
  if (!folder.empty()) bindtextdomain(kDomain, folder.c_str());
  // Translations come out as UTF-8 whatever character set the locale names.
  bind_textdomain_codeset(kDomain, "UTF-8");
  textdomain(kDomain);
}

// dgettext gives msgid itself back when the catalogue has no entry, which is how English appears
// without a catalogue of its own. The lookup is by exact text, so changing a msgid here without
// changing po/ja.po loses its Japanese.
std::string Tr(const char* msgid) { return dgettext(kDomain, msgid); }

std::string FormatList(std::string_view pattern, const std::vector<std::string>& args) {
  std::string out;
  auto arg = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    // Inserted arguments are not scanned again, so a path that contains "%s" stays as it is. When
    // the arguments run out, further holes are copied literally; surplus arguments are dropped.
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

// The table is built during static initialization, so this and Localize are for use once main has
// started.
const std::vector<TCoreTextForm>& CoreTextForms() { return kCoreTexts; }

std::string Localize(const std::string& core_text) {
  // The first matching form wins, so order matters. "ファイル %s を作成できません: %s" stands before the form
  // without a reason, which could otherwise take a text whose reason ends in the same words as one
  // long file name.
  for (const TCoreTextForm& form : kCoreTexts) {
    if (auto args = Match(form.Japanese, core_text)) {
      // A reason inside may be a core text of its own.
      for (std::string& arg : *args) arg = Localize(arg);
      // Holes are filled by position, so a msgid and its translation must take the arguments in
      // the same order as the Japanese pattern.
      return FormatList(Tr(form.Msgid), *args);
    }
  }
  return core_text;
}

}  // namespace vorel::cli
