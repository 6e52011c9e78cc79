// The 閲覧 page: a set opened for looking, every picture as a thumbnail in a
// grid grouped by tree, one picture large, and the chosen pictures saved.
//
// The page is thin over the core: TSetReader gives the names and decodes one
// picture through its route only; BrowseGroups gives the order and the
// group headers. Thumbnails and large pictures are decoded on the page's
// thread pool and posted back to the window's thread, so the window never
// waits for a picture.
#ifndef VOREL_APP_BROWSE_PAGE_H_
#define VOREL_APP_BROWSE_PAGE_H_

#include <QAbstractListModel>
#include <QCache>
#include <QImage>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "decoder/browse_groups.h"
#include "decoder/forest_layout.h"
#include "decoder/forest_view.h"
#include "decoder/set_reader.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTemporaryDir;

namespace vorel {

class TBrowsePage;
class TForestChart;

// "1.2 MB" and the like, in the units a file manager shows.
QString BrowseBytesText(uint64_t bytes);
// Grey and white squares under a picture's transparent pixels.
void DrawCheckerboard(QPainter& painter, const QRect& area);

// One row of the grid: a group's header, or a picture of the group.
struct TBrowseRow {
  int32_t Group = 0;
  int32_t Picture = -1;  // position in ObjPics; -1 for the header
  int32_t Depth = 0;
};

// The grid's rows. Headers take the whole width and cannot be selected;
// a picture's thumbnail is asked for when the view paints it.
class TBrowseModel : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr int kPictureRole = Qt::UserRole + 1;  // position in ObjPics, -1 for headers

  explicit TBrowseModel(TBrowsePage& page) : page_(page) {}
  void Reset(std::vector<TBrowseRow> rows);
  const std::vector<TBrowseRow>& Rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

 private:
  TBrowsePage& page_;
  std::vector<TBrowseRow> rows_;
};

// Draws a thumbnail cell (picture over a checkerboard where it is
// transparent, name below) or a header line.
class TBrowseDelegate : public QStyledItemDelegate {
 public:
  explicit TBrowseDelegate(TBrowsePage& page, QObject* parent)
      : QStyledItemDelegate(parent), page_(page) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  TBrowsePage& page_;
};

class TBrowsePage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kThumb = 96;        // a thumbnail's longer side
  static constexpr int kCellWidth = 112;   // a grid cell
  static constexpr int kCellHeight = 124;  // thumbnail and a line of name
  // Thumbnails kept in memory, by their bytes.
  static constexpr qsizetype kCacheBytes = qsizetype{192} << 20;

  explicit TBrowsePage(QWidget* parent = nullptr);
  ~TBrowsePage() override;

  // Starts opening the set at path (a definition, an archive or a run
  // folder) on a worker thread; the page says 読み込み中… meanwhile and the
  // window stays responsive. When the set is read, its pictures are shown
  // and SetOpened(true) is emitted; a path that holds no set says why in a
  // message box, leaves the page as it was and emits SetOpened(false). A
  // newer open supersedes one still being read: the older result is dropped.
  void StartOpen(const QString& path);
  // StartOpen, then waits (running the window's events) until that open has
  // finished or been superseded. Returns whether this set opened.
  bool OpenSet(const QString& path);
  // Whether an open is still being read.
  bool Opening() const { return opening_; }
  const TSetReader* Set() const { return set_.get(); }
  const std::vector<TBrowseGroup>& Groups() const { return groups_; }
  // The set's forest and its places in the forest view.
  const TForestView& Forest() const { return forest_; }
  const TForestLayout& ForestLayout() const { return layout_; }
  // The header text of group g.
  QString HeaderText(int32_t g) const;

  // The pictures selected in the grid, as positions in ObjPics, in grid order.
  std::vector<int32_t> SelectedPictures() const;

  // The grid of thumbnails, or the forest drawn as boxes and lines.
  void ShowGrid();
  void ShowForest();
  bool ForestShown() const;
  // The large view of the picture in grid row row; Step moves to the
  // picture before (-1) or after (+1) in grid order; LeaveLarge goes back
  // to the grid or the forest, whichever the large view was opened from,
  // with the picture shown there current.
  void ShowLarge(int row);
  void Step(int by);
  void LeaveLarge();
  bool LargeShown() const;
  int LargeRow() const { return large_row_; }
  // The large picture once decoded; null while it is on its way.
  const QImage& LargeImage() const { return large_image_; }
  void SetActualSize(bool actual);

  // The thumbnail of picture k when made; otherwise asks for it (the most
  // recent asks are made first) and returns a null image.
  QImage Thumbnail(int32_t k);
  // Thumbnails made and waiting to be made, for tests and the bench.
  int CachedThumbnails() const { return static_cast<int>(cache_.count()); }
  bool HasThumbnail(int32_t k) const { return cache_.contains(k); }
  qsizetype CachedBytes() const { return cache_.totalCost(); }

  // Decodes pictures into folder as files named by their leaf names
  // (a number added where two would clash); for a drag out. Returns their paths.
  QStringList WritePictureFiles(const std::vector<int32_t>& pictures, const QString& folder) const;
  // Where dragged pictures are written; a folder of the page's own when unset.
  QString DragFolder;

  // Saves the selected pictures as a decode does; set by the window.
  std::function<void(const std::vector<int32_t>&)> SaveHook;
  // Asked by 閲覧対象を開く for the decode page's file.
  std::function<QString()> DecodeFileHook;

  QLineEdit* Edit_Browse;
  QPushButton* Button_BrowseRef;
  QPushButton* Button_BrowseDecodeFile;
  QLabel* Label_BrowseInfo;
  QPushButton* Button_BrowseSave;
  QStackedWidget* Stack_Browse;
  QListView* LV_Browse;
  TForestChart* Chart_Forest;
  QPushButton* Button_ShowGrid;
  QPushButton* Button_ShowForest;
  QWidget* Panel_Large;
  QLabel* Label_LargeInfo;
  QScrollArea* Scroll_Large;
  QLabel* Image_Large;
  QCheckBox* CB_ActualSize;
  QPushButton* Button_LargeBack;
  QPushButton* Button_LargePrev;
  QPushButton* Button_LargeNext;

 Q_SIGNALS:
  void SetOpened(bool ok);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void Button_BrowseRefClick();
  void Button_BrowseSaveClick();
  struct TOpened;
  void Opened(uint64_t open, const QString& path, const std::shared_ptr<TOpened>& opened);
  void RunThumbnailWork(uint64_t generation);
  void ThumbnailMade(uint64_t generation, int32_t k, QImage image);
  void LargeMade(uint64_t generation, int row, QImage image);
  void ShowLargeImage();
  int StepRow(int row, int by) const;

  std::shared_ptr<const TSetReader> set_;
  std::vector<TBrowseGroup> groups_;
  TForestView forest_;
  TForestLayout layout_;
  bool large_from_forest_ = false;
  std::vector<int> row_of_picture_;
  TBrowseModel* model_;
  QThreadPool pool_;
  // Reads sets being opened; the newest open's number is open_.
  QThreadPool open_pool_;
  uint64_t open_ = 0;
  bool opening_ = false;
  // The info line of the set shown, back after a failed open.
  QString info_text_ = QStringLiteral("セットが開かれていません");
  QCache<int32_t, QImage> cache_;
  // Asked-for thumbnails not yet made, newest last; shared with the workers.
  struct TWaiting {
    std::mutex mutex;
    std::vector<int32_t> stack;
    std::set<int32_t> asked;
    int workers = 0;  // running workers taking from stack
  };
  std::shared_ptr<TWaiting> waiting_ = std::make_shared<TWaiting>();
  uint64_t generation_ = 0;
  int large_row_ = -1;
  QImage large_image_;
  std::unique_ptr<QTemporaryDir> drag_dir_;
};

}  // namespace vorel

#endif  // VOREL_APP_BROWSE_PAGE_H_
