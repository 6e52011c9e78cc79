/*
 * Paints a laid-out forest in a scrolling viewport and turns keys, clicks and the wheel into a new
 * current box, a new zoom or a call of a hook. Reset takes view and layout by pointer and derives
 * per-item tables that painting and key movement index, so it must run again when either is
 * replaced. ItemRect places a box on an unscaled plane; zoom_ and the scroll bars map that to the
 * viewport, ItemAt maps back, and paintEvent gives the painter the same mapping. The selection is
 * not held here but asked for through IsSelectedHook while painting.
 */
#include "app/forest_chart.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <string>

#include "app/browse_page.h"

namespace vorel {
namespace {

// SetZoom clamps to these two, and zoom_ is a divisor in ItemAt, SetZoom and paintEvent, so the
// lower bound has to stay above zero.
constexpr double kLeastZoom = 0.2;
constexpr double kMostZoom = 2.0;
// Below the first zoom boxes and lines carry no text; below the second
// boxes are drawn plain, without a thumbnail, and none is asked for.
constexpr double kTextBelow = 0.55;
constexpr double kPlainBelow = 0.3;
// With columns 288 apart and boxes 176 wide the gap is 112, so 98 are left between this line and
// the next box for the short line and its label.
constexpr int kBus = 14;  // from a box's right edge to the line down to its children

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Cuts at the last separator of either kind, so "a\b/c.png" gives "c.png"; a name without one is
// kept whole, and one that ends in a separator gives an empty text.
QString LeafOf(const std::string& recorded) {
  const size_t cut = recorded.find_last_of("\\/");
  return Q(cut == std::string::npos ? recorded : recorded.substr(cut + 1));
}

// A part with no known byte count reads as missing, which keeps it apart from a part of 0 bytes.
QString PartBytes(const std::optional<uint64_t>& bytes) {
  return bytes ? BrowseBytesText(*bytes) : QStringLiteral("欠落");
}

// A side of zero or less counts as unknown and shows as a question mark: 0 and 480 give "?×480".
QString SizeText(int64_t width, int64_t height) {
  const auto one = [](int64_t v) { return v > 0 ? QString::number(v) : QStringLiteral("?"); };
  return one(width) + QStringLiteral("×") + one(height);
}

// Size first, then the place: a 640 by 480 step at 10, 20 reads "640×480 (10,20)".
QString RectText(const TForestStep& step) {
  return QStringLiteral("%1 (%2,%3)")
      .arg(SizeText(step.Width, step.Height))
      .arg(step.At.X)
      .arg(step.At.Y);
}

}  // namespace

TForestChart::TForestChart(TBrowsePage& page, QWidget* parent)
    : QAbstractScrollArea(parent), page_(page) {
  setFocusPolicy(Qt::StrongFocus);
  // Qt does not clear the viewport before a paint once this is set, so paintEvent has to fill the
  // whole exposed area itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  horizontalScrollBar()->setSingleStep(24);
  verticalScrollBar()->setSingleStep(24);
}

// Keeps the two pointers without copying what they point to, so both objects must outlive their
// use here. The tables built below hold indices into layout's Items and Edges and go stale if
// those change without another call. A null layout empties the chart and leaves no current box.
void TForestChart::Reset(const TForestView* view, const TForestLayout* layout) {
  view_ = view;
  layout_ = layout;
  parent_.assign(layout_ != nullptr ? layout_->Items.size() : 0, SIZE_MAX);
  edge_to_.assign(parent_.size(), SIZE_MAX);
  buses_.clear();
  if (layout_ != nullptr) {
    std::vector<size_t> hub_of_tree;
    for (size_t i = 0; i < layout_->Items.size(); ++i) {
      const TForestItem& item = layout_->Items[i];
      // The box in column 0 is taken as the hub of its tree. The table grows to the highest tree
      // number met, and trees without such a box stay at SIZE_MAX.
      if (item.What == TForestItem::Kind::kNode && item.Column == 0 && item.Tree >= 0) {
        hub_of_tree.resize(std::max(hub_of_tree.size(), static_cast<size_t>(item.Tree) + 1),
                           SIZE_MAX);
        hub_of_tree[static_cast<size_t>(item.Tree)] = i;
      }
    }
    std::vector<size_t> bus_of(layout_->Items.size(), SIZE_MAX);
    for (size_t e = 0; e < layout_->Edges.size(); ++e) {
      const TForestEdge& edge = layout_->Edges[e];
      parent_[edge.To] = edge.From;
      edge_to_[edge.To] = e;
      // A parent's children come in rows going down: the last one met ends
      // its bus.
      size_t& bus = bus_of[edge.From];
      if (bus == SIZE_MAX) {
        bus = buses_.size();
        buses_.push_back({edge.From, edge.To, false});
      }
      buses_[bus].LastChild = edge.To;
      // One step among the children is enough to give the shared line the step colour; it keeps
      // the region colour only when all of them are regions.
      buses_[bus].Steps |= edge.What == TForestEdge::Kind::kStep;
    }
    for (size_t i = 0; i < layout_->Items.size(); ++i) {
      const TForestItem& item = layout_->Items[i];
      // Flat pictures are joined to regions by Uses, which the loop above does not read. Their
      // parent is set to the tree's hub here so that the Left key has somewhere to go; edge_to_ is
      // left alone, as no edge is meant by it.
      if (item.What == TForestItem::Kind::kFlat && item.Tree >= 0 &&
          static_cast<size_t>(item.Tree) < hub_of_tree.size()) {
        parent_[i] = hub_of_tree[static_cast<size_t>(item.Tree)];
      }
    }
  }
  current_ = layout_ != nullptr && !layout_->Items.empty() ? 0 : SIZE_MAX;
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
  UpdateScrollBars();
  viewport()->update();
}

// An index past the end, SIZE_MAX included, is ignored and the current box stays. ShowPicture
// relies on this for an entry of ItemOfPicture that names no box.
void TForestChart::SetCurrent(size_t item) {
  if (layout_ == nullptr || item >= layout_->Items.size()) return;
  current_ = item;
  EnsureVisible(item);
  viewport()->update();
}

void TForestChart::ShowPicture(int32_t k) {
  if (layout_ == nullptr || k < 0 || static_cast<size_t>(k) >= layout_->ItemOfPicture.size()) {
    return;
  }
  SetCurrent(layout_->ItemOfPicture[static_cast<size_t>(k)]);
}

void TForestChart::SetZoom(double zoom) {
  zoom = std::clamp(zoom, kLeastZoom, kMostZoom);
  if (zoom == zoom_) return;
  // The plane's point at the viewport's centre stays there.
  const QSize room = viewport()->size();
  // Taken with the old zoom_, so both centre values must be worked out before it changes. With a
  // viewport 800 wide scrolled to 400 at zoom 1 the centre is 800; at zoom 2 the bar then goes to
  // 800 * 2 - 400 = 1200.
  const double cx = (horizontalScrollBar()->value() + room.width() / 2.0) / zoom_;
  const double cy = (verticalScrollBar()->value() + room.height() / 2.0) / zoom_;
  zoom_ = zoom;
  // The ranges must grow first: a scroll bar clamps its value to its range, so setting the new
  // place under the old range could cut it short when zooming in.
  UpdateScrollBars();
  horizontalScrollBar()->setValue(static_cast<int>(std::lround(cx * zoom_ - room.width() / 2.0)));
  verticalScrollBar()->setValue(static_cast<int>(std::lround(cy * zoom_ - room.height() / 2.0)));
  viewport()->update();
}

// Plane units, before zoom and scrolling. Column 2, row 3 gives x = 12 + 2 * 288 = 588 and y = -38
// + 3 * 84 = 214. The item must be a valid index and a layout must be set; neither is checked.
QRectF TForestChart::ItemRect(size_t item) const {
  const TForestItem& it = layout_->Items[item];
  return {static_cast<double>(kMargin) + static_cast<double>(it.Column) * kColumn,
          kTop + static_cast<double>(it.Row) * kRow, kBoxWidth, kBoxHeight};
}

// Rounded outwards to whole pixels, so the result covers the box entirely and may be up to a pixel
// larger on a side.
QRect TForestChart::ViewportRect(size_t item) const {
  const QRectF plane = ItemRect(item);
  return QRectF(plane.x() * zoom_ - horizontalScrollBar()->value(),
                plane.y() * zoom_ - verticalScrollBar()->value(), plane.width() * zoom_,
                plane.height() * zoom_)
      .toAlignedRect();
}

// Undoes ViewportRect's mapping: adds the scroll position, then divides by the zoom. A point in
// the gap between boxes belongs to none.
size_t TForestChart::ItemAt(QPoint point) const {
  if (layout_ == nullptr) return SIZE_MAX;
  const QPointF at((point.x() + horizontalScrollBar()->value()) / zoom_,
                   (point.y() + verticalScrollBar()->value()) / zoom_);
  // One comparison per box: cheap beside a paint, which does as much.
  for (size_t i = 0; i < layout_->Items.size(); ++i) {
    if (ItemRect(i).contains(at)) return i;
  }
  return SIZE_MAX;
}

// The order of the lines matters to the callers: DrawItem sets the first in bold, and ItemToolTip
// skips it because it lists the names itself. Without a set, view or layout the list is empty, and
// DrawItem then writes nothing.
QStringList TForestChart::ItemLines(size_t item) const {
  const TSetReader* set = page_.Set();
  if (layout_ == nullptr || view_ == nullptr || set == nullptr) return {};
  const TForestItem& it = layout_->Items[item];
  const QString name =
      it.Picture >= 0 ? LeafOf(set->Name(it.Picture)) : QStringLiteral("(画像なし)");
  switch (it.What) {
    case TForestItem::Kind::kNode: {
      const TForestNode& node = view_->Nodes[it.Source];
      QStringList lines{name};
      // Only a copy in column 0 is shown as a hub, with its group's size if known and the bytes of
      // its part. Other nodes show their column as depth and the rectangle they draw.
      if (it.Column == 0 && node.Step.What == TForestStep::Kind::kCopy) {
        const TBrowseGroup* group =
            it.Tree >= 0 && static_cast<size_t>(it.Tree) < page_.Groups().size()
                ? &page_.Groups()[static_cast<size_t>(it.Tree)]
                : nullptr;
        lines
            << (group != nullptr && group->Size
                    ? QStringLiteral("ハブ %1×%2").arg(group->Size->Width).arg(group->Size->Height)
                    : QStringLiteral("ハブ"))
            << PartBytes(node.Step.Part.Bytes);
      } else {
        lines << QStringLiteral("深さ %1").arg(it.Column)
              << QStringLiteral("範囲 %1").arg(RectText(node.Step));
      }
      if (node.Pictures.size() > 1) {
        lines << QStringLiteral("同じ画像 %1 枚").arg(node.Pictures.size());
      }
      return lines;
    }
    case TForestItem::Kind::kRegion: {
      const TForestRegion& region = view_->Regions[it.Source];
      // Regions are numbered from 1 for the reader; the flat boxes below add the same 1, so the
      // numbers on both kinds of box agree.
      return {QStringLiteral("領域 %1").arg(it.Source + 1),
              QStringLiteral("範囲 %1").arg(RectText(region.Step)),
              region.Uses == 1 ? QStringLiteral("1 枚だけが使用")
                               : QStringLiteral("%1 枚で共有").arg(region.Uses)};
    }
    case TForestItem::Kind::kFlat: {
      QStringList regions;
      for (const size_t r : view_->Flat[it.Source].Regions) regions << QString::number(r + 1);
      return {name, QStringLiteral("ハブ＋領域 %1").arg(regions.join(QStringLiteral(", ")))};
    }
    case TForestItem::Kind::kNoOps:
      return {name, QStringLiteral("処理なし")};
  }
  return {};
}

QString TForestChart::ItemToolTip(size_t item) const {
  const TSetReader* set = page_.Set();
  if (layout_ == nullptr || view_ == nullptr || set == nullptr) return {};
  const TForestItem& it = layout_->Items[item];
  QStringList lines;
  // Lists at most eight names and then how many are left: ten pictures give eight lines and a
  // ninth that counts 2 more.
  const auto names = [&](const std::vector<int32_t>& pictures) {
    constexpr size_t kMostNames = 8;
    for (size_t i = 0; i < pictures.size() && i < kMostNames; ++i) {
      lines << Q(EscapeNameForText(set->Name(pictures[i])));
    }
    if (pictures.size() > kMostNames) {
      lines << QStringLiteral("ほか %1 枚").arg(pictures.size() - kMostNames);
    }
  };
  switch (it.What) {
    case TForestItem::Kind::kNode: {
      const TForestNode& node = view_->Nodes[it.Source];
      if (node.Pictures.empty()) {
        lines << QStringLiteral("(画像なし: 一覧にない画像を経由する経路)");
      }
      names(node.Pictures);
      const QStringList step = ItemLines(item);
      // Drops the first line, the name, since names() has already written it, and joins the rest
      // into one line.
      lines << step.mid(1).join(QStringLiteral("，"));
      if (edge_to_[item] != SIZE_MAX) lines << EdgeToolTip(layout_->Edges[edge_to_[item]]);
      lines << QStringLiteral("Enter またはダブルクリックで大きく表示");
      break;
    }
    case TForestItem::Kind::kRegion: {
      const TForestRegion& region = view_->Regions[it.Source];
      lines << QStringLiteral("領域 %1: 位置 (%2,%3)，大きさ %4")
                   .arg(it.Source + 1)
                   .arg(region.Step.At.X)
                   .arg(region.Step.At.Y)
                   .arg(SizeText(region.Step.Width, region.Step.Height));
      if (edge_to_[item] != SIZE_MAX) lines << EdgeToolTip(layout_->Edges[edge_to_[item]]);
      lines << QStringLiteral("%1 枚の画像がこの領域を描きます (破線)").arg(region.Uses);
      break;
    }
    case TForestItem::Kind::kFlat:
      names({it.Picture});
      lines << ItemLines(item).value(1)
            << QStringLiteral("ハブの上に領域を描いて復元します (破線)");
      break;
    case TForestItem::Kind::kNoOps:
      names({it.Picture});
      lines << QStringLiteral("処理のない画像");
      break;
  }
  return lines.join(QLatin1Char('\n'));
}

// Gives at most two lines, which is what DrawEdge has room for: one above the line and one below.
// With a mask both go to the byte counts, so how many places share a part is then told only by
// EdgeToolTip. Lines of kind kUses carry no label.
QStringList TForestChart::EdgeLines(const TForestEdge& edge) {
  if (edge.What == TForestEdge::Kind::kUses) return {};
  // A picture several steps read is marked 共用, its bytes those of the file.
  const auto line = [](const char* role, const std::optional<uint64_t>& bytes, int32_t shared) {
    return QString::fromUtf8(role) + (shared > 1 ? QStringLiteral(" 共用 ") : QStringLiteral(" ")) +
           PartBytes(bytes);
  };
  if (!edge.HasMask) {
    QStringList lines{line("分画像", edge.PartBytes, edge.PartSharedBy)};
    if (edge.PartSharedBy > 1) lines << QStringLiteral("(%1 か所で共用)").arg(edge.PartSharedBy);
    return lines;
  }
  return {line("差分", edge.PartBytes, edge.PartSharedBy),
          line("マスク", edge.MaskBytes, edge.MaskSharedBy)};
}

QString TForestChart::EdgeToolTip(const TForestEdge& edge) {
  QStringList lines;
  const auto line = [&](const char* role, const std::optional<uint64_t>& bytes, int32_t shared) {
    lines << (shared > 1 ? QStringLiteral("%1: %2 (%3 か所で共用する1枚の分画像)")
                               .arg(QString::fromUtf8(role), PartBytes(bytes))
                               .arg(shared)
                         : QStringLiteral("%1: %2").arg(QString::fromUtf8(role), PartBytes(bytes)));
  };
  line(edge.HasMask ? "差分" : "分画像", edge.PartBytes, edge.PartSharedBy);
  if (edge.HasMask) line("マスク", edge.MaskBytes, edge.MaskSharedBy);
  return lines.join(QLatin1Char('\n'));
}

QString TForestChart::BandText(const TForestBand& band) const {
  // A band without a tree of its own takes the header of the page's last group, or an empty text
  // when there are no groups.
  if (band.Tree < 0) {
    const std::vector<TBrowseGroup>& groups = page_.Groups();
    return groups.empty() ? QString() : page_.HeaderText(static_cast<int32_t>(groups.size() - 1));
  }
  return page_.HeaderText(band.Tree);
}

// Sets the ranges from the content's size at the current zoom less the viewport's, so it has to
// run after a change of layout, zoom or viewport size. Three columns at zoom 1 are 24 + 2 * 288 +
// 176 = 776 wide; in a viewport of 600 the horizontal bar runs from 0 to 176.
void TForestChart::UpdateScrollBars() {
  const QSize room = viewport()->size();
  if (layout_ == nullptr || layout_->Items.empty()) {
    horizontalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setRange(0, 0);
    return;
  }
  const double width =
      (2.0 * kMargin + std::max(0, layout_->Columns - 1) * static_cast<double>(kColumn) +
       kBoxWidth) *
      zoom_;
  const double height = (kTop + kMargin + static_cast<double>(layout_->Rows) * kRow) * zoom_;
  const auto range = [](double content, int shown) {
    // Content smaller than the viewport gives 0, hence no scrolling, and the upper limit keeps the
    // cast within a 32-bit int.
    return static_cast<int>(std::clamp(content - shown, 0.0, 2.0e9));
  };
  horizontalScrollBar()->setRange(0, range(width, room.width()));
  horizontalScrollBar()->setPageStep(room.width());
  verticalScrollBar()->setRange(0, range(height, room.height()));
  verticalScrollBar()->setPageStep(room.height());
}

void TForestChart::EnsureVisible(size_t item) {
  // Grown by the margin in viewport pixels, so the box does not end up flush against the edge.
  const QRect box = ViewportRect(item).adjusted(-kMargin, -kMargin, kMargin, kMargin);
  const QRect room = viewport()->rect();
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  if (box.left() < 0) {
    h->setValue(h->value() + box.left());
  } else if (box.right() > room.right()) {
    // The smaller of the two shifts is used so that a box wider than the viewport shows its left
    // side. In a viewport 100 wide, a box from 20 to 180 runs over by 81 but moves by 20 only,
    // which brings its left side to 0.
    h->setValue(h->value() + std::min(box.right() - room.right(), box.left()));
  }
  if (box.top() < 0) {
    v->setValue(v->value() + box.top());
  } else if (box.bottom() > room.bottom()) {
    v->setValue(v->value() + std::min(box.bottom() - room.bottom(), box.top()));
  }
}

// Returns SIZE_MAX when the key leads nowhere, and keyPressEvent then hands the key to the base
// class, which scrolls for the arrow and page keys.
size_t TForestChart::Neighbour(int key) const {
  if (layout_ == nullptr || layout_->Items.empty()) return SIZE_MAX;
  const std::vector<TForestItem>& items = layout_->Items;
  if (current_ >= items.size()) return 0;
  const TForestItem& here = items[current_];
  // The box of the same column above (-1) or below (+1) whose distance in
  // rows is nearest to rows.
  const auto in_column = [&](int sign, double rows) {
    size_t best = SIZE_MAX;
    double best_score = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].Column != here.Column || i == current_) continue;
      const double distance = static_cast<double>((items[i].Row - here.Row) * sign);
      // Multiplying by sign makes rows in the wanted direction positive, so boxes on the other
      // side drop out here.
      if (distance <= 0) continue;
      // With rows at 0 the closest box wins. With rows at 6 and boxes 5 and 8 rows away the scores
      // are 1 and 2, so the first is taken; a page key near the end of a column thus still reaches
      // its last box.
      const double score = std::abs(distance - rows);
      if (best == SIZE_MAX || score < best_score) best = i, best_score = score;
    }
    return best;
  };
  // One row less than fits, so a page keeps some overlap: a height of 600 at zoom 1 holds 7 whole
  // rows and moves by 6. It is at least 1, even when less than a row fits.
  const double page_rows = std::max(1.0, std::floor(viewport()->height() / (kRow * zoom_)) - 1);
  switch (key) {
    case Qt::Key_Up:
      return in_column(-1, 0);
    case Qt::Key_Down:
      return in_column(1, 0);
    case Qt::Key_PageUp:
      return in_column(-1, page_rows);
    case Qt::Key_PageDown:
      return in_column(1, page_rows);
    case Qt::Key_Left:
      // Not always the way back from Right: from a region Right follows a use to a flat picture,
      // whose parent is the tree's hub and not that region.
      return parent_[current_];
    case Qt::Key_Right:
      // The tree's own edges are tried before the uses, and the first match in layout order wins.
      for (const TForestEdge& edge : layout_->Edges) {
        if (edge.From == current_) return edge.To;
      }
      for (const TForestEdge& edge : layout_->Uses) {
        if (edge.From == current_) return edge.To;
      }
      return SIZE_MAX;
    case Qt::Key_Home:
      return 0;
    case Qt::Key_End:
      return items.size() - 1;
    default:
      return SIZE_MAX;
  }
}

// Draws in plane units and so needs the transform that paintEvent has set. The pen is the caller's
// too.
void TForestChart::DrawEdge(QPainter& painter, const TForestEdge& edge, bool labels) const {
  const QRectF from = ItemRect(edge.From);
  const QRectF to = ItemRect(edge.To);
  const double bus = from.right() + kBus;
  const QPointF start(from.right(), from.center().y());
  const QPointF end(to.left(), to.center().y());
  // The line down from the parent is its bus, drawn once for all children.
  if (std::abs(end.y() - start.y()) < 0.5) {
    painter.drawLine(start, end);
  } else {
    painter.drawLine(QPointF(bus, end.y()), end);
  }
  if (!labels) return;
  const QStringList lines = EdgeLines(edge);
  const QFontMetrics metrics(painter.font());
  // The text starts 5 right of the bus and is cut to this width, which leaves 3 free before the
  // child's box: 112 - 14 - 8 = 90 for a child in the next column.
  const double width = end.x() - bus - 8;
  for (int i = 0; i < lines.size() && i < 2; ++i) {
    const QString text = metrics.elidedText(lines[i], Qt::ElideRight, static_cast<int>(width));
    const double y = i == 0 ? end.y() - 3 : end.y() + metrics.ascent() + 2;
    painter.drawText(QPointF(bus + 5, y), text);
  }
}

// Paints in layers: fill and border, the mark of the current box, the picture, then the text.
// plain stops before the picture, so page_.Thumbnail is not called.
void TForestChart::DrawItem(QPainter& painter, size_t item, bool plain, bool text) const {
  const TForestItem& it = layout_->Items[item];
  const QRectF box = ItemRect(item);
  const QPalette& pal = palette();
  const bool selected = it.Picture >= 0 && IsSelectedHook && IsSelectedHook(it.Picture);
  QColor fill = pal.base().color();
  QColor border = pal.mid().color();
  qreal border_width = 1;
  Qt::PenStyle border_style = Qt::SolidLine;
  switch (it.What) {
    case TForestItem::Kind::kNode:
      if (it.Column == 0) border = pal.text().color(), border_width = 2;
      if (it.Picture < 0) border_style = Qt::DashLine;
      break;
    case TForestItem::Kind::kRegion:
      fill = QColor(255, 244, 224);
      border = QColor(200, 120, 0);
      break;
    case TForestItem::Kind::kFlat:
      break;
    case TForestItem::Kind::kNoOps:
      border_style = Qt::DotLine;
      break;
  }
  // Comes after the switch so that the selection's colour overrides the fill of the kind, while
  // the border still tells the kind.
  if (selected) fill = pal.highlight().color();
  painter.setPen(QPen(border, border_width, border_style));
  painter.setBrush(fill);
  painter.drawRect(box);
  if (item == current_) {
    painter.setPen(QPen(pal.highlight().color(), 2, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box.adjusted(-4, -4, 4, 4));
  }
  if (plain) return;
  const QRectF thumb_box(box.left() + 6, box.top() + (box.height() - kThumb) / 2, kThumb, kThumb);
  if (it.What == TForestItem::Kind::kRegion) {
    // Where the region lies on the hub's canvas.
    const TForestStep& step = view_->Regions[it.Source].Step;
    const TBrowseGroup* group = it.Tree >= 0 && static_cast<size_t>(it.Tree) < page_.Groups().size()
                                    ? &page_.Groups()[static_cast<size_t>(it.Tree)]
                                    : nullptr;
    const double cw = group != nullptr && group->Size ? group->Size->Width : 0;
    const double ch = group != nullptr && group->Size ? group->Size->Height : 0;
    // An unknown hub size leaves both at 0; the test skips the drawing and keeps the scale below
    // from dividing by zero.
    if (cw > 0 && ch > 0) {
      // The smaller ratio fits the canvas into the thumbnail square. A 1280 by 720 hub gets 64 /
      // 1280 = 0.05 and becomes 64 by 36, centred with 14 above it; a region at 640, 360 then
      // starts 32 right and 18 down in it.
      const double scale = std::min(kThumb / cw, kThumb / ch);
      const QRectF canvas(thumb_box.left() + (kThumb - cw * scale) / 2,
                          thumb_box.top() + (kThumb - ch * scale) / 2, cw * scale, ch * scale);
      painter.setPen(QPen(pal.mid().color(), 1));
      painter.setBrush(QColor(236, 236, 236));
      painter.drawRect(canvas);
      // A tiny region is still at least 1 wide and high so that it can be seen, and intersecting
      // below clips what reaches past the hub's canvas.
      const QRectF area(canvas.left() + step.At.X * scale, canvas.top() + step.At.Y * scale,
                        std::max(1.0, static_cast<double>(step.Width) * scale),
                        std::max(1.0, static_cast<double>(step.Height) * scale));
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(230, 130, 0));
      painter.drawRect(area.intersected(canvas));
    }
  } else if (it.Picture >= 0) {
    const QImage thumb = page_.Thumbnail(it.Picture);
    // A null image is drawn as a block in its place. Thumbnail is asked again at each later paint
    // of the box, so the picture appears once it is there.
    if (thumb.isNull()) {
      painter.fillRect(thumb_box.adjusted(12, 12, -12, -12), pal.alternateBase());
    } else {
      const QSizeF size = QSizeF(thumb.size()).scaled(thumb_box.size(), Qt::KeepAspectRatio);
      const QRectF place(thumb_box.left() + (kThumb - size.width()) / 2,
                         thumb_box.top() + (kThumb - size.height()) / 2, size.width(),
                         size.height());
      if (thumb.hasAlphaChannel()) DrawCheckerboard(painter, place.toAlignedRect());
      painter.drawImage(place, thumb);
    }
  }
  if (!text) return;
  const QStringList lines = ItemLines(item);
  const QRectF area(thumb_box.right() + 6, box.top() + 4, box.right() - thumb_box.right() - 10,
                    box.height() - 8);
  const QFontMetrics metrics(painter.font());
  painter.setPen(selected ? pal.highlightedText().color() : pal.text().color());
  const int line_height = metrics.height();
  // Lines that would not fit are left out, with 2 units of slack. The area is 68 high, so at a
  // line height of 17 four lines fit.
  for (int i = 0; i < lines.size() && (i + 1) * line_height <= area.height() + 2; ++i) {
    QFont font = painter.font();
    font.setBold(i == 0);
    painter.setFont(font);
    painter.drawText(
        QRectF(area.left(), area.top() + i * line_height, area.width(), line_height),
        Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(font).elidedText(lines[i], i == 0 ? Qt::ElideMiddle : Qt::ElideRight,
                                      static_cast<int>(area.width())));
  }
  // The painter is shared by the boxes that follow; without this a box with room for its bold
  // first line only would leave bold on for the next.
  QFont font = painter.font();
  font.setBold(false);
  painter.setFont(font);
}

void TForestChart::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.fillRect(event->rect(), palette().base());
  if (layout_ == nullptr || view_ == nullptr) return;
  const double h = horizontalScrollBar()->value();
  const double v = verticalScrollBar()->value();
  // The visible part in plane units, against which boxes and lines are tested. Scrolled to 300 at
  // zoom 0.5 and 800 wide, it starts at 600 and spans 1600.
  const QRectF seen(h / zoom_, v / zoom_, viewport()->width() / zoom_,
                    viewport()->height() / zoom_);
  const bool plain = zoom_ < kPlainBelow;
  const bool text = zoom_ >= kTextBelow;
  painter.save();
  // Translation before scaling: a plane point is then multiplied by the zoom and shifted by the
  // unscaled scroll position, as in ViewportRect. Swapped, the shift would be scaled too, and
  // clicks would miss the boxes drawn.
  painter.translate(-h, -v);
  painter.scale(zoom_, zoom_);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  QFont small = font();
  // The floor also covers a font set in pixels, for which Qt reports a point size of -1.
  small.setPointSizeF(std::max(6.0, font().pointSizeF() * 0.85));
  painter.setFont(small);
  // Lines first, under the boxes; only those that cross what is seen. A
  // parent's line runs right to its bus and down to its last child's row;
  // each child has a short line off the bus, with its label.
  const QColor line_colour = palette().text().color();
  const QColor region_colour(200, 120, 0);
  for (const Bus& bus : buses_) {
    const QRectF from = ItemRect(bus.Parent);
    const QRectF last = ItemRect(bus.LastChild);
    const double x = from.right() + kBus;
    // The added 1 and 2 keep the rectangle from being flat when the only child is level with its
    // parent; an empty QRectF intersects nothing, and the line would be skipped.
    const QRectF span(from.right(), from.center().y() - 1, kBus + 1,
                      last.center().y() - from.center().y() + 2);
    if (!span.intersects(seen)) continue;
    painter.setPen(QPen(bus.Steps ? line_colour : region_colour, 1));
    painter.drawLine(QPointF(from.right(), from.center().y()), QPointF(x, from.center().y()));
    painter.drawLine(QPointF(x, from.center().y()), QPointF(x, last.center().y()));
  }
  const auto crosses = [&](const TForestEdge& edge) {
    const QRectF from = ItemRect(edge.From);
    const QRectF to = ItemRect(edge.To);
    // Half a row is added above and below because a level line would otherwise give a rectangle
    // without height, which never counts as crossing.
    const QRectF span(QPointF(std::min(from.right(), to.left()),
                              std::min(from.center().y(), to.center().y()) - kRow / 2.0),
                      QPointF(std::max(from.right(), to.left()),
                              std::max(from.center().y(), to.center().y()) + kRow / 2.0));
    return span.intersects(seen);
  };
  for (const TForestEdge& edge : layout_->Edges) {
    const QRectF to = ItemRect(edge.To);
    const double stub = kColumn - kBoxWidth - kBus;
    if (!QRectF(to.left() - stub, to.top(), stub, to.height()).intersects(seen)) continue;
    const QColor colour = edge.What == TForestEdge::Kind::kRegion ? region_colour : line_colour;
    painter.setPen(QPen(colour, 1));
    DrawEdge(painter, edge, text);
  }
  const bool all_uses = layout_->Uses.size() <= kMostUseLines;
  for (const TForestEdge& edge : layout_->Uses) {
    // Matches either end, so a current region lights up the lines to its pictures and a current
    // picture those from its regions. These lines are drawn even when there are too many uses to
    // draw all.
    const bool mine = edge.From == current_ || edge.To == current_;
    if ((!all_uses && !mine) || !crosses(edge)) continue;
    painter.setPen(
        QPen(mine ? region_colour : palette().mid().color(), mine ? 1.5 : 1, Qt::DashLine));
    const QRectF from = ItemRect(edge.From);
    const QRectF to = ItemRect(edge.To);
    painter.drawLine(QPointF(from.right(), from.center().y()), QPointF(to.left(), to.center().y()));
  }
  painter.setFont(font());
  for (size_t i = 0; i < layout_->Items.size(); ++i) {
    if (ItemRect(i).intersects(seen)) DrawItem(painter, i, plain, text);
  }
  // Drops the translation and scaling, so the headers below are placed in viewport pixels and keep
  // their text size. Being painted last, they lie over the boxes.
  painter.restore();
  // Each tree's header at the left of the viewport, at any zoom.
  QFont bold = font();
  bold.setBold(true);
  painter.setFont(bold);
  painter.setPen(palette().text().color());
  const int line_height = QFontMetrics(bold).height();
  for (const TForestBand& band : layout_->Bands) {
    // On the lower part of the header row, just over the tree's first box.
    const double row_top = (kTop + static_cast<double>(band.HeaderRow) * kRow) * zoom_ - v;
    // At zoom 1, unscrolled, with a line height of 18, row 0 starts at -38 and the text at -38 +
    // 84 - 18 - 6 = 22, above the first box at 46. When zoomed out so far that the row is lower
    // than the text, the shift is 0 and the text starts at the row's top.
    const double top = row_top + std::max(0.0, kRow * zoom_ - line_height - 6);
    if (top > viewport()->height() || top + line_height < 0) continue;
    const QRectF line(kMargin, top, viewport()->width() - 2 * kMargin, line_height);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(bold).elidedText(BandText(band), Qt::ElideRight,
                                                   static_cast<int>(line.width())));
    painter.setPen(palette().mid().color());
    painter.drawLine(line.bottomLeft() + QPointF(0, 2), line.bottomRight() + QPointF(0, 2));
    painter.setPen(palette().text().color());
  }
}

void TForestChart::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

// Repaints the whole viewport, since the headers keep their horizontal place while the boxes move
// under them.
void TForestChart::scrollContentsBy(int /*dx*/, int /*dy*/) { viewport()->update(); }

void TForestChart::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
  // The equals key counts as plus, as the two share a key on many keyboards, so no Shift is
  // needed.
  if (key == Qt::Key_Plus || key == Qt::Key_Equal) {
    SetZoom(zoom_ * 1.25);
    return;
  }
  if (key == Qt::Key_Minus) {
    SetZoom(zoom_ / 1.25);
    return;
  }
  if (key == Qt::Key_0 && ctrl) {
    SetZoom(1.0);
    return;
  }
  const bool has_picture = layout_ != nullptr && current_ < layout_->Items.size() &&
                           layout_->Items[current_].Picture >= 0;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (has_picture && OpenHook) OpenHook(layout_->Items[current_].Picture);
    // Consumed even when there is nothing to open, so Enter does not reach the base class; Space
    // below does the same.
    return;
  }
  if (key == Qt::Key_Space) {
    if (has_picture && SelectHook) SelectHook(layout_->Items[current_].Picture, ctrl);
    // The hook may have changed the selection, which is read only while painting.
    viewport()->update();
    return;
  }
  const size_t next = Neighbour(key);
  if (next != SIZE_MAX) {
    SetCurrent(next);
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void TForestChart::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  const size_t item = ItemAt(event->position().toPoint());
  if (item == SIZE_MAX) return;
  // Set directly and not through SetCurrent, which could scroll: the box stays under the pointer,
  // so the second press of a double click meets the same one. Any button makes a box current, but
  // only the left one selects.
  current_ = item;
  const int32_t k = layout_->Items[item].Picture;
  if (k >= 0 && SelectHook && event->button() == Qt::LeftButton) {
    SelectHook(k, (event->modifiers() & Qt::ControlModifier) != 0);
  }
  viewport()->update();
}

// Qt delivers the first press of the pair to mousePressEvent, so the box is already current and
// selected when this opens its picture.
void TForestChart::mouseDoubleClickEvent(QMouseEvent* event) {
  const size_t item = ItemAt(event->position().toPoint());
  if (item == SIZE_MAX) return;
  const int32_t k = layout_->Items[item].Picture;
  if (k >= 0 && OpenHook) OpenHook(k);
}

void TForestChart::wheelEvent(QWheelEvent* event) {
  if ((event->modifiers() & Qt::ControlModifier) != 0) {
    // A usual wheel notch is 120 units, so two notches forward give 2 steps and a zoom 1.25 * 1.25
    // = 1.5625 times as large.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0) SetZoom(zoom_ * std::pow(1.25, steps));
    event->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

bool TForestChart::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const size_t item = ItemAt(help->pos());
    if (item == SIZE_MAX) {
      QToolTip::hideText();
    } else {
      // The rectangle bounds the tooltip's life: Qt hides it once the pointer leaves the box.
      QToolTip::showText(help->globalPos(), ItemToolTip(item), viewport(), ViewportRect(item));
    }
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace vorel
