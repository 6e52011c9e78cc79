// The browse page over sets the encoder made: every kind of set opened, the
// grid's order and headers, the large view, saving a selection and a drag out.
#include "app/browse_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/app_test_util.h"
#include "app/forest_chart.h"
#include "app/form_main.h"
#include "commands/encode_command.h"
#include "raster/picture_file.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

namespace fs = std::filesystem;
using testing::EntriesStartingWith;
using testing::MessageSpy;
using testing::PixelDifference;
using testing::RampPicture;
using testing::Rgb;
using testing::TempDir;
using testing::VisibleTabs;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Opens path as --browse does and waits until the page has read it.
void BrowseAndWait(TForm_Main& form, const QString& path) {
  // The wait runs the window's event loop, which the result needs, because a finished read is
  // posted back to the window's thread. Sleeping here instead would never see Opening() turn
  // false.
  form.BrowseFile(path);
  // This ends on a refused open as well as on a successful one, so it does not prove that a set
  // was opened; the tests check Set() or the grid afterwards. As an EXPECT it records a timeout
  // but lets the caller carry on.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Panel_Browse->Opening(); }, 20000));
}

// Three pictures in shots/: P and Q alike (Q has a changed patch), so they
// share a tree, and R of another size in a tree of its own; encoded as a run
// folder and as an archive.
class BrowsePage : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "shots");
    fs::create_directories(dir_ / "out");
    fs::create_directories(dir_ / "zip");
    fs::create_directories(dir_ / "decoded");
    // Q starts as the same ramp as P, then gets a red patch over x 30 to 43 and y 10 to 19, which
    // is 14 × 10 = 140 changed pixels. The rest stays equal, so the encoder can store one picture
    // as a difference from the other.
    QImage q = RampPicture(64, 48);
    for (int y = 10; y < 20; ++y) {
      for (int x = 30; x < 44; ++x) q.setPixelColor(x, y, QColor(250, 10, 10));
    }
    // The map of leaf to image is kept in memory as the reference that decoded pictures are
    // compared with. R differs in size from the other two, which puts it in a tree of its own.
    pictures_ = {{"P.png", RampPicture(64, 48)}, {"Q.png", q}, {"R.png", RampPicture(80, 60, 7)}};
    TEncodeSettings settings;
    for (const auto& [name, image] : pictures_) {
      ASSERT_TRUE(image.save(Q(dir_ / "shots/" + name), "PNG"));
      settings.Inputs.push_back(dir_ / "shots/" + name);
    }
    settings.Save.PicType = kPicPng;
    settings.Limits.Threads = 2;
    settings.OutputFolder = dir_ / "out";
    // This run has to come before Zip is set below: the same settings object serves both encodes,
    // and the first one must leave a folder, not an archive.
    run_ = RunEncode(settings).RunFolder;
    settings.OutputFolder = dir_ / "zip";
    settings.Save.Zip = true;
    // With Zip on, RunFolder names the archive file itself, which the is_regular_file check below
    // confirms.
    archive_ = RunEncode(settings).RunFolder;
    ASSERT_TRUE(fs::exists(run_ + "/_.vrldef"));
    ASSERT_TRUE(fs::is_regular_file(archive_)) << archive_;
    // The form must be shown before the tests send keys and clicks, ask for cell rectangles or
    // repaint the grid.
    form_.show();
  }

  TBrowsePage& Page() { return *form_.Panel_Browse; }
  const QImage& Input(const std::string& leaf) {
    for (const auto& [name, image] : pictures_) {
      if (name == leaf) return image;
    }
    // A static image lets the function return a reference even for an unknown leaf. The caller
    // then compares against a null image, so an unexpected file name shows up as a pixel
    // difference.
    static const QImage none;
    return none;
  }
  // The leaf of picture k's recorded name.
  std::string Leaf(int32_t k) {
    const std::string& name = Page().Set()->Name(k);
    // Recorded names separate folders with a backslash: for shots\R.png the last one is at 5, so
    // the leaf starts at 6. A name with no backslash gives npos + 1 = 0 and is returned whole.
    return name.substr(name.find_last_of('\\') + 1);
  }
  QModelIndex Row(int row) { return Page().LV_Browse->model()->index(row, 0); }
  // Callers keep row below rowCount(). An index past the end yields an empty QVariant, whose
  // toInt() is 0, and that would look like picture 0 instead of a header's -1.
  int32_t PictureAt(int row) { return Row(row).data(TBrowseModel::kPictureRole).toInt(); }

  // Declared before form_, so it is destroyed after it: the page has shut down its readers before
  // the folder they read from goes away.
  TempDir dir_;
  TForm_Main form_;
  std::vector<std::pair<std::string, QImage>> pictures_;
  std::string run_, archive_;
};

TEST_F(BrowsePage, OpensEverySetFormAndRefusesWhatIsNoSet) {
  // The same page opens the definition file, the run folder and the archive in turn. The archive
  // must stay last, because the refusals below check that it is still the set shown.
  for (const std::string& path : {run_ + "/_.vrldef", run_, archive_}) {
    SCOPED_TRACE(path);
    MessageSpy spy(form_);
    ASSERT_TRUE(Page().OpenSet(Q(path)));
    EXPECT_TRUE(spy.seen.empty());
    EXPECT_EQ(Page().Set()->Count(), 3);
    EXPECT_EQ(Page().Edit_Browse->text(), Q(path));
    // Two trees: two headers and three pictures.
    EXPECT_EQ(Page().LV_Browse->model()->rowCount(), 5);
  }
  // Four kinds of refusal follow: a file that does not parse, a folder without a definition, a
  // path that does not exist and no path at all. Each must give one message and leave the page
  // unchanged.
  testing::WriteFileText(dir_ / "bad.vrldef", "not a definition");
  fs::create_directories(dir_ / "empty");
  for (const std::string& path :
       {dir_ / "bad.vrldef", dir_ / "empty", dir_ / "missing.vorel", std::string()}) {
    SCOPED_TRACE(path);
    MessageSpy spy(form_);
    EXPECT_FALSE(Page().OpenSet(Q(path)));
    // An ASSERT, because the next line reads seen[0], which would be out of bounds if no message
    // had come.
    ASSERT_EQ(spy.seen.size(), 1u);
    EXPECT_EQ(spy.seen[0].caption, "エラー");
    // The set before stays open.
    EXPECT_EQ(Page().Set()->Count(), 3);
    // The path field shows the set that is open, not the last one tried, so a refused path must
    // not remain in it.
    EXPECT_EQ(Page().Edit_Browse->text(), Q(archive_));
  }
}

TEST_F(BrowsePage, OpensOnAWorkerAndANewerOpenSupersedesAnOlder) {
  ASSERT_TRUE(Page().OpenSet(Q(run_)));
  // The open returns at once: the page says it is reading, and the set
  // before stays shown until the new one is read.
  QSignalSpy opened(&Page(), &TBrowsePage::SetOpened);
  // The spy was attached after the first OpenSet had finished, so its count covers just the two
  // opens started from here on.
  Page().StartOpen(Q(dir_ / "missing.vorel"));
  EXPECT_TRUE(Page().Opening());
  EXPECT_EQ(Page().Label_BrowseInfo->text(), "読み込み中…");
  // Set() still answers with the run folder's set while the new path is read. SetDefinitionPath
  // brings the set's path to its definition file, so the comparison holds whether the page keeps
  // the folder or the file.
  EXPECT_EQ(SetDefinitionPath(Page().Set()->Path()), run_ + "/_.vrldef");
  // A second open supersedes the first: only its result is shown, and the
  // first's error is never reported.
  MessageSpy spy(form_);
  Page().StartOpen(Q(archive_));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Page().Opening(); }, 20000));
  QTest::qWait(50);  // any late result of the first would arrive now
  // One signal for two opens: the superseded one emits nothing, not even SetOpened(false).
  // Checking the count first also makes opened[0] valid.
  ASSERT_EQ(opened.count(), 1);
  EXPECT_TRUE(opened[0][0].toBool());
  EXPECT_TRUE(spy.seen.empty());
  EXPECT_EQ(Page().Set()->Path(), archive_);
  EXPECT_EQ(Page().Edit_Browse->text(), Q(archive_));
  EXPECT_EQ(Page().Label_BrowseInfo->text(), "3 枚，2 本の木");
}

TEST(BrowsePageClose, ClosingWhileOpensAreReadIsSafe) {
  TempDir dir;
  auto form = std::make_unique<TForm_Main>();
  form->show();
  // Three opens are queued without running the event loop, so the form is destroyed while reads
  // may be running or their results may still be waiting for delivery.
  for (int i = 0; i < 3; ++i) form->Panel_Browse->StartOpen(Q(dir / "missing.vorel"));
  form.reset();  // waits for the readers; their results are dropped
  // Running events once more gives a leftover posted result the chance to arrive after the page is
  // gone, which would touch freed memory if it were not dropped.
  QTest::qWait(20);
}

TEST_F(BrowsePage, TheDecodePagesFileAndTheCommandLineOpenHere) {
  form_.Edit_VRLDef->setText(Q(archive_));
  form_.PageControl1->setCurrentIndex(kPageBrowse);
  // The button has no path of its own: the page asks the window through DecodeFileHook, which
  // answers with the decode page's file set above.
  Page().Button_BrowseDecodeFile->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Page().Opening(); }, 20000));
  ASSERT_NE(Page().Set(), nullptr);
  EXPECT_EQ(Page().Set()->Path(), archive_);
  // Moving away first makes the check below meaningful: the browse tab can be current again only
  // because BrowseFile switched to it.
  form_.PageControl1->setCurrentIndex(kPageEncode);
  BrowseAndWait(form_, Q(run_));
  EXPECT_EQ(form_.PageControl1->currentIndex(), kPageBrowse);
  EXPECT_EQ(SetDefinitionPath(Page().Set()->Path()), run_ + "/_.vrldef");
}

TEST_F(BrowsePage, GridGroupsByTreeHubFirstWithHeadersAndMakesThumbnails) {
  BrowseAndWait(form_, Q(run_));
  const QAbstractItemModel* model = Page().LV_Browse->model();
  // Each tree: a header (not selectable), then its hub (depth 0), then the
  // pictures rebuilt from it.
  std::map<std::string, std::string> header_of;
  std::string header;
  std::set<int32_t> seen;
  bool hub_next = false;
  // One pass over the rows checks the grouping as a small state machine. A header stores its text
  // and sets hub_next, the first picture after it must be a hub, and header_of records which
  // header each picture came under.
  for (int row = 0; row < model->rowCount(); ++row) {
    const int32_t k = PictureAt(row);
    if (k < 0) {
      header = model->index(row, 0).data().toString().toStdString();
      EXPECT_FALSE(model->flags(Row(row)) & Qt::ItemIsSelectable);
      hub_next = true;
      continue;
    }
    EXPECT_TRUE(model->flags(Row(row)) & Qt::ItemIsSelectable);
    // insert() reports false for a picture already met, so this catches one that is listed twice;
    // the size check after the loop catches one that is missing.
    EXPECT_TRUE(seen.insert(k).second);
    if (hub_next) {
      // A route of a single part means that the picture is stored whole and needs no other picture
      // to rebuild it.
      EXPECT_EQ(Page().Set()->RouteParts(k).size(), 1u) << "the hub is whole";
    }
    hub_next = false;
    header_of[Leaf(k)] = header;
  }
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(header_of["P.png"], header_of["Q.png"]);
  EXPECT_NE(header_of["P.png"].find("64×48，2 枚"), std::string::npos) << header_of["P.png"];
  EXPECT_NE(header_of["R.png"].find("80×60，1 枚"), std::string::npos) << header_of["R.png"];
  // The parts' bytes: the files the tree draws.
  uint64_t r_bytes = 0;
  // Find takes the recorded name, with its backslash. R is alone in its tree, so the files on its
  // route are all the files that tree uses, and their sizes add up to the figure in the header.
  for (const int32_t pos : Page().Set()->RouteParts(*Page().Set()->Find("shots\\R.png"))) {
    r_bytes += fs::file_size(run_ + "/" + Page().Set()->Info().DivPics.Get(pos).FileName);
  }
  EXPECT_NE(header_of["R.png"].find("分画像 1 個 " + std::to_string(r_bytes) + " B"),
            std::string::npos)
      << header_of["R.png"];

  // Painted thumbnails are made in the background; these pictures are
  // smaller than a thumbnail and come back pixel for pixel.
  form_.PageControl1->setCurrentIndex(kPageBrowse);
  // Painting is what asks for thumbnails, so without a repaint of the visible grid nothing might
  // be queued and the wait below could run out.
  Page().LV_Browse->viewport()->repaint();
  QTRY_COMPARE_WITH_TIMEOUT(Page().CachedThumbnails(), 3, 20000);
  // All three are in the cache by now, so Thumbnail(k) returns the image at once instead of a null
  // one. The inputs' longer sides are 64 and 80, below kThumb's 96, so no scaling blurs the
  // comparison.
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(
        PixelDifference(Page().Thumbnail(k).convertToFormat(QImage::Format_RGB888), Input(Leaf(k))),
        "")
        << Leaf(k);
  }
}

TEST_F(BrowsePage, LargeViewStepsThroughThePicturesInGridOrder) {
  BrowseAndWait(form_, Q(archive_));
  QListView* grid = Page().LV_Browse;
  // Collects the grid rows that hold pictures, leaving out the two headers. With P and Q's tree
  // first, the five rows are header, picture, picture, header, picture, which gives {1, 2, 4}.
  std::vector<int> picture_rows;
  for (int row = 0; row < grid->model()->rowCount(); ++row) {
    if (PictureAt(row) >= 0) picture_rows.push_back(row);
  }
  ASSERT_EQ(picture_rows.size(), 3u);
  grid->setFocus();
  grid->setCurrentIndex(Row(picture_rows[0]));
  QTest::keyClick(grid, Qt::Key_Return);
  ASSERT_TRUE(Page().LargeShown());
  EXPECT_EQ(Page().LargeRow(), picture_rows[0]);
  // LargeRow() changes at once, but the picture is decoded on a worker and LargeImage() is null
  // until it arrives. The row is therefore checked directly and the pixels only after a wait.
  const auto expect_shown = [&](int row) {
    EXPECT_EQ(Page().LargeRow(), row);
    QTRY_VERIFY_WITH_TIMEOUT(!Page().LargeImage().isNull(), 20000);
    const int32_t k = PictureAt(row);
    EXPECT_EQ(
        PixelDifference(Page().LargeImage().convertToFormat(QImage::Format_RGB888), Input(Leaf(k))),
        "");
    const QString info = Page().Label_LargeInfo->text();
    EXPECT_TRUE(info.contains(Q(Page().Set()->Name(k)))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("経路の深さ"))) << info.toStdString();
  };
  expect_shown(picture_rows[0]);
  // → passes over the header between the trees; ← comes back; the ends stay.
  for (const auto& [key, row] : std::vector<std::pair<Qt::Key, int>>{{Qt::Key_Right, 1},
                                                                     {Qt::Key_Right, 2},
                                                                     {Qt::Key_Right, 2},
                                                                     {Qt::Key_Left, 1},
                                                                     {Qt::Key_Left, 0},
                                                                     {Qt::Key_Left, 0}}) {
    QTest::keyClick(Page().Scroll_Large, key);
    // The numbers in the table index picture_rows, not the grid. Starting from 0, the keys lead to
    // 1, 2, 2, 1, 0, 0; the repeated values are the steps that find no further picture and stay.
    expect_shown(picture_rows[static_cast<size_t>(row)]);
  }
  Page().SetActualSize(true);
  EXPECT_EQ(Page().Image_Large->pixmap().size(), Page().LargeImage().size());
  QTest::keyClick(Page().Scroll_Large, Qt::Key_Escape);
  EXPECT_FALSE(Page().LargeShown());
  // Leaving the large view makes the picture last shown there current in the grid, so the user
  // does not lose the place after stepping.
  EXPECT_EQ(grid->currentIndex().row(), picture_rows[0]);
  // A double click opens it too.
  const QRect cell = grid->visualRect(Row(picture_rows[2]));
  // visualRect gives viewport coordinates, so the events go to the viewport and not to the list
  // view around it.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_TRUE(Page().LargeShown());
  EXPECT_EQ(Page().LargeRow(), picture_rows[2]);
}

TEST_F(BrowsePage, SavingASelectionIsADecodeOfThosePictures) {
  BrowseAndWait(form_, Q(archive_));
  form_.Edit_DecodeTo->setText(Q(dir_ / "decoded"));
  QListView* grid = Page().LV_Browse;
  // Ctrl+A selects every picture and no header.
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Page().SelectedPictures().size(), 3u);
  // Click one, Ctrl+click another.
  int32_t p = -1, r = -1;
  int p_row = -1, r_row = -1;
  for (int row = 0; row < grid->model()->rowCount(); ++row) {
    const int32_t k = PictureAt(row);
    if (k >= 0 && Leaf(k) == "P.png") p = k, p_row = row;
    if (k >= 0 && Leaf(k) == "R.png") r = k, r_row = row;
  }
  // The plain click replaces the Ctrl+A selection, and the Ctrl+click then adds to it. Without the
  // first one, all three pictures would remain selected.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(Row(p_row)).center());
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    grid->visualRect(Row(r_row)).center());
  // The result follows the grid, not the order of the clicks. The expectation puts the lower
  // position first, which relies on the trees being listed in that order.
  EXPECT_EQ(Page().SelectedPictures(), (std::vector<int32_t>{std::min(p, r), std::max(p, r)}));

  std::vector<TNotice> notices;
  form_.NoticeHook = [&](const TNotice& n) { notices.push_back(n); };
  QStringList tabs_during;
  // Looks at the tabs while the decode is reporting progress, since the processing state is gone
  // again once it ends. Later calls overwrite earlier ones, so the last look is what gets
  // compared.
  testing::CallbackTarget watch([&](int32_t, int32_t) { tabs_during = VisibleTabs(form_); });
  MessageSpy spy(form_);
  // The checks that follow do not wait, so they rely on click() returning only after the decode
  // has finished and its notice has been given.
  Page().Button_BrowseSave->click();
  EXPECT_TRUE(spy.seen.empty());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(tabs_during, testing::kProcessingTabs);
  EXPECT_EQ(VisibleTabs(form_), testing::kNormalTabs);
  EXPECT_EQ(form_.PageControl1->currentIndex(), kPageBrowse);
  const auto runs = EntriesStartingWith(dir_ / "decoded", "Vorel_Decode_");
  ASSERT_EQ(runs.size(), 1u);
  const std::vector<std::string> files = testing::ListDir(runs[0] + "/shots");
  // Q.png missing from the list is the proof that the selection, and not the whole set, was
  // decoded.
  EXPECT_EQ(files, (std::vector<std::string>{"P.png", "R.png"}));
  for (const std::string leaf : {"P.png", "R.png"}) {
    EXPECT_EQ(PixelDifference(Rgb(Q(runs[0] + "/shots/" + leaf)), Input(leaf)), "") << leaf;
  }
  // Nothing chosen: nothing saved, and a message says why.
  grid->clearSelection();
  MessageSpy empty(form_);
  Page().Button_BrowseSave->click();
  ASSERT_EQ(empty.seen.size(), 1u);
  // Still the one folder from the save above: an empty selection must not even create a run
  // folder.
  EXPECT_EQ(EntriesStartingWith(dir_ / "decoded", "Vorel_Decode_").size(), 1u);
}

TEST_F(BrowsePage, DraggedThumbnailsGiveTheirPicturesAsFiles) {
  BrowseAndWait(form_, Q(run_));
  QAbstractItemModel* model = Page().LV_Browse->model();
  QModelIndexList rows;
  for (int row = 0; row < model->rowCount(); ++row) rows.append(Row(row));  // headers too
  // Must be set before mimeData(), which writes the dragged files; otherwise they go to a folder
  // of the page's own.
  Page().DragFolder = Q(dir_ / "drag");
  fs::create_directories(dir_ / "drag");
  // mimeData() hands over a new object that the caller owns, here through the unique_ptr.
  const std::unique_ptr<QMimeData> mime(model->mimeData(rows));
  ASSERT_TRUE(mime->hasUrls());
  std::set<std::string> leaves;
  for (const QUrl& url : mime->urls()) {
    ASSERT_TRUE(url.isLocalFile());
    const std::string leaf = fs::path(url.toLocalFile().toStdString()).filename();
    leaves.insert(leaf);
    EXPECT_EQ(PixelDifference(Rgb(url.toLocalFile()), Input(leaf)), "") << leaf;
  }
  // Five rows went in and three files come out, so the header rows are passed over instead of
  // being decoded as pictures.
  EXPECT_EQ(leaves, (std::set<std::string>{"P.png", "Q.png", "R.png"}));
  EXPECT_TRUE(Page().LV_Browse->dragEnabled());
}

TEST_F(BrowsePage, ForestViewDrawsTheTreesWithTheirPartsBytesAndKeys) {
  BrowseAndWait(form_, Q(run_));
  form_.PageControl1->setCurrentIndex(kPageBrowse);
  form_.activateWindow();
  // Keyboard focus takes effect only in an active window, so the key events below wait for
  // activation.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
  Page().LV_Browse->setFocus();
  QTest::keyClick(Page().LV_Browse, Qt::Key_2, Qt::ControlModifier);
  ASSERT_TRUE(Page().ForestShown());
  EXPECT_TRUE(Page().Button_ShowForest->isChecked());
  EXPECT_FALSE(Page().Button_ShowGrid->isChecked());
  TForestChart& chart = *Page().Chart_Forest;
  const TForestLayout& layout = Page().ForestLayout();
  // Two trees: P's hub with a step to Q (or the other way), and R alone.
  ASSERT_EQ(layout.Bands.size(), 2u);
  // Three boxes but one line: the edge joins P and Q, whichever is the hub, and R has no edge
  // because nothing else is in its tree.
  ASSERT_EQ(layout.Items.size(), 3u);
  ASSERT_EQ(layout.Edges.size(), 1u);
  const TForestEdge& edge = layout.Edges[0];
  const int32_t child = layout.Items[edge.To].Picture;
  ASSERT_GE(child, 0);
  // The line's label: the bytes of the child's difference and mask files.
  const std::vector<int32_t> route = Page().Set()->RouteParts(child);
  // The three parts are the whole hub, then the child's difference and its mask. The sum is
  // compared below, so the test does not depend on which of the last two comes first.
  ASSERT_EQ(route.size(), 3u);
  const auto bytes_of = [&](int32_t pos) {
    return fs::file_size(run_ + "/" + Page().Set()->Info().DivPics.Get(pos).FileName);
  };
  EXPECT_EQ(*edge.PartBytes + *edge.MaskBytes, bytes_of(route[1]) + bytes_of(route[2]));
  const QStringList label = TForestChart::EdgeLines(edge);
  ASSERT_EQ(label.size(), 2);
  EXPECT_EQ(label[0], QStringLiteral("差分 %1 B").arg(*edge.PartBytes));
  EXPECT_EQ(label[1], QStringLiteral("マスク %1 B").arg(*edge.MaskBytes));
  // Index 1 is the second line of the box's text. value() returns an empty string when the line is
  // missing, so a shorter text fails the comparison instead of reading out of range.
  EXPECT_EQ(chart.ItemLines(edge.From).value(1), QStringLiteral("ハブ 64×48"));
  EXPECT_EQ(chart.ItemLines(edge.To).value(1), QStringLiteral("深さ 1"));
  EXPECT_TRUE(chart.ItemToolTip(edge.To).contains(Q(Page().Set()->Name(child))));
  // The boxes on screen ask for their thumbnails from the grid's cache.
  chart.viewport()->repaint();
  // The chart fills the same cache as the grid, so CachedThumbnails() counts its requests too.
  QTRY_COMPARE_WITH_TIMEOUT(Page().CachedThumbnails(), 3, 20000);

  // Keys: → to the child, Enter shows it large, Esc comes back to the
  // forest on it; ↓ from the first hub reaches the second tree's hub.
  chart.setFocus();
  chart.SetCurrent(edge.From);
  QTest::keyClick(&chart, Qt::Key_Right);
  EXPECT_EQ(chart.Current(), edge.To);
  QTest::keyClick(&chart, Qt::Key_Return);
  ASSERT_TRUE(Page().LargeShown());
  EXPECT_EQ(PictureAt(Page().LargeRow()), child);
  QTest::keyClick(Page().Scroll_Large, Qt::Key_Escape);
  EXPECT_TRUE(Page().ForestShown());
  EXPECT_EQ(chart.Current(), edge.To);
  QTest::keyClick(&chart, Qt::Key_Left);
  EXPECT_EQ(chart.Current(), edge.From);
  QTest::keyClick(&chart, Qt::Key_Down);
  EXPECT_EQ(layout.Items[chart.Current()].Tree, 1);
  // A click selects the box's picture for saving, Ctrl+click adds one.
  chart.SetCurrent(edge.From);
  QTest::mouseClick(chart.viewport(), Qt::LeftButton, {}, chart.ViewportRect(edge.To).center());
  // The selection is read through the page, not the chart: clicks on boxes must reach the
  // selection that saving uses.
  EXPECT_EQ(Page().SelectedPictures(), (std::vector<int32_t>{child}));
  const size_t r_item = 2;  // the second tree's hub
  QTest::mouseClick(chart.viewport(), Qt::LeftButton, Qt::ControlModifier,
                    chart.ViewportRect(r_item).center());
  EXPECT_EQ(Page().SelectedPictures().size(), 2u);
  // A double click opens a box; the grid is one click away.
  QTest::mouseDClick(chart.viewport(), Qt::LeftButton, {}, chart.ViewportRect(r_item).center());
  EXPECT_TRUE(Page().LargeShown());
  // Back returns to the view from which the large one was opened, here the forest, and the grid
  // appears only once its own button is pressed.
  Page().Button_LargeBack->click();
  EXPECT_TRUE(Page().ForestShown());
  Page().Button_ShowGrid->click();
  EXPECT_FALSE(Page().ForestShown());
  EXPECT_FALSE(Page().LargeShown());
}

TEST_F(BrowsePage, TabGoesThroughThePageInOrder) {
  BrowseAndWait(form_, Q(run_));
  QWidget* w = Page().Edit_Browse;
  w->setFocus();
  QStringList order;
  for (int i = 0; i < 7; ++i) {
    order << w->objectName();
    w = w->nextInFocusChain();
    // Walks the focus chain as Tab does, passing over widgets that are hidden, disabled or closed
    // to Tab focus. The forest chart and the large view's buttons are in the hidden pages of the
    // stack, so they are absent from the expected order.
    while (!(w->isVisibleTo(&Page()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))) {
      w = w->nextInFocusChain();
    }
  }
  EXPECT_EQ(order,
            (QStringList{"Edit_Browse", "Button_BrowseRef", "Button_BrowseDecodeFile", "LV_Browse",
                         "Button_ShowGrid", "Button_ShowForest", "Button_BrowseSave"}));
}

TEST_F(BrowsePage, FitEnlargesASmallPictureByWholeTimesAndShrinksALargeOne) {
  BrowseAndWait(form_, Q(run_));
  form_.PageControl1->setCurrentIndex(kPageBrowse);
  form_.resize(900, 700);
  // The first row is a header, so the search moves on to the first row that holds a picture.
  int row = 0;
  while (PictureAt(row) < 0) ++row;
  Page().ShowLarge(row);
  QTRY_VERIFY_WITH_TIMEOUT(!Page().LargeImage().isNull(), 20000);
  const QSize picture = Page().LargeImage().size();
  const QSize room = Page().Scroll_Large->viewport()->size();
  // The largest whole factor that fits both ways. A 64×48 picture in a 700×400 viewport has 700 /
  // 64 = 10 and 400 / 48 = 8, so it is shown 8 times enlarged, at 512×384.
  const int times = std::min(room.width() / picture.width(), room.height() / picture.height());
  ASSERT_GE(times, 2);
  EXPECT_EQ(Page().Image_Large->pixmap().size(), picture * times);
  // Each pixel a square of times x times, not a blend.
  const QImage shown = Page().Image_Large->pixmap().toImage();
  // Samples three pixels and checks the whole block of each. At 8 times, pixel (5, 7) must fill x
  // 40 to 47 and y 56 to 63 with one colour, which smooth scaling would not give.
  for (const QPoint at : {QPoint(0, 0), QPoint(5, 7), QPoint(picture.width() - 1, 3)}) {
    for (int dy = 0; dy < times; ++dy) {
      for (int dx = 0; dx < times; ++dx) {
        ASSERT_EQ(shown.pixelColor(at.x() * times + dx, at.y() * times + dy).rgb(),
                  Page().LargeImage().pixelColor(at).rgb());
      }
    }
  }
  form_.resize(300, 300);
  // The picture is fitted again when the new size reaches the viewport, which can take a few turns
  // of the event loop, hence the retry.
  QTRY_VERIFY(Page().Image_Large->pixmap().width() <= Page().Scroll_Large->viewport()->width());
  EXPECT_LE(Page().Image_Large->pixmap().height(), Page().Scroll_Large->viewport()->height());
}

// A set of combinations (three figures, three variants each) stored with
// shared parts: pictures made of the hub and regions, each region stored once.
QImage Noise(int width, int height, uint32_t seed) {
  QImage image(width, height, QImage::Format_RGB888);
  // The same seed gives the same picture on every run, which the shared parts depend on.
  // Multiplying by a large odd constant spreads neighbouring seeds far apart; the arithmetic is
  // unsigned and wraps at 2^32 by definition.
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      // The colour comes from the upper 24 bits. The low bits of a generator of this kind repeat
      // after short periods and would leave visible patterns for the encoder to find.
      image.setPixelColor(x, y, QColor(state >> 24, (state >> 16) & 255, (state >> 8) & 255));
    }
  }
  return image;
}

TEST(BrowsePageShared, GridAndForestShowEveryPictureOfSharedRegions) {
  TempDir dir;
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "out");
  const QImage background = Noise(80, 40, 1);
  TEncodeSettings settings;
  for (int i = 0; i < 27; ++i) {
    QImage picture = background;
    // The base-3 digits of i choose the variants, so the 27 pictures cover each combination once.
    // For i = 14 they are 14 % 3 = 2, 4 % 3 = 1 and 14 / 9 = 1.
    const int variants[3] = {i % 3, (i / 3) % 3, i / 9};
    const QPoint at[3] = {{2, 4}, {18, 10}, {56, 6}};
    for (int f = 0; f < 3; ++f) {
      // The seeds are 10 to 12, 20 to 22 and 30 to 32, so the nine patterns differ from one
      // another and from the background's seed 1. A variant looks the same in each picture that
      // has it, which is what makes it shareable.
      const QImage pattern = Noise(16, 20, static_cast<uint32_t>(10 * (f + 1) + variants[f]));
      // Sizes run from 10×14 to 16×18, within the 16×20 pattern. At the three positions the
      // figures never overlap: the first ends at x 17 and the second starts at x 18.
      const int w = 10 + 3 * variants[f], h = 14 + 2 * variants[f];
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          // Leaves diagonal lines of background showing through, for instance at (0, 3) and (1,
          // 2), so a region needs more than its rectangle to describe its shape.
          if ((x + y) % 7 != 3)
            picture.setPixelColor(at[f] + QPoint(x, y), pattern.pixelColor(x, y));
        }
      }
    }
    // Counting from 100 keeps the number at three digits, c100 to c126, so the names sort in the
    // order of i.
    const std::string path = dir / ("in/c" + std::to_string(100 + i) + ".png");
    ASSERT_TRUE(picture.save(Q(path), "PNG"));
    settings.Inputs.push_back(path);
  }
  settings.Save.PicType = kPicPng;
  settings.Save.SharedParts = true;
  settings.Limits.Threads = 2;
  settings.OutputFolder = dir / "out";
  const std::string run = RunEncode(settings).RunFolder;

  TForm_Main form;
  form.show();
  BrowseAndWait(form, Q(run));
  TBrowsePage& page = *form.Panel_Browse;
  const TForestView& forest = page.Forest();
  ASSERT_FALSE(forest.Regions.empty()) << "the set was stored as a forest";
  // The grid holds every picture once.
  std::set<int32_t> in_grid;
  for (int row = 0; row < page.LV_Browse->model()->rowCount(); ++row) {
    const int32_t k =
        page.LV_Browse->model()->index(row, 0).data(TBrowseModel::kPictureRole).toInt();
    if (k >= 0) {
      EXPECT_TRUE(in_grid.insert(k).second) << k;
    }
  }
  EXPECT_EQ(in_grid.size(), 27u);
  // The forest: every picture in a box, every region in a box that says how
  // many pictures draw it, as many as the dashed lines to pictures.
  page.ShowForest();
  const TForestLayout& layout = page.ForestLayout();
  for (int32_t k = 0; k < 27; ++k)
    EXPECT_NE(layout.ItemOfPicture[static_cast<size_t>(k)], SIZE_MAX) << k;
  size_t regions = 0;
  for (size_t i = 0; i < layout.Items.size(); ++i) {
    if (layout.Items[i].What != TForestItem::Kind::kRegion) continue;
    ++regions;
    // Source is an index into forest.Regions here because the item is known to be a region; the
    // check above must come first.
    const int32_t uses = forest.Regions[layout.Items[i].Source].Uses;
    // Lines from regions to pictures are kept in Uses, apart from Edges, and start at the region's
    // item. Counting those that start at item i must give the number the forest holds for that
    // region.
    const auto lines = std::count_if(layout.Uses.begin(), layout.Uses.end(),
                                     [&](const TForestEdge& e) { return e.From == i; });
    EXPECT_EQ(lines, uses);
    const QString text = page.Chart_Forest->ItemLines(i).value(2);
    EXPECT_EQ(text, uses == 1 ? QStringLiteral("1 枚だけが使用")
                              : QStringLiteral("%1 枚で共有").arg(uses));
  }
  EXPECT_EQ(regions, forest.Regions.size());
  // A region's line: the bytes of its picture, marked 共用 where regions are
  // packed into one picture.
  for (const TForestEdge& edge : layout.Edges) {
    if (edge.What != TForestEdge::Kind::kRegion) continue;
    const QString label = TForestChart::EdgeLines(edge).join(QLatin1Char(' '));
    EXPECT_TRUE(label.contains(BrowseBytesText(*edge.PartBytes))) << label.toStdString();
    // Compares two booleans, so it fails both when a packed region lacks the mark and when a
    // region with a picture to itself carries it.
    EXPECT_EQ(label.contains(QStringLiteral("共用")), edge.PartSharedBy > 1) << label.toStdString();
  }
  page.Chart_Forest->viewport()->repaint();
  // Asks for more than none, not for 27, since thumbnails are requested for the boxes on screen
  // and the forest may be larger than the window.
  QTRY_VERIFY_WITH_TIMEOUT(page.CachedThumbnails() > 0, 20000);
}

}  // namespace
}  // namespace vorel

namespace vorel {
namespace {

// A set with transparency: its thumbnails keep their alpha, so the page
// draws the checkerboard under the clear pixels.
TEST(BrowsePageAlpha, ThumbnailsKeepTheirTransparency) {
  testing::TempDir dir;
  fs::create_directories(dir / "sprites");
  fs::create_directories(dir / "out");
  QImage sprite(40, 30, QImage::Format_RGBA8888);
  sprite.fill(QColor(0, 0, 0, 0));
  // Paints x 8 to 31 and y 5 to 24 on a clear ground: the left twelve columns at alpha 128 and the
  // right twelve opaque, so the test meets clear, partial and full alpha.
  for (int y = 5; y < 25; ++y) {
    for (int x = 8; x < 32; ++x)
      sprite.setPixelColor(x, y, QColor(200, 40, 10, x < 20 ? 128 : 255));
  }
  QImage other = sprite;
  // The pixel lies in the half-transparent part and changes in both colour and alpha, so b.png
  // differs from a.png in exactly one place.
  other.setPixelColor(10, 10, QColor(10, 200, 10, 64));
  TEncodeSettings settings;
  for (const auto& [name, image] : {std::pair{"a.png", sprite}, std::pair{"b.png", other}}) {
    ASSERT_TRUE(image.save(Q(dir / "sprites/" + name), "PNG"));
    settings.Inputs.push_back(dir / "sprites/" + name);
  }
  settings.Save.PicType = kPicPng;
  settings.Limits.Threads = 2;
  settings.OutputFolder = dir / "out";
  const std::string run = RunEncode(settings).RunFolder;

  TForm_Main form;
  form.show();
  BrowseAndWait(form, Q(run));
  TBrowsePage& page = *form.Panel_Browse;
  form.PageControl1->setCurrentIndex(kPageBrowse);
  page.LV_Browse->viewport()->repaint();
  QTRY_COMPARE_WITH_TIMEOUT(page.CachedThumbnails(), 2, 20000);
  for (int32_t k = 0; k < 2; ++k) {
    const std::string& name = page.Set()->Name(k);
    const QImage& input = name.ends_with("a.png") ? sprite : other;
    const QImage thumb = page.Thumbnail(k).convertToFormat(QImage::Format_RGBA8888);
    // Asks the thumbnail as cached, not the converted copy: an RGBA8888 image has an alpha channel
    // whatever its source had, so checking thumb would prove nothing.
    ASSERT_TRUE(page.Thumbnail(k).hasAlphaChannel()) << name;
    ASSERT_EQ(thumb.size(), input.size()) << name;
    for (int y = 0; y < input.height(); ++y) {
      for (int x = 0; x < input.width(); ++x) {
        ASSERT_EQ(thumb.pixelColor(x, y).alpha(), input.pixelColor(x, y).alpha())
            << name << " at " << x << "," << y;
        // The colour under a fully clear pixel is invisible and need not survive, so it is not
        // compared. rgb() leaves alpha out, which is why alpha has its own check above.
        if (input.pixelColor(x, y).alpha() > 0) {
          ASSERT_EQ(thumb.pixelColor(x, y).rgb(), input.pixelColor(x, y).rgb())
              << name << " at " << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorel
