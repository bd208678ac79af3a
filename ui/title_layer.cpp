/*
 * Paints the two value-axis titles as turned text beside the plot area. Each paint reads the plot
 * area and margin afresh, so the titles follow the current layout. The bounding rectangle is the
 * whole chart, so the scene must hear of a new chart size through ChartResized.
 */
#include "title_layer.h"

#include <utility>

#include <QChart>
#include <QPainter>

#include "axis_layout.h"
#include "chart_look.h"

namespace modal::ui {
namespace {

void PaintTitle(QPainter& painter, const QString& text, const QRectF& rect, double angle) {
    if (text.isEmpty()) {
        return;
    }
    painter.save();
    // With the origin at the centre, the turn keeps the title centred on its rectangle.
    painter.translate(rect.center());
    painter.rotate(angle);
    // Turned a quarter, the rectangle's height is the line's length.
    const QRectF line(-rect.height() / 2.0, -rect.width() / 2.0, rect.height(), rect.width());
    painter.drawText(line, Qt::AlignCenter | Qt::TextDontClip, text);
    painter.restore();
}

}  // namespace

TitleLayer::TitleLayer(QChart& chart, const AxisLayout& axes, QString left, QString right)
    : QGraphicsItem(&chart),
      chart_(chart),
      axes_(axes),
      left_(std::move(left)),
      right_(std::move(right)) {
    setZValue(kLayerZValue);
}

QRectF TitleLayer::boundingRect() const {
    return QRectF(QPointF(), chart_.size());
}

QRectF TitleLayer::TitleRect(Qt::AlignmentFlag side) const {
    const QRectF plot = chart_.plotArea();
    const double room = AxisLayout::TitleRoom();
    const double margin = axes_.HorizontalMargin();
    // In a chart 800 wide, margin 10 and room 20 put the titles at x = 10 and x = 770.
    const double left = side == Qt::AlignLeft ? margin : chart_.size().width() - margin - room;
    return {left, plot.top(), room, plot.height()};
}

void TitleLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->save();
    painter->setFont(ChartFont());
    painter->setPen(Qt::black);
    PaintTitle(*painter, left_, TitleRect(Qt::AlignLeft), -90.0);
    PaintTitle(*painter, right_, TitleRect(Qt::AlignRight), 90.0);
    painter->restore();
}

}  // namespace modal::ui
