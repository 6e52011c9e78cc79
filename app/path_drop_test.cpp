/*
 * Sends drag and drop events to the main window and checks what becomes of the path field under
 * them. Each case pairs a field with a kind of dropped item; the fixture creates the items in a
 * temporary folder, shows the page that holds the field and drops one path on it. A taken path
 * must become the text without a message, and a refused one must leave the text alone and show
 * exactly one message.
 */
#include "app/path_drop.h"

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTabWidget>
#include <QUrl>
#include <QWindow>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/form_main.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using testing::MessageSpy;
using testing::TempDir;
using testing::WriteFileText;

// A drop as a file manager makes it, onto the middle of edit: the drag
// enters the window there, then the drop follows. Returns whether the drag
// was accepted.
bool DropOn(TForm_Main& form, QLineEdit* edit, const QList<QUrl>& urls) {
  // Events sent to the window carry positions in the form's coordinates, hence the mapping from
  // the edit's centre.
  const QPointF pos = edit->mapTo(&form, edit->rect().center());
  QMimeData mime;
  mime.setUrls(urls);
  QDragEnterEvent enter(pos.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  // The window passes the event on to the widget at that position, so the form must have been
  // shown and the field's page be the current one. windowHandle() is null before the first show.
  QCoreApplication::sendEvent(form.windowHandle(), &enter);
  const bool accepted = enter.isAccepted();
  QDropEvent drop(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  // Sent whether or not the drag was accepted, so a refused drag is also followed by a drop that
  // must change nothing.
  QCoreApplication::sendEvent(form.windowHandle(), &drop);
  return accepted;
}

enum Field { kSaveTo, kDecodeTo, kVrlDef };
enum Dropped { kFolder, kDefinition, kArchive, kPicture, kNotADefinition, kMissing };

struct DropCase {
  Field field;
  Dropped dropped;
  bool taken;           // the path becomes the text
  const char* message;  // the start of the message shown when refused
};

class PathFieldDrops : public ::testing::TestWithParam<DropCase> {
 protected:
  QLineEdit* EditOf(Field field) {
    switch (field) {
      case kSaveTo:
        return form_.Edit_SaveTo;
      case kDecodeTo:
        return form_.Edit_DecodeTo;
      case kVrlDef:
        return form_.Edit_VRLDef;
    }
    return nullptr;
  }
  // Creates the whole set of items on each call, then picks one. The path for kMissing is never
  // created.
  std::string PathOf(Dropped dropped) {
    const std::string folder = dir_ / "出力 フォルダ";
    std::filesystem::create_directories(folder);
    const std::string definition = (dir_ / "長い名前のセット") + "/_.vrldef";
    std::filesystem::create_directories(dir_ / "長い名前のセット");
    WriteFileText(definition, "vorel\r\n");
    WriteFileText(dir_ / "set.zip.vorel", "PK");
    WriteFileText(dir_ / "表情.png", "x");
    // Has the extension of a definition but not its content, so the refusal has to come from
    // reading the file.
    WriteFileText(dir_ / "other.vrldef", "not a definition");
    switch (dropped) {
      case kFolder:
        return folder;
      case kDefinition:
        return definition;
      case kArchive:
        return dir_ / "set.zip.vorel";
      case kPicture:
        return dir_ / "表情.png";
      case kNotADefinition:
        return dir_ / "other.vrldef";
      case kMissing:
        return dir_ / "gone";
    }
    return {};
  }
  // Declared before form_, so the folder is there before the form is built and outlives it.
  TempDir dir_;
  TForm_Main form_;
};

TEST_P(PathFieldDrops, TakesTheLocalPathOrSaysWhyNot) {
  const DropCase& c = GetParam();
  QLineEdit* edit = EditOf(c.field);
  // The save field is on the encode page, the other two on the decode page; a field on a hidden
  // page would not get the drop.
  form_.PageControl1->setCurrentIndex(c.field == kSaveTo ? kPageEncode : kPageDecode);
  form_.show();
  // A known text, so that a refusal can be told from a drop that emptied the field.
  edit->setText("before");
  const std::string path = PathOf(c.dropped);
  MessageSpy spy(form_);
  // A folder as a file manager hands it over, with a trailing separator.
  const QString url_path = QString::fromStdString(path) + (c.dropped == kFolder ? "/" : "");
  // True for the refused cases as well: the drag is accepted for any local path, since the field's
  // check runs only at the drop.
  EXPECT_TRUE(DropOn(form_, edit, {QUrl::fromLocalFile(url_path)}));
  if (c.taken) {
    EXPECT_EQ(edit->text(), QString::fromStdString(path));
    EXPECT_TRUE(spy.seen.empty());
  } else {
    EXPECT_EQ(edit->text(), "before");
    ASSERT_EQ(spy.seen.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests for a prefix; the rest of
    // the message may vary.
    EXPECT_EQ(spy.seen[0].text.rfind(c.message, 0), 0u) << spy.seen[0].text;
    EXPECT_EQ(spy.seen[0].owner, TMessageOwner::kMainWindow);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathFieldDrops,
    ::testing::Values(DropCase{kSaveTo, kFolder, true, ""},
                      DropCase{kSaveTo, kPicture, false, "保存先ディレクトリ"},
                      DropCase{kSaveTo, kMissing, false, "保存先ディレクトリ"},
                      DropCase{kDecodeTo, kFolder, true, ""},
                      DropCase{kDecodeTo, kDefinition, false, "デコード先ディレクトリ"},
                      DropCase{kVrlDef, kDefinition, true, ""},
                      DropCase{kVrlDef, kArchive, true, ""},
                      DropCase{kVrlDef, kFolder, false, "ZIP読込他は未実装です．"},
                      DropCase{kVrlDef, kPicture, false, "ZIP読込他は未実装です．"},
                      DropCase{kVrlDef, kNotADefinition, false, "\""},
                      DropCase{kVrlDef, kMissing, false, "ZIP読込他は未実装です．"}));

// Addresses that are not local files are refused at once and change nothing.
TEST(PathFieldDropsOther, RemoteAddressesAreRefused) {
  TForm_Main form;
  form.PageControl1->setCurrentIndex(kPageEncode);
  form.show();
  MessageSpy spy(form);
  // The drag itself is refused here, unlike in the cases above, and so no message is due.
  EXPECT_FALSE(DropOn(form, form.Edit_SaveTo, {QUrl("https://example.com/folder")}));
  EXPECT_TRUE(form.Edit_SaveTo->text().isEmpty());
  EXPECT_TRUE(spy.seen.empty());
}

}  // namespace
}  // namespace vorel
