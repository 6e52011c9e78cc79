// The font of the window and of its dialogs.
#ifndef VOREL_APP_WINDOW_FONT_H_
#define VOREL_APP_WINDOW_FONT_H_

#include <QFont>

namespace vorel {

// "ＭＳ Ｐゴシック" at 12 pixels where the system has it; otherwise IPAPGothic,
// whose glyph widths match it; otherwise the first font that writes Japanese.
QFont WindowFont();

}  // namespace vorel

#endif  // VOREL_APP_WINDOW_FONT_H_
