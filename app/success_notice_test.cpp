#include "app/success_notice.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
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

}  // namespace
}  // namespace vorel

#include "success_notice_test.moc"
