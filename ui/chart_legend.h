#pragma once

#include <vector>

#include <QGraphicsItem>
#include <QRectF>

#include "chart_look.h"

QT_FORWARD_DECLARE_CLASS(QChart)

namespace modal::ui {

/// A compact legend in the blank line under a chart's title: one centred row of entries, each a
/// short line or a swatch in its colour followed by its text. It stays above the plot area, so
/// it never covers a curve, a label or the shading; with no entries it draws nothing.
class ChartLegend : public QGraphicsItem {
public:
    /// `chart` outlives the legend.
    explicit ChartLegend(QChart& chart);

    void SetEntries(std::vector<LegendEntry> entries);

    const std::vector<LegendEntry>& Entries() const { return entries_; }

    /// Where the legend stands, in the chart's coordinates; empty with no entries.
    QRectF Rect() const;

    void ChartResized() { prepareGeometryChange(); }

    QRectF boundingRect() const override;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    /// The width of one entry: its mark, the gap after it and its text.
    double EntryWidth(const LegendEntry& entry) const;

    QChart& chart_;
    std::vector<LegendEntry> entries_;
};

}  // namespace modal::ui
