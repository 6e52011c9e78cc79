/*
 * Picks a template by phase code and fills in the value, given in tenths of a percent: 1000 shows
 * as "100.0%".
 */
#include "commands/phase_text.h"

#include <cstdio>

namespace vorel {

std::optional<std::string> PhaseText(uint32_t phase, int32_t value) {
  const char* format = nullptr;
  switch (phase) {
    case 0:
      format = "画像類似量計算中 : %.1f%%";
      break;
    case 1:
      format = "画像形式チェック及び画像サイズ振分中 : %.1f%%";
      break;
    case 2:
      format = "画像復元ツリー作成中 : %.1f%%";
      break;
    case 3:
      return std::string("画像復元ルート作成中");
    case 4:
      format = "分画像作成／保存中 : %.1f%%";
      break;
    case 5:
      format = "VRLDefファイル作成中 : %.1f%%";
      break;
    case 20:
      format = "デコード中 : %.1f%%";
      break;
    default:
      return std::nullopt;
  }
  // value / 10 with one decimal, written from integers so that no locale can
  // change the decimal separator.
  const int64_t v = value;
  // Negated in 64 bits, since the lowest int32_t has no positive counterpart in 32. The sign is
  // printed apart because -5 / 10 is 0 and would lose it; -5 gives "-0.5".
  const int64_t magnitude = v < 0 ? -v : v;
  char number[32];
  std::snprintf(number, sizeof number, "%s%lld.%lld", v < 0 ? "-" : "",
                static_cast<long long>(magnitude / 10), static_cast<long long>(magnitude % 10));
  // The template is filled by replacement and not passed to printf, so "%%" has to be reduced to
  // "%" by hand.
  std::string text(format);
  text.replace(text.find("%.1f"), 4, number);
  text.replace(text.find("%%"), 2, "%");
  return text;
}

}  // namespace vorel
