#pragma once

#include <optional>

#include <QWidget>

#include "engine/step_response.h"

namespace modal::ui {

/// The sampled loop's poles on the z-plane: a cross for each, the unit circle they must stay
/// inside for the loop to be stable, and the axes. The scale keeps the circle and every pole in
/// view. Without poles (the loop could not be analysed) it says so instead.
class PolePlot : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSide = 180;

    explicit PolePlot(const std::optional<LoopPoles>& poles, QWidget* parent = nullptr);

    const std::optional<LoopPoles>& Poles() const { return poles_; }

    /// Where the point `z` of the plane lies in the widget.
    QPointF PointOf(std::complex<double> z) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    /// The square the plane is drawn in, under the title.
    QRectF PlaneRect() const;

    std::optional<LoopPoles> poles_;
    double extent_ = 1.0;  ///< the largest |Re| or |Im| shown
};

}  // namespace modal::ui
