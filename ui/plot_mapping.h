#pragma once

#include <QPointF>
#include <QRectF>
#include <QValueAxis>

namespace modal::ui {

/// Where values lie on a chart's plot area against the bottom axis and one value axis, in the
/// chart's coordinates. Reads the axes once: a curve of many points is mapped at that cost.
class PlotMapping {
public:
    PlotMapping(const QRectF& plot, const QValueAxis& x_axis, const QValueAxis& y_axis)
        : left_(plot.left()),
          width_(plot.width()),
          x_min_(x_axis.min()),
          x_span_(x_axis.max() - x_min_),
          bottom_(plot.bottom()),
          height_(plot.height()),
          y_min_(y_axis.min()),
          y_span_(y_axis.max() - y_min_) {}

    double X(double x) const { return left_ + (x - x_min_) / x_span_ * width_; }

    double Y(double y) const { return bottom_ - (y - y_min_) / y_span_ * height_; }

    QPointF At(QPointF value) const { return {X(value.x()), Y(value.y())}; }

private:
    double left_;
    double width_;
    double x_min_;
    double x_span_;
    double bottom_;
    double height_;
    double y_min_;
    double y_span_;
};

}  // namespace modal::ui
