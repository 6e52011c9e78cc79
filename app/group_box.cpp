/*
 * Draws a group box as an etched frame whose top edge is level with the middle of its caption.
 */
#include "app/group_box.h"

#include <qdrawutil.h>

#include <QPainter>
#include <QRegion>
#include <QStyle>

namespace vorel {

TGroupBox::TGroupBox(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

void TGroupBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics metrics = fontMetrics();
  const int line = metrics.height() / 2;
  // The null rectangle of an empty title subtracts nothing from the clip, so the frame stays
  // unbroken.
  const QRect caption = title().isEmpty()
                            ? QRect()
                            : QRect(6, 0, metrics.horizontalAdvance(title()) + 4, metrics.height());
  // The frame breaks off behind the caption; whatever the page has drawn
  // there shows through.
  painter.setClipRegion(QRegion(rect()).subtracted(caption));
  // A font height of 15 puts the top at y = 7; taking 7 off the height keeps the bottom on the
  // box's edge.
  qDrawShadeRect(&painter, QRect(0, line, width(), height() - line), palette(), true, 1, 0);
  // The caption lies in the area clipped out, so its text would not show otherwise.
  painter.setClipping(false);
  if (caption.isNull()) return;
  style()->drawItemText(&painter, caption, Qt::AlignCenter | Qt::TextShowMnemonic, palette(),
                        isEnabled(), title(), QPalette::WindowText);
}

}  // namespace vorel
