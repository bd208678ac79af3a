#pragma once

#include <vector>

#include <QColor>
#include <QFont>
#include <QString>

namespace modal::ui {

/// One series of a chart: the value axis it belongs to and how its line is drawn.
struct ChartSeriesLook {
    QRgb color = qRgb(0, 0, 0);  ///< the series' own colour, shown only for points that carry none
    bool on_left_axis = true;
    Qt::PenStyle pen_style = Qt::SolidLine;
    /// Written in the series' colour beside the curve, a level line, inside the plot area: names
    /// it where a legend would be far from it. It stands where no curve passes (see
    /// PlaceLineLabels), in the margin above the plot when there is no such place.
    QString label{};
    /// Which end (Qt::AlignLeft or Qt::AlignRight: the first point or the last) and which side
    /// of the line (Qt::AlignTop: above, Qt::AlignBottom: below) the label stands at when they
    /// are free.
    Qt::Alignment label_place = Qt::AlignRight | Qt::AlignTop;
    /// Whether a double click or a hover over its points picks them: a limit drawn as a line
    /// stands for no point of its own.
    bool pickable = true;
};

/// One entry of a chart's legend: a short line of a curve's colour and dash, or a swatch of a
/// shaded region's colour, and the text that names it.
struct LegendEntry {
    enum class Mark { kLine, kArea };

    QString text;
    QRgb color = qRgb(0, 0, 0);
    Mark mark = Mark::kLine;
    Qt::PenStyle pen_style = Qt::SolidLine;  ///< of a line
    /// The series it names: the entry shows while that series shows points. None: always.
    int series = -1;

    bool operator==(const LegendEntry&) const = default;
};

/// What a chart shows around its curves.
struct ChartLook {
    QString title;
    QString bottom_title;
    QString left_title;   ///< reads from bottom to top
    QString right_title;  ///< reads from top to bottom
    std::vector<ChartSeriesLook> series;
    /// Room the value axes leave beyond the data at either end, as a share of the data's
    /// range: lines along a limit then stay clear of the plot area's frame.
    double value_room = 0.0;
    /// The legend's entries for the curves; none: no legend.
    std::vector<LegendEntry> legend{};
    /// The legend's text for the shading of LineChart::SetShadedFrom, shown after the curves'
    /// entries while the shading is; empty: the shading has no entry.
    QString shade_legend{};
    /// The legend's text for the spans of LineChart::SetFailingSpans, shown last while there
    /// are any; empty: they have no entry.
    QString failing_legend{};
};

/// The font of every text on a chart: its title, the axes' titles and their labels. Named by
/// its own family, which the install script installs, so that no alias the machine's other fonts
/// bring (Arial becomes Nimbus Sans where the URW fonts are) moves a chart's pixels.
inline QFont ChartFont() {
    return QFont(QStringLiteral("DejaVu Sans"), 8);
}

/// Z value of what the chart draws itself (the curves, the value axes' titles): above the grid
/// and the axes that Qt Charts draws.
inline constexpr qreal kLayerZValue = 4.0;

}  // namespace modal::ui
