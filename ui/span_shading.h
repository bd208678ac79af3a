#pragma once

#include <vector>

#include <QColor>
#include <QGraphicsItem>
#include <QRectF>

#include "engine/settings/design_requirements.h"

QT_FORWARD_DECLARE_CLASS(QChart)
QT_FORWARD_DECLARE_CLASS(QCategoryAxis)

namespace modal::ui {

/// A pale yellow: where a sweep's design requirements fail, told apart from the unstable
/// region's pale red, which is drawn over it.
inline constexpr QRgb kFailingSpanColor = qRgb(255, 246, 191);

/// Shades spans of the bottom axis over the plot area's full height, behind the grid and the
/// curves: where the drawn points fail the design requirements.
class SpanShading : public QGraphicsItem {
public:
    /// Shades on `chart` against its bottom axis `x_axis`; both outlive the item.
    SpanShading(QChart& chart, const QCategoryAxis& x_axis);

    /// Ends at infinity reach the plot area's edges; none: nothing is shaded.
    void SetSpans(std::vector<AlfaSpan> spans);

    const std::vector<AlfaSpan>& Spans() const { return spans_; }

    /// The plot area or the bottom axis' range moved.
    void PlotAreaChanged();

    QRectF boundingRect() const override;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QChart& chart_;
    const QCategoryAxis& x_axis_;
    std::vector<AlfaSpan> spans_;
};

}  // namespace modal::ui
