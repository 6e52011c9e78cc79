#include "app/list_box_ex.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/form_main.h"
#include "app/input_list.h"
#include "commands/encode_command.h"
#include "decoder/set_reader.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using testing::TempDir;
using testing::WriteFileText;

QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items.append(list->item(i)->text());
  return items;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// "" when the list's horizontal bar has come to rest on its extent: the range
// covers what the viewport cannot show, and the bar is there exactly when it
// has somewhere to go.
std::string HorizontalRangeFault(TListBoxEx* list) {
  QCoreApplication::processEvents();
  const QScrollBar* bar = list->horizontalScrollBar();
  const int width = list->viewport()->width();
  const int range = std::max(0, list->ScrollWidth() - width);
  std::string fault;
  if (bar->maximum() != range) {
    fault += "range " + std::to_string(bar->maximum()) + " for " + std::to_string(range) + "; ";
  }
  if (bar->pageStep() != width) fault += "page step " + std::to_string(bar->pageStep()) + "; ";
  if (bar->isVisible() != (range > 0)) fault += "bar shown wrongly; ";
  return fault;
}

// A drop as a file manager makes it: the drag enters the window over the
// list, then the drop follows. Returns whether the drag was accepted.
bool DropOnList(TForm_Main& form, const QList<QUrl>& urls) {
  QWidget* viewport = form.LB_Input->viewport();
  const QPointF pos = viewport->mapTo(&form, viewport->rect().center());
  QMimeData mime;
  mime.setUrls(urls);
  QDragEnterEvent enter(pos.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.windowHandle(), &enter);
  const bool accepted = enter.isAccepted();
  QDropEvent drop(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.windowHandle(), &drop);
  return accepted;
}

bool DropFiles(TForm_Main& form, const std::vector<std::string>& paths) {
  QList<QUrl> urls;
  for (const std::string& p : paths) urls.append(QUrl::fromLocalFile(Q(p)));
  return DropOnList(form, urls);
}

class InputListDrops : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.show();
    form_.PageControl1->setCurrentIndex(kPageEncode);
  }
  std::string File(const std::string& name) {
    const std::string path = dir_ / name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFileText(path, "x");
    return path;
  }
  TempDir dir_;
  TForm_Main form_;
};

TEST_F(InputListDrops, OnlyPictureExtensionsAreListedInDropOrder) {
  const std::vector<std::string> files = {File("e.bmp"),    File("a.PNG"), File("b.jpeg"),
                                          File("c.gif"),    File("d"),     File("f.Jpg"),
                                          File("g.png.txt")};
  EXPECT_TRUE(DropFiles(form_, files));
  EXPECT_EQ(Items(form_.LB_Input),
            (QStringList{Q(files[0]), Q(files[1]), Q(files[2]), Q(files[5])}));
  EXPECT_EQ(form_.Label_NumFile->text(), "4枚");
  // Nothing of a picture type: the count stays.
  EXPECT_TRUE(DropFiles(form_, {files[3], files[4]}));
  EXPECT_EQ(form_.LB_Input->count(), 4);
  EXPECT_EQ(form_.Label_NumFile->text(), "4枚");
}

TEST_F(InputListDrops, FolderGivesItsPicturesSortedWithOrWithoutSubFolders) {
  const std::string x = File("set/x.png");
  const std::string b = File("set/B.bmp");
  const std::string hidden = File("set/.hidden.jpg");
  const std::string deep = File("set/sub/deeper/y.png");
  File("set/notes.txt");
  const std::string folder = dir_ / "set";

  EXPECT_TRUE(DropFiles(form_, {folder}));
  EXPECT_EQ(Items(form_.LB_Input), (QStringList{Q(hidden), Q(b), Q(x)}));

  form_.Button_InputCl->click();
  form_.CB_InputExtDir->setChecked(true);
  EXPECT_TRUE(DropFiles(form_, {folder}));
  EXPECT_EQ(Items(form_.LB_Input), (QStringList{Q(hidden), Q(b), Q(deep), Q(x)}));
  EXPECT_EQ(form_.Label_NumFile->text(), "4枚");
}

// With its sub-folders, a dropped folder's pictures are recorded under their
// path beneath it, the folder's own name first, as vorel encode -r records
// them; the names follow their items when the list is reordered, and an
// encode from the window keeps the tree.
TEST_F(InputListDrops, FolderWithSubFoldersRecordsItsTree) {
  const std::string one = dir_ / "assets/chara1/face/smile.png";
  const std::string two = dir_ / "assets/chara2/face/smile.png";
  const std::string top = dir_ / "assets/Top.png";
  const std::string loose = dir_ / "loose.png";
  for (const std::string& path : {one, two, top, loose}) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    QImage image(24, 16, QImage::Format_RGB888);
    image.fill(QColor(static_cast<int>(path.size() * 7 % 256), 40, 90));
    ASSERT_TRUE(image.save(Q(path), "PNG"));
  }
  // Without the sub-folders, the usual names.
  EXPECT_TRUE(DropFiles(form_, {dir_ / "assets"}));
  EXPECT_EQ(Items(form_.LB_Input), (QStringList{Q(top)}));
  EXPECT_TRUE(form_.ReadEncodeSettings().TreeNames.empty());

  form_.Button_InputCl->click();
  form_.CB_InputExtDir->setChecked(true);
  EXPECT_TRUE(DropFiles(form_, {dir_ / "assets", loose}));
  EXPECT_EQ(Items(form_.LB_Input), (QStringList{Q(one), Q(two), Q(top), Q(loose)}));
  const std::vector<std::string> tree = {"assets\\chara1\\face\\smile.png",
                                         "assets\\chara2\\face\\smile.png", "assets\\Top.png", ""};
  EXPECT_EQ(form_.ReadEncodeSettings().TreeNames, tree);

  // The first picture one place down: its name goes with it.
  form_.LB_Input->setCurrentRow(0);
  MoveSelection(form_.LB_Input, 0);
  EXPECT_EQ(Items(form_.LB_Input), (QStringList{Q(two), Q(one), Q(top), Q(loose)}));
  EXPECT_EQ(form_.ReadEncodeSettings().TreeNames,
            (std::vector<std::string>{tree[1], tree[0], tree[2], tree[3]}));

  TempDir out;
  TEncodeSettings settings = form_.ReadEncodeSettings();
  settings.OutputFolder = out.path();
  settings.Limits.Threads = 2;
  const std::unique_ptr<TSetReader> set = TSetReader::Open(RunEncode(settings).RunFolder);
  ASSERT_EQ(set->Count(), 4);
  const auto LooseName = [&] {
    return std::filesystem::path(dir_.path()).filename().string() + "\\loose.png";
  };
  std::set<std::string> names;
  for (int32_t i = 0; i < set->Count(); ++i) names.insert(set->Name(i));
  EXPECT_EQ(names, (std::set<std::string>{tree[0], tree[1], tree[2], LooseName()}))
      << "recorded names";
}

TEST_F(InputListDrops, FilesAndFoldersKeepTheDropOrder) {
  const std::string one_b = File("one/b.png");
  const std::string one_a = File("one/a.png");
  const std::string two_c = File("two/c.bmp");
  const std::string loose = File("loose.jpg");
  // A folder as some file managers name it, with a trailing separator.
  QList<QUrl> urls = {QUrl::fromLocalFile(Q(dir_ / "two") + "/"), QUrl::fromLocalFile(Q(loose)),
                      QUrl::fromLocalFile(Q(dir_ / "one"))};
  EXPECT_TRUE(DropOnList(form_, urls));
  EXPECT_EQ(Items(form_.LB_Input), (QStringList{Q(two_c), Q(loose), Q(one_a), Q(one_b)}));
}

TEST_F(InputListDrops, SameFileTwiceIsListedTwice) {
  const std::string p = File("p.png");
  EXPECT_TRUE(DropFiles(form_, {p, p}));
  EXPECT_TRUE(DropFiles(form_, {p}));
  EXPECT_EQ(Items(form_.LB_Input), (QStringList{Q(p), Q(p), Q(p)}));
  EXPECT_EQ(form_.Label_NumFile->text(), "3枚");
}

TEST_F(InputListDrops, DragsWithoutLocalFilesOrOntoARefusingListAreRefused) {
  const std::string p = File("p.png");
  EXPECT_FALSE(DropOnList(form_, {QUrl("https://example.com/p.png")}));
  form_.LB_Input->SetAcceptDragFile(false);
  EXPECT_FALSE(DropFiles(form_, {p}));
  EXPECT_EQ(form_.LB_Input->count(), 0);
  form_.LB_Input->SetAcceptDragFile(true);
  EXPECT_TRUE(DropFiles(form_, {p}));
  EXPECT_EQ(form_.LB_Input->count(), 1);
}

TEST_F(InputListDrops, DropFitsTheScrollWidthToTheWidestItem) {
  const std::string longer = File("a_rather_long_name_for_a_picture_file.png");
  const std::string shorter = File("s.png");
  EXPECT_TRUE(DropFiles(form_, {shorter, longer}));
  const QFontMetrics metrics(form_.LB_Input->font());
  EXPECT_EQ(form_.LB_Input->ScrollWidth(), metrics.horizontalAdvance(Q(longer)) + 10);
}

TEST_F(InputListDrops, DelRemovesTheSelectionAndClEmptiesTheList) {
  for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) DropFiles(form_, {File(name)});
  form_.Button_InputDel->click();  // nothing selected: nothing goes
  EXPECT_EQ(form_.LB_Input->count(), 4);
  form_.LB_Input->item(1)->setSelected(true);
  form_.LB_Input->item(3)->setSelected(true);
  form_.Button_InputDel->click();
  EXPECT_EQ(Items(form_.LB_Input), (QStringList{Q(dir_ / "a.png"), Q(dir_ / "c.png")}));
  EXPECT_EQ(form_.Label_NumFile->text(), "2枚");
  form_.Button_InputCl->click();
  EXPECT_EQ(form_.LB_Input->count(), 0);
  EXPECT_EQ(form_.Label_NumFile->text(), "0枚");
  EXPECT_EQ(form_.LB_Input->ScrollWidth(), 10);
}

TEST_F(InputListDrops, ArrowButtonsMoveTheSelection) {
  for (const char* name : {"a.png", "b.png", "c.png"}) DropFiles(form_, {File(name)});
  form_.LB_Input->item(0)->setSelected(true);
  form_.LB_Input->item(2)->setSelected(true);
  form_.Button_InputUp->click();
  EXPECT_EQ(Items(form_.LB_Input),
            (QStringList{Q(dir_ / "a.png"), Q(dir_ / "c.png"), Q(dir_ / "b.png")}));
  form_.Button_InputDown->click();
  EXPECT_EQ(Items(form_.LB_Input),
            (QStringList{Q(dir_ / "b.png"), Q(dir_ / "a.png"), Q(dir_ / "c.png")}));
}

struct MoveCase {
  int count;
  std::set<int> selected;
  int direction;
  std::vector<int> order;  // original indexes, top to bottom, after the move
  std::set<int> selected_after;
};

class MoveSelectionCases : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveSelectionCases, MovesRunsOfSelectedItemsAsBlocks) {
  const MoveCase& c = GetParam();
  QListWidget list;
  list.setSelectionMode(QAbstractItemView::ExtendedSelection);
  for (int i = 0; i < c.count; ++i) list.addItem(QString::number(i));
  for (int i : c.selected) list.item(i)->setSelected(true);
  MoveSelection(&list, c.direction);
  std::vector<int> order;
  std::set<int> selected;
  for (int i = 0; i < list.count(); ++i) {
    order.push_back(list.item(i)->text().toInt());
    if (list.item(i)->isSelected()) selected.insert(i);
  }
  EXPECT_EQ(order, c.order);
  EXPECT_EQ(selected, c.selected_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveSelectionCases,
                         ::testing::Values(
                             // Up: item 0 stays, item 2 moves next to it.
                             MoveCase{3, {0, 2}, 1, {0, 2, 1}, {0, 1}},
                             // Down: the last item cannot move.
                             MoveCase{3, {2}, 0, {0, 1, 2}, {2}},
                             MoveCase{5, {1, 2}, 0, {0, 3, 1, 2, 4}, {2, 3}},
                             MoveCase{5, {1, 2}, 1, {1, 2, 0, 3, 4}, {0, 1}},
                             MoveCase{5, {3, 4}, 0, {0, 1, 2, 3, 4}, {3, 4}},
                             MoveCase{5, {0, 1, 3}, 1, {0, 1, 3, 2, 4}, {0, 1, 2}},
                             MoveCase{4, {0, 2}, 0, {1, 0, 3, 2}, {1, 3}},
                             // Any other direction does nothing.
                             MoveCase{4, {1}, 2, {0, 1, 2, 3}, {1}},
                             MoveCase{4, {1}, -1, {0, 1, 2, 3}, {1}}, MoveCase{0, {}, 0, {}, {}}));

// A move is one batch: a long list's selection changes once, however many
// runs move, so the view lays its rows out once rather than once per item.
TEST(MoveSelectionBatch, LongSelectionChangesOnceAndDeleteKeepsTheRest) {
  QListWidget list;
  list.setSelectionMode(QAbstractItemView::ExtendedSelection);
  constexpr int kCount = 3000;
  for (int i = 0; i < kCount; ++i) list.addItem(QString::number(i));
  // All but the last, less two rows inside: three runs.
  list.selectionModel()->select(
      QItemSelection(list.model()->index(0, 0), list.model()->index(kCount - 2, 0)),
      QItemSelectionModel::Select);
  list.item(100)->setSelected(false);
  list.item(2000)->setSelected(false);
  int changes = 0;
  QObject::connect(&list, &QListWidget::itemSelectionChanged, [&changes] { ++changes; });
  MoveSelection(&list, 0);
  EXPECT_EQ(changes, 1);
  // Each run moved one down, the unselected row below it coming up.
  EXPECT_EQ(list.item(0)->text(), "100");
  EXPECT_EQ(list.item(101)->text(), "2000");
  EXPECT_EQ(list.item(2001)->text(), QString::number(kCount - 1));
  EXPECT_EQ(list.item(kCount - 1)->text(), QString::number(kCount - 2));
  EXPECT_FALSE(list.item(0)->isSelected());
  EXPECT_TRUE(list.item(1)->isSelected());
  EXPECT_EQ(list.selectedItems().size(), kCount - 3);

  changes = 0;
  DeleteSelection(&list);
  EXPECT_EQ(list.count(), 3);
  EXPECT_EQ(list.item(0)->text(), "100");
  EXPECT_EQ(list.item(1)->text(), "2000");
  EXPECT_EQ(list.item(2)->text(), QString::number(kCount - 1));
}

TEST(ListBoxEx, TellsOfSelectionChangesByUserAndProgram) {
  QWidget owner;
  TListBoxEx list(&owner);
  EXPECT_EQ(list.parentWidget(), &owner);
  EXPECT_FALSE(list.AcceptDragFile());
  list.setSelectionMode(QAbstractItemView::ExtendedSelection);
  list.addItems({"a", "b", "c"});
  int changes = 0;
  QObject* sender = nullptr;
  list.OnSelChange = [&](QObject* s) {
    ++changes;
    sender = s;
  };
  list.setCurrentRow(1);
  EXPECT_GT(changes, 0);
  EXPECT_EQ(sender, &list);
  const int before = changes;
  list.item(2)->setSelected(true);
  EXPECT_GT(changes, before);
}

TEST(ListBoxEx, RowsHaveTheItemHeightButFitTheirText) {
  QWidget owner;
  TListBoxEx list(&owner);
  list.addItems({"a", "gy_"});
  list.resize(100, 100);
  const int line = QFontMetrics(list.font()).height();
  for (int height : {12, 30}) {
    list.SetItemHeight(height);
    const int expected = std::max(height, line);
    EXPECT_EQ(list.sizeHintForRow(0), expected);
    EXPECT_EQ(list.visualItemRect(list.item(1)).top() - list.visualItemRect(list.item(0)).top(),
              expected);
  }
}

TEST(ListBoxEx, ScrollWidthSetsTheHorizontalExtent) {
  QWidget owner;
  TListBoxEx list(&owner);
  list.resize(100, 100);
  owner.show();
  list.addItem("a");
  list.SetScrollWidth(400);
  QScrollBar* bar = list.horizontalScrollBar();
  EXPECT_EQ(bar->maximum(), 400 - list.viewport()->width());
  FitScrollWidth(&list, 10);
  EXPECT_EQ(list.ScrollWidth(), QFontMetrics(list.font()).horizontalAdvance("a") + 10);
  EXPECT_EQ(bar->maximum(), 0);
}

// The horizontal range must come to rest whatever the widest name is: a
// range that shows or hides the bar resizes the viewport, which asks for the
// range again. Names of every length are dropped one after another, onto a
// list whose rows fill it to within a row of needing the vertical bar, and
// onto one that grows past that edge.
TEST_F(InputListDrops, HorizontalRangeSettlesForNamesOfEveryLength) {
  TListBoxEx* list = form_.LB_Input;
  // A path of exactly length characters; only its extension is looked at.
  const auto path = [](int length, const QString& letter) {
    const QString prefix = QStringLiteral("/");
    const QString suffix = QStringLiteral(".png");
    return prefix + letter.repeated(length - prefix.size() - suffix.size()) + suffix;
  };
  list->addItem(QStringLiteral("/f.png"));
  const int rows_that_fit = list->viewport()->height() / std::max(1, list->sizeHintForRow(0));
  // Letters of three widths, so the widest name ends at many places.
  for (const QString& letter : {QStringLiteral("a"), QStringLiteral("i"), QStringLiteral("字")}) {
    for (int fillers = rows_that_fit - 2; fillers <= rows_that_fit; ++fillers) {
      for (int length = 30; length <= 120; ++length) {
        form_.Button_InputCl->click();
        for (int i = 0; i < fillers; ++i) list->addItem(QStringLiteral("/f.png"));
        const QString name = path(length, letter);
        ASSERT_TRUE(DropOnList(form_, {QUrl::fromLocalFile(name)}));
        ASSERT_EQ(HorizontalRangeFault(list), "") << name.toStdString() << ", " << fillers;
      }
    }
    // One list growing past the edge of the vertical bar.
    form_.Button_InputCl->click();
    for (int length = 30; length <= 120; ++length) {
      const QString name = path(length, letter);
      ASSERT_TRUE(DropOnList(form_, {QUrl::fromLocalFile(name)}));
      ASSERT_EQ(HorizontalRangeFault(list), "") << name.toStdString();
    }
  }
  EXPECT_TRUE(form_.isVisible());
}

// Every extent from well inside the viewport to well past it, with rows
// that fill the list to about the height where the vertical bar is needed,
// including where it is needed only once the horizontal bar takes its room.
TEST(ListBoxEx, HorizontalRangeSettlesAtEveryExtentNearTheBarsEdges) {
  QWidget owner;
  owner.resize(200, 340);
  TListBoxEx list(&owner);
  list.setGeometry(8, 8, 177, 322);
  list.SetItemHeight(12);
  owner.show();
  list.addItem(QStringLiteral("f"));
  const int rows_that_fit = list.viewport()->height() / std::max(1, list.sizeHintForRow(0));
  const int width = list.viewport()->width();
  for (int rows = rows_that_fit - 3; rows <= rows_that_fit + 1; ++rows) {
    for (int extent = width - 30; extent <= width + 40; ++extent) {
      list.clear();
      for (int i = 0; i < rows; ++i) list.addItem(QStringLiteral("f"));
      list.SetScrollWidth(extent);
      ASSERT_EQ(HorizontalRangeFault(&list), "") << rows << " rows, extent " << extent;
    }
  }
}

}  // namespace
}  // namespace vorel
