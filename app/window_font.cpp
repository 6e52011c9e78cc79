#include "app/window_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace vorel {

QFont WindowFont() {
  const QStringList installed = QFontDatabase::families();
  // The same face under its Japanese and its English name, then its
  // metric-compatible stand-in.
  const QString preferred[] = {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                               QStringLiteral("IPAPGothic")};
  QString family;
  for (const QString& name : preferred) {
    if (installed.contains(name, Qt::CaseInsensitive)) {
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
