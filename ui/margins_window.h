#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include <QWidget>

#include "engine/step_response.h"
#include "ui/chart_look.h"

QT_FORWARD_DECLARE_CLASS(QAction)
QT_FORWARD_DECLARE_CLASS(QMenu)

namespace modal::ui {

class DrawnMargins;
class LineChart;
class MarginsLegend;

/// The margins window's series, by position.
inline constexpr int kGainMarginSeries = 0;   ///< dB, against the left axis
inline constexpr int kPhaseMarginSeries = 1;  ///< degrees, against the right axis
inline constexpr int kPlantErrorSeries = 2;   ///< percent, against the right axis

/// One point's values on the margins window's curves; empty where the margin is undefined,
/// which the curve shows as a gap.
struct MarginCurveValues {
    /// The smaller in modulus of the margins up and down, as a positive number of decibels.
    std::optional<double> gain_db;
    std::optional<double> phase_deg;
    std::optional<double> plant_error_percent;
};

/// What the curves show of a point's margins: nothing for a loop that cannot be analysed or is
/// unstable, since it has no margins at all (its plant error, 0, is no margin either).
MarginCurveValues CurveValuesOf(const std::optional<LoopMargins>& margins);

/// The look of the margins window's chart: its titles and its three series.
ChartLook MarginsChartLook();

/// A window of its own with the margins of the points the main chart's sweep drew, over the
/// same alfa: the gain margin, the phase margin and the plant error tolerated. It fills as the
/// margins become known, live while a sweep runs, and asks for them only while it is open. Its
/// chart zooms, scrolls and copies as the main one does. Closing it only hides it.
class MarginsWindow : public QWidget {
    Q_OBJECT

public:
    /// `margins` outlives the window. `parent` keeps the window: it goes when the parent does,
    /// and does not keep the program running.
    MarginsWindow(DrawnMargins& margins, QWidget* parent);
    ~MarginsWindow() override;

    LineChart& Chart() const { return *chart_; }

signals:
    /// The user closed the window.
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    /// How a curve goes on. A point without a value is drawn at the height of the last one
    /// with a value, transparent, so that the curve breaks there while the alfa axis still
    /// spans every drawn point and no value axis reaches for a value no point has.
    struct CurveState {
        std::optional<double> last_y;
        bool after_gap = false;
        std::vector<double> leading_gaps;  ///< alfas before the first value, waiting for it
    };

    void ClearPoints();
    /// Adds the points whose margins became known since the last call.
    void ShowKnownPoints();
    void AddCurvePoint(int series, double alfa, std::optional<double> value, QRgb color);
    void ChartContextPopup(const QPoint& position);
    void CopyChart();

    DrawnMargins& margins_;
    LineChart* chart_;
    MarginsLegend* legend_;  // owned by the chart
    QMenu* menu_;
    QAction* copy_chart_;
    std::size_t shown_ = 0;  // the drawn points on the chart, from the first on
    std::array<CurveState, 3> curves_;
};

}  // namespace modal::ui
