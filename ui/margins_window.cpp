/*
 * Shows three stability margin curves over alfa in a window of its own and fills them as values
 * become known. PrefixGrew from DrawnMargins leads to ShowKnownPoints, which turns each new point
 * into values with CurveValuesOf and hands them to AddCurvePoint; Cleared starts the chart over.
 * shown_ counts the points taken over and curves_ remembers how each curve goes on, so both must
 * match what the chart holds. Showing and hiding the window tells the source whether margins are
 * wanted.
 */
#include "margins_window.h"

#include <exception>
#include <vector>

#include <QAction>
#include <QChart>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QGraphicsItem>
#include <QHideEvent>
#include <QMenu>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

#include "clipboard.h"
#include "drawn_margins.h"
#include "engine/settings/error_text.h"
#include "engine/settings/texts.h"
#include "label_places.h"
#include "line_chart.h"
#include "message_box.h"
#include "utf8_text.h"

namespace modal::ui {

namespace {

// The window's fixed texts, in UTF-8. The curves are analysis beside the numbers, and say so.
constexpr const char* kWindowTitle = "Запасы устойчивости по alfa (анализ)";
constexpr const char* kChartTitle = "Запасы устойчивости (анализ)";
constexpr const char* kGainAxisTitle = "запас по усилению, дБ";
constexpr const char* kPhaseAndPlantAxisTitle = "запас по фазе, °; погрешность объекта, %";
constexpr const char* kGainLegend = "по усилению, дБ";
constexpr const char* kPhaseLegend = "по фазе, °";
constexpr const char* kPlantErrorLegend = "погрешность объекта, %";

constexpr QRgb kGainColor = qRgb(0, 0, 255);
constexpr QRgb kPhaseColor = qRgb(0, 128, 0);
constexpr QRgb kPlantErrorColor = qRgb(192, 0, 192);
/// The colour of a segment that ends at or leaves a point without a value: it draws nothing.
constexpr QRgb kGapColor = qRgba(0, 0, 0, 0);

/// How long a legend's sample line is, and the room between its entries, in pixels.
constexpr double kSampleLength = 16.0;
constexpr double kEntryGap = 12.0;

}  // namespace

/// Names the curves by their colours in one row above the plot area's right end, where the
/// main chart's labels would stand: clear of the curves, and in every copy of the chart.
class MarginsLegend : public QGraphicsItem {
public:
    struct Entry {
        QRgb color;
        QString text;
    };

    MarginsLegend(QChart& chart, std::vector<Entry> entries)
        : QGraphicsItem(&chart), chart_(chart), entries_(std::move(entries)) {
        setZValue(kLayerZValue);
    }

    // Adds up the same advances paint makes, less the gap after the last entry, so the two have to
    // change together. The row ends at the plot's right edge, wherever that is now.
    QRectF boundingRect() const override {
        const QFontMetricsF metrics(ChartFont());
        double width = 0.0;
        for (const Entry& entry : entries_) {
            width += kSampleLength + metrics.averageCharWidth() +
                     metrics.horizontalAdvance(entry.text) + kEntryGap;
        }
        width -= kEntryGap;
        const QRectF plot = chart_.plotArea();
        const double height = metrics.height();
        return {plot.right() - width, plot.top() - kLabelGap - height, width, height};
    }

    /// Follows the plot area.
    void PlotAreaChanged() { prepareGeometryChange(); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        const QFontMetricsF metrics(ChartFont());
        const QRectF place = boundingRect();
        const double middle = place.top() + place.height() / 2.0;
        const double baseline = place.top() + metrics.ascent();
        painter->save();
        painter->setFont(ChartFont());
        double x = place.left();
        for (const Entry& entry : entries_) {
            painter->setPen(QPen(QColor::fromRgb(entry.color), 1));
            painter->drawLine(QPointF(x, middle), QPointF(x + kSampleLength, middle));
            x += kSampleLength + metrics.averageCharWidth();
            painter->setPen(Qt::black);
            painter->drawText(QPointF(x, baseline), entry.text);
            x += metrics.horizontalAdvance(entry.text) + kEntryGap;
        }
        painter->restore();
    }

private:
    QChart& chart_;
    std::vector<Entry> entries_;
};

MarginCurveValues CurveValuesOf(const std::optional<LoopMargins>& margins) {
    if (!margins || !margins->stable) {
        return {};
    }
    std::optional<double> gain;
    if (margins->gain_upper_db) {
        gain = *margins->gain_upper_db;
    }
    // The margin downwards is held as a negative number, so its sign is turned before the
    // comparison. Up 8 and down -5 give 5; with only one present, that one is taken.
    if (margins->gain_lower_db && (!gain || -*margins->gain_lower_db < *gain)) {
        gain = -*margins->gain_lower_db;
    }
    return {gain, margins->phase_deg, margins->plant_error_percent};
}

ChartLook MarginsChartLook() {
    ChartLook look;
    look.title = Text(kChartTitle);
    look.bottom_title = QStringLiteral("alfa");
    look.left_title = Text(kGainAxisTitle);
    look.right_title = Text(kPhaseAndPlantAxisTitle);
    // One entry for each series index of the header; curves_ has the same size and is indexed
    // alike.
    look.series.resize(3);
    look.series[kGainMarginSeries] = {kGainColor, true};
    look.series[kPhaseMarginSeries] = {kPhaseColor, false};
    look.series[kPlantErrorSeries] = {kPlantErrorColor, false};
    return look;
}

// chart_ must be built before legend_, and menu_ before copy_chart_, which use them; the order of
// the members in the class decides this.
MarginsWindow::MarginsWindow(DrawnMargins& margins, QWidget* parent)
    : QWidget(parent, Qt::Window),
      margins_(margins),
      chart_(new LineChart(MarginsChartLook(), this)),
      legend_(new MarginsLegend(*chart_->chart(), {{kGainColor, Text(kGainLegend)},
                                                   {kPhaseColor, Text(kPhaseLegend)},
                                                   {kPlantErrorColor, Text(kPlantErrorLegend)}})),
      menu_(new QMenu(this)),
      copy_chart_(menu_->addAction(Text(texts::kCopyChart))) {
    setObjectName("MarginsWindow");
    setWindowTitle(Text(kWindowTitle));
    chart_->setObjectName("MarginsChart");
    menu_->setObjectName("MarginsPopupMenu");
    copy_chart_->setObjectName("CopyMarginsChart");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(chart_);

    connect(chart_->chart(), &QChart::plotAreaChanged, this,
            [this] { legend_->PlotAreaChanged(); });
    connect(chart_, &LineChart::ContextPopup, this, &MarginsWindow::ChartContextPopup);
    connect(copy_chart_, &QAction::triggered, this, &MarginsWindow::CopyChart);
    connect(&margins_, &DrawnMargins::Cleared, this, &MarginsWindow::ClearPoints);
    connect(&margins_, &DrawnMargins::PrefixGrew, this, &MarginsWindow::ShowKnownPoints);

    resize(LineChart::kInitialWidth, LineChart::kInitialHeight);
    // Points known before the connections above were made raise no signal here, so they are
    // fetched once directly.
    ShowKnownPoints();
}

MarginsWindow::~MarginsWindow() {
    // The chart, a child, goes after this object's members: its signals must not reach them.
    chart_->chart()->disconnect(this);
}

void MarginsWindow::ClearPoints() {
    for (int series = 0; series < chart_->SeriesCount(); ++series) {
        chart_->ClearSeries(series);
    }
    // Reset together with the series: a stale shown_ would skip the first points of the next
    // sweep, and stale curves_ would place gaps at an old height.
    shown_ = 0;
    curves_ = {};
}

void MarginsWindow::ShowKnownPoints() {
    const std::size_t known = margins_.KnownPrefix();
    // Each point goes to all three curves even when it has no values, so that gaps are recorded
    // too. With shown_ 3 and a prefix of 5, points 3 and 4 are added.
    for (; shown_ < known; ++shown_) {
        const double alfa = static_cast<double>(margins_.AlfaAt(shown_));
        const MarginCurveValues values = CurveValuesOf(margins_.MarginsAt(shown_));
        AddCurvePoint(kGainMarginSeries, alfa, values.gain_db, kGainColor);
        AddCurvePoint(kPhaseMarginSeries, alfa, values.phase_deg, kPhaseColor);
        AddCurvePoint(kPlantErrorSeries, alfa, values.plant_error_percent, kPlantErrorColor);
    }
}

// A point's colour belongs to the segment leading to it, so both a gap's point and the first value
// after it are transparent. For none, 5, 6, none, 7, 8 the first alfa waits and is then added at
// height 5; 5 is transparent, 6 coloured, the second gap sits at height 6, 7 is transparent and 8
// coloured. What shows is 5 to 6 and 7 to 8.
void MarginsWindow::AddCurvePoint(int series, double alfa, std::optional<double> value,
                                  QRgb color) {
    CurveState& curve = curves_.at(static_cast<std::size_t>(series));
    if (!value) {
        if (curve.last_y) {
            chart_->AddPoint(series, alfa, *curve.last_y, kGapColor);
        } else {
            // A curve that never gets a value keeps its alfas waiting here and puts nothing on the
            // chart.
            curve.leading_gaps.push_back(alfa);
        }
        curve.after_gap = true;
        return;
    }
    for (const double gap : curve.leading_gaps) {
        chart_->AddPoint(series, gap, *value, kGapColor);
    }
    curve.leading_gaps.clear();
    chart_->AddPoint(series, alfa, *value, curve.after_gap ? kGapColor : color);
    curve.after_gap = false;
    curve.last_y = value;
}

// Minimised, the window is still open: it goes on filling.
void MarginsWindow::showEvent(QShowEvent* event) {
    // Spontaneous events come from the window system, as on minimising and restoring; they leave
    // the request for margins as it is.
    if (!event->spontaneous()) {
        margins_.SetWanted(true);
    }
    QWidget::showEvent(event);
}

void MarginsWindow::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) {
        margins_.SetWanted(false);
    }
    QWidget::hideEvent(event);
}

void MarginsWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Qt hides the window after this handler, and it is hideEvent that then withdraws the request
    // for margins.
    emit Closed();
}

void MarginsWindow::ChartContextPopup(const QPoint& position) {
    menu_->popup(chart_->mapToGlobal(position));
}

void MarginsWindow::CopyChart() {
    // Exceptions must not pass through Qt's event loop, so a failed rendering or copy ends here,
    // in a message box.
    try {
        CopyPictureToClipboard(chart_->RenderPicture());
    } catch (const std::exception& error) {
        ShowMessageBox(this, QMessageBox::Critical, QString::fromUtf8(ErrorBoxText(error.what())));
    }
}

}  // namespace modal::ui
