#include "bode_chart.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QPainter>

#include "chart_look.h"
#include "engine/settings/message_log.h"
#include "utf8_text.h"

namespace modal::ui {
namespace {

namespace text = analysis_texts;

constexpr QRgb kCurveColor = qRgb(0, 0, 255);
constexpr QRgb kGainMarginColor = qRgb(255, 0, 0);
constexpr QRgb kPhaseMarginColor = qRgb(0, 128, 0);

constexpr double kMargin = 6.0;
/// Between the two panels: room for nothing but the eye.
constexpr double kPanelGap = 10.0;
/// Between a label and what it names.
constexpr double kSpacing = 4.0;
/// The most labelled steps a panel shows, and the least, whatever its height.
constexpr int kMostSteps = 6;
constexpr int kLeastSteps = 2;
/// The least height of a labelled step, in label heights.
constexpr double kStepHeight = 2.2;

/// The least step of 1, 2 or 5 times a power of ten that divides `span` into at most `most`.
double DecibelStep(double span, int most) {
    if (!(span > 0.0)) {
        return 1.0;
    }
    const double power = std::pow(10.0, std::floor(std::log10(span / most)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (span / (factor * power) <= most) {
            return factor * power;
        }
    }
    return 10.0 * power;
}

/// The least step of degrees an engineer reads phase in that divides `span` into at most
/// `most`: 15°, 30°, 45°, 90°, then whole half turns.
double DegreeStep(double span, int most) {
    for (const double step : {15.0, 30.0, 45.0, 90.0}) {
        if (span / step <= most) {
            return step;
        }
    }
    return 180.0 * std::ceil(span / (180.0 * most));
}

/// Room the value axes leave beyond the whole steps around the data, as a share of their span:
/// a curve along a step would otherwise run on the panel's frame.
constexpr double kValueRoom = 0.03;

/// The axis over [low, high] in steps of `step`: whole steps around it, with room.
BodeAxis AxisOver(double low, double high, double step) {
    double from = std::floor(low / step) * step;
    double to = std::ceil(high / step) * step;
    if (!(to > from)) {
        from -= step;
        to += step;
    }
    const double room = kValueRoom * (to - from);
    return {from - room, to + room, step};
}

/// The values of `axis` its labels are written at.
std::vector<double> StepsOf(const BodeAxis& axis) {
    std::vector<double> values;
    for (double value = std::ceil(axis.low / axis.step) * axis.step; value <= axis.high;
         value += axis.step) {
        values.push_back(std::fabs(value) < axis.step * 1e-9 ? 0.0 : value);
    }
    return values;
}

/// A frequency this close to a decade, relatively, stands at it: the Nyquist frequency of a float
/// part is a decade only to the float's precision.
constexpr double kSameFrequency = 1e-6;

/// The frequency labels: the decades within the range, written as numbers are.
QString FrequencyLabel(double hz) {
    return QString::number(hz, 'g', 6);
}

/// A pixel's column or row for a line one pixel wide, so that it is drawn sharp on it.
double OnPixel(double coordinate) {
    return std::floor(coordinate) + 0.5;
}

}  // namespace

BodePlotData BodePlotOf(const StepResponse& response) {
    BodePlotData data;
    data.points = response.frequency_response;
    if (response.settings) {
        data.nyquist_hz = NyquistHz(*response.settings);
    }
    data.marks = BodeMarksOf(response);
    return data;
}

QString BodeMarginsTitle(const BodePlotData& data) {
    if (data.points.empty()) {
        return Text(text::kMarginsUnknown);
    }
    const BodeMarks& marks = data.marks;
    if (!marks.stable) {
        return Text(text::kMarginsUnstable);
    }
    const auto gain = [](const std::optional<MarginMark>& margin) {
        if (!margin) {
            return std::string(text::kUnavailable);
        }
        return WithoutSignedZeros(
            margin->hz ? FormatLine(bode_texts::kGainMarginAt, margin->value, *margin->hz)
                       : FormatLine(text::kGainMargin, margin->value));
    };
    const std::string phase =
        marks.phase && marks.phase->hz
            ? WithoutSignedZeros(
                  FormatLine(bode_texts::kPhaseMarginAt, marks.phase->value, *marks.phase->hz))
            : std::string(text::kPhaseMarginName) + " " + text::kUnavailable;
    return QString::fromStdString(bode_texts::kMarginsPrefix +
                                  FormatLine(text::kGainMargins, gain(marks.gain_upper).c_str(),
                                             gain(marks.gain_lower).c_str()) +
                                  ", " + phase);
}

BodeChart::BodeChart(BodePlotData plot, QWidget* parent) : QWidget(parent), data_(std::move(plot)) {
    setObjectName("BodeChart");
    if (data_.points.empty()) {
        return;
    }
    double low_hz = data_.points.front().hz;
    double high_hz = std::max(data_.points.back().hz, data_.nyquist_hz);
    if (!(low_hz > 0.0 && high_hz > low_hz)) {
        high_hz = std::max(high_hz, 1.0);
        low_hz = high_hz / 1e4;
    }
    frequency_range_ = {low_hz, high_hz};

    // 0 dB always in view, and the -180° line nearest to the phase.
    double low_db = 0.0;
    double high_db = 0.0;
    double low_deg = data_.points.front().phase_deg;
    double high_deg = low_deg;
    for (const FrequencyPoint& point : data_.points) {
        low_db = std::min(low_db, point.magnitude_db);
        high_db = std::max(high_db, point.magnitude_db);
        low_deg = std::min(low_deg, point.phase_deg);
        high_deg = std::max(high_deg, point.phase_deg);
    }
    // The highest -180° line (and its turns) at or below the phase's top, should none lie
    // within the phase: then the nearer of it and the one above joins the range.
    const double under = 360.0 * std::floor((high_deg + 180.0) / 360.0) - 180.0;
    if (under < low_deg) {
        if (low_deg - under <= under + 360.0 - high_deg) {
            low_deg = under;
        } else {
            high_deg = under + 360.0;
        }
    }
    magnitude_data_ = {low_db, high_db};
    phase_data_ = {low_deg, high_deg};
}

QSize BodeChart::sizeHint() const {
    return {kPictureWidth, kPictureHeight};
}

QSize BodeChart::minimumSizeHint() const {
    return {320, 240};
}

double BodeChart::TitleHeight() const {
    const QFontMetricsF metrics(ChartFont());
    const QRectF room(0, 0, std::max(1.0, width() - 2 * kMargin), 1e6);
    const QString title = Text(bode_texts::kTitle) + '\n' + BodeMarginsTitle(data_);
    return metrics.boundingRect(room, Qt::AlignHCenter | Qt::TextWordWrap, title).height() +
           kSpacing;
}

QRectF BodeChart::MagnitudeRect() const {
    const QFontMetricsF metrics(ChartFont());
    // As wide as the widest label may be: a minus, and a digit more than the data's own.
    double label_width = 0.0;
    for (const double value :
         {magnitude_data_.first, magnitude_data_.second, phase_data_.first, phase_data_.second}) {
        const double widest = -10.0 * std::ceil(std::fabs(value) + 1.0);
        label_width = std::max(label_width, metrics.horizontalAdvance(QString::number(widest)));
    }
    const double left = kMargin + metrics.height() + kSpacing + label_width + kSpacing;
    const double right = width() - kMargin - metrics.horizontalAdvance(QStringLiteral("10000")) / 2;
    const double top = kMargin + TitleHeight();
    const double bottom = height() - kMargin - 2 * metrics.height() - 2 * kSpacing;
    const double panel = std::max(1.0, (bottom - top - kPanelGap) / 2.0);
    return {left, top, std::max(1.0, right - left), panel};
}

QRectF BodeChart::PhaseRect() const {
    const QRectF magnitude = MagnitudeRect();
    return magnitude.translated(0.0, magnitude.height() + kPanelGap);
}

int BodeChart::MostSteps() const {
    const double panel = MagnitudeRect().height();
    const int fit = static_cast<int>(panel / (kStepHeight * QFontMetricsF(ChartFont()).height()));
    return std::clamp(fit, kLeastSteps, kMostSteps);
}

BodeAxis BodeChart::MagnitudeAxis() const {
    const auto [low, high] = magnitude_data_;
    return AxisOver(low, high, DecibelStep(high - low, MostSteps()));
}

BodeAxis BodeChart::PhaseAxis() const {
    const auto [low, high] = phase_data_;
    return AxisOver(low, high, DegreeStep(high - low, MostSteps()));
}

QImage BodeChart::RenderPicture() const {
    QImage picture(size(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    Draw(painter);
    return picture;
}

void BodeChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Draw(painter);
}

void BodeChart::contextMenuEvent(QContextMenuEvent* event) {
    emit ContextPopup(event->pos());
    event->accept();
}

void BodeChart::Draw(QPainter& painter) const {
    painter.fillRect(rect(), Qt::white);
    painter.setFont(ChartFont());
    const QFontMetricsF metrics(ChartFont());
    painter.setPen(Qt::blue);
    painter.drawText(QRectF(kMargin, kMargin, width() - 2 * kMargin, TitleHeight()),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     Text(bode_texts::kTitle) + '\n' + BodeMarginsTitle(data_));

    const QRectF magnitude = MagnitudeRect();
    const QRectF phase = PhaseRect();
    if (data_.points.empty()) {
        const QRectF both = magnitude.united(phase);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawRect(both);
        painter.drawText(both, Qt::AlignCenter | Qt::TextWordWrap, Text(bode_texts::kUnavailable));
        return;
    }

    const double log_low = std::log10(frequency_range_.first);
    const double log_span = std::log10(frequency_range_.second) - log_low;
    const auto column = [&](double hz) {
        return magnitude.left() + (std::log10(hz) - log_low) / log_span * magnitude.width();
    };
    const BodeAxis magnitude_axis = MagnitudeAxis();
    const BodeAxis phase_axis = PhaseAxis();
    const auto row = [](const QRectF& panel, const BodeAxis& axis, double value) {
        return panel.bottom() - (value - axis.low) / (axis.high - axis.low) * panel.height();
    };
    const auto magnitude_row = [&](double db) { return row(magnitude, magnitude_axis, db); };
    const auto phase_row = [&](double deg) { return row(phase, phase_axis, deg); };

    // The grid: each decade and its multiples, each labelled step.
    const QPen grid(Qt::gray, 1, Qt::DotLine);
    const QPen fine_grid(QColor(220, 220, 220), 1, Qt::DotLine);
    std::vector<double> decades;
    for (double decade = std::pow(10.0, std::floor(log_low));
         decade <= frequency_range_.second * (1.0 + kSameFrequency); decade *= 10.0) {
        for (int multiple = 1; multiple < 10; ++multiple) {
            const double hz = decade * multiple;
            if (hz < frequency_range_.first * (1.0 - kSameFrequency) ||
                hz > frequency_range_.second * (1.0 + kSameFrequency)) {
                continue;
            }
            if (multiple == 1) {
                decades.push_back(hz);
            }
            painter.setPen(multiple == 1 ? grid : fine_grid);
            const double x = OnPixel(std::min(column(hz), magnitude.right()));
            for (const QRectF& panel : {magnitude, phase}) {
                painter.drawLine(QPointF(x, panel.top()), QPointF(x, panel.bottom()));
            }
        }
    }
    painter.setPen(grid);
    const std::vector<double> db_steps = StepsOf(magnitude_axis);
    const std::vector<double> deg_steps = StepsOf(phase_axis);
    for (const double db : db_steps) {
        const double y = OnPixel(magnitude_row(db));
        painter.drawLine(QPointF(magnitude.left(), y), QPointF(magnitude.right(), y));
    }
    for (const double deg : deg_steps) {
        const double y = OnPixel(phase_row(deg));
        painter.drawLine(QPointF(phase.left(), y), QPointF(phase.right(), y));
    }

    // The lines the margins are measured from: 0 dB, and -180° with its turns.
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    const double zero_db = OnPixel(magnitude_row(0.0));
    painter.drawLine(QPointF(magnitude.left(), zero_db), QPointF(magnitude.right(), zero_db));
    for (double deg = 360.0 * std::ceil((phase_axis.low + 180.0) / 360.0) - 180.0;
         deg <= phase_axis.high; deg += 360.0) {
        const double y = OnPixel(phase_row(deg));
        painter.drawLine(QPointF(phase.left(), y), QPointF(phase.right(), y));
    }

    // The curves, each clipped to its panel.
    painter.setPen(QPen(QColor(kCurveColor), 1));
    const auto curve = [&](const QRectF& panel, auto value_row, double FrequencyPoint::*value) {
        painter.save();
        painter.setClipRect(panel.adjusted(0, 0, 1, 1));
        QPolygonF line;
        for (const FrequencyPoint& point : data_.points) {
            line << QPointF(column(point.hz), value_row(point.*value));
        }
        painter.drawPolyline(line);
        painter.restore();
    };
    curve(magnitude, magnitude_row, &FrequencyPoint::magnitude_db);
    curve(phase, phase_row, &FrequencyPoint::phase_deg);

    // The margins at their crossovers, across both panels.
    const auto mark = [&](const std::optional<MarginMark>& margin, QRgb color) {
        if (!margin || !margin->hz || !(*margin->hz >= frequency_range_.first) ||
            !(*margin->hz <= frequency_range_.second)) {
            return;
        }
        painter.setPen(QPen(QColor(color), 1));
        const double x = OnPixel(column(*margin->hz));
        for (const QRectF& panel : {magnitude, phase}) {
            painter.drawLine(QPointF(x, panel.top()), QPointF(x, panel.bottom()));
        }
    };
    mark(data_.marks.gain_upper, kGainMarginColor);
    mark(data_.marks.gain_lower, kGainMarginColor);
    mark(data_.marks.phase, kPhaseMarginColor);

    // The frames, the labels and the axes' titles.
    painter.setPen(QPen(Qt::black, 1));
    for (const QRectF& panel : {magnitude, phase}) {
        painter.drawRect(QRectF(OnPixel(panel.left()), OnPixel(panel.top()),
                                std::round(panel.width()), std::round(panel.height())));
    }
    const double label_height = metrics.height();
    const auto value_labels = [&](const std::vector<double>& values, auto value_row) {
        for (const double value : values) {
            const double y = value_row(value);
            painter.drawText(
                QRectF(0, y - label_height / 2, magnitude.left() - kSpacing, label_height),
                Qt::AlignRight | Qt::AlignVCenter, QString::number(value));
        }
    };
    value_labels(db_steps, magnitude_row);
    value_labels(deg_steps, phase_row);
    // Where many decades crowd the axis, a label that would touch the one before is left out.
    double labelled_to = -std::numeric_limits<double>::infinity();
    for (const double hz : decades) {
        const QString label = FrequencyLabel(hz);
        const double half = metrics.horizontalAdvance(label) / 2;
        if (column(hz) - half < labelled_to + kSpacing) {
            continue;
        }
        labelled_to = column(hz) + half;
        painter.drawText(
            QRectF(column(hz) - half - 1, phase.bottom() + kSpacing, 2 * half + 2, label_height),
            Qt::AlignHCenter | Qt::AlignTop, label);
    }
    painter.drawText(QRectF(magnitude.left(), phase.bottom() + 2 * kSpacing + label_height,
                            magnitude.width(), label_height),
                     Qt::AlignHCenter | Qt::AlignTop, Text(bode_texts::kFrequencyAxisTitle));
    for (const auto& [panel, title] : {std::pair{magnitude, bode_texts::kMagnitudeAxisTitle},
                                       std::pair{phase, bode_texts::kPhaseAxisTitle}}) {
        painter.save();
        painter.translate(kMargin, panel.center().y());
        painter.rotate(-90.0);
        painter.drawText(QRectF(-panel.height() / 2, 0, panel.height(), label_height),
                         Qt::AlignHCenter | Qt::AlignTop, Text(title));
        painter.restore();
    }
}

}  // namespace modal::ui
