// The 閲覧 page's forest as a picture: every tree drawn left to right as
// boxes (a thumbnail, the name and what the step is) joined by lines that
// carry the bytes of the parts each step draws; shared regions beside their
// hub with the number of pictures that draw each.
//
// The places come from the core's LayOutForest; the widget only paints the
// boxes and lines that cross the visible area, so a set of thousands of
// pictures scrolls as fast as a small one. Thumbnails are the grid's, from
// the page's background cache; when zoomed far out the boxes are drawn
// plain and no thumbnail is asked for.
#ifndef VOREL_APP_FOREST_CHART_H_
#define VOREL_APP_FOREST_CHART_H_

#include <QAbstractScrollArea>
#include <QRectF>
#include <QString>
#include <cstddef>
#include <functional>
#include <vector>

#include "decoder/forest_layout.h"
#include "decoder/forest_view.h"

namespace vorel {

class TBrowsePage;

class TForestChart : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kColumn = 288;  // a column: a box and the lines to the next
  static constexpr int kRow = 84;      // a row: a box and the gap under it
  static constexpr int kBoxWidth = 176;
  static constexpr int kBoxHeight = 76;
  static constexpr int kThumb = 64;
  static constexpr int kMargin = 12;
  // The plane's top: row 0 is a tree's header, of which only the lower part,
  // where its text is, is shown.
  static constexpr int kTop = kMargin + 34 - kRow;
  // Lines from regions to the pictures that draw them are all drawn up to
  // this many; past it only those of the current box.
  static constexpr size_t kMostUseLines = 400;

  TForestChart(TBrowsePage& page, QWidget* parent);

  // Shows view as laid out in layout (both kept by the page).
  void Reset(const TForestView* view, const TForestLayout* layout);

  // The box with the keyboard's focus; SIZE_MAX when there is none.
  size_t Current() const { return current_; }
  void SetCurrent(size_t item);
  // The current box on picture k, scrolled into view.
  void ShowPicture(int32_t k);

  double Zoom() const { return zoom_; }
  void SetZoom(double zoom);

  // The item's box on the plane (before zoom and scrolling) and in the
  // viewport; the item under a point of the viewport (SIZE_MAX for none).
  QRectF ItemRect(size_t item) const;
  QRect ViewportRect(size_t item) const;
  size_t ItemAt(QPoint point) const;
  // The lines of text in an item's box, and its tooltip.
  QStringList ItemLines(size_t item) const;
  QString ItemToolTip(size_t item) const;
  // The label of an edge: its parts' bytes; the same at length.
  static QStringList EdgeLines(const TForestEdge& edge);
  static QString EdgeToolTip(const TForestEdge& edge);

  // Enter or a double click on a box with a picture; a click (toggle with
  // Ctrl) selects its picture.
  std::function<void(int32_t)> OpenHook;
  std::function<void(int32_t, bool)> SelectHook;
  // Whether picture k is selected, for drawing.
  std::function<bool(int32_t)> IsSelectedHook;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void UpdateScrollBars();
  void EnsureVisible(size_t item);
  // The box to go to from the current one by a key.
  size_t Neighbour(int key) const;
  QString BandText(const TForestBand& band) const;
  void DrawItem(QPainter& painter, size_t item, bool plain, bool text) const;
  void DrawEdge(QPainter& painter, const TForestEdge& edge, bool labels) const;

  TBrowsePage& page_;
  const TForestView* view_ = nullptr;
  const TForestLayout* layout_ = nullptr;
  std::vector<size_t> parent_;   // item -> the item its line comes from
  std::vector<size_t> edge_to_;  // item -> the edge (kStep, kRegion) that ends at it
  // The line down from a parent along its children.
  struct Bus {
    size_t Parent;
    size_t LastChild;
    bool Steps;  // any child a step (else all regions)
  };
  std::vector<Bus> buses_;
  size_t current_ = SIZE_MAX;
  double zoom_ = 1.0;
};

}  // namespace vorel

#endif  // VOREL_APP_FOREST_CHART_H_
