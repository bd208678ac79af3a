/*
 * Paints a map of cells as a picture in memory and saves it as PNG. WriteMapPng sees to the
 * application and the size, calls DrawMap and writes the image only when no failure text came
 * back. DrawMap fixes the plot rectangle and a Plane from the rows' ranges, then reads the cells
 * twice through ReadRow: once for the range of e, once to colour pixels. The lines from RowPath,
 * the axes, the colour bar and the legend follow in that order.
 */
#include "map_png.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "chart_look.h"
#include "chart_png.h"
#include "offscreen_application.h"

namespace modal::ui {
namespace {

/// Cells read back at once.
constexpr std::size_t kReadPiece = 4096;

/// The colours of e from its smallest to its largest (viridis): even steps of lightness, read
/// alike by the colour-blind and in grey.
constexpr std::array<QRgb, 9> kScale = {0xff440154, 0xff472d7b, 0xff3b528b, 0xff2c728e, 0xff21918c,
                                        0xff28ae80, 0xff5ec962, 0xffaadc32, 0xfffde725};

// The map and its legend share these colours. None of them lies on kScale, so neither hatch nor
// line passes for a value of e.
const QColor kHatchBack(0xe8, 0xe8, 0xe8);
const QColor kHatchLine(0x9a, 0x9a, 0x9a);
const QColor kBoundaryColor(0xff, 0xff, 0xff);
const QColor kLimitColor(0xe0, 0x20, 0x20);
const QColor kOptimumColor(0xff, 0x40, 0xff);

// Mixes the two neighbouring entries of kScale channel by channel; t outside [0, 1] is clamped to
// the ends. t = 0.55 becomes 4.4, so the result is the fifth colour with 40% of the way to the
// sixth. At t = 1 both indices are the last one.
QRgb ScaleColor(double t) {
    t = std::clamp(t, 0.0, 1.0) * static_cast<double>(kScale.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(t));
    const std::size_t high = std::min(low + 1, kScale.size() - 1);
    const double f = t - static_cast<double>(low);
    const auto mix = [&](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * f)); };
    return qRgb(mix(qRed(kScale[low]), qRed(kScale[high])),
                mix(qGreen(kScale[low]), qGreen(kScale[high])),
                mix(qBlue(kScale[low]), qBlue(kScale[high])));
}

/// Round steps of about `span` / `count` for an axis' ticks.
double NiceStep(double span, int count) {
    // The raw step is rounded up to the next nice value. A span of 1.7 with count 8 gives raw
    // 0.2125 and magnitude 0.1; 0.1 and 0.2 are too small, so the step is 0.25. The span must be
    // above zero for the logarithm.
    const double raw = span / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double nice : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (raw <= nice * magnitude) {
            return nice * magnitude;
        }
    }
    return 10.0 * magnitude;
}

QString Number(double value) {
    // Ticks are reached by repeated addition, so the one at zero may come out as a tiny remainder;
    // it is printed as 0. Six significant digits hide such drift in the other labels.
    return QString::number(std::abs(value) < 1e-12 ? 0.0 : value, 'g', 6);
}

/// Reads every cell of `row`; false when they could not be read.
bool ReadRow(const ModalMapSource& source, std::size_t row, std::vector<ModalMapCell>& cells) {
    cells.resize(source.rows[row].cell_count);
    std::size_t done = 0;
    while (done < cells.size()) {
        const std::size_t count = source.read(source.context, row, done, cells.data() + done,
                                              std::min(kReadPiece, cells.size() - done));
        // A short read is fine and the loop goes on from there. Zero would loop for ever and a
        // count above the room left would overrun the row, so both count as failures.
        if (count == SIZE_MAX || count == 0 || count > cells.size() - done) {
            return false;
        }
        done += count;
    }
    return true;
}

/// The plane's mapping from alfa and the setting's value to pixels of the plot area.
struct Plane {
    QRectF plot;
    double x0, x1, y0, y1;

    double X(double alfa) const { return plot.left() + (alfa - x0) / (x1 - x0) * plot.width(); }

    double Y(double value) const {
        return plot.bottom() - (value - y0) / (y1 - y0) * plot.height();
    }

    double AlfaAt(double x) const { return x0 + (x - plot.left()) / plot.width() * (x1 - x0); }
};

/// Joins the rows' points where `alfa_of` has one, breaking the line where a row has none.
template <class AlfaOf>
QPainterPath RowPath(const ModalMapSource& source, const Plane& plane, AlfaOf alfa_of) {
    QPainterPath path;
    bool open = false;
    for (std::size_t i = 0; i < source.row_count; ++i) {
        // NaN marks a row without a point. The next row that has one starts a new piece with
        // moveTo, so no line crosses the gap.
        const double alfa = alfa_of(source.rows[i]);
        if (std::isnan(alfa)) {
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

}  // namespace

QImage DrawMap(const ModalMapSource& source, int width, int height, std::string& failure) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font = ChartFont();
    font.setPointSize(9);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int line = metrics.height();

    const QRectF plot(QPointF(70, 20 + line), QPointF(width - 120, height - 40 - 3 * line));
    const double cell = source.alfa_step > 0.0 ? source.alfa_step : 1.0;
    double value_min = 0.0;
    double value_max = 0.0;
    for (std::size_t i = 0; i < source.row_count; ++i) {
        const double value = source.rows[i].value;
        value_min = i == 0 ? value : std::min(value_min, value);
        value_max = i == 0 ? value : std::max(value_max, value);
    }
    // The mean distance between rows is the height of each row's band. Five rows from 1 to 3 give
    // 0.5, and the axis runs from 0.75 to 3.25 so that the outer bands fit whole. A single row
    // gets a band of 1.
    const double band = source.row_count > 1
                            ? (value_max - value_min) / static_cast<double>(source.row_count - 1)
                            : 1.0;
    const Plane plane{plot, source.alfa_min - cell / 2, source.alfa_max + cell / 2,
                      value_min - band / 2, value_max + band / 2};

    // e's range over every cell drawn, for the log scale.
    std::vector<ModalMapCell> cells;
    // Only positive e counts, as the scale is logarithmic. With none found e_low stays infinite
    // and e_high 0, which the test after the loop replaces by 1 to 10.
    double e_low = std::numeric_limits<double>::infinity();
    double e_high = 0.0;
    bool readable = true;
    for (std::size_t i = 0; i < source.row_count && readable; ++i) {
        // cells holds one row at a time, which keeps memory small. The rows are read again below,
        // because no pixel can be coloured before the full range is known.
        readable = ReadRow(source, i, cells);
        for (const ModalMapCell& c : cells) {
            if (c.e > 0.0) {
                e_low = std::min(e_low, c.e);
                e_high = std::max(e_high, c.e);
            }
        }
    }
    if (!readable) {
        failure = "Cannot read the map's points back";
        return image;
    }
    if (!(e_low <= e_high)) {
        e_low = 1.0;
        e_high = 10.0;
    }
    const double log_low = std::log10(e_low);
    // When all e are equal the span would be 0; the floor of 1e-9 keeps the divisions by it
    // finite.
    const double log_span = std::max(std::log10(e_high) - log_low, 1e-9);
    const auto shade = [&](double e) {
        // The position between e_low and e_high in decades. For e from 0.01 to 100, e = 1 gives (0
        // + 2) / 4 = 0.5, the middle colour. Zero or negative e gets the lowest colour.
        return ScaleColor(e > 0.0 ? (std::log10(e) - log_low) / log_span : 0.0);
    };

    // Not run, or failed: the hatch shows through wherever no cell is drawn.
    painter.fillRect(plot, kHatchBack);
    painter.fillRect(plot, QBrush(kHatchLine, Qt::BDiagPattern));
    const int left = static_cast<int>(std::ceil(plot.left()));
    const int right = static_cast<int>(std::floor(plot.right()));
    for (std::size_t i = 0; i < source.row_count && readable; ++i) {
        readable = ReadRow(source, i, cells);
        const double value = source.rows[i].value;
        // Y falls as the value grows, so the band's upper value gives its top. Evenly spaced
        // neighbours share an edge, and the half-open loop below gives that pixel line to one of
        // them.
        const int top = static_cast<int>(std::lround(plane.Y(value + band / 2)));
        const int bottom = static_cast<int>(std::lround(plane.Y(value - band / 2)));
        for (int x = left; x < right && !cells.empty(); ++x) {
            // The cell under the pixel's centre: each pixel one cell's colour, never a blend.
            const double alfa = plane.AlfaAt(x + 0.5);
            // The search needs the row's cells sorted by alfa. It finds the first cell at or right
            // of the pixel's centre, so the nearest is that one or the one before it.
            const auto after =
                std::lower_bound(cells.begin(), cells.end(), alfa,
                                 [](const ModalMapCell& c, double a) { return c.alfa < a; });
            const ModalMapCell* nearest = nullptr;
            // At the row's start both candidates are the same cell; the end is skipped before it
            // is dereferenced. A cell counts only within half a step: with step 0.1 and cells at
            // 0.2 and 0.4, alfa 0.22 takes 0.2, while 0.3 is too far from both and keeps the
            // hatch.
            for (auto it : {after - (after != cells.begin() ? 1 : 0), after}) {
                if (it != cells.end() && std::abs(it->alfa - alfa) <= cell / 2 &&
                    (nearest == nullptr ||
                     std::abs(it->alfa - alfa) < std::abs(nearest->alfa - alfa))) {
                    nearest = &*it;
                }
            }
            if (nearest != nullptr) {
                for (int y = std::max(top, 0); y < std::min(bottom, height); ++y) {
                    image.setPixel(x, y, shade(nearest->e));
                }
            }
        }
    }
    if (!readable) {
        failure = "Cannot read the map's points back";
        return image;
    }

    painter.setRenderHint(QPainter::Antialiasing, true);
    // A row's boundary, limit or optimum may lie outside the alfa range drawn; the clip keeps it
    // off the labels.
    painter.setClipRect(plot);
    const QPainterPath boundary =
        RowPath(source, plane, [](const ModalMapRow& r) { return r.boundary; });
    const QPainterPath limit = RowPath(source, plane, [](const ModalMapRow& r) { return r.limit; });
    const QPainterPath optimum =
        RowPath(source, plane, [](const ModalMapRow& r) { return r.optimum; });
    painter.setBrush(Qt::NoBrush);
    // The wider translucent black stroke goes first and leaves a dark edge on both sides of the
    // white line, which sets it off from light cells.
    painter.setPen(QPen(QColor(0, 0, 0, 160), 4));
    painter.drawPath(boundary);
    painter.setPen(QPen(kBoundaryColor, 2));
    painter.drawPath(boundary);
    painter.setPen(QPen(kLimitColor, 2, Qt::DashLine));
    painter.drawPath(limit);
    painter.setPen(QPen(kOptimumColor, 1.5));
    painter.drawPath(optimum);
    painter.setBrush(kOptimumColor);
    painter.setPen(QPen(Qt::black, 0.8));
    const double dot = source.row_count > 60 ? 1.8 : 3.0;
    for (std::size_t i = 0; i < source.row_count; ++i) {
        if (!std::isnan(source.rows[i].optimum)) {
            painter.drawEllipse(
                QPointF(plane.X(source.rows[i].optimum), plane.Y(source.rows[i].value)), dot, dot);
        }
    }
    painter.setClipping(false);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // Axes: frame, ticks and their titles.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1));
    // The brush has to be empty by now: the fill of the optimum dots would otherwise cover the
    // map.
    painter.drawRect(plot);
    const double x_step = NiceStep(plane.x1 - plane.x0, 8);
    for (double t = std::ceil(plane.x0 / x_step) * x_step; t <= plane.x1; t += x_step) {
        const double x = plane.X(t);
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 4));
        painter.drawText(QRectF(x - 40, plot.bottom() + 5, 80, line), Qt::AlignHCenter, Number(t));
    }
    const double y_step = NiceStep(plane.y1 - plane.y0, 6);
    for (double t = std::ceil(plane.y0 / y_step) * y_step; t <= plane.y1; t += y_step) {
        const double y = plane.Y(t);
        painter.drawLine(QPointF(plot.left() - 4, y), QPointF(plot.left(), y));
        painter.drawText(QRectF(0, y - line / 2.0, plot.left() - 6, line),
                         Qt::AlignRight | Qt::AlignVCenter, Number(t));
    }
    painter.drawText(QRectF(plot.left(), plot.bottom() + 5 + line, plot.width(), line),
                     Qt::AlignHCenter, QStringLiteral("alfa"));
    painter.save();
    // The origin moves beside the plot's middle and turns a quarter, so the title reads upwards.
    // The restore brings back plain pixel coordinates for what follows.
    painter.translate(14, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-plot.height() / 2, -line / 2.0, plot.height(), line), Qt::AlignHCenter,
                     QString::fromUtf8(source.key != nullptr ? source.key : ""));
    painter.restore();
    painter.drawText(QRectF(0, 2, width, line), Qt::AlignHCenter,
                     QStringLiteral("Карта e(alfa, %1)")
                         .arg(QString::fromUtf8(source.key != nullptr ? source.key : "")));

    // The colour bar, decades and their halves marked.
    const QRectF bar(plot.right() + 20, plot.top(), 16, plot.height());
    for (int y = static_cast<int>(bar.top()); y < static_cast<int>(bar.bottom()); ++y) {
        const double t = (bar.bottom() - (y + 0.5)) / bar.height();
        painter.setPen(QColor(ScaleColor(t)));
        painter.drawLine(QPointF(bar.left(), y), QPointF(bar.right() - 1, y));
    }
    painter.setPen(Qt::black);
    painter.drawRect(bar);
    const double log_high = log_low + log_span;
    const double decade_step = log_span > 8 ? 2.0 : 1.0;
    std::vector<double> marks;
    for (double d = std::floor(log_low); d <= std::ceil(log_high); d += decade_step) {
        for (const double m : {1.0, 2.0, 5.0}) {
            const double at = d + std::log10(m);
            // Marks stand at 1, 2 and 5 times a power of ten; from three decades on only the
            // powers stay, and beyond eight every second one. e from 3 to 40 gives 5, 10 and 20.
            // The 1e-9 keeps a mark that falls exactly on an end.
            if (at >= log_low - 1e-9 && at <= log_high + 1e-9 && (m == 1.0 || log_span < 3.0)) {
                marks.push_back(at);
            }
        }
    }
    // A narrow range can miss every mark: 6 to 9 holds none, so its two ends are labelled instead.
    if (marks.empty()) {
        marks = {log_low, log_high};
    }
    for (const double at : marks) {
        const double y = bar.bottom() - (at - log_low) / log_span * bar.height();
        painter.drawLine(QPointF(bar.right(), y), QPointF(bar.right() + 4, y));
        painter.drawText(QRectF(bar.right() + 6, y - line / 2.0, 70, line),
                         Qt::AlignLeft | Qt::AlignVCenter, Number(std::pow(10.0, at)));
    }
    painter.drawText(QRectF(bar.left() - 10, bar.top() - line - 2, 100, line), Qt::AlignLeft,
                     QStringLiteral("e, лог."));

    // The legend, in one row under the axis' title.
    double x = plot.left();
    const double y = plot.bottom() + 8 + 2 * line + line / 2.0;
    // Each call draws one entry and moves x past it, so the order of the calls is the order in the
    // row. The sample may change pen and brush, which are set again before the text.
    const auto entry = [&](const QString& text, const std::function<void(QRectF)>& sample) {
        const QRectF swatch(x, y - 6, 26, 12);
        sample(swatch);
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        const double text_width = metrics.horizontalAdvance(text);
        painter.drawText(QRectF(x + 30, y - line / 2.0, text_width + 4, line),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
        x += 30 + text_width + 20;
    };
    painter.setRenderHint(QPainter::Antialiasing, true);
    entry(QStringLiteral("ρ = 1"), [&](QRectF s) {
        painter.fillRect(s, QColor(ScaleColor(0.5)));
        painter.setPen(QPen(kBoundaryColor, 2));
        painter.drawLine(QPointF(s.left(), s.center().y()), QPointF(s.right(), s.center().y()));
    });
    entry(QStringLiteral("max|u| = u0"), [&](QRectF s) {
        painter.setPen(QPen(kLimitColor, 2, Qt::DashLine));
        painter.drawLine(QPointF(s.left(), s.center().y()), QPointF(s.right(), s.center().y()));
    });
    entry(QStringLiteral("оптимум строки"), [&](QRectF s) {
        painter.setPen(QPen(kOptimumColor, 1.5));
        painter.drawLine(QPointF(s.left(), s.center().y()), QPointF(s.right(), s.center().y()));
        painter.setBrush(kOptimumColor);
        painter.setPen(QPen(Qt::black, 0.8));
        painter.drawEllipse(s.center(), 3.0, 3.0);
    });
    entry(QStringLiteral("не рассчитано"), [&](QRectF s) {
        painter.fillRect(s, kHatchBack);
        painter.fillRect(s, QBrush(kHatchLine, Qt::BDiagPattern));
        painter.setPen(Qt::black);
        painter.drawRect(s);
    });
    painter.end();
    return image;
}

std::string WriteMapPng(const ModalMapSource& source, int width, int height,
                        const std::filesystem::path& file) {
    std::optional<OffscreenApplication> own_application;
    // The fonts and text drawn need a running application. One is made only when the process has
    // none, and being declared before the picture it outlives it.
    if (QCoreApplication::instance() == nullptr) {
        own_application.emplace();
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return "Cannot draw the map without a widget application";
    }
    if (width < 300 || height < 200) {
        return "The map picture is too small to draw";
    }
    std::string failure;
    const QImage picture = DrawMap(source, width, height, failure);
    // The text, not the image, tells of a failure: DrawMap then returns an unfinished picture,
    // which must not reach the file.
    if (!failure.empty()) {
        return failure;
    }
    return WritePngFile(picture, file);
}

}  // namespace modal::ui
