#include "app/success_notice.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QUrl>
#include <cstdio>

#include "app/message_box.h"
#include "common/file_system.h"

namespace vorel {
namespace {

std::string Count(uint64_t n) { return std::to_string(n); }

std::string Percent(uint64_t part, uint64_t whole) {
  if (whole == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%",
                100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

// Without a program that opens folders (xdg-open and the desktop's file
// manager) the desktop opens nothing: the path is shown instead, to be copied.
void ShowUnopenedFolder(QWidget* parent, const QString& folder) {
  TMessageBox box(QMessageBox::Information, QStringLiteral("フォルダを開く"),
                  QStringLiteral("フォルダを開くプログラムが見つかりません．\n"
                                 "ファイルマネージャーで次のフォルダを開いてください．\n\n") +
                      folder,
                  QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box.exec();
}

}  // namespace

TNotice EncodeNotice(const TEncodeResult& result, bool archive) {
  TNotice notice;
  notice.Caption = "エンコード完了";
  notice.Text = "エンコードが完了しました．\n\n保存先: " + result.RunFolder +
                "\n画像: " + Count(static_cast<uint64_t>(result.Pictures)) + " 枚" +
                "\n入力: " + Count(result.InputBytes) + " バイト" +
                "\n出力: " + Count(result.OutputBytes) + " バイト" +
                "\n圧縮率: " + Percent(result.OutputBytes, result.InputBytes);
  notice.Folder = archive ? ExtractFileDir(result.RunFolder) : result.RunFolder;
  return notice;
}

std::string SavedPicturesText(const TDecodeResult& result, const std::string& saved_note) {
  if (result.SavedPictures == 0) return "保存した画像はありません．";
  // A picture written over another of the run leaves one file for two.
  const int32_t files = result.SavedPictures - result.OverwrittenPictures;
  std::string text = "保存先: " + result.RunFolder +
                     "\n保存した画像: " + Count(static_cast<uint64_t>(files)) + " 枚" + saved_note;
  if (result.OverwrittenPictures > 0) {
    text += "\n同名の画像に上書きした画像: " +
            Count(static_cast<uint64_t>(result.OverwrittenPictures)) + " 枚";
  }
  if (result.DuplicatesSkipped > 0) {
    text +=
        "\n同名のためスキップした画像: " + Count(static_cast<uint64_t>(result.DuplicatesSkipped)) +
        " 枚";
  }
  return text;
}

TNotice DecodeNotice(const TDecodeResult& result) {
  TNotice notice;
  notice.Caption = "デコード完了";
  if (result.SavedPictures == 0) {
    notice.Text = "デコードが完了しました．\n\n保存する画像はありませんでした．";
    return notice;
  }
  notice.Text = "デコードが完了しました．\n\n" + SavedPicturesText(result);
  if (result.MadeOpaque > 0) {
    notice.Text += "\n透明度を持たない JPEG にしたため不透明になった画像: " +
                   Count(static_cast<uint64_t>(result.MadeOpaque)) + " 枚";
  }
  notice.Folder = result.RunFolder;
  return notice;
}

TNotice CancelledDecodeNotice(const TDecodeResult& result) {
  TNotice notice;
  notice.Caption = "デコード中止";
  notice.Text =
      "デコードを中止しました．\n\n" + SavedPicturesText(result, "（いずれも完全な画像です）");
  if (result.SavedPictures > 0) notice.Folder = result.RunFolder;
  return notice;
}

TNotice StoppedDecodeNotice(const TDecodeResult& result) {
  TNotice notice;
  notice.Caption = "デコード中止";
  notice.Text =
      "ファイル名が重複したため，デコードを途中で終了しました．\n\n" + SavedPicturesText(result);
  if (result.SavedPictures > 0) notice.Folder = result.RunFolder;
  return notice;
}

void AddLateCancel(TNotice& notice) {
  notice.Text += "\n\n中止の指示は，処理が既に終わるところだったため間に合いませんでした．";
}

TNotice CancelledEncodeNotice() {
  return {"エンコード中止", "エンコードを中止しました．\n\n作成途中のフォルダは削除しました．", ""};
}

void ShowNoticeBox(QWidget* parent, const TNotice& notice) {
  TMessageBox box(QMessageBox::Information, QString::fromStdString(notice.Caption),
                  QString::fromStdString(notice.Text), QMessageBox::Ok, parent);
  // Paths may hold characters that rich text would swallow.
  box.setTextFormat(Qt::PlainText);
  if (!notice.Folder.empty()) {
    QPushButton* open = box.addButton(QStringLiteral("フォルダを開く"), QMessageBox::ActionRole);
    // An action button would close the box; the user may still want to read it.
    open->disconnect();
    const QString folder = QString::fromStdString(notice.Folder);
    QObject::connect(open, &QPushButton::clicked, &box, [&box, folder] {
      if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) ShowUnopenedFolder(&box, folder);
    });
  }
  box.setDefaultButton(QMessageBox::Ok);
  // With two buttons the box has no escape button of its own, and would then
  // ignore Esc and the title bar's close; both act as OK, as in a box with
  // OK alone.
  box.setEscapeButton(box.button(QMessageBox::Ok));
  box.exec();
}

}  // namespace vorel
