// Drops onto the window's path fields: a file or folder dragged from a file
// manager onto one of them becomes its text as a local path, never as the
// file:// address a line edit would insert, and only when the field's check
// takes it.
#ifndef VOREL_APP_PATH_DROP_H_
#define VOREL_APP_PATH_DROP_H_

#include <QString>
#include <functional>

class QLineEdit;

namespace vorel {

// Returns true when path may become the field's text; otherwise it has
// told the user why (the command's own message for that path).
using TPathCheck = std::function<bool(const QString& path)>;

// From now on a drag that carries addresses is taken by edit as a whole: the
// first local path (without a trailing "/") is handed to check and becomes
// the text when check passes it, the text staying as it was otherwise; a drag
// without a local path is refused. Drags of plain text are the edit's own.
void AcceptPathDrops(QLineEdit* edit, TPathCheck check);

}  // namespace vorel

#endif  // VOREL_APP_PATH_DROP_H_
