#include "app/success_notice.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <vector>

#include "app/app_test_util.h"
#include "app/form_main.h"

namespace vorel {
namespace {

using testing::OnNextModal;

// Takes the URLs the desktop would be asked to open.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "Open"); }
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
  Q_INVOKABLE void Open(const QUrl& url) { urls.push_back(url); }
  std::vector<QUrl> urls;
};

TEST(SuccessNoticeTest, Texts) {
  TEncodeResult encoded;
  encoded.RunFolder = "/out/Vorel_20261222_101500_001";
  encoded.Pictures = 12;
  encoded.InputBytes = 4000;
  encoded.OutputBytes = 1234;
  TNotice n = EncodeNotice(encoded, false);
  EXPECT_EQ(n.Caption, "エンコード完了");
  EXPECT_EQ(n.Text,
            "エンコードが完了しました．\n\n保存先: /out/Vorel_20261222_101500_001\n画像: 12 枚\n"
            "入力: 4000 バイト\n出力: 1234 バイト\n圧縮率: 30.9%");
  EXPECT_EQ(n.Folder, "/out/Vorel_20261222_101500_001");
  // An archive's button opens the folder that holds it.
  encoded.RunFolder = "/out/Vorel_20261222_101500_001.vorel";
  EXPECT_EQ(EncodeNotice(encoded, true).Folder, "/out");

  TDecodeResult decoded;
  decoded.RunFolder = "/out/Vorel_Decode_1";
  decoded.SavedPictures = 7;
  n = DecodeNotice(decoded);
  EXPECT_EQ(n.Caption, "デコード完了");
  EXPECT_EQ(n.Text, "デコードが完了しました．\n\n保存先: /out/Vorel_Decode_1\n保存した画像: 7 枚");
  EXPECT_EQ(n.Folder, "/out/Vorel_Decode_1");
  n = CancelledDecodeNotice(decoded);
  EXPECT_EQ(n.Text,
            "デコードを中止しました．\n\n保存先: /out/Vorel_Decode_1\n保存した画像: 7 枚"
            "（いずれも完全な画像です）");
  decoded.SavedPictures = 0;
  EXPECT_EQ(CancelledDecodeNotice(decoded).Folder, "");
  EXPECT_EQ(DecodeNotice(decoded).Folder, "");
}

// The box: the text as plain text, OK, and "フォルダを開く", which asks the
// desktop to open the folder and leaves the box open.
TEST(SuccessNoticeTest, OpenFolderButtonOpensTheFolderAndKeepsTheBox) {
  TForm_Main form;
  form.show();
  UrlCatcher catcher;
  bool still_open = false;
  QString text;
  OnNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    text = box->text();
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->parentWidget(), &form);
    QPushButton* open = nullptr;
    for (QAbstractButton* b : box->buttons()) {
      if (b->text() == "フォルダを開く") open = qobject_cast<QPushButton*>(b);
    }
    ASSERT_NE(open, nullptr);
    open->click();
    still_open = box->isVisible();
    box->button(QMessageBox::Ok)->click();
  });
  ShowNoticeBox(&form, {"エンコード完了", "保存先: /tmp/a <b>", "/tmp/a <b>"});
  EXPECT_TRUE(still_open);
  EXPECT_EQ(text, "保存先: /tmp/a <b>");
  ASSERT_EQ(catcher.urls.size(), 1u);
  EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile("/tmp/a <b>"));

  // Without a folder there is only OK.
  int buttons = 0;
  OnNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    buttons = static_cast<int>(box->buttons().size());
    box->button(QMessageBox::Ok)->click();
  });
  ShowNoticeBox(&form, {"デコード完了", "保存する画像はありませんでした．", ""});
  EXPECT_EQ(buttons, 1);
}

// Every notice closes on Esc, the title bar's close and the window manager's
// close (a close event) as on OK, with the folder button or without it.
TEST(SuccessNoticeTest, EscAndCloseActAsOkOnEveryNotice) {
  TForm_Main form;
  form.show();
  TEncodeResult encoded;
  encoded.RunFolder = "/tmp/Vorel_20261222_101500_001";
  encoded.Pictures = 3;
  TDecodeResult decoded;
  decoded.RunFolder = "/tmp/Vorel_Decode_長い名前";
  decoded.SavedPictures = 2;
  const std::vector<TNotice> notices = {
      EncodeNotice(encoded, false),   EncodeNotice(encoded, true), DecodeNotice(decoded),
      CancelledDecodeNotice(decoded), CancelledEncodeNotice(),     DecodeNotice(TDecodeResult{})};
  for (const TNotice& notice : notices) {
    for (const bool by_escape : {true, false}) {
      bool closed = false;
      OnNextModal([&](QWidget* modal) {
        if (by_escape) {
          QTest::keyClick(modal, Qt::Key_Escape);
        } else {
          modal->close();
        }
        closed = !modal->isVisible();
        // Left open, the box must still go, or the test would wait on it.
        if (!closed) qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
      });
      ShowNoticeBox(&form, notice);
      EXPECT_TRUE(closed) << notice.Caption << (by_escape ? " by Esc" : " by close");
    }
  }
}

// With nothing to open folders (the offscreen platform has no launcher, as a
// desktop without xdg-open has none), the button shows the folder's path in a
// box over the notice, and the notice stays open.
TEST(SuccessNoticeTest, OpenFolderWithoutALauncherShowsThePath) {
  TForm_Main form;
  form.show();
  const std::string folder = "/tmp/出力/Vorel_Decode_20261222_101500_001";
  QString shown;
  QWidget* shown_over = nullptr;
  bool notice_open = false;
  OnNextModal([&](QWidget* notice) {
    QPushButton* open = nullptr;
    for (QAbstractButton* b : qobject_cast<QMessageBox*>(notice)->buttons()) {
      if (b->text() == "フォルダを開く") open = qobject_cast<QPushButton*>(b);
    }
    ASSERT_NE(open, nullptr);
    OnNextModal([&](QWidget* path_box) {
      auto* box = qobject_cast<QMessageBox*>(path_box);
      ASSERT_NE(box, nullptr);
      shown = box->text();
      shown_over = box->parentWidget();
      box->button(QMessageBox::Ok)->click();
    });
    open->click();
    notice_open = notice->isVisible();
    qobject_cast<QMessageBox*>(notice)->button(QMessageBox::Ok)->click();
  });
  ShowNoticeBox(&form, {"デコード完了", "保存先: " + folder, folder});
  EXPECT_TRUE(notice_open);
  EXPECT_TRUE(shown.endsWith(QString::fromStdString(folder))) << shown.toStdString();
  EXPECT_NE(shown_over, nullptr);
  EXPECT_NE(shown_over, &form);
}

}  // namespace
}  // namespace vorel

#include "success_notice_test.moc"
