#include "line_chart.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include <QCategoryAxis>
#include <QContextMenuEvent>
#include <QGraphicsLayout>
#include <QGraphicsRectItem>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "axis_layout.h"
#include "chart_legend.h"
#include "plot_mapping.h"
#include "span_shading.h"
#include "title_layer.h"

namespace modal::ui {
namespace {

/// A pale red: the unstable region reads as a warning without hiding the grid and the curves.
constexpr QRgb kShadeColor = qRgb(255, 226, 226);

/// Above the plot area's background, below the grid lines Qt Charts draws (at 2) and the curves.
constexpr qreal kShadeZValue = 0.5;

bool ShowsPoints(const ChartCurve& curve) {
    return curve.streamed ? curve.streamed->count > 0 : curve.series->count() > 0;
}

}  // namespace

// The view owns the chart it is given here; a chart set later would replace one it made itself.
LineChart::LineChart(const ChartLook& look, QWidget* parent)
    : QChartView(new QChart, parent), pacer_([this] { FlushPoints(); }) {
    setRubberBand(QChartView::NoRubberBand);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setBackgroundBrush(Qt::white);

    QChart* chart = this->chart();
    chart->legend()->hide();
    chart->setBackgroundRoundness(0);
    chart->setBackgroundBrush(Qt::white);
    chart->setBackgroundPen(Qt::NoPen);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    // The empty second line leaves a blank line under the title.
    chart->setTitle(look.title.toHtmlEscaped() + "<br>&nbsp;");
    chart->setTitleFont(ChartFont());
    chart->setTitleBrush(Qt::blue);
    chart->setPlotAreaBackgroundVisible(false);

    axes_ = std::make_unique<AxisLayout>(*this, look, curves_, [this] {
        segments_->update();
        PlaceShade();
        if (failing_ != nullptr) {
            failing_->PlotAreaChanged();
        }
    });

    // The series hold the points; the segment layer draws them. Added to the chart, each would
    // get Qt Charts' own line item, which draws in one colour and outlines the whole curve anew
    // (an atan2 per point) at every change: a sweep of thousands of points would spend its time
    // there.
    curves_.resize(look.series.size());
    for (std::size_t i = 0; i < curves_.size(); ++i) {
        auto* series = new QLineSeries(this);
        series->setObjectName(QStringLiteral("Series%1").arg(i + 1));
        series->setColor(QColor::fromRgb(look.series[i].color));
        curves_[i].series = series;
        curves_[i].value_axis = look.series[i].on_left_axis ? axes_->Left() : axes_->Right();
        curves_[i].pen_style = look.series[i].pen_style;
        curves_[i].label = look.series[i].label;
        curves_[i].label_place = look.series[i].label_place;
        curves_[i].pickable = look.series[i].pickable;
    }
    segments_ = new SegmentLayer(*chart, curves_, *axes_->Bottom());
    titles_ = new TitleLayer(*chart, *axes_, look.left_title, look.right_title);
    legend_ = new ChartLegend(*chart);
    look_legend_ = look.legend;
    shade_entry_ = {look.shade_legend, kShadeColor, LegendEntry::Mark::kArea};
    failing_entry_ = {look.failing_legend, kFailingSpanColor, LegendEntry::Mark::kArea};
    navigation_ = std::make_unique<ChartNavigation>(*this, *axes_, curves_);

    shade_ = new QGraphicsRectItem(chart);
    shade_->setPen(Qt::NoPen);
    shade_->setBrush(QColor::fromRgb(kShadeColor));
    shade_->setZValue(kShadeZValue);
    shade_->hide();
    failing_ = new SpanShading(*chart, *axes_->Bottom());

    connect(chart, &QChart::plotAreaChanged, this, [this] {
        segments_->PlotAreaChanged();
        PlaceShade();
        failing_->PlotAreaChanged();
        titles_->ChartResized();
        legend_->ChartResized();
        axes_->PlaceAllLabels();
    });

    resize(kInitialWidth, kInitialHeight);
    axes_->FollowData();
}

LineChart::~LineChart() {
    // The base class deletes the chart after this object's members are gone: its signals must
    // not reach them.
    chart()->disconnect(this);
}

std::size_t LineChart::SeriesIndex(int series) const {
    if (series < 0 || series >= SeriesCount()) {
        throw std::out_of_range("no chart series " + std::to_string(series));
    }
    return static_cast<std::size_t>(series);
}

ChartCurve& LineChart::CurveAt(int series) {
    return curves_[SeriesIndex(series)];
}

const ChartCurve& LineChart::CurveAt(int series) const {
    return curves_[SeriesIndex(series)];
}

QLineSeries* LineChart::Series(int series) const {
    return CurveAt(series).series;
}

QCategoryAxis* LineChart::BottomAxis() const {
    return axes_->Bottom();
}

QCategoryAxis* LineChart::LeftAxis() const {
    return axes_->Left();
}

QCategoryAxis* LineChart::RightAxis() const {
    return axes_->Right();
}

bool LineChart::IsAutoScaled() const {
    return axes_->IsAutoScaled();
}

void LineChart::RestoreAutoScale() {
    axes_->RestoreAutoScale();
}

void LineChart::ClearSeries(int series) {
    CurveAt(series).Clear();
    pacer_.Schedule();
}

void LineChart::AddPoint(int series, double x, double y, QRgb color) {
    CurveAt(series).Add(QPointF(x, y), color);
    pacer_.Schedule();
}

void LineChart::SetStreamedSeries(int series, StreamedCurve curve) {
    CurveAt(series).SetStreamed(std::move(curve));
    pacer_.Schedule();
}

void LineChart::FlushPoints() {
    const FramePacer::Frame frame = pacer_.StartFrame();
    bool changed = false;
    for (ChartCurve& curve : curves_) {
        changed = curve.ShowNewPoints() || changed;
    }
    if (!changed) {
        return;
    }
    axes_->FollowData();
    UpdateLegend();
    segments_->update();
}

void LineChart::ShowDueFrame() {
    if (pacer_.FrameDue()) {
        FlushPoints();
    }
}

void LineChart::CountWindowWork(std::chrono::nanoseconds work) {
    pacer_.CountWindowWork(work);
}

void LineChart::SetCoresBusy(bool busy) {
    pacer_.SetCoresBusy(busy);
}

void LineChart::SetFrameInterval(std::chrono::milliseconds interval) {
    pacer_.SetInterval(interval);
}

void LineChart::SetCurveDrawing(CurveDrawing drawing) {
    segments_->SetDrawing(drawing);
}

QPointF LineChart::PointPosition(int series, QPointF value) const {
    const ChartCurve& curve = CurveAt(series);
    return PlotMapping(chart()->plotArea(), *axes_->Bottom(), *curve.value_axis).At(value);
}

QColor LineChart::PointColor(int series, qsizetype index) const {
    return QColor::fromRgba(CurveAt(series).colors.at(index));
}

QImage LineChart::RenderPicture() {
    FlushPoints();
    // Categories placed for a new plot area lay the chart out again; settle that first.
    for (int round = 0; round < 3 && !chart()->layout()->isActivated(); ++round) {
        chart()->layout()->activate();
    }
    QImage picture(size(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    QWidget::render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return picture;
}

std::optional<ChartHit> LineChart::NearestPoint(QPoint viewport_position) const {
    return navigation_->NearestPoint(viewport_position);
}

void LineChart::SetToolTipText(std::function<QString(const ChartHit&)> text) {
    navigation_->SetToolTipText(std::move(text));
}

QString LineChart::ToolTipAt(QPoint viewport_position) const {
    const QString point = navigation_->ToolTipAt(viewport_position);
    return point.isEmpty() ? ShadeToolTipAt(viewport_position) : point;
}

void LineChart::SetXReach(std::optional<double> reach) {
    axes_->SetXReach(reach);
    axes_->FollowData();
    PlaceShade();
}

void LineChart::SetShadedFrom(std::optional<double> from) {
    shaded_from_ = from;
    PlaceShade();
}

void LineChart::SetFailingSpans(std::vector<AlfaSpan> spans) {
    failing_->SetSpans(std::move(spans));
    UpdateLegend();
}

const std::vector<AlfaSpan>& LineChart::FailingSpans() const {
    return failing_->Spans();
}

void LineChart::PlaceShade() {
    // The axes call back while the chart is being built, before the shade exists.
    if (shade_ == nullptr) {
        return;
    }
    const QRectF plot = chart()->plotArea();
    const QCategoryAxis& bottom = *axes_->Bottom();
    const bool shown = shaded_from_ && !plot.isEmpty() && *shaded_from_ < bottom.max();
    if (shown) {
        const double left =
            std::max(plot.left(), PlotMapping(plot, bottom, bottom).X(*shaded_from_));
        shade_->setRect(QRectF(QPointF(left, plot.top()), plot.bottomRight()));
    }
    shade_->setVisible(shown);
    UpdateLegend();
}

void LineChart::UpdateLegend() {
    // The legend names what there is to see: the curves drawn, and the shading while it shows.
    std::vector<LegendEntry> entries;
    for (const LegendEntry& entry : look_legend_) {
        if (entry.series < 0 || ShowsPoints(CurveAt(entry.series))) {
            entries.push_back(entry);
        }
    }
    if (shade_->isVisible() && !shade_entry_.text.isEmpty()) {
        entries.push_back(shade_entry_);
    }
    if (failing_ != nullptr && !failing_->Spans().empty() && !failing_entry_.text.isEmpty()) {
        entries.push_back(failing_entry_);
    }
    if (entries != legend_->Entries()) {
        legend_->SetEntries(std::move(entries));
    }
}

void LineChart::SetShadeToolTipText(std::function<QString(double from)> text) {
    shade_tool_tip_ = std::move(text);
}

QString LineChart::ShadeToolTipAt(QPoint viewport_position) const {
    if (!shade_tool_tip_ || !shade_->isVisible()) {
        return {};
    }
    const QPointF at = chart()->mapFromScene(mapToScene(viewport_position));
    return shade_->rect().contains(at) ? shade_tool_tip_(*shaded_from_) : QString();
}

const std::vector<LegendEntry>& LineChart::LegendEntries() const {
    return legend_->Entries();
}

QRect LineChart::ToWidget(const QRectF& in_chart) const {
    const QRectF in_scene = chart()->mapRectToScene(in_chart);
    return mapFromScene(in_scene).boundingRect().translated(viewport()->pos());
}

QRect LineChart::LegendRect() const {
    const QRectF rect = legend_->Rect();
    return rect.isEmpty() ? QRect() : ToWidget(rect);
}

QRectF LineChart::VerticalTitleRect(Qt::AlignmentFlag side) const {
    return ToWidget(titles_->TitleRect(side));
}

void LineChart::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    titles_->ChartResized();
    axes_->UpdateMargins();
}

void LineChart::changeEvent(QEvent* event) {
    // The labels use the separators of the user's regional settings.
    if (event->type() == QEvent::LocaleChange) {
        axes_->PlaceAllLabels();
    }
    QChartView::changeEvent(event);
}

bool LineChart::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // Off the points, the shading explains itself.
        const auto* help = static_cast<QHelpEvent*>(event);
        if (navigation_->ToolTipAt(help->pos()).isEmpty()) {
            if (const QString shade = ShadeToolTipAt(help->pos()); !shade.isEmpty()) {
                QToolTip::showText(help->globalPos(), shade, viewport());
                return true;
            }
        }
    }
    if (navigation_->HandleToolTip(event)) {
        return true;
    }
    return QChartView::viewportEvent(event);
}

void LineChart::mouseDoubleClickEvent(QMouseEvent* event) {
    if (const std::optional<ChartHit> hit = navigation_->DoubleClicked(*event)) {
        emit PointDoubleClicked(hit->value);
    }
    event->accept();
}

void LineChart::mousePressEvent(QMouseEvent* event) {
    navigation_->Press(*event);
    event->accept();
}

void LineChart::mouseMoveEvent(QMouseEvent* event) {
    if (navigation_->Move(*event)) {
        event->accept();
    }
}

void LineChart::mouseReleaseEvent(QMouseEvent* event) {
    if (const std::optional<QPoint> popup = navigation_->Release(*event)) {
        emit ContextPopup(viewport()->mapTo(this, *popup));
    }
    event->accept();
}

void LineChart::contextMenuEvent(QContextMenuEvent* event) {
    // The mouse opens the menu when the right button goes up; the keyboard's menu key opens it
    // in the middle of the chart.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        emit ContextPopup(rect().center());
    }
    event->accept();
}

}  // namespace modal::ui
