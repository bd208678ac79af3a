#include "axis_layout.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QCategoryAxis>
#include <QChartView>
#include <QFontMetricsF>
#include <QLocale>

#include "axis_labels.h"
#include "chart_look.h"
#include "regional_numbers.h"

namespace modal::ui {
namespace {

/// Margins of the chart inside its widget, in per cent of its size.
constexpr int kHorizontalMarginPercent = 3;
constexpr int kVerticalMarginPercent = 4;

/// Space between a value axis's title and what lies beside it.
constexpr double kTitlePadding = 2.0;

/// What a value axis needs beside its widest label's text: the margins of the toolkit's text
/// item around it, the gap to the axis line, and a little to spare for rounding.
constexpr double kLabelRoom = 16.0;

/// The toolkit gives the value axes together at most this share of the chart's width, however
/// wide their labels; what is beyond it is drawn outside the axis's area.
constexpr double kValueAxesWidthShare = 0.4;

/// Qt Charts takes a range of 1e-12 or less for an empty one: it draws no axis over it but
/// leaves the line and the labels of an earlier range inside the plot. A narrower range is
/// widened about its middle to this, on the side of zero its values are on.
constexpr double kNarrowestRange = 1e-11;

AxisRange Drawable(AxisRange range) {
    if (!(range.max - range.min < kNarrowestRange)) {
        return range;  // also a range that is not finite, which the axis refuses by itself
    }
    const double middle = range.min + (range.max - range.min) / 2.0;
    // Far from zero the ends must also stay more than a rounding error apart.
    const double width = std::max(kNarrowestRange, std::abs(middle) * kNarrowestRange);
    AxisRange wide{middle - width / 2.0, middle + width / 2.0};
    if (range.min >= 0.0 && wide.min < 0.0) {
        wide = {0.0, width};
    } else if (range.max <= 0.0 && wide.max > 0.0) {
        wide = {-width, 0.0};
    }
    return wide;
}

}  // namespace

AxisLayout::AxisLayout(QChartView& view, const ChartLook& look,
                       const std::vector<ChartCurve>& curves, std::function<void()> ranges_changed)
    : view_(view), curves_(curves), ranges_changed_(std::move(ranges_changed)) {
    bottom_ = CreateAxis(look.bottom_title);
    left_ = CreateAxis(look.left_title);
    right_ = CreateAxis(look.right_title);
    // The chart's title layer draws these two, beside the labels and each the right way round.
    left_->setTitleVisible(false);
    right_->setTitleVisible(false);
    QChart* chart = view_.chart();
    chart->addAxis(bottom_, Qt::AlignBottom);
    chart->addAxis(left_, Qt::AlignLeft);
    chart->addAxis(right_, Qt::AlignRight);
    value_room_ = look.value_room;
}

QCategoryAxis* AxisLayout::CreateAxis(const QString& title) {
    auto* axis = new QCategoryAxis(&view_);
    axis->setObjectName(title);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setTitleText(title);
    axis->setTitleFont(ChartFont());
    axis->setTitleBrush(Qt::black);
    axis->setLabelsFont(ChartFont());
    axis->setLabelsColor(Qt::black);
    axis->setLinePen(QPen(Qt::black, 2));
    axis->setGridLinePen(QPen(Qt::gray, 1, Qt::DotLine));
    axis->setMinorGridLineVisible(false);
    axis->setShadesVisible(false);
    axis->setTruncateLabels(false);
    return axis;
}

void AxisLayout::FollowData() {
    if (auto_scaled_) {
        Fit();
    }
}

void AxisLayout::Hold(AxisRange x, AxisRange left, AxisRange right) {
    auto_scaled_ = false;
    SetRanges(x, left, right);
}

void AxisLayout::RestoreAutoScale() {
    auto_scaled_ = true;
    Fit();
}

void AxisLayout::Fit() {
    ValueBounds x;
    ValueBounds left;
    ValueBounds right;
    for (const ChartCurve& curve : curves_) {
        ValueBounds& y = curve.value_axis == left_ ? left : right;
        x.Add(curve.x_bounds.min);
        x.Add(curve.x_bounds.max);
        y.Add(curve.y_bounds.min);
        y.Add(curve.y_bounds.max);
    }
    const auto with_room = [this](AxisRange range) {
        const double room = (range.max - range.min) * value_room_;
        return AxisRange{range.min - room, range.max + room};
    };
    SetRanges(x.ToRange(), with_room(left.ToRange()), with_room(right.ToRange()));
}

void AxisLayout::SetRange(QCategoryAxis* axis, AxisRange range) {
    range = Drawable(range);
    axis->setRange(range.min, range.max);
    PlaceLabels(axis);
    ranges_changed_();
}

void AxisLayout::SetRanges(AxisRange x, AxisRange left, AxisRange right) {
    SetRange(bottom_, x);
    SetRange(left_, left);
    SetRange(right_, right);
}

void AxisLayout::PlaceLabels(QCategoryAxis* axis) {
    const double min = axis->min();
    const double max = axis->max();
    const bool vertical = axis->orientation() == Qt::Vertical;
    const QRectF plot = view_.chart()->plotArea();
    const double length = vertical ? plot.height() : plot.width();
    const QFontMetricsF metrics(axis->labelsFont());
    const QLocale locale = UserLocale();

    struct Labels {
        std::vector<double> values;
        QStringList texts;
    };

    const auto labels_for = [&](int max_labels) {
        max_labels = std::max(max_labels, 1);
        Labels labels{AxisLabelValues(min, max, max_labels), {}};
        const double step = AxisLabelStep(min, max, max_labels);
        for (const double value : labels.values) {
            labels.texts.append(FormatAxisLabel(value, step, locale));
        }
        return labels;
    };
    const auto widest = [&](const QStringList& texts) {
        double width = 0.0;
        for (const QString& text : texts) {
            width = std::max(width, metrics.horizontalAdvance(text));
        }
        return width;
    };
    // How many labels of a size fit along the axis with a gap between them.
    const auto fitting = [&](double label_size) {
        const double gap = vertical ? metrics.height() : 2.0 * metrics.averageCharWidth();
        return static_cast<int>(length / (label_size + gap));
    };

    Labels labels;
    if (length > 0.0) {
        // No label is wider than the wider end of the range with its trailing zeros, but for
        // labels whose step takes more decimals than the finest step any label has here.
        const double finest = AxisLabelStep(min, max, std::max(fitting(0.0), 1));
        const QStringList ends = {WidestAxisLabel(min, finest, locale),
                                  WidestAxisLabel(max, finest, locale)};
        labels = labels_for(fitting(vertical ? metrics.height() : widest(ends)));
        if (!vertical) {
            // The labels found are often narrower than feared: more of them may fit.
            Labels denser = labels_for(fitting(widest(labels.texts)));
            if (static_cast<int>(denser.values.size()) <= fitting(widest(denser.texts))) {
                labels = std::move(denser);
            }
        }
    }
    if (labels.values.empty()) {
        // Qt Charts misplaces the title of an axis without labels: label the middle at least.
        const double middle = min + (max - min) / 2.0;
        labels = {{middle}, {FormatAxisLabel(middle, max - min, locale)}};
    }

    // Changing the categories lays the chart out again: leave them when they are right.
    const QStringList current = axis->categoriesLabels();
    bool same = current == labels.texts;
    for (qsizetype i = 0; same && i < labels.texts.size(); ++i) {
        same = axis->endValue(labels.texts[i]) == labels.values[static_cast<std::size_t>(i)];
    }
    if (same) {
        return;
    }
    for (const QString& label : current) {
        axis->remove(label);
    }
    // The first category starts below the range, so that no grid line marks its start.
    axis->setStartValue(min - (max - min));
    for (qsizetype i = 0; i < labels.texts.size(); ++i) {
        axis->append(labels.texts[i], labels.values[static_cast<std::size_t>(i)]);
    }
    if (vertical) {
        UpdateMargins();
    }
}

void AxisLayout::PlaceAllLabels() {
    PlaceLabels(bottom_);
    PlaceLabels(left_);
    PlaceLabels(right_);
}

int AxisLayout::HorizontalMargin() const {
    return view_.width() * kHorizontalMarginPercent / 100;
}

double AxisLayout::TitleRoom() {
    return QFontMetricsF(ChartFont()).height() + 2.0 * kTitlePadding;
}

void AxisLayout::UpdateMargins() {
    const int horizontal = HorizontalMargin();
    const int vertical = view_.height() * kVerticalMarginPercent / 100;
    const auto label_width = [](QCategoryAxis* axis) {
        const QFontMetricsF metrics(axis->labelsFont());
        double width = 0.0;
        for (const QString& label : axis->categoriesLabels()) {
            width = std::max(width, metrics.boundingRect(label).width());
        }
        return width + kLabelRoom;
    };
    const double left_labels = label_width(left_);
    const double right_labels = label_width(right_);
    const auto title = static_cast<int>(std::ceil(TitleRoom()));

    // Labels wider than the toolkit lets an axis be get the rest of their room from the margin;
    // that narrows the chart and with it the axes' share, so settle it in a few rounds.
    QChart* chart = view_.chart();
    int left_extra = 0;
    int right_extra = 0;
    for (int round = 0; round < 4; ++round) {
        const double inner =
            chart->size().width() - 2.0 * (horizontal + title) - left_extra - right_extra;
        const double axis_share = std::floor(kValueAxesWidthShare * inner / 2.0);
        left_extra = static_cast<int>(std::ceil(std::max(0.0, left_labels - axis_share)));
        right_extra = static_cast<int>(std::ceil(std::max(0.0, right_labels - axis_share)));
    }
    const QMargins margins(horizontal + title + left_extra, vertical,
                           horizontal + title + right_extra, vertical);
    if (chart->margins() != margins) {
        chart->setMargins(margins);
    }
}

}  // namespace modal::ui
