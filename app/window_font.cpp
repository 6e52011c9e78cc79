#include "app/window_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace vorel {

QFont WindowFont() {
  // The same face under its Japanese and its English name, then its
  // metric-compatible stand-in. hasFamily knows a face by any of its names:
  // the list of families gives them in the user's language, so under a
  // Japanese locale "IPAPGothic" is listed as "IPA Pゴシック" only.
  const QString preferred[] = {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                               QStringLiteral("IPAPGothic")};
  QString family;
  for (const QString& name : preferred) {
    if (QFontDatabase::hasFamily(name)) {
      family = name;
      break;
    }
  }
  if (family.isEmpty()) {
    const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
    if (!japanese.isEmpty()) family = japanese.first();
  }
  QFont font;
  if (!family.isEmpty()) font.setFamilies({family});
  font.setPixelSize(12);
  font.setBold(false);
  font.setItalic(false);
  return font;
}

}  // namespace vorel
