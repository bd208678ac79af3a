#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QtGlobal>

#include "chart_curve.h"

QT_FORWARD_DECLARE_CLASS(QCategoryAxis)
QT_FORWARD_DECLARE_CLASS(QChartView)
QT_FORWARD_DECLARE_CLASS(QString)

namespace modal::ui {

struct ChartLook;

/// The axes of a chart: a bottom one for x and a value axis on either side. Keeps their ranges
/// fitted to the data unless a zoom or a scroll holds them, puts their labels at round values,
/// and sets the chart's margins so that the value axes' labels and titles have room.
class AxisLayout {
public:
    /// Adds the axes of `look` to the chart of `view`; the ranges fit the shown points of
    /// `curves`. `ranges_changed` is called after each axis takes a new range. `view` and
    /// `curves` outlive the layout.
    AxisLayout(QChartView& view, const ChartLook& look, const std::vector<ChartCurve>& curves,
               std::function<void()> ranges_changed);

    QCategoryAxis* Bottom() const { return bottom_; }

    QCategoryAxis* Left() const { return left_; }

    QCategoryAxis* Right() const { return right_; }

    /// Whether the ranges follow the data; a zoom or a scroll holds them until it is undone.
    bool IsAutoScaled() const { return auto_scaled_; }

    /// Fits the ranges to the shown points, unless they are held.
    void FollowData();

    /// Holds the ranges at the ones given.
    void Hold(AxisRange x, AxisRange left, AxisRange right);

    /// Lets the ranges follow the data again, from now on.
    void RestoreAutoScale();

    /// A value the bottom axis reaches to while it follows data, beside the points: where a
    /// sweep went on without drawing. None: the points alone.
    void SetXReach(std::optional<double> reach) { x_reach_ = reach; }

    /// Puts labels and grid lines at round values of each axis's current range.
    void PlaceAllLabels();

    /// Leaves room for the axis titles and for the widest labels of the value axes.
    void UpdateMargins();

    /// The horizontal margin, in pixels, outside the room of an axis title.
    int HorizontalMargin() const;

    /// The room of a value axis's title: its line height and a padding on either side.
    static double TitleRoom();

private:
    QCategoryAxis* CreateAxis(const QString& title);
    void Fit();
    void SetRange(QCategoryAxis* axis, AxisRange range);
    void SetRanges(AxisRange x, AxisRange left, AxisRange right);
    void PlaceLabels(QCategoryAxis* axis);

    QChartView& view_;
    const std::vector<ChartCurve>& curves_;
    std::function<void()> ranges_changed_;
    QCategoryAxis* bottom_ = nullptr;
    QCategoryAxis* left_ = nullptr;
    QCategoryAxis* right_ = nullptr;
    std::optional<double> x_reach_;
    double value_room_ = 0.0;
    bool auto_scaled_ = true;
};

}  // namespace modal::ui
