#pragma once

#include <QGraphicsItem>
#include <QString>

QT_FORWARD_DECLARE_CLASS(QChart)

namespace modal::ui {

class AxisLayout;

/// Draws the titles of the value axes, the left one reading from bottom to top and the right
/// one from top to bottom (Qt Charts turns both the same way), in the room the margins keep
/// for them outside the axes' labels, so that no label, however wide, runs over a title.
class TitleLayer : public QGraphicsItem {
public:
    /// `chart` and `axes` outlive the layer.
    TitleLayer(QChart& chart, const AxisLayout& axes, QString left, QString right);

    QRectF boundingRect() const override;

    void ChartResized() { prepareGeometryChange(); }

    /// Where a title stands in the chart's coordinates: its room beside the plot area.
    QRectF TitleRect(Qt::AlignmentFlag side) const;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QChart& chart_;
    const AxisLayout& axes_;
    QString left_;
    QString right_;
};

}  // namespace modal::ui
