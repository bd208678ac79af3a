#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include <QImage>
#include <QRectF>
#include <QSize>

#include "picture_api/picture_module.h"

namespace modal::ui {

/// The part of a map's plane a picture shows: alfa across, the setting's value up.
struct MapRanges {
    double alfa_from = 0.0;
    double alfa_to = 1.0;
    double value_from = 0.0;
    double value_to = 1.0;

    bool operator==(const MapRanges&) const = default;
};

/// The plane's mapping between alfa and the setting's value and the pixels of a plot area.
struct MapPlane {
    QRectF plot;
    MapRanges ranges;

    double X(double alfa) const {
        return plot.left() +
               (alfa - ranges.alfa_from) / (ranges.alfa_to - ranges.alfa_from) * plot.width();
    }

    double Y(double value) const {
        return plot.bottom() -
               (value - ranges.value_from) / (ranges.value_to - ranges.value_from) * plot.height();
    }

    double AlfaAt(double x) const {
        return ranges.alfa_from +
               (x - plot.left()) / plot.width() * (ranges.alfa_to - ranges.alfa_from);
    }

    double ValueAt(double y) const {
        return ranges.value_from +
               (plot.bottom() - y) / plot.height() * (ranges.value_to - ranges.value_from);
    }
};

/// Whether the requirements `marks` fail at `alfa` on row `row`.
bool MapRequirementsFail(const ModalMapMarks& marks, std::size_t row, double alfa);

/// A cell's width along alfa: the sweep's step.
double MapCellWidth(const ModalMapSource& source);

/// The height of a row's band: the step between the rows' values.
double MapRowBand(const ModalMapSource& source);

/// The whole map: half a cell beyond its first and last alfa, half a band beyond its first and
/// last row.
MapRanges WholeMap(const ModalMapSource& source);

/// The row whose band holds `value`, when one does.
std::optional<std::size_t> MapRowAt(const ModalMapSource& source, double value);

/// The cell of a row (ascending in alfa) nearest to `alfa`, when it lies within half a cell.
std::optional<std::size_t> MapCellAt(std::span<const ModalMapCell> cells, double alfa,
                                     double cell_width);

/// How a map is drawn beyond its cells.
struct MapPictureOptions {
    /// The requirements' marks, one per row of the source; null: the settings give none.
    const ModalMapMarks* marks = nullptr;
    /// The part of the plane shown; none: the whole map.
    std::optional<MapRanges> ranges;
    /// The smallest and largest e of the colour scale; none: those of every cell, read for it.
    std::optional<std::pair<double, double>> e_range;
    /// The decimal separator of the axes' and the colour bar's numbers.
    std::string decimal_separator = ".";
};

/// Where the plot area of a map picture of `size` lies: the same for every map, with `marks`
/// or without, so that a window can find its cells under the mouse.
QRectF MapPlotArea(QSize size, bool with_requirements);

/// Draws the design map `source` describes over `image` (its size is the picture's): e as
/// colour on a log scale with its colour bar, each pixel the colour of the cell under its centre
/// (no smoothing), a hatch where nothing ran, the lines where ρ = 1 and where max|u| reaches
/// u0, each row's optimum joined as a path, and with `options.marks` the requirements' choice
/// as a second path and the cells where they fail veiled; the axes' titles and a legend.
/// `failure` gets a text when the cells could not be read back.
void PaintMap(QImage& image, const ModalMapSource& source, const MapPictureOptions& options,
              std::string& failure);

/// A picture of `width` x `height` pixels with the whole map, as PaintMap draws it.
QImage DrawMap(const ModalMapSource& source, int width, int height, std::string& failure,
               const ModalMapMarks* marks = nullptr);

/// Draws the map as DrawMap does and writes it to `file` as PNG. Returns an error text, empty on
/// success.
std::string WriteMapPng(const ModalMapSource& source, int width, int height,
                        const std::filesystem::path& file, const ModalMapMarks* marks = nullptr);

}  // namespace modal::ui
