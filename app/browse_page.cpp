/*
 * Shows the pictures of one set as a thumbnail grid, a forest chart or one large picture, and lets
 * the user open, select, drag out and save them. An open is read on a worker and installed by
 * Opened, which replaces the set, its rows and the waiting list together. Painting a cell asks
 * Thumbnail for its image; workers decode and post results back to the window's thread, which
 * fills the cache and repaints. Two counters, open_ and generation_, let late results of an
 * earlier open or set be dropped. Rows carry both group headers and pictures, so row numbers and
 * picture numbers differ.
 */
#include "app/browse_page.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <string>

#include "app/forest_chart.h"
#include "app/form_main.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/hooks.h"
#include "common/parallel_work.h"
#include "decoder/forest_view.h"
#include "decoder/part_source.h"
#include "definition/output_names.h"
#include "raster/picture_file.h"

namespace vorel {
namespace {

constexpr char kErrorCaption[] = "エラー";

// Returns the widget with its own type, so that creating, naming and assigning a member fit in one
// expression. The object name is what QObject::findChild looks up.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Decoding for the page yields to the window's thread on a busy machine:
// each worker lowers its own priority once (on Linux a nice value belongs
// to a thread), so that scrolling is served before thumbnails are made.
void LowerWorkerPriority() {
  // One flag for each pool thread. Threads are reused for many tasks, and without the flag a
  // thread's nice value would climb by 5 with each task it ran.
  thread_local bool lowered = false;
  if (lowered) return;
  lowered = true;
  const auto thread = static_cast<id_t>(syscall(SYS_gettid));
  // getpriority may return -1 as a real nice value, so errno, cleared beforehand, is what tells an
  // error from a result.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, thread);
  // A larger nice value means less priority, and 19 is the lowest priority there is: 0 becomes 5,
  // while 17 becomes 19. If the value could not be read, the priority stays as it was.
  if (errno == 0) setpriority(PRIO_PROCESS, thread, std::min(nice + 5, 19));
}

}  // namespace

QString BrowseBytesText(uint64_t bytes) {
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  if (bytes < 1024 * 1024)
    return QStringLiteral("%1 KB").arg(static_cast<double>(bytes) / 1024.0, 0, 'f', 1);
  return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / 1048576.0, 0, 'f', 1);
}

namespace {

// The picture as Qt holds it: the core's rows of blue, green and red.
QImage ToImage(const TBitmap& picture) {
  // A picture without pixels becomes a null QImage. The callers treat that like a failed decode.
  if (picture.Width() == 0 || picture.Height() == 0) return {};
  // A picture with an alpha plane keeps it, so that its transparent pixels
  // are drawn over the checkerboard; the colour rows are B, G, R.
  const bool alpha = picture.HasAlpha();
  const int channels = alpha ? 4 : 3;
  QImage image(picture.Width(), picture.Height(),
               alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  for (int32_t y = 0; y < picture.Height(); ++y) {
    const uint8_t* in = picture.ScanLine(y);
    const uint8_t* in_alpha = alpha ? picture.AlphaLine(y) : nullptr;
    // QImage pads its rows to a multiple of four bytes, so the start of a row has to come from
    // scanLine and not from y * width * channels.
    uchar* out = image.scanLine(y);
    for (int32_t x = 0; x < picture.Width(); ++x) {
      uchar* pixel = out + channels * x;
      // Red and blue change places here: the input bytes 10, 20, 30 (blue, green, red) are written
      // as 30, 20, 10.
      pixel[0] = in[3 * x + 2];
      pixel[1] = in[3 * x + 1];
      pixel[2] = in[3 * x];
      if (alpha) pixel[3] = in_alpha[x];
    }
  }
  return image;
}

}  // namespace

// The pattern is anchored at the area's own corner, so it moves with the picture and not with the
// widget. The painter's state is saved and restored, because the clip set here would otherwise
// stay in force for the caller's later drawing.
void DrawCheckerboard(QPainter& painter, const QRect& area) {
  constexpr int kSquare = 8;
  painter.save();
  painter.setClipRect(area);
  painter.fillRect(area, QColor(255, 255, 255));
  for (int y = area.top(); y <= area.bottom(); y += kSquare) {
    // Odd rows of squares start one square further right. At 8 pixels below the top the row number
    // is 1, so x starts at left + 8; at 16 it is 2 and x starts at left again. Steps of 16 leave
    // the white gaps.
    for (int x = area.left() + (((y - area.top()) / kSquare) % 2) * kSquare; x <= area.right();
         x += 2 * kSquare) {
      painter.fillRect(x, y, kSquare, kSquare, QColor(204, 204, 204));
    }
  }
  painter.restore();
}

namespace {

// The last component of a recorded ("\" separated) name.
QString LeafName(const std::string& recorded) {
  // Either separator ends the folder part: "a\b/c.png" gives "c.png". A name without a separator
  // comes back whole, and one that ends in a separator gives an empty text.
  const size_t cut = recorded.find_last_of("\\/");
  return Q(cut == std::string::npos ? recorded : recorded.substr(cut + 1));
}

}  // namespace

// The begin and end calls must enclose the change. They make attached views drop their old
// indexes, and the selection model its selection, before the new rows are read.
void TBrowseModel::Reset(std::vector<TBrowseRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int TBrowseModel::rowCount(const QModelIndex& parent) const {
  // The model is a flat list: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TBrowseModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TBrowseRow& row = rows_[static_cast<size_t>(index.row())];
  const TSetReader* set = page_.Set();
  // Names and header texts come from the page's current set, so without one there is nothing to
  // show.
  if (set == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole:
      return row.Picture < 0 ? page_.HeaderText(row.Group) : LeafName(set->Name(row.Picture));
    case Qt::ToolTipRole:
      if (row.Picture < 0) return page_.HeaderText(row.Group);
      return QStringLiteral("%1\n経路の深さ: %2").arg(Q(set->Name(row.Picture))).arg(row.Depth);
    case kPictureRole:
      // Header rows answer with their negative Picture. The delegate tells the two kinds of row
      // apart by this sign.
      return row.Picture;
    default:
      return {};
  }
}

Qt::ItemFlags TBrowseModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // A header is enabled but cannot be selected or dragged, so a drag or Ctrl+A in the grid gathers
  // pictures alone.
  if (rows_[static_cast<size_t>(index.row())].Picture < 0) return Qt::ItemIsEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList TBrowseModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

// Called by the view when a drag starts. The pictures are decoded and written to files at that
// moment, on the window's thread, because a URL list can name only files that exist. The caller
// owns the returned object.
QMimeData* TBrowseModel::mimeData(const QModelIndexList& indexes) const {
  std::vector<int32_t> pictures;
  for (const QModelIndex& index : indexes) {
    const int32_t k = rows_[static_cast<size_t>(index.row())].Picture;
    if (k >= 0) pictures.push_back(k);
  }
  // Sorting puts equal numbers side by side, which std::unique needs to remove duplicates. The
  // files are therefore written in picture order, not in row order.
  std::sort(pictures.begin(), pictures.end());
  pictures.erase(std::unique(pictures.begin(), pictures.end()), pictures.end());
  // An empty folder here makes WritePictureFiles use its temporary one.
  QString folder = page_.DragFolder;
  auto* mime = new QMimeData;
  QList<QUrl> urls;
  for (const QString& file : page_.WritePictureFiles(pictures, folder)) {
    urls.append(QUrl::fromLocalFile(file));
  }
  mime->setUrls(urls);
  return mime;
}

// Draws a header as bold text over a line, and a picture as thumbnail, focus frame and name. It
// must stay quick, since scrolling runs it for the cells coming into view; decoding is left to the
// workers.
void TBrowseDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  const int32_t k = index.data(TBrowseModel::kPictureRole).toInt();
  const QString text = index.data(Qt::DisplayRole).toString();
  painter->save();
  if (k < 0) {
    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    const QRect line = option.rect.adjusted(4, 2, -4, -2);
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(text, Qt::ElideRight, line.width()));
    painter->setPen(option.palette.mid().color());
    painter->drawLine(line.bottomLeft(), line.bottomRight());
    painter->restore();
    return;
  }
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  if (selected) painter->fillRect(option.rect.adjusted(1, 1, -1, -1), option.palette.highlight());
  const QRect box(option.rect.left() + (option.rect.width() - TBrowsePage::kThumb) / 2,
                  option.rect.top() + 4, TBrowsePage::kThumb, TBrowsePage::kThumb);
  // Asking is what starts the work: a null image means the thumbnail is now waiting or being made.
  // ThumbnailMade later updates the cell, which brings paint back here with the image in the
  // cache.
  const QImage thumb = page_.Thumbnail(k);
  if (thumb.isNull()) {
    painter->fillRect(box.adjusted(16, 16, -16, -16), option.palette.alternateBase());
  } else {
    // Thumbnails keep their proportions and small pictures their size, so the image is centred in
    // the square box.
    const QRect place(box.left() + (box.width() - thumb.width()) / 2,
                      box.top() + (box.height() - thumb.height()) / 2, thumb.width(),
                      thumb.height());
    if (thumb.hasAlphaChannel()) DrawCheckerboard(*painter, place);
    painter->drawImage(place, thumb);
  }
  if ((option.state & QStyle::State_HasFocus) != 0) {
    painter->setPen(QPen(option.palette.highlight().color(), 1, Qt::DotLine));
    painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
  }
  painter->setPen(selected ? option.palette.highlightedText().color()
                           : option.palette.text().color());
  const QRect name(option.rect.left() + 2, box.bottom() + 4, option.rect.width() - 4,
                   option.fontMetrics.height());
  // Eliding in the middle keeps both the start of a long name and its extension readable.
  painter->drawText(name, Qt::AlignHCenter | Qt::AlignTop,
                    option.fontMetrics.elidedText(text, Qt::ElideMiddle, name.width()));
  painter->restore();
}

QSize TBrowseDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  // Without asking for the picture: every row's size is known at once.
  const auto* view = qobject_cast<const QListView*>(option.widget);
  // Without a list view there is no viewport to measure, so a fixed width serves instead.
  const int width = view != nullptr ? view->viewport()->width() - 2 : 400;
  if (index.data(TBrowseModel::kPictureRole).toInt() >= 0) {
    // The cells of a line share the width between them, so no strip is
    // left at the right of the grid.
    const int cells = std::max(1, width / TBrowsePage::kCellWidth);
    // If kCellWidth were 150 and the width 800, five cells would fit and each would be 160 wide.
    // The max keeps a cell from shrinking below kCellWidth in a very narrow view.
    return {std::max(TBrowsePage::kCellWidth, width / cells), TBrowsePage::kCellHeight};
  }
  // A header as wide as the view fills a line by itself, so the pictures of its group start on the
  // next line.
  return {std::max(width, TBrowsePage::kCellWidth), option.fontMetrics.height() + 8};
}

// Builds the widgets of the three views, stacks them and connects them. The model is created
// before the widgets and holds a reference to this page, through which it reads the set and the
// header texts.
TBrowsePage::TBrowsePage(QWidget* parent) : QWidget(parent), model_(new TBrowseModel(*this)) {
  setObjectName(QStringLiteral("Panel_Browse"));
  setAcceptDrops(true);
  // The model was created without a parent; from here on the page owns and deletes it.
  model_->setParent(this);
  // Thumbnails take all threads but one, which stays free for the large view.
  pool_.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 4) + 1);
  // With two threads a new open can start while a superseded one is still being read.
  open_pool_.setMaxThreadCount(2);
  // The limit is in bytes, matching the cost ThumbnailMade gives each image. Beyond it QCache
  // discards the least recently used images, and these are made again when next asked for.
  cache_.setMaxCost(kCacheBytes);

  auto* top = new QHBoxLayout;
  Edit_Browse = Named(new QLineEdit(this), "Edit_Browse");
  Edit_Browse->setToolTip(QStringLiteral(
      "閲覧するセット: 定義ファイル (*.vrldef)，アーカイブ (*.vorel, *.zip.vorel, *.zip) "
      "またはデコード結果のフォルダ．Enter で開きます"));
  Button_BrowseRef = Named(new QPushButton(QStringLiteral("参照"), this), "Button_BrowseRef");
  Button_BrowseRef->setToolTip(QStringLiteral("閲覧するセットを選びます"));
  Button_BrowseDecodeFile =
      Named(new QPushButton(QStringLiteral("デコード対象を開く"), this), "Button_BrowseDecodeFile");
  Button_BrowseDecodeFile->setToolTip(QStringLiteral("デコードタブのファイルをここで開きます"));
  for (QPushButton* b : {Button_BrowseRef, Button_BrowseDecodeFile}) b->setAutoDefault(true);
  top->addWidget(Edit_Browse, 1);
  top->addWidget(Button_BrowseRef);
  top->addWidget(Button_BrowseDecodeFile);

  Stack_Browse = Named(new QStackedWidget(this), "Stack_Browse");
  LV_Browse = Named(new QListView(Stack_Browse), "LV_Browse");
  LV_Browse->setViewMode(QListView::IconMode);
  LV_Browse->setFlow(QListView::LeftToRight);
  LV_Browse->setWrapping(true);
  LV_Browse->setResizeMode(QListView::Adjust);
  LV_Browse->setMovement(QListView::Static);
  // The layout is done in batches of 512 rows with the event loop running in between, so a large
  // set does not block input.
  LV_Browse->setLayoutMode(QListView::Batched);
  LV_Browse->setBatchSize(512);
  // Headers and picture cells differ in size, so the view may not take the first row's size for
  // the rest.
  LV_Browse->setUniformItemSizes(false);
  LV_Browse->setSelectionMode(QAbstractItemView::ExtendedSelection);
  LV_Browse->setSelectionRectVisible(true);
  LV_Browse->setDragEnabled(true);
  LV_Browse->setDragDropMode(QAbstractItemView::DragOnly);
  LV_Browse->setDefaultDropAction(Qt::CopyAction);
  LV_Browse->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  LV_Browse->verticalScrollBar()->setSingleStep(24);
  LV_Browse->setSpacing(0);
  LV_Browse->setModel(model_);
  LV_Browse->setItemDelegate(new TBrowseDelegate(*this, LV_Browse));
  LV_Browse->setToolTip(QString());
  LV_Browse->installEventFilter(this);
  Stack_Browse->addWidget(LV_Browse);

  Chart_Forest = Named(new TForestChart(*this, Stack_Browse), "Chart_Forest");
  Chart_Forest->setToolTip(QString());
  Chart_Forest->setAccessibleName(QStringLiteral("森の図"));
  // The chart speaks in picture numbers and ShowLarge in rows. A picture that belongs to no group
  // has row -1, which ShowLarge ignores.
  Chart_Forest->OpenHook = [this](int32_t k) {
    if (k >= 0 && static_cast<size_t>(k) < row_of_picture_.size()) {
      ShowLarge(row_of_picture_[static_cast<size_t>(k)]);
    }
  };
  // The grid's selection model holds the one selection of both views. A picture picked in the
  // chart is therefore also selected in the grid, and saving works the same from either.
  Chart_Forest->SelectHook = [this](int32_t k, bool toggle) {
    if (k < 0 || static_cast<size_t>(k) >= row_of_picture_.size()) return;
    const QModelIndex index = model_->index(row_of_picture_[static_cast<size_t>(k)]);
    LV_Browse->selectionModel()->setCurrentIndex(
        index, toggle ? QItemSelectionModel::Toggle : QItemSelectionModel::ClearAndSelect);
  };
  // Lets the chart draw the shared selection without keeping a copy that could fall out of step.
  Chart_Forest->IsSelectedHook = [this](int32_t k) {
    if (k < 0 || static_cast<size_t>(k) >= row_of_picture_.size()) return false;
    return LV_Browse->selectionModel()->isSelected(
        model_->index(row_of_picture_[static_cast<size_t>(k)]));
  };
  Stack_Browse->addWidget(Chart_Forest);
  // A double click opens the large view (Enter does too, see eventFilter);
  // activated would also fire on a single click under some styles.
  connect(LV_Browse, &QListView::doubleClicked, this,
          [this](const QModelIndex& index) { ShowLarge(index.row()); });

  Panel_Large = Named(new QWidget(Stack_Browse), "Panel_Large");
  auto* large = new QVBoxLayout(Panel_Large);
  large->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  Button_LargeBack =
      Named(new QPushButton(QStringLiteral("一覧に戻る"), Panel_Large), "Button_LargeBack");
  Button_LargeBack->setToolTip(QStringLiteral("一覧または森の図に戻ります (Esc)"));
  Button_LargePrev = Named(new QPushButton(QStringLiteral("◀"), Panel_Large), "Button_LargePrev");
  Button_LargePrev->setToolTip(QStringLiteral("前の画像 (←)"));
  Button_LargeNext = Named(new QPushButton(QStringLiteral("▶"), Panel_Large), "Button_LargeNext");
  Button_LargeNext->setToolTip(QStringLiteral("次の画像 (→)"));
  CB_ActualSize = Named(new QCheckBox(QStringLiteral("等倍表示"), Panel_Large), "CB_ActualSize");
  CB_ActualSize->setToolTip(QStringLiteral("1:1 で表示し，はみ出す分はスクロールします"));
  for (QPushButton* b : {Button_LargeBack, Button_LargePrev, Button_LargeNext}) {
    b->setAutoDefault(true);
    // Clicking one of these buttons does not move the focus to it, so the arrow keys and Esc keep
    // reaching Scroll_Large, where eventFilter handles them.
    b->setFocusPolicy(Qt::TabFocus);
  }
  bar->addWidget(Button_LargeBack);
  bar->addWidget(Button_LargePrev);
  bar->addWidget(Button_LargeNext);
  bar->addWidget(CB_ActualSize);
  bar->addStretch(1);
  large->addLayout(bar);
  Label_LargeInfo = Named(new QLabel(Panel_Large), "Label_LargeInfo");
  Label_LargeInfo->setWordWrap(true);
  Label_LargeInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  large->addWidget(Label_LargeInfo);
  Scroll_Large = Named(new QScrollArea(Panel_Large), "Scroll_Large");
  Scroll_Large->setAlignment(Qt::AlignCenter);
  Scroll_Large->setFocusPolicy(Qt::StrongFocus);
  Scroll_Large->installEventFilter(this);
  Image_Large = Named(new QLabel, "Image_Large");
  Image_Large->setAlignment(Qt::AlignCenter);
  // The label was created without a parent; the scroll area takes ownership of it here.
  Scroll_Large->setWidget(Image_Large);
  Scroll_Large->setWidgetResizable(true);
  large->addWidget(Scroll_Large, 1);
  Stack_Browse->addWidget(Panel_Large);

  auto* bottom = new QHBoxLayout;
  Button_ShowGrid = Named(new QPushButton(QStringLiteral("一覧"), this), "Button_ShowGrid");
  Button_ShowGrid->setToolTip(QStringLiteral("サムネイルを木ごとに並べて表示します (Ctrl+1)"));
  Button_ShowForest = Named(new QPushButton(QStringLiteral("森の図"), this), "Button_ShowForest");
  Button_ShowForest->setToolTip(
      QStringLiteral("木を画像の箱と線で描きます．線には分画像のバイト数，共有する領域には"
                     "それを使う画像の数が出ます (Ctrl+2; Ctrl+ホイールまたは +/− で拡大縮小)"));
  for (QPushButton* b : {Button_ShowGrid, Button_ShowForest}) {
    b->setCheckable(true);
    b->setAutoDefault(true);
    bottom->addWidget(b);
  }
  // The two buttons are not an exclusive group. ShowGrid and ShowForest set both states, which
  // also checks a button again when a click on the active one has just unchecked it.
  Button_ShowGrid->setChecked(true);
  Label_BrowseInfo = Named(new QLabel(info_text_, this), "Label_BrowseInfo");
  Button_BrowseSave =
      Named(new QPushButton(QStringLiteral("選択した画像を保存"), this), "Button_BrowseSave");
  Button_BrowseSave->setToolTip(
      QStringLiteral("選んだ画像をデコードタブの保存画像形式とファイル名重複時の処理で保存します "
                     "(クリック，Shift，Ctrl，Ctrl+A で選択)"));
  Button_BrowseSave->setAutoDefault(true);
  Button_BrowseSave->setEnabled(false);
  bottom->addWidget(Label_BrowseInfo, 1);
  bottom->addWidget(Button_BrowseSave);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addLayout(top);
  layout->addWidget(Stack_Browse, 1);
  layout->addLayout(bottom);

  connect(Button_BrowseRef, &QPushButton::clicked, this, &TBrowsePage::Button_BrowseRefClick);
  connect(Edit_Browse, &QLineEdit::returnPressed, this, [this] { StartOpen(Edit_Browse->text()); });
  connect(Button_BrowseDecodeFile, &QPushButton::clicked, this, [this] {
    // An unset hook and an empty answer are treated alike: there is no file to open.
    const QString file = DecodeFileHook ? DecodeFileHook() : QString();
    if (file.isEmpty()) {
      ShowMessage(kErrorCaption, "デコードタブにデコード対象ファイルが指定されていません．",
                  TMessageOwner::kMainWindow);
      return;
    }
    StartOpen(file);
  });
  connect(Button_BrowseSave, &QPushButton::clicked, this, &TBrowsePage::Button_BrowseSaveClick);
  connect(Button_LargeBack, &QPushButton::clicked, this, &TBrowsePage::LeaveLarge);
  // Asked for by the user: the view shown takes the keys.
  const auto show_grid = [this] {
    ShowGrid();
    LV_Browse->setFocus(Qt::OtherFocusReason);
  };
  const auto show_forest = [this] {
    ShowForest();
    Chart_Forest->setFocus(Qt::OtherFocusReason);
  };
  connect(Button_ShowGrid, &QPushButton::clicked, this, show_grid);
  connect(Button_ShowForest, &QPushButton::clicked, this, show_forest);
  for (const auto& [keys, show] : {std::pair<QKeySequence, std::function<void()>>{
                                       QKeySequence(Qt::CTRL | Qt::Key_1), show_grid},
                                   {QKeySequence(Qt::CTRL | Qt::Key_2), show_forest}}) {
    auto* shortcut = new QShortcut(keys, this);
    // The shortcuts work while the focus is on the page or one of its children, and leave the keys
    // free elsewhere in the window.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, show);
  }
  // Tab goes through the top line, the shown view, then the bottom line.
  const std::vector<QWidget*> chain = {
      Edit_Browse,      Button_BrowseRef,  Button_BrowseDecodeFile, LV_Browse,     Chart_Forest,
      Button_LargeBack, Button_LargePrev,  Button_LargeNext,        CB_ActualSize, Scroll_Large,
      Button_ShowGrid,  Button_ShowForest, Button_BrowseSave};
  // setTabOrder links two widgets at a time, so the whole chain is made from neighbouring pairs.
  // Widgets of a hidden view are skipped when Tab is pressed.
  for (size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
  connect(Button_LargePrev, &QPushButton::clicked, this, [this] { Step(-1); });
  connect(Button_LargeNext, &QPushButton::clicked, this, [this] { Step(1); });
  connect(CB_ActualSize, &QCheckBox::toggled, this, [this] { ShowLargeImage(); });
}

// Workers use this page to post their results, so the destructor must outlast them. Emptying the
// waiting list first makes a running worker stop after the picture in hand, instead of decoding
// the rest of the list while the window waits to close.
TBrowsePage::~TBrowsePage() {
  {
    const std::lock_guard<std::mutex> lock(waiting_->mutex);
    waiting_->stack.clear();
  }
  // Drops tasks that have not started; waitForDone then waits for those already running.
  pool_.clear();
  pool_.waitForDone();
  open_pool_.clear();
  open_pool_.waitForDone();
}

// What a worker reads for an open: the set with its forest, groups and
// layout, or the message saying why the path holds no set.
struct TBrowsePage::TOpened {
  // Null when the open failed. Error then holds a text that is not empty.
  std::shared_ptr<const TSetReader> Set;
  std::vector<TBrowseGroup> Groups;
  TForestView Forest;
  TForestLayout Layout;
  std::string Error;
};

// Returns at once; the outcome arrives in Opened and then as the SetOpened signal. Each call takes
// a new number, and a result whose number is no longer the latest is dropped, so the last of
// several quick opens wins whatever order they finish in.
void TBrowsePage::StartOpen(const QString& path) {
  const uint64_t open = ++open_;
  opening_ = true;
  Label_BrowseInfo->setText(QStringLiteral("読み込み中…"));
  // Opens not yet started are dropped; one being read finishes and its
  // result is ignored.
  open_pool_.clear();
  open_pool_.start([this, open, path] {
    auto opened = std::make_shared<TOpened>();
    const std::string name = path.toStdString();
    try {
      if (name.empty()) {
        throw VorelError(TErrorKind::kUsage, "閲覧するファイルが指定されていません．");
      }
      // A folder without a definition file gets a message of its own, before the reader is tried.
      if (DirectoryExists(name) && !FileExists(SetDefinitionPath(name))) {
        throw VorelError(TErrorKind::kInputMissing,
                         "フォルダ " + name + " にはVorel定義ファイルがありません．");
      }
      opened->Set = TSetReader::Open(name);
      // The forest, groups and layout are also built on this worker, so the window's thread later
      // has little more to do than move them in and list the rows.
      opened->Forest = BuildForestView(opened->Set->Info(), opened->Set->Parts());
      opened->Groups = BrowseGroups(opened->Forest);
      opened->Layout = LayOutForest(opened->Forest, opened->Set->Count());
    } catch (const std::exception& e) {
      // The failure may come after the set was read, for example while the forest is built. Opened
      // tests Set alone to tell success from failure, so it must be null here.
      opened->Set.reset();
      opened->Error = e.what();
      if (opened->Error.empty()) opened->Error = "閲覧対象を開けませんでした．";
    }
    // The page waits for this pool before it goes, so this is alive here;
    // a post still queued when it goes is dropped with it.
    QMetaObject::invokeMethod(
        this, [this, open, path, opened] { Opened(open, path, opened); }, Qt::QueuedConnection);
  });
}

// Starts an open and waits for it in a nested event loop, so the window keeps handling events
// meanwhile. True means that this very open succeeded; a failure, or a newer open started during
// the wait, gives false.
bool TBrowsePage::OpenSet(const QString& path) {
  StartOpen(path);
  const uint64_t open = open_;
  bool result = false;
  bool done = false;
  QEventLoop loop;
  const QMetaObject::Connection connection =
      connect(this, &TBrowsePage::SetOpened, &loop, [&](bool ok) {
        done = true;
        // A superseded open emits no signal. The loop then ends with the newer open's signal, and
        // the comparison keeps that success from being reported for this path.
        result = ok && open_ == open;
        loop.quit();
      });
  // Opened is queued to this thread, so it cannot have run between StartOpen and this point and
  // the signal cannot be missed.
  if (opening_ && open_ == open) loop.exec();
  disconnect(connection);
  return done && result;
}

// Runs on the window's thread. A failure leaves the current set and its views untouched; a success
// replaces them in one go, with no event handled in between.
void TBrowsePage::Opened(uint64_t open, const QString& path,
                         const std::shared_ptr<TOpened>& opened) {
  if (open != open_) return;  // superseded by a newer open
  opening_ = false;
  if (!opened->Set) {
    // Replaces the loading text with the line that still describes the set on show.
    Label_BrowseInfo->setText(info_text_);
    ShowMessage(kErrorCaption, opened->Error, TMessageOwner::kMainWindow);
    Q_EMIT SetOpened(false);
    return;
  }
  std::shared_ptr<const TSetReader> set = std::move(opened->Set);
  std::vector<TBrowseGroup> groups = std::move(opened->Groups);
  TForestView forest = std::move(opened->Forest);
  TForestLayout layout = std::move(opened->Layout);
  // Work for the set before is dropped: its waiting list is emptied and its
  // results, posted with the old generation, are ignored.
  {
    const std::lock_guard<std::mutex> lock(waiting_->mutex);
    waiting_->stack.clear();
  }
  // Old workers keep the old list alive and count themselves out on it. The new set needs its own:
  // results of the old generation are ignored without erasing their numbers from the asked set, so
  // on a reused list those numbers would count as already asked for.
  waiting_ = std::make_shared<TWaiting>();
  ++generation_;
  // The cache is keyed by picture number, and the same number means another picture in the new
  // set.
  cache_.clear();
  set_ = std::move(set);
  groups_ = std::move(groups);
  forest_ = std::move(forest);
  layout_ = std::move(layout);
  std::vector<TBrowseRow> rows;
  // -1 marks a picture that has no row.
  row_of_picture_.assign(static_cast<size_t>(std::max(0, set_->Count())), -1);
  for (size_t g = 0; g < groups_.size(); ++g) {
    // One header, then the group's pictures: groups of two and one pictures give a header in row
    // 0, pictures in rows 1 and 2, a header in row 3 and a picture in row 4.
    rows.push_back({static_cast<int32_t>(g), -1, 0});
    for (const TBrowsePicture& p : groups_[g].Pictures) {
      if (p.Index < 0 || p.Index >= set_->Count()) continue;
      // The size before the push is the number of the row about to be added.
      row_of_picture_[static_cast<size_t>(p.Index)] = static_cast<int>(rows.size());
      rows.push_back({static_cast<int32_t>(g), p.Index, p.Depth});
    }
  }
  // The set and groups must be in place by now, since views that react to the reset read their
  // texts through the page.
  model_->Reset(std::move(rows));
  // The chart receives the addresses of page members, not of the locals they were moved from.
  Chart_Forest->Reset(&forest_, &layout_);
  Edit_Browse->setText(path);
  info_text_ = QStringLiteral("%1 枚，%2 本の木").arg(set_->Count()).arg(groups_.size());
  Label_BrowseInfo->setText(info_text_);
  Button_BrowseSave->setEnabled(set_->Count() > 0);
  if (LargeShown()) {
    // The shown row belonged to the old set. With -1, LeaveLarge returns to the view without
    // selecting or scrolling to a row of the new one.
    large_row_ = -1;
    LeaveLarge();
  }
  // Emitted last, so that a listener finds the page fully switched to the new set.
  Q_EMIT SetOpened(true);
}

// g counts from zero and must be a valid group; the text shows it counted from one. Pictures
// without operations share a group with a simpler header.
QString TBrowsePage::HeaderText(int32_t g) const {
  const TBrowseGroup& group = groups_[static_cast<size_t>(g)];
  if (group.NoOperations) {
    return QStringLiteral("処理のない画像 — %1 枚").arg(group.Pictures.size());
  }
  const QString size = group.Size
                           ? QStringLiteral("%1×%2").arg(group.Size->Width).arg(group.Size->Height)
                           : QStringLiteral("大きさ不明");
  return QStringLiteral("木 %1 — %2，%3 枚，分画像 %4 個 %5")
      .arg(g + 1)
      .arg(size)
      .arg(group.Pictures.size())
      .arg(group.Parts)
      .arg(BrowseBytesText(group.PartBytes));
}

std::vector<int32_t> TBrowsePage::SelectedPictures() const {
  std::vector<int> rows;
  for (const QModelIndex& index : LV_Browse->selectionModel()->selectedIndexes()) {
    rows.push_back(index.row());
  }
  // The selection model gives its indexes in no set order, so they are sorted by row: the result
  // follows the order of the grid, not the order of clicking.
  std::sort(rows.begin(), rows.end());
  std::vector<int32_t> pictures;
  for (const int row : rows) {
    const int32_t k = model_->Rows()[static_cast<size_t>(row)].Picture;
    if (k >= 0) pictures.push_back(k);
  }
  return pictures;
}

// Never decodes itself: it returns the cached image, or notes the picture as asked for and returns
// a null one. Returning by value matters, because the cache may discard its entry later; QImage
// shares the pixels, so the copy is cheap.
QImage TBrowsePage::Thumbnail(int32_t k) {
  if (const QImage* made = cache_.object(k)) return *made;
  if (!set_) return {};
  bool start = false;
  {
    const std::lock_guard<std::mutex> lock(waiting_->mutex);
    // A number stays in asked from the first request until ThumbnailMade receives the result, so
    // repeated painting does not queue the same picture twice.
    if (waiting_->asked.insert(k).second) {
      waiting_->stack.push_back(k);
      // Workers take asks until none is left; one more starts while there
      // are threads for it. The window's thread only pushes onto the list.
      if (waiting_->workers < pool_.maxThreadCount() - 1) {
        // With eight hardware threads the pool holds five, so at most four workers run and the
        // fifth thread stays free. The worker is counted here, under the lock, before it has
        // started.
        ++waiting_->workers;
        start = true;
      }
    } else {
      // Asked again: it is on screen now, so it moves to the top.
      auto at = std::find(waiting_->stack.begin(), waiting_->stack.end(), k);
      // The top of the stack is its end: with 3, 7, 9 waiting, asking for 3 again gives 7, 9, 3.
      // If the number is not found, a worker has already taken it.
      if (at != waiting_->stack.end()) std::rotate(at, at + 1, waiting_->stack.end());
    }
  }
  if (start) RunThumbnailWork(generation_);
  return {};
}

// Starts one worker that takes pictures from the list until it is empty. It holds its own
// references to the set and the list, so a decode under way stays valid when Opened installs
// another set.
void TBrowsePage::RunThumbnailWork(uint64_t generation) {
  std::shared_ptr<const TSetReader> set = set_;
  std::shared_ptr<TWaiting> waiting = waiting_;
  pool_.start([this, set, waiting, generation] {
    LowerWorkerPriority();
    for (;;) {
      int32_t k = -1;
      {
        // The test for an empty list and the worker's sign-off happen under one lock. A picture
        // pushed by Thumbnail is thus either seen by a worker still counted, or finds the count
        // lowered and starts a new one.
        const std::lock_guard<std::mutex> lock(waiting->mutex);
        if (waiting->stack.empty()) {
          // The last worker to finish hands the memory the decodes freed
          // back to the system; the allocator would keep it for them.
          if (--waiting->workers == 0) ReturnFreedPages();
          return;
        }
        // The latest request comes first, so after a long scroll the cells now in view are made
        // before those already passed.
        k = waiting->stack.back();
        waiting->stack.pop_back();
      }
      QImage thumb;
      try {
        // QImage may be built and scaled off the window's thread, unlike QPixmap, so the costly
        // work can stay here.
        const QImage image = ToImage(set->Decode(k));
        if (!image.isNull()) {
          // Pictures are reduced but not enlarged. If kThumb were 128, one of 512x256 would become
          // 128x64, and one of 40x40 would stay as it is.
          thumb = image.width() <= kThumb && image.height() <= kThumb
                      ? image
                      : image.scaled(kThumb, kThumb, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
      } catch (const std::exception&) {
        // A picture that cannot be rebuilt keeps its empty cell.
      }
      // The cache and the widgets belong to the window's thread, so the result is handed over as a
      // queued call, even when it is null.
      QMetaObject::invokeMethod(
          this, [this, generation, k, thumb] { ThumbnailMade(generation, k, thumb); },
          Qt::QueuedConnection);
    }
  });
}

void TBrowsePage::ThumbnailMade(uint64_t generation, int32_t k, QImage image) {
  // The number refers to a set that has been replaced; its list and cache are gone too.
  if (generation != generation_) return;
  {
    const std::lock_guard<std::mutex> lock(waiting_->mutex);
    // Once the number is erased, the picture can be asked for again should the cache discard it.
    waiting_->asked.erase(k);
  }
  // A failed picture gets one grey pixel as its cache entry. Without an entry, the repaint below
  // would ask for it again, fail again and so go round without end.
  if (image.isNull()) image = QImage(1, 1, QImage::Format_RGB888), image.fill(Qt::lightGray);
  const qsizetype cost = std::max<qsizetype>(1, image.sizeInBytes());
  // QCache takes ownership of the new image and may discard older ones to make room for its cost.
  cache_.insert(k, new QImage(std::move(image)), cost);
  if (static_cast<size_t>(k) < row_of_picture_.size() &&
      row_of_picture_[static_cast<size_t>(k)] >= 0) {
    LV_Browse->update(model_->index(row_of_picture_[static_cast<size_t>(k)]));
  }
  // A hidden chart needs no update, as it is painted afresh when shown.
  if (ForestShown()) Chart_Forest->viewport()->update();
}

bool TBrowsePage::LargeShown() const { return Stack_Browse->currentWidget() == Panel_Large; }

bool TBrowsePage::ForestShown() const { return Stack_Browse->currentWidget() == Chart_Forest; }

void TBrowsePage::ShowGrid() {
  // With no large row set, a large picture still being decoded is dropped by LargeMade when it
  // arrives. Clearing the image frees its memory.
  large_row_ = -1;
  large_image_ = QImage();
  Stack_Browse->setCurrentWidget(LV_Browse);
  Button_ShowGrid->setChecked(true);
  Button_ShowForest->setChecked(false);
}

void TBrowsePage::ShowForest() {
  large_row_ = -1;
  large_image_ = QImage();
  Stack_Browse->setCurrentWidget(Chart_Forest);
  Button_ShowGrid->setChecked(false);
  Button_ShowForest->setChecked(true);
}

// Goes back to the view the large picture was opened from and brings the last picture shown into
// view there, which after stepping need not be the one first opened.
void TBrowsePage::LeaveLarge() {
  if (!LargeShown()) return;
  // Taken before ShowForest or ShowGrid, which both set large_row_ to -1.
  const int row = large_row_;
  const int32_t k = row >= 0 && row < static_cast<int>(model_->Rows().size())
                        ? model_->Rows()[static_cast<size_t>(row)].Picture
                        : -1;
  if (large_from_forest_) {
    ShowForest();
    if (k >= 0) Chart_Forest->ShowPicture(k);
    Chart_Forest->setFocus(Qt::OtherFocusReason);
  } else {
    ShowGrid();
    if (row >= 0) {
      LV_Browse->setCurrentIndex(model_->index(row));
      LV_Browse->scrollTo(model_->index(row));
    }
    LV_Browse->setFocus(Qt::OtherFocusReason);
  }
}

// Finds the next picture in the direction of by, passing over headers, and returns row itself if
// there is none. With a header in rows 0 and 3 and pictures in 1, 2 and 4, a step of 1 from row 2
// gives 4, and a step of -1 from row 1 gives 1. by must not be zero.
int TBrowsePage::StepRow(int row, int by) const {
  const auto& rows = model_->Rows();
  for (int r = row + by; r >= 0 && r < static_cast<int>(rows.size()); r += by) {
    if (rows[static_cast<size_t>(r)].Picture >= 0) return r;
  }
  return row;
}

void TBrowsePage::ShowLarge(int row) {
  // Row -1, as an invalid index reports it, is turned away here, so callers need not test for a
  // current item.
  if (!set_ || row < 0 || row >= static_cast<int>(model_->Rows().size())) return;
  const TBrowseRow& r = model_->Rows()[static_cast<size_t>(row)];
  if (r.Picture < 0) return;
  // Noted on entry alone. While stepping the large view is already shown, and asking again would
  // forget the forest.
  if (!LargeShown()) large_from_forest_ = ForestShown();
  large_row_ = row;
  // While this is null, ShowLargeImage returns early, so a resize during loading does not bring
  // back the picture shown before.
  large_image_ = QImage();
  const std::optional<TPictureSize> size = set_->Size(r.Picture);
  QStringList parts;
  const std::vector<int32_t> route = set_->RouteParts(r.Picture);
  for (const int32_t pos : route) {
    parts << Q(set_->Info().DivPics.Get(pos).FileName);
  }
  Label_LargeInfo->setText(QStringLiteral("%1\n%2，経路の深さ %3，分画像 %4 個: %5")
                               .arg(Q(set_->Name(r.Picture)))
                               .arg(size
                                        ? QStringLiteral("%1×%2").arg(size->Width).arg(size->Height)
                                        : QStringLiteral("大きさ不明"))
                               .arg(r.Depth)
                               .arg(route.size())
                               .arg(parts.join(QStringLiteral(", "))));
  Image_Large->setText(QStringLiteral("読み込み中…"));
  Image_Large->setPixmap(QPixmap());
  // A QLabel holds either a pixmap or a text, and setting the pixmap discards the text. The text
  // therefore has to be set after it.
  Image_Large->setText(QStringLiteral("読み込み中…"));
  Stack_Browse->setCurrentWidget(Panel_Large);
  Scroll_Large->setFocus(Qt::OtherFocusReason);
  // StepRow returning the same row means there is no picture on that side.
  Button_LargePrev->setEnabled(StepRow(row, -1) != row);
  Button_LargeNext->setEnabled(StepRow(row, 1) != row);
  std::shared_ptr<const TSetReader> set = set_;
  const uint64_t generation = generation_;
  const int32_t k = r.Picture;
  // Uses the pool thread that the thumbnail workers leave free, so the large picture does not wait
  // for their list to run out. The row and picture number are copied, since the model's rows may
  // be replaced meanwhile.
  pool_.start([this, set, generation, row, k] {
    LowerWorkerPriority();
    QImage image;
    try {
      image = ToImage(set->Decode(k));
    } catch (const std::exception&) {
    }
    QMetaObject::invokeMethod(
        this, [this, generation, row, image] { LargeMade(generation, row, image); },
        Qt::QueuedConnection);
  });
}

void TBrowsePage::LargeMade(uint64_t generation, int row, QImage image) {
  // The picture may arrive after another set was opened, after a step to another row, or after the
  // large view was left; in these cases it is dropped.
  if (generation != generation_ || row != large_row_ || !LargeShown()) return;
  large_image_ = std::move(image);
  if (large_image_.isNull()) {
    Image_Large->setText(QStringLiteral("この画像は復元できません．"));
    return;
  }
  ShowLargeImage();
}

// The check box holds the state, and its toggled signal redraws the picture. Setting the value it
// already has emits nothing.
void TBrowsePage::SetActualSize(bool actual) { CB_ActualSize->setChecked(actual); }

// Scales from the kept original on each call, so repeated resizing does not add up losses. Called
// when the picture arrives, when the check box changes and when the area is resized.
void TBrowsePage::ShowLargeImage() {
  if (large_image_.isNull()) return;
  const bool actual = CB_ActualSize->isChecked();
  // For actual size the label must be free to grow beyond the viewport, which is what makes the
  // scroll bars appear. Otherwise the scroll area fits the label to itself.
  Scroll_Large->setWidgetResizable(!actual);
  QImage shown = large_image_;
  const QSize room = Scroll_Large->viewport()->size();
  if (!actual && !room.isEmpty()) {
    if (shown.width() > room.width() || shown.height() > room.height()) {
      // The proportions are kept: 1600x900 in an area of 800x600 becomes 800x450.
      shown = shown.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } else {
      // A picture smaller than the area is enlarged to fill it as far as a
      // whole number of times goes, each pixel a sharp square: a sprite
      // stays legible and no pixel is blurred into its neighbours.
      const int times = std::min(room.width() / shown.width(), room.height() / shown.height());
      // A picture of 32x48 in an area of 800x600 fits 25 times across and 12 times down, so it
      // grows 12 times to 384x576. One of 500x400 fits once and stays as it is.
      if (times >= 2) {
        shown = shown.scaled(shown.size() * times, Qt::IgnoreAspectRatio, Qt::FastTransformation);
      }
    }
  }
  QPixmap pixmap(shown.size());
  if (shown.hasAlphaChannel()) {
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    // Drawn after the scaling, so the squares keep their size however much the picture was
    // enlarged or reduced.
    DrawCheckerboard(painter, pixmap.rect());
    painter.drawImage(0, 0, shown);
  } else {
    pixmap = QPixmap::fromImage(shown);
  }
  Image_Large->setPixmap(pixmap);
  // The scroll area no longer sizes the label in this mode, so the label must take the size of its
  // pixmap itself.
  if (actual) Image_Large->adjustSize();
}

void TBrowsePage::Step(int by) {
  if (!LargeShown()) return;
  const int row = StepRow(large_row_, by);
  if (row != large_row_) ShowLarge(row);
}

bool TBrowsePage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Returning true keeps the key from the scroll area, which would otherwise scroll with the
    // arrows.
    if (watched == Scroll_Large) {
      switch (key->key()) {
        case Qt::Key_Left:
          Step(-1);
          return true;
        case Qt::Key_Right:
          Step(1);
          return true;
        case Qt::Key_Escape:
        case Qt::Key_Backspace:
          LeaveLarge();
          return true;
        default:
          break;
      }
    } else if (watched == LV_Browse &&
               (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      ShowLarge(LV_Browse->currentIndex().row());
      return true;
    }
  } else if (event->type() == QEvent::Resize && watched == Scroll_Large) {
    ShowLargeImage();
  }
  // A resize also ends up here and is not swallowed, so the scroll area still handles it.
  return QWidget::eventFilter(watched, event);
}

void TBrowsePage::Button_BrowseRefClick() {
  QFileDialog dialog(this, QStringLiteral("閲覧するセットを開く"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({QStringLiteral("全ての対応ファイル (*.vrldef *vorel *.zip)"),
                         QStringLiteral("全てのファイル (*)")});
  // The dialog starts in the folder of the path now in the edit field, if that folder exists.
  const std::string folder = ExtractFileDir(Edit_Browse->text().toStdString());
  if (DirectoryExists(folder)) dialog.setDirectory(Q(folder));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  StartOpen(dialog.selectedFiles().first());
}

// Writes nothing itself: the selected picture numbers, in grid order, go to SaveHook.
void TBrowsePage::Button_BrowseSaveClick() {
  if (!set_) return;
  std::vector<int32_t> pictures = SelectedPictures();
  if (pictures.empty()) {
    ShowMessage(kErrorCaption, "保存する画像が選択されていません．", TMessageOwner::kMainWindow);
    return;
  }
  if (SaveHook) SaveHook(pictures);
}

// Returns the paths of the files it wrote. Pictures that are empty, have no usable name or fail
// are left out, so the list may be shorter than the request and does not match it by position.
QStringList TBrowsePage::WritePictureFiles(const std::vector<int32_t>& pictures,
                                           const QString& folder) const {
  QStringList files;
  if (!set_) return files;
  QString into = folder;
  if (into.isEmpty()) {
    // Created at the first drag that needs it. It is a member because QTemporaryDir deletes its
    // folder when destroyed, while the receiver of a drag reads the files after this method has
    // returned. The cast is needed since the model reaches this method through a const path.
    if (!drag_dir_) const_cast<TBrowsePage*>(this)->drag_dir_ = std::make_unique<QTemporaryDir>();
    into = drag_dir_->path();
  }
  QDir dir(into);
  for (const int32_t k : pictures) {
    // The try block is inside the loop, so one failing picture is reported and the rest are still
    // written.
    try {
      TBitmap picture = set_->Decode(k);
      if (picture.Width() == 0 || picture.Height() == 0) continue;
      // Only the leaf, and only one that names a file: "..", "" and the
      // like are passed over as a decode passes them over.
      std::string name = SafeRelativeName(LeafName(set_->Name(k)).toStdString());
      if (name.empty()) continue;
      const uint8_t type = ChooseOutputType(name, kPicNone);
      const QString leaf = Q(name);
      const QFileInfo info(leaf);
      QString file = dir.filePath(leaf);
      // An existing file is not overwritten: if "a.png" is there, "a_1.png" is tried, then
      // "a_2.png". The complete base name keeps inner dots, so "a.b.png" becomes "a.b_1.png".
      for (int n = 1; QFileInfo::exists(file); ++n) {
        file = dir.filePath(
            QStringLiteral("%1_%2.%3").arg(info.completeBaseName()).arg(n).arg(info.suffix()));
      }
      SavePicture(picture, file.toStdString(), type);
      // Reached only when SavePicture did not throw, so a failed file is not offered to the drag.
      files.append(file);
    } catch (const std::exception& e) {
      ShowMessage(kErrorCaption, e.what(), TMessageOwner::kMainWindow);
    }
  }
  return files;
}

void TBrowsePage::dragEnterEvent(QDragEnterEvent* event) {
  // source() is null for a drag from another application. Drags that start in this one, such as
  // thumbnails from the grid, are not accepted as a set to open.
  if (event->mimeData()->hasUrls() && event->source() == nullptr) event->acceptProposedAction();
}

void TBrowsePage::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // The first URL decides: if it is not a local file the drop is ignored, and further ones are not
  // looked at.
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  event->acceptProposedAction();
  StartOpen(urls.first().toLocalFile());
}

}  // namespace vorel
