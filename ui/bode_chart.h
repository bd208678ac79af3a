#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "engine/step_response.h"

namespace modal::ui {

// The fixed texts of the Bode plot, in UTF-8.
namespace bode_texts {

inline constexpr const char* kTitle = "Диаграмма Боде разомкнутого контура L (анализ)";
inline constexpr const char* kFrequencyAxisTitle = "f, Гц";
inline constexpr const char* kMagnitudeAxisTitle = "|L|, дБ";
inline constexpr const char* kPhaseAxisTitle = "arg L, °";
/// The margins, briefer than the run's line but in its figures: each with the frequency of its
/// crossover.
inline constexpr const char* kMarginsPrefix = "Запасы: ";
inline constexpr const char* kGainMarginAt = "%+.1f дБ (%.3f Гц)";
inline constexpr const char* kPhaseMarginAt = "по фазе %.1f° (%.3f Гц)";
inline constexpr const char* kUnavailable = "Частотная характеристика не определена";

}  // namespace bode_texts

/// What a Bode plot shows of one sampled loop: its open loop's frequency response and margins.
struct BodePlotData {
    std::vector<FrequencyPoint> points;  ///< ascending; empty when the loop was not analysed
    double nyquist_hz = 0.0;
    BodeMarks marks;
};

/// An axis of values: its range, and the step its labels are written at.
struct BodeAxis {
    double low = 0.0;
    double high = 1.0;
    double step = 1.0;
};

/// The Bode plot of the loop of `response`, which ended.
BodePlotData BodePlotOf(const StepResponse& response);

/// The plot's second title line: the margins in the words of the run's margins line, each gain
/// margin with its phase crossover's frequency; or that the loop has none.
QString BodeMarginsTitle(const BodePlotData& data);

/// The open loop's Bode plot: |L| in dB over arg L in degrees, two panels against the frequency
/// in Hz on a log axis up to the Nyquist frequency. The 0 dB and -180° lines are dashed; the
/// gain margins stand as red vertical lines at their phase crossovers, the phase margin as a
/// green one at its gain crossover; the title names them. Without a response it says so.
class BodeChart : public QWidget {
    Q_OBJECT

public:
    /// The size of the pictures the command line writes.
    static constexpr int kPictureWidth = 742;
    static constexpr int kPictureHeight = 480;

    explicit BodeChart(BodePlotData plot, QWidget* parent = nullptr);

    const BodePlotData& Data() const { return data_; }

    /// The plot drawn afresh on a white picture of the widget's size.
    QImage RenderPicture() const;

    /// The panels' plot areas, in the widget's coordinates.
    QRectF MagnitudeRect() const;
    QRectF PhaseRect() const;

    /// The range of the frequency axis, Hz, log-scaled: from the lowest frequency of the
    /// response to the Nyquist frequency.
    std::pair<double, double> FrequencyRange() const { return frequency_range_; }

    /// The panels' value axes, |L| in dB and arg L in degrees, at the widget's size: with as
    /// many labelled steps as the panels' height reads well.
    BodeAxis MagnitudeAxis() const;
    BodeAxis PhaseAxis() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    /// The right mouse button asked for the context menu at `position`, in the widget's
    /// coordinates.
    void ContextPopup(const QPoint& position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Draw(QPainter& painter) const;
    /// The height of the title's lines at the widget's width.
    double TitleHeight() const;
    int MostSteps() const;

    BodePlotData data_;
    std::pair<double, double> frequency_range_{1.0, 10.0};
    /// The spans the value axes must show: the data's, 0 dB and a -180° line among them.
    std::pair<double, double> magnitude_data_{-20.0, 20.0};
    std::pair<double, double> phase_data_{-270.0, 0.0};
};

}  // namespace modal::ui
