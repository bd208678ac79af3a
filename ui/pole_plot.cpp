/*
 * Draws poles as crosses on a square plane around a circle of radius 1. The constructor copies the
 * poles and derives the scale's extent_ from them once, so the two must change together. PlaneRect
 * finds the square left under the title, PointOf maps a complex number into it, and paintEvent
 * places the circle and crosses through PointOf, which keeps them to one scale.
 */
#include "pole_plot.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "chart_look.h"
#include "response_texts.h"
#include "utf8_text.h"

namespace modal::ui {
namespace {

/// Half the width of a pole's cross, in pixels.
constexpr double kCross = 4.0;
/// Room beyond the farthest of the circle and the poles, as a share of it.
constexpr double kRoom = 1.15;

}  // namespace

PolePlot::PolePlot(const std::optional<LoopPoles>& poles, QWidget* parent)
    : QWidget(parent), poles_(poles) {
    setObjectName("PolePlot");
    setFixedSize(kSide, kSide);
    // Starting from 1 keeps the circle in view when the poles lie inside it. The view is square,
    // so the larger of |Re| and |Im| counts, not the modulus: 2 + 1.5i gives an extent_ of 2.3.
    double farthest = 1.0;
    if (poles_) {
        for (const std::complex<double>& pole : poles_->poles) {
            farthest = std::max({farthest, std::abs(pole.real()), std::abs(pole.imag())});
        }
    }
    extent_ = farthest * kRoom;
}

QRectF PolePlot::PlaneRect() const {
    const double title = QFontMetricsF(ChartFont()).height() + 4.0;
    // With a font height of 16 the title takes 20, leaving a side of 156 out of 180.
    const double side = std::min(width(), height()) - title - 4.0;
    return {(width() - side) / 2.0, title, side, side};
}

QPointF PolePlot::PointOf(std::complex<double> z) const {
    const QRectF plane = PlaneRect();
    const double scale = plane.width() / (2.0 * extent_);
    // The imaginary part is subtracted because the widget's y grows downwards.
    return {plane.center().x() + z.real() * scale, plane.center().y() - z.imag() * scale};
}

void PolePlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setFont(ChartFont());
    painter.setPen(Qt::blue);
    painter.drawText(QRectF(0, 2, width(), PlaneRect().top() - 2), Qt::AlignHCenter | Qt::AlignTop,
                     Text(response_texts::kPolesTitle));
    const QRectF plane = PlaneRect();
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(plane);
    if (!poles_) {
        painter.drawText(plane, Qt::AlignCenter | Qt::TextWordWrap,
                         Text(response_texts::kPolesUnavailable));
        return;
    }
    painter.setPen(QPen(Qt::gray, 1, Qt::DotLine));
    painter.drawLine(QPointF(plane.left(), plane.center().y()),
                     QPointF(plane.right(), plane.center().y()));
    painter.drawLine(QPointF(plane.center().x(), plane.top()),
                     QPointF(plane.center().x(), plane.bottom()));
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = PointOf(0.0);
    const double radius = PointOf(1.0).x() - centre.x();
    painter.setPen(QPen(Qt::red, 1, Qt::DashLine));
    painter.drawEllipse(centre, radius, radius);
    for (const std::complex<double>& pole : poles_->poles) {
        const QPointF at = PointOf(pole);
        // The comparison is strict, so a pole exactly on the circle is drawn red.
        painter.setPen(QPen(std::abs(pole) < 1.0 ? Qt::blue : Qt::red, 1.5));
        painter.drawLine(at + QPointF(-kCross, -kCross), at + QPointF(kCross, kCross));
        painter.drawLine(at + QPointF(-kCross, kCross), at + QPointF(kCross, -kCross));
    }
}

}  // namespace modal::ui
