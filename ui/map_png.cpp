/*
 * Paints a map of e over alfa and one setting as a picture, with boundary lines, marks, axes, a
 * colour bar and a legend. WriteMapPng calls DrawMap, which calls PaintMap, where the work happens
 * in passes: settle the ranges and the log scale of e, hatch the plot, write cell colours straight
 * into the pixels, then paint the rest over them. MapRowAt and MapCellAt lead from a pixel's
 * centre back to a row and a cell. Cells come through the source's read callback, a row at a time;
 * a failed read ends the painting early with a text in `failure`. The layout and the legend must
 * measure with the same font and the same items, or they would overlap.
 */
#include "map_png.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "chart_look.h"
#include "chart_png.h"
#include "offscreen_application.h"
#include "regional_numbers.h"

namespace modal::ui {
namespace {

/// Cells read back at once.
constexpr std::size_t kReadPiece = 4096;

/// The colours of e from its smallest to its largest (viridis): even steps of lightness, read
/// alike by the colour-blind and in grey.
constexpr std::array<QRgb, 9> kScale = {0xff440154, 0xff472d7b, 0xff3b528b, 0xff2c728e, 0xff21918c,
                                        0xff28ae80, 0xff5ec962, 0xffaadc32, 0xfffde725};

const QColor kHatchBack(0xe8, 0xe8, 0xe8);
const QColor kHatchLine(0x9a, 0x9a, 0x9a);
const QColor kBoundaryColor(0xff, 0xff, 0xff);
const QColor kLimitColor(0xe0, 0x20, 0x20);
const QColor kOptimumColor(0xff, 0x40, 0xff);
const QColor kChoiceColor(0xff, 0x9a, 0x00);

/// How much of white a cell where the requirements fail takes: its e still reads, paler.
constexpr int kVeilWhiteShare = 55;  // percent

/// The legend's rows are this far apart beyond a line of text.
constexpr int kLegendRowGap = 4;

/// The plot area's margins, in pixels, beside the lines of text they hold.
constexpr int kPlotLeft = 70;
// Holds the colour bar: 20 pixels of room, 16 of bar, 6 to its numbers and 70 for them make 112.
constexpr int kPlotRightRoom = 120;
// Comes on top of the lines of text that MapPlotArea reserves for tick numbers, axis title and
// legend.
constexpr int kPlotBottomRoom = 40;

/// The ranges a picture shows are never narrower than this share of their values: a zoom into
/// nothing would divide by zero.
constexpr double kLeastSpan = 1e-12;

// Blends the two neighbouring colours of kScale. For t = 0.3 the place is 0.3 * 8 = 2.4, so 40 %
// of the way from colour 2 to colour 3; red goes from 59 towards 44 and becomes 53.
QRgb ScaleColor(double t) {
    t = std::clamp(t, 0.0, 1.0) * static_cast<double>(kScale.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(t));
    // At t = 1 `low` is already the last colour; the limit keeps `high` from reading past the
    // table.
    const std::size_t high = std::min(low + 1, kScale.size() - 1);
    const double f = t - static_cast<double>(low);
    const auto mix = [&](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * f)); };
    return qRgb(mix(qRed(kScale[low]), qRed(kScale[high])),
                mix(qGreen(kScale[low]), qGreen(kScale[high])),
                mix(qBlue(kScale[low]), qBlue(kScale[high])));
}

// Moves each channel 55 % of the way to 255 in whole numbers: 100 becomes 100 + 155 * 55 / 100 =
// 185, and 255 stays.
QRgb Veiled(QRgb color) {
    const auto mix = [](int c) { return c + (255 - c) * kVeilWhiteShare / 100; };
    return qRgb(mix(qRed(color)), mix(qGreen(color)), mix(qBlue(color)));
}

/// Round steps of about `span` / `count` for an axis' ticks.
double NiceStep(double span, int count) {
    // The span must be above zero for the logarithm, which Widen sees to. A span of 100 in 8 parts
    // gives raw = 12.5 and magnitude = 10; 1 * 10 is too small, so the step is 2 * 10 = 20.
    // Rounding up keeps the ticks from crowding.
    const double raw = span / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double nice : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (raw <= nice * magnitude) {
            return nice * magnitude;
        }
    }
    return 10.0 * magnitude;
}

/// `value` as the axes write it; `scale` is the ticks' step, below which a value is 0.
QString Number(double value, double scale, const std::string& separator) {
    // Ticks are summed step by step, so the one at zero may come out as something like 5e-17; it
    // is written as 0.
    const double shown = std::abs(value) < scale * 1e-9 ? 0.0 : value;
    return WithDecimalSeparator(QString::number(shown, 'g', 6).toStdString(), separator);
}

/// Reads every cell of `row`; false when they could not be read.
bool ReadRow(const ModalMapSource& source, std::size_t row, std::vector<ModalMapCell>& cells) {
    // A read may deliver fewer cells than asked for, so the loop goes on from where it stopped.
    // With full pieces, 10000 cells take reads of 4096, 4096 and 1808. A row without cells
    // succeeds without a read.
    cells.resize(source.rows[row].cell_count);
    std::size_t done = 0;
    while (done < cells.size()) {
        const std::size_t count = source.read(source.context, row, done, cells.data() + done,
                                              std::min(kReadPiece, cells.size() - done));
        // SIZE_MAX is the callback's failure. Zero would keep the loop going for ever, and more
        // than was left cannot be a true count, so both count as failures too.
        if (count == SIZE_MAX || count == 0 || count > cells.size() - done) {
            return false;
        }
        done += count;
    }
    return true;
}

/// Joins the rows' points where `alfa_of` has one, breaking the line where a row has none.
template <class AlfaOf>
QPainterPath RowPath(const ModalMapSource& source, const MapPlane& plane, AlfaOf alfa_of) {
    QPainterPath path;
    bool open = false;
    for (std::size_t i = 0; i < source.row_count; ++i) {
        const double alfa = alfa_of(i);
        if (std::isnan(alfa)) {
            // The next point then starts a new piece instead of bridging the gap. A row alone
            // between two gaps leaves no line at all, which is why the marks are drawn from the
            // rows and not from this path.
            open = false;
            continue;
        }
        const QPointF point(plane.X(alfa), plane.Y(source.rows[i].value));
        if (open) {
            path.lineTo(point);
        } else {
            path.moveTo(point);
            open = true;
        }
    }
    return path;
}

/// A row's mark at `at`, `size` from its centre to its side: a dot, or a square.
void DrawMark(QPainter& painter, QPointF at, double size, bool square) {
    if (square) {
        painter.drawRect(QRectF(at - QPointF(size, size), QSizeF(2 * size, 2 * size)));
    } else {
        painter.drawEllipse(at, size, size);
    }
}

/// A line across the middle of the legend's sample `s`.
void LineAcross(QPainter& painter, QRectF s) {
    painter.drawLine(QPointF(s.left(), s.center().y()), QPointF(s.right(), s.center().y()));
}

/// The legend's sample of a path of marks in `colour`.
std::function<void(QPainter&, QRectF)> MarksSample(QColor colour, bool square) {
    // Captured by value, since the sample is drawn long after this call has returned.
    return [colour, square](QPainter& painter, QRectF s) {
        painter.setPen(QPen(colour, 1.5));
        LineAcross(painter, s);
        painter.setBrush(colour);
        painter.setPen(QPen(Qt::black, 0.8));
        DrawMark(painter, s.center(), 3.0, square);
    };
}

/// One entry of the legend: its text and how its sample is drawn.
struct LegendItem {
    QString text;
    std::function<void(QPainter&, QRectF)> sample;
};

// Measuring and drawing both build their list here with the same flag: an entry added for one
// alone would put the legend's rows out of step with the room kept for them.
std::vector<LegendItem> LegendItems(bool with_requirements) {
    std::vector<LegendItem> items;
    items.push_back({QStringLiteral("ρ = 1"), [](QPainter& painter, QRectF s) {
                         // The line is white, so it gets a patch of the scale's middle colour to
                         // show against.
                         painter.fillRect(s, QColor(ScaleColor(0.5)));
                         painter.setPen(QPen(kBoundaryColor, 2));
                         LineAcross(painter, s);
                     }});
    items.push_back({QStringLiteral("max|u| = u0"), [](QPainter& painter, QRectF s) {
                         painter.setPen(QPen(kLimitColor, 2, Qt::DashLine));
                         LineAcross(painter, s);
                     }});
    items.push_back({QStringLiteral("оптимум строки"), MarksSample(kOptimumColor, false)});
    if (with_requirements) {
        items.push_back({QStringLiteral("выбор по запасам"), MarksSample(kChoiceColor, true)});
        items.push_back({QStringLiteral("запасы ниже требуемых"), [](QPainter& painter, QRectF s) {
                             // One colour, plain on the left and veiled on the right, shows what
                             // failing requirements do to a cell.
                             const QRectF left(s.left(), s.top(), s.width() / 2, s.height());
                             const QRectF right(s.center().x(), s.top(), s.width() / 2, s.height());
                             painter.fillRect(left, QColor(ScaleColor(0.3)));
                             painter.fillRect(right, QColor(Veiled(ScaleColor(0.3))));
                             painter.setPen(Qt::black);
                             painter.drawRect(s);
                         }});
    }
    items.push_back({QStringLiteral("не рассчитано"), [](QPainter& painter, QRectF s) {
                         painter.fillRect(s, kHatchBack);
                         painter.fillRect(s, QBrush(kHatchLine, Qt::BDiagPattern));
                         painter.setPen(Qt::black);
                         painter.drawRect(s);
                     }});
    return items;
}

/// The legend's swatch, the room between it and its text, and between entries.
constexpr double kSwatchWidth = 26.0;
constexpr double kSwatchGap = 4.0;
constexpr double kEntryGap = 20.0;

// Includes the gap after the entry; the tests for a full row take it off again, as the last entry
// of a row needs none.
double EntryWidth(const QFontMetrics& metrics, const LegendItem& item) {
    return kSwatchWidth + kSwatchGap + metrics.horizontalAdvance(item.text) + kEntryGap;
}

/// How many rows the legend takes in a picture `width` wide.
int LegendRows(const QFontMetrics& metrics, const std::vector<LegendItem>& items, int width) {
    // The loop that draws the legend in PaintMap breaks rows by the same rule, and the two must
    // change together. In a picture 742 wide, entries of 150 start at 70, 220, 370 and 520; a
    // fifth at 670 would end at 800, past 734, and opens row 2.
    int rows = 1;
    double x = kPlotLeft;
    for (const LegendItem& item : items) {
        const double entry = EntryWidth(metrics, item);
        // The first test keeps an entry wider than the picture on the row it starts, instead of
        // leaving an empty row before it.
        if (x > kPlotLeft && x + entry - kEntryGap > width - 8) {
            ++rows;
            x = kPlotLeft;
        }
        x += entry;
    }
    return rows;
}

QFont MapFont() {
    QFont font = ChartFont();
    font.setPointSize(9);
    return font;
}

/// Keeps a range at least a sliver wide.
void Widen(double& from, double& to) {
    // Equal ends of 5 become 5 - 5e-12 and 5 + 5e-12; two zeros, which have no size to take a
    // share of, become -1e-12 and 1e-12.
    const double least = std::max(std::abs(from), std::abs(to)) * kLeastSpan;
    // Written as a negation so that NaN is caught as well. A range given backwards also ends up as
    // a sliver around its middle.
    if (!(to - from > least)) {
        const double middle = (from + to) / 2;
        const double half = least > 0.0 ? least : kLeastSpan;
        from = middle - half;
        to = middle + half;
    }
}

}  // namespace

// The spans of all rows lie in one array, of which a row owns `failing_count` entries from
// `failing_first` on. Both ends of a span belong to it.
bool MapRequirementsFail(const ModalMapMarks& marks, std::size_t row, double alfa) {
    const ModalMapRowMarks& mark = marks.rows[row];
    for (std::size_t i = 0; i < mark.failing_count; ++i) {
        const ModalPictureSpan& span = marks.failing[mark.failing_first + i];
        if (alfa >= span.from && alfa <= span.to) {
            return true;
        }
    }
    return false;
}

// A step that is not above zero, as a map of a single alfa may have, gives a width of 1, so that
// the ranges and the cell search still have an extent.
double MapCellWidth(const ModalMapSource& source) {
    return source.alfa_step > 0.0 ? source.alfa_step : 1.0;
}

// The mean distance between rows, whichever way they run: values 2, 4, 6 give |6 - 2| / 2 = 2. A
// single row, or rows of equal value, get a band of 1.
double MapRowBand(const ModalMapSource& source) {
    if (source.row_count < 2) {
        return 1.0;
    }
    const double first = source.rows[0].value;
    const double last = source.rows[source.row_count - 1].value;
    const double band = std::abs(last - first) / static_cast<double>(source.row_count - 1);
    return band > 0.0 ? band : 1.0;
}

// Adds half a cell or band on each side, so that the outermost cells show whole: alfa from 0 to 10
// by 1 spans -0.5 to 10.5. The rows are searched for both extremes because they may run downwards.
// Without rows the values span -0.5 to 0.5.
MapRanges WholeMap(const ModalMapSource& source) {
    const double cell = MapCellWidth(source);
    const double band = MapRowBand(source);
    double value_min = 0.0;
    double value_max = 0.0;
    for (std::size_t i = 0; i < source.row_count; ++i) {
        const double value = source.rows[i].value;
        value_min = i == 0 ? value : std::min(value_min, value);
        value_max = i == 0 ? value : std::max(value_max, value);
    }
    return {source.alfa_min - cell / 2, source.alfa_max + cell / 2, value_min - band / 2,
            value_max + band / 2};
}

std::optional<std::size_t> MapRowAt(const ModalMapSource& source, double value) {
    if (source.row_count == 0 || !std::isfinite(value)) {
        return std::nullopt;
    }
    // The rows' values step evenly from the first, up or down.
    const double first = source.rows[0].value;
    // The step keeps its sign, which makes falling rows work: with 10, 8, 6 the step is -2, and
    // 7.2 lies 1.4 steps on, in row 1.
    const double step = source.row_count > 1 ? source.rows[1].value - first : MapRowBand(source);
    // Each row's band reaches halfway to its neighbours', so that no value falls between two
    // bands, and half a step beyond the first and the last row.
    const double steps = (value - first) / step;
    // The negated test also turns away NaN, which 0 / 0 gives when the first two rows are equal.
    if (!(steps >= -0.5) || steps > static_cast<double>(source.row_count) - 0.5) {
        return std::nullopt;
    }
    // Halves round away from zero, so the outer edges -0.5 and count - 0.5 would land one row
    // outside; the clamp brings them back.
    const double at = std::clamp(std::round(steps), 0.0, static_cast<double>(source.row_count - 1));
    return static_cast<std::size_t>(at);
}

std::optional<std::size_t> MapCellAt(std::span<const ModalMapCell> cells, double alfa,
                                     double cell_width) {
    // The cells must be in ascending order of alfa. The nearest one is then either the first not
    // below `alfa` or the one before it.
    const auto after = std::lower_bound(cells.begin(), cells.end(), alfa,
                                        [](const ModalMapCell& c, double a) { return c.alfa < a; });
    std::optional<std::size_t> nearest;
    double distance = cell_width / 2;
    // Both candidates must lie within half a cell. With cells at 1, 2 and 4 and a width of 1, 2.5
    // finds the cell at 2, while 3 finds none and stays a gap. On a tie the later cell wins. At
    // the beginning of the row the same cell is tried twice, which changes nothing.
    for (auto it : {after - (after != cells.begin() ? 1 : 0), after}) {
        if (it != cells.end() && std::abs(it->alfa - alfa) <= distance) {
            distance = std::abs(it->alfa - alfa);
            nearest = static_cast<std::size_t>(it - cells.begin());
        }
    }
    return nearest;
}

QRectF MapPlotArea(QSize size, bool with_requirements) {
    const QFont font = MapFont();
    const QFontMetrics metrics(font);
    const int line = metrics.height();
    const int rows = LegendRows(metrics, LegendItems(with_requirements), size.width());
    const double bottom =
        size.height() - kPlotBottomRoom - (2 + rows) * line - (rows - 1) * kLegendRowGap;
    return {QPointF(kPlotLeft, 20 + line), QPointF(size.width() - kPlotRightRoom, bottom)};
}

// `failure` is written when a read fails and is not cleared otherwise, so the caller passes it in
// empty. After a failure the image is unfinished.
void PaintMap(QImage& image, const ModalMapSource& source, const MapPictureOptions& options,
              std::string& failure) {
    // The cells are written below as 32-bit QRgb values directly into the pixel lines, so the
    // format has to match.
    if (image.format() != QImage::Format_RGB32) {
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    const int width = image.width();
    const int height = image.height();
    const bool with_requirements = options.marks != nullptr;
    const QFont font = MapFont();
    const QFontMetrics metrics(font);
    const int line = metrics.height();
    const std::string& separator = options.decimal_separator;

    MapRanges ranges = options.ranges.value_or(WholeMap(source));
    // Has to come before the plane and the ticks, which work with the width of these ranges.
    Widen(ranges.alfa_from, ranges.alfa_to);
    Widen(ranges.value_from, ranges.value_to);
    const MapPlane plane{MapPlotArea(image.size(), with_requirements), ranges};
    const QRectF& plot = plane.plot;
    const double cell = MapCellWidth(source);

    // e's range for the log scale: over every cell drawn, unless the caller knows it.
    std::vector<ModalMapCell> cells;
    // Starting values that no real range has: if no cell holds a positive e, they fail the test
    // below and the default scale steps in.
    double e_low = std::numeric_limits<double>::infinity();
    double e_high = 0.0;
    if (options.e_range) {
        e_low = options.e_range->first;
        e_high = options.e_range->second;
    } else {
        for (std::size_t i = 0; i < source.row_count; ++i) {
            if (!ReadRow(source, i, cells)) {
                failure = "Cannot read the map's points back";
                return;
            }
            for (const ModalMapCell& c : cells) {
                // Zero and negative e have no logarithm and would spoil the range.
                if (c.e > 0.0) {
                    e_low = std::min(e_low, c.e);
                    e_high = std::max(e_high, c.e);
                }
            }
        }
    }
    // Also catches a range from the caller that is reversed, not positive or NaN; the scale then
    // runs from 1 to 10.
    if (!(e_low > 0.0 && e_low <= e_high)) {
        e_low = 1.0;
        e_high = 10.0;
    }
    const double log_low = std::log10(e_low);
    // When all cells share one e the span would be 0 and the division below undefined, hence the
    // least width.
    const double log_span = std::max(std::log10(e_high) - log_low, 1e-9);
    const auto shade = [&](double e) {
        // With e from 0.01 to 100, log_low is -2 and the span 4, so e = 1 takes (0 + 2) / 4 = 0.5,
        // the middle colour. An e that is not positive takes the lowest colour.
        return ScaleColor(e > 0.0 ? (std::log10(e) - log_low) / log_span : 0.0);
    };

    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    // Not run, or failed: the hatch shows through wherever no cell is drawn.
    painter.fillRect(plot, kHatchBack);
    painter.fillRect(plot, QBrush(kHatchLine, Qt::BDiagPattern));
    // The painter lets go of the image before its pixel lines are written directly.
    painter.end();

    // Each pixel the colour of the cell under its centre, never a blend; the pixel lines of
    // one row's band share their colours.
    const int left = std::max(0, static_cast<int>(std::ceil(plot.left())));
    // Rounded inwards to whole pixels of the plot and held within the image, as the writes into
    // the pixel lines below check no bounds.
    const int right = std::min(width, static_cast<int>(std::floor(plot.right())));
    const int top = std::max(0, static_cast<int>(std::ceil(plot.top())));
    const int bottom = std::min(height, static_cast<int>(std::floor(plot.bottom())));
    const auto span = static_cast<std::size_t>(std::max(0, right - left));
    std::vector<QRgb> colours(span);
    std::vector<char> drawn(span);
    std::optional<std::size_t> row_of_line;
    bool first_line = true;
    for (int y = top; y < bottom; ++y) {
        const std::optional<std::size_t> row = MapRowAt(source, plane.ValueAt(y + 0.5));
        // A row is read and its cells looked up when a pixel line enters another band; the
        // remaining lines of that band reuse `colours` and `drawn`.
        if (first_line || row != row_of_line) {
            first_line = false;
            row_of_line = row;
            std::fill(drawn.begin(), drawn.end(), 0);
            if (row && source.rows[*row].cell_count > 0) {
                if (!ReadRow(source, *row, cells)) {
                    failure = "Cannot read the map's points back";
                    return;
                }
                for (std::size_t k = 0; k < span; ++k) {
                    const double alfa =
                        plane.AlfaAt(static_cast<double>(left) + static_cast<double>(k) + 0.5);
                    const std::optional<std::size_t> found = MapCellAt(cells, alfa, cell);
                    if (!found) {
                        continue;
                    }
                    QRgb colour = shade(cells[*found].e);
                    // Asked for the cell's own alfa, not the pixel's, so that a cell is veiled
                    // whole or not at all.
                    if (options.marks != nullptr &&
                        MapRequirementsFail(*options.marks, *row, cells[*found].alfa)) {
                        colour = Veiled(colour);
                    }
                    colours[k] = colour;
                    drawn[k] = 1;
                }
            }
        }
        auto* pixels = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (std::size_t k = 0; k < span; ++k) {
            // Pixels without a cell are left alone and keep the hatch painted before.
            if (drawn[k] != 0) {
                pixels[static_cast<std::size_t>(left) + k] = colours[k];
            }
        }
    }

    // Beginning again resets the painter's state, so the font and the hints are set here and not
    // in the first pass.
    painter.begin(&image);
    painter.setFont(font);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // With ranges narrower than the map, lines and marks may lie outside the plot; the clip keeps
    // them off the axes and the legend.
    painter.setClipRect(plot);
    const QPainterPath boundary =
        RowPath(source, plane, [&](std::size_t i) { return source.rows[i].boundary; });
    const QPainterPath limit =
        RowPath(source, plane, [&](std::size_t i) { return source.rows[i].limit; });
    const QPainterPath optimum =
        RowPath(source, plane, [&](std::size_t i) { return source.rows[i].optimum; });
    painter.setBrush(Qt::NoBrush);
    // Outlined, so that the white line reads on the palest cells too.
    painter.setPen(QPen(QColor(0, 0, 0, 200), 4));
    painter.drawPath(boundary);
    painter.setPen(QPen(kBoundaryColor, 2));
    painter.drawPath(boundary);
    painter.setPen(QPen(kLimitColor, 2, Qt::DashLine));
    painter.drawPath(limit);
    // Dots as large as the rows are apart, up to a size of their own.
    const double row_pixels = source.row_count > 0 ? plot.height() * MapRowBand(source) /
                                                         (ranges.value_to - ranges.value_from)
                                                   : plot.height();
    // Rows 20 pixels apart would give 8 and are held to 3; rows 4 pixels apart would give 1.6 and
    // are raised to 1.8, still visible.
    const double dot = std::clamp(row_pixels / 2.5, 1.8, 3.0);
    // Small marks take a thin edge, or the edge alone would show.
    const double edge = dot < 2.5 ? 0.4 : 0.8;
    // The line goes first, so that the marks lie on top of it. The marks take their places from
    // `alfa_of`, which also covers a lone row the path leaves without a line.
    const auto draw_marks = [&](const QPainterPath& path, const QColor& colour, bool square,
                                const auto& alfa_of) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colour, 1.5));
        painter.drawPath(path);
        painter.setBrush(colour);
        painter.setPen(QPen(Qt::black, edge));
        for (std::size_t i = 0; i < source.row_count; ++i) {
            const double alfa = alfa_of(i);
            if (std::isnan(alfa)) {
                continue;
            }
            DrawMark(painter, QPointF(plane.X(alfa), plane.Y(source.rows[i].value)), dot, square);
        }
    };
    // Drawn before the optimum: where both fall on one point, the square's corners still show
    // around the dot.
    if (options.marks != nullptr) {
        const auto choice_of = [&](std::size_t i) { return options.marks->rows[i].choice; };
        draw_marks(RowPath(source, plane, choice_of), kChoiceColor, true, choice_of);
    }
    draw_marks(optimum, kOptimumColor, false,
               [&](std::size_t i) { return source.rows[i].optimum; });
    painter.setClipping(false);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // Axes: frame, ticks and their titles.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(plot);
    const double x_step = NiceStep(ranges.alfa_to - ranges.alfa_from, 8);
    // Starts at the first multiple of the step inside the range. For -0.5 to 10.5 the step is 2
    // and the ticks are 0, 2, 4, 6, 8 and 10.
    for (double t = std::ceil(ranges.alfa_from / x_step) * x_step; t <= ranges.alfa_to;
         t += x_step) {
        const double x = plane.X(t);
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 4));
        painter.drawText(QRectF(x - 40, plot.bottom() + 5, 80, line), Qt::AlignHCenter,
                         Number(t, x_step, separator));
    }
    const double y_step = NiceStep(ranges.value_to - ranges.value_from, 6);
    for (double t = std::ceil(ranges.value_from / y_step) * y_step; t <= ranges.value_to;
         t += y_step) {
        const double y = plane.Y(t);
        painter.drawLine(QPointF(plot.left() - 4, y), QPointF(plot.left(), y));
        painter.drawText(QRectF(0, y - line / 2.0, plot.left() - 6, line),
                         Qt::AlignRight | Qt::AlignVCenter, Number(t, y_step, separator));
    }
    const QString key = QString::fromUtf8(source.key != nullptr ? source.key : "");
    painter.drawText(QRectF(plot.left(), plot.bottom() + 5 + line, plot.width(), line),
                     Qt::AlignHCenter, QStringLiteral("alfa"));
    // Turned by -90 degrees, the text reads upwards and the plot's height becomes its width. The
    // restore is needed, as everything after it is placed in the picture's own coordinates.
    painter.save();
    painter.translate(14, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-plot.height() / 2, -line / 2.0, plot.height(), line), Qt::AlignHCenter,
                     key);
    painter.restore();
    painter.drawText(QRectF(0, 2, width, line), Qt::AlignHCenter,
                     QStringLiteral("Карта e(alfa, %1)").arg(key));

    // The colour bar, decades and their halves marked.
    const QRectF bar(plot.right() + 20, plot.top(), 16, plot.height());
    for (int y = static_cast<int>(bar.top()); y < static_cast<int>(bar.bottom()); ++y) {
        // Runs from near 1 at the top to near 0 at the bottom. The scale is even in the logarithm
        // of e, as in `shade`, so a colour on the bar means the same e as in the plot.
        const double t = (bar.bottom() - (y + 0.5)) / bar.height();
        painter.setPen(QColor(ScaleColor(t)));
        painter.drawLine(QPointF(bar.left(), y), QPointF(bar.right() - 1, y));
    }
    painter.setPen(Qt::black);
    painter.drawRect(bar);
    const double log_high = log_low + log_span;
    // Over more than 8 decades every second one is marked, to keep the numbers apart.
    const double decade_step = log_span > 8 ? 2.0 : 1.0;
    std::vector<double> marks;
    for (double d = std::floor(log_low); d <= std::ceil(log_high); d += decade_step) {
        for (const double m : {1.0, 2.0, 5.0}) {
            const double at = d + std::log10(m);
            // The small allowance keeps marks that rounding pushes just past an end. The steps 2
            // and 5 appear below three decades: e from 0.3 to 40 gets 0.5, 1, 2, 5, 10 and 20.
            if (at >= log_low - 1e-9 && at <= log_high + 1e-9 && (m == 1.0 || log_span < 3.0)) {
                marks.push_back(at);
            }
        }
    }
    // A narrow range, such as 3 to 4, may hold no round mark; its two ends are labelled instead.
    if (marks.empty()) {
        marks = {log_low, log_high};
    }
    for (const double at : marks) {
        const double y = bar.bottom() - (at - log_low) / log_span * bar.height();
        const double value = std::pow(10.0, at);
        painter.drawLine(QPointF(bar.right(), y), QPointF(bar.right() + 4, y));
        // The value serves as its own scale, so that a very small e is never written as 0.
        painter.drawText(QRectF(bar.right() + 6, y - line / 2.0, 70, line),
                         Qt::AlignLeft | Qt::AlignVCenter, Number(value, value, separator));
    }
    painter.drawText(QRectF(bar.left() - 10, bar.top() - line - 2, 100, line), Qt::AlignLeft,
                     QStringLiteral("e, лог."));

    // The legend under the axis' title, in as many rows as the width asks.
    const std::vector<LegendItem> items = LegendItems(with_requirements);
    double x = plot.left();
    // `y` is the middle of a legend row, below the two lines taken by the tick numbers and the
    // axis title.
    double y = plot.bottom() + 8 + 2 * line + line / 2.0;
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const LegendItem& item : items) {
        const double entry = EntryWidth(metrics, item);
        // The same break as in LegendRows, whose count decided how much height the plot left free
        // here.
        if (x > plot.left() && x + entry - kEntryGap > width - 8) {
            x = plot.left();
            y += line + kLegendRowGap;
        }
        item.sample(painter, QRectF(x, y - 6, kSwatchWidth, 12));
        // Each sample leaves its own pen and brush behind; the text needs black again.
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        const double text_width = metrics.horizontalAdvance(item.text);
        painter.drawText(
            QRectF(x + kSwatchWidth + kSwatchGap, y - line / 2.0, text_width + 4, line),
            Qt::AlignLeft | Qt::AlignVCenter, item.text);
        x += entry;
    }
    painter.end();
}

QImage DrawMap(const ModalMapSource& source, int width, int height, std::string& failure,
               const ModalMapMarks* marks) {
    // The new image's pixels are uninitialised, and a read that fails while e's range is sought
    // returns before anything is painted: the picture is worth using only if `failure` stayed
    // empty.
    QImage image(width, height, QImage::Format_RGB32);
    MapPictureOptions options;
    options.marks = marks;
    PaintMap(image, source, options, failure);
    return image;
}

std::string WriteMapPng(const ModalMapSource& source, int width, int height,
                        const std::filesystem::path& file, const ModalMapMarks* marks) {
    // Fonts need a GUI application. One is made here if the process has none, and it lives until
    // this function returns, past the drawing and the writing.
    std::optional<OffscreenApplication> own_application;
    if (QCoreApplication::instance() == nullptr) {
        own_application.emplace();
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return "Cannot draw the map without a widget application";
    }
    // The margins are fixed: at a width of 300 the plot itself is 300 - 70 - 120 = 110 pixels
    // wide.
    if (width < 300 || height < 200) {
        return "The map picture is too small to draw";
    }
    std::string failure;
    const QImage picture = DrawMap(source, width, height, failure, marks);
    // Checked before writing, so that no file is made from an unfinished picture.
    if (!failure.empty()) {
        return failure;
    }
    return WritePngFile(picture, file);
}

}  // namespace modal::ui
