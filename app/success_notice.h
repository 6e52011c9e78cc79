// The notice after a command that succeeded, or was cancelled: what it made,
// where, and how much. The texts are built here, the box shown by the
// window's notice hook (ShowNoticeBox in the program, a recorder in tests).
#ifndef VOREL_APP_SUCCESS_NOTICE_H_
#define VOREL_APP_SUCCESS_NOTICE_H_

#include <string>

#include "commands/decode_command.h"
#include "commands/encode_command.h"

class QWidget;

namespace vorel {

struct TNotice {
  std::string Caption;
  std::string Text;
  // The folder the "フォルダを開く" button opens; "" for no button.
  std::string Folder;
};

// A finished encode: the run folder (or archive), the pictures, the bytes in
// and out and their ratio. The button opens the run folder, or the folder
// that holds the archive.
TNotice EncodeNotice(const TEncodeResult& result, bool archive);
// A finished decode: the run folder and the pictures saved, overwritten and
// skipped; a definition with no pictures says that there was nothing to
// save and has no button.
TNotice DecodeNotice(const TDecodeResult& result);
// A cancelled decode: how many whole pictures it kept, and where.
TNotice CancelledDecodeNotice(const TDecodeResult& result);
// A decode that the stop-at-a-duplicate rule ended: what it kept, and where.
TNotice StoppedDecodeNotice(const TDecodeResult& result);
// A command that was asked to stop when its work was already done, which
// the notice then says.
void AddLateCancel(TNotice& notice);

// Where a decode's pictures went: "保存先: <folder>", the files saved (with
// saved_note after the count), and, each on its own line where there were
// any, the pictures written over a picture of the same name and those the
// skip rule passed over; "保存した画像はありません．" when nothing was saved.
std::string SavedPicturesText(const TDecodeResult& result, const std::string& saved_note = "");
// A cancelled encode, which has left nothing.
TNotice CancelledEncodeNotice();

// Shows notice over parent (centred, modal) with an OK button and, when it
// has a folder, "フォルダを開く", which opens the folder in the desktop's file
// manager through QDesktopServices::openUrl and leaves the box open; where
// nothing opens it, a box over the notice shows the folder's path. Esc, the
// title bar's close and the window manager's close act as OK.
void ShowNoticeBox(QWidget* parent, const TNotice& notice);

}  // namespace vorel

#endif  // VOREL_APP_SUCCESS_NOTICE_H_
