#include "span_shading.h"

#include <algorithm>
#include <utility>

#include <QCategoryAxis>
#include <QChart>
#include <QPainter>

#include "plot_mapping.h"

namespace modal::ui {
namespace {

/// Below the unstable region's shade (0.5), which lies over it where both fall, and above the
/// plot area's background.
constexpr qreal kSpanZValue = 0.4;

}  // namespace

SpanShading::SpanShading(QChart& chart, const QCategoryAxis& x_axis)
    : QGraphicsItem(&chart), chart_(chart), x_axis_(x_axis) {
    setZValue(kSpanZValue);
}

void SpanShading::SetSpans(std::vector<AlfaSpan> spans) {
    spans_ = std::move(spans);
    update();
}

void SpanShading::PlotAreaChanged() {
    prepareGeometryChange();
    update();
}

QRectF SpanShading::boundingRect() const {
    return chart_.plotArea();
}

void SpanShading::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const QRectF plot = chart_.plotArea();
    if (spans_.empty() || plot.isEmpty()) {
        return;
    }
    const PlotMapping map(plot, x_axis_, x_axis_);
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgb(kFailingSpanColor));
    for (const AlfaSpan& span : spans_) {
        // An open end, or one far off the axis, stops at the plot's edge.
        const double left = std::clamp(map.X(span.from), plot.left(), plot.right());
        const double right = std::clamp(map.X(span.to), plot.left(), plot.right());
        if (right > left) {
            painter->drawRect(QRectF(QPointF(left, plot.top()), QPointF(right, plot.bottom())));
        }
    }
    painter->restore();
}

}  // namespace modal::ui
