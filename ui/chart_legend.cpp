#include "chart_legend.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QChart>
#include <QFontMetricsF>
#include <QGraphicsTextItem>
#include <QPainter>

namespace modal::ui {
namespace {

/// The length of an entry's line, the size of a swatch, and the gaps after a mark and between
/// entries, in pixels.
constexpr double kLineLength = 18.0;
constexpr double kSwatchWidth = 12.0;
constexpr double kSwatchHeight = 8.0;
constexpr double kMarkGap = 4.0;
constexpr double kEntryGap = 14.0;

/// The empty space a text item keeps around the title's text: the legend's row is the title's
/// blank second line.
constexpr double kTitleDocumentMargin = 4.0;

/// A swatch's outline: a pale region's colour alone barely shows on white.
constexpr QRgb kSwatchOutline = qRgb(160, 160, 160);

}  // namespace

ChartLegend::ChartLegend(QChart& chart) : QGraphicsItem(&chart), chart_(chart) {
    setZValue(kLayerZValue);
}

void ChartLegend::SetEntries(std::vector<LegendEntry> entries) {
    prepareGeometryChange();
    entries_ = std::move(entries);
    update();
}

double ChartLegend::EntryWidth(const LegendEntry& entry) const {
    const double mark = entry.mark == LegendEntry::Mark::kLine ? kLineLength : kSwatchWidth;
    return mark + kMarkGap + QFontMetricsF(ChartFont()).horizontalAdvance(entry.text);
}

QRectF ChartLegend::Rect() const {
    if (entries_.empty()) {
        return {};
    }
    double width = 0.0;
    for (const LegendEntry& entry : entries_) {
        width += (width > 0.0 ? kEntryGap : 0.0) + EntryWidth(entry);
    }
    const double height = QFontMetricsF(ChartFont()).height();
    // The chart's title is the text item among the chart's own children; its second line is blank.
    double bottom = chart_.plotArea().top();
    for (const QGraphicsItem* item : chart_.childItems()) {
        if (item->type() == QGraphicsTextItem::Type) {
            bottom = item->mapRectToParent(item->boundingRect()).bottom() - kTitleDocumentMargin;
            break;
        }
    }
    // Centred under the title; a row wider than the chart starts at its left edge.
    const double left = std::max(0.0, (chart_.size().width() - width) / 2.0);
    return {left, bottom - height, width, height};
}

QRectF ChartLegend::boundingRect() const {
    return Rect().adjusted(-1, -1, 1, 1);
}

void ChartLegend::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const QRectF row = Rect();
    if (row.isEmpty()) {
        return;
    }
    const QFontMetricsF metrics(ChartFont());
    // On a pixel's middle, so that a one-pixel line covers one row.
    const double middle = std::floor(row.center().y()) + 0.5;
    const double baseline = row.top() + metrics.ascent();
    painter->save();
    painter->setFont(ChartFont());
    double x = row.left();
    for (const LegendEntry& entry : entries_) {
        const QColor color = QColor::fromRgb(entry.color);
        if (entry.mark == LegendEntry::Mark::kLine) {
            painter->setPen(QPen(color, 1, entry.pen_style));
            painter->drawLine(QPointF(x, middle), QPointF(x + kLineLength, middle));
            x += kLineLength;
        } else {
            painter->setPen(QPen(QColor::fromRgb(kSwatchOutline), 1));
            painter->setBrush(color);
            painter->drawRect(QRectF(x + 0.5, middle - kSwatchHeight / 2.0 + 0.5, kSwatchWidth - 1,
                                     kSwatchHeight - 1));
            x += kSwatchWidth;
        }
        x += kMarkGap;
        painter->setPen(Qt::black);
        painter->drawText(QPointF(x, baseline), entry.text);
        x += metrics.horizontalAdvance(entry.text) + kEntryGap;
    }
    painter->restore();
}

}  // namespace modal::ui
