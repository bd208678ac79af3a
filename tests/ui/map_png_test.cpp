// The design map's picture, which the command line's --png and the map window draw alike: each
// pixel one cell's colour, the hatch where nothing ran, the requirements' marks, a zoomed part.
#include "ui/map_png.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include <QTest>

#include "engine/map/map_axis.h"
#include "support.h"

namespace {

// Draws small in-memory maps into 900 by 600 images and compares single pixels with expected
// colours, then checks the lookups that turn a plane value back into a row or cell index. SmallMap
// owns the cells and rows and lends them out through a source of raw pointers and a read callback,
// so the map has to outlive its source. Paint renders such a source, and CellPixel rebuilds the
// plot area and plane to find where a cell landed. The two agree only if CellPixel is told whether
// the painted options carried requirement marks.
constexpr double kNoAlfa = std::numeric_limits<double>::quiet_NaN();
const QColor kOptimumColor(0xff, 0x40, 0xff);
const QColor kChoiceColor(0xff, 0x9a, 0x00);
const QColor kHatchBack(0xe8, 0xe8, 0xe8);

/// A small map held in memory: rows of cells as the picture reads them back.
struct SmallMap {
    /// `e[row]` holds the e of each cell, alfa 1, 2, 3, ...; an empty row did not run.
    explicit SmallMap(std::vector<std::vector<double>> e, std::vector<double> values)
        : cells(e.size()) {
        // `values` is indexed by row without a check, so it needs at least one value for each row
        // of `e`.
        for (std::size_t row = 0; row < e.size(); ++row) {
            for (std::size_t k = 0; k < e[row].size(); ++k) {
                cells[row].push_back({1.0 + static_cast<double>(k), e[row][k]});
            }
            // The third field is 1 for an empty row and 0 otherwise. The figures after it stay NaN
            // until a test sets one, as the requirements test does with `optimum`.
            rows.push_back({values[row], cells[row].size(), cells[row].empty() ? 1 : 0, kNoAlfa,
                            kNoAlfa, kNoAlfa});
        }
    }

    // The alfa range runs from 1 to the largest last alfa of the rows that hold cells, so a row of
    // three cells gives 3; with no cells at all it stays 1. The result points into `rows` and at
    // this object, so neither may move or be resized while the source is in use.
    ModalMapSource Source() {
        double alfa_max = 1.0;
        for (const auto& row : cells) {
            alfa_max = row.empty() ? alfa_max : std::max(alfa_max, row.back().alfa);
        }
        return {"u0", rows.data(), rows.size(), 1.0, alfa_max, 1.0, &Read, this};
    }

    // Static, so that it can serve as a plain callback; the object comes back through `context`,
    // which Source() set to `this`.
    static size_t Read(void* context, size_t row, size_t first, ModalMapCell* buffer,
                       size_t capacity) {
        const auto& self = *static_cast<SmallMap*>(context);
        const auto& cells = self.cells.at(row);
        // Clamping `first` to the row's length keeps the unsigned subtraction from wrapping. With
        // 3 cells, `first` 2 and room for 8, the count is 1; with `first` 3 it is 0.
        const size_t count = std::min(capacity, cells.size() - std::min(first, cells.size()));
        std::memcpy(buffer, cells.data() + first, count * sizeof(ModalMapCell));
        return count;
    }

    std::vector<std::vector<ModalMapCell>> cells;
    // Left open to the tests, which change a row's figures before drawing; a source taken earlier
    // sees the change too, since it points here.
    std::vector<ModalMapRow> rows;
};

/// The pixel at the centre of the cell at `alfa` of the row of `value`.
QRgb CellPixel(const QImage& picture, const ModalMapSource& source, double alfa, double value,
               bool with_requirements = false,
               std::optional<modal::ui::MapRanges> ranges = std::nullopt) {
    // The plot area depends on `with_requirements`, so the flag must match how the picture was
    // painted, or the pixel read belongs to another spot.
    const modal::ui::MapPlane plane{modal::ui::MapPlotArea(picture.size(), with_requirements),
                                    ranges.value_or(modal::ui::WholeMap(source))};
    return picture.pixel(static_cast<int>(plane.X(alfa)), static_cast<int>(plane.Y(value)));
}

QImage Paint(const ModalMapSource& source, const modal::ui::MapPictureOptions& options = {}) {
    QImage picture(900, 600, QImage::Format_RGB32);
    std::string failure;
    modal::ui::PaintMap(picture, source, options, failure);
    // A failure only leaves a warning in the log; the test itself then fails on its pixel
    // comparisons.
    if (!failure.empty()) {
        qWarning("%s", failure.c_str());
    }
    return picture;
}

}  // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in `_data` supplies the
// rows for the one it is named after.
class MapPngTest : public QObject {
    Q_OBJECT

private slots:

    void eachCellIsOneColourOnTheLogScale() {
        // The second row mirrors the first, so equal e must give equal colour at opposite ends of
        // the plot. On a log scale 10 lies halfway between 1 and 100.
        SmallMap map({{1.0, 10.0, 100.0}, {100.0, 10.0, 1.0}}, {5.0, 10.0});
        const ModalMapSource source = map.Source();
        const QImage picture = Paint(source);
        // The ends of the scale at the smallest and the largest e, the middle decade between.
        const QRgb low = CellPixel(picture, source, 1.0, 5.0);
        const QRgb middle = CellPixel(picture, source, 2.0, 5.0);
        const QRgb high = CellPixel(picture, source, 3.0, 5.0);
        QCOMPARE(low, qRgb(0x44, 0x01, 0x54));
        QCOMPARE(high, qRgb(0xfd, 0xe7, 0x25));
        QCOMPARE(CellPixel(picture, source, 1.0, 10.0), high);
        // The middle colour is compared only between the two rows, not with a fixed value; the
        // ends alone are pinned to exact colours.
        QCOMPARE(CellPixel(picture, source, 2.0, 10.0), middle);
        // No pixel of the plot area blends two cells.
        const QRectF plot = modal::ui::MapPlotArea(picture.size(), false);
        std::set<QRgb> seen;
        // The scan keeps a small inset from the plot's edges, so that only the inside of the cells
        // counts.
        for (int y = static_cast<int>(plot.top()) + 2; y < static_cast<int>(plot.bottom()) - 1;
             ++y) {
            for (int x = static_cast<int>(plot.left()) + 2; x < static_cast<int>(plot.right()) - 1;
                 ++x) {
                seen.insert(picture.pixel(x, y));
            }
        }
        // Equality of the sets works both ways: a blended pixel adds a fourth colour, and a cell
        // that was not drawn leaves one out.
        QCOMPARE(seen, (std::set<QRgb>{low, middle, high}));
    }

    void aRowThatDidNotRunIsHatched() {
        SmallMap map({{1.0, 2.0}, {}, {1.0, 2.0}}, {1.0, 2.0, 3.0});
        const ModalMapSource source = map.Source();
        const QImage picture = Paint(source);
        const QRectF plot = modal::ui::MapPlotArea(picture.size(), false);
        const modal::ui::MapPlane plane{plot, modal::ui::WholeMap(source)};
        // Along the empty row's middle only the hatch's two greys show.
        std::set<QRgb> seen;
        for (int x = static_cast<int>(plot.left()) + 2; x < static_cast<int>(plot.right()) - 1;
             ++x) {
            seen.insert(picture.pixel(x, static_cast<int>(plane.Y(2.0))));
        }
        QVERIFY(seen.contains(kHatchBack.rgb()));
        // The background and one line colour make two; a cell's colour leaking into the empty row
        // would make three.
        QCOMPARE(seen.size(), std::size_t{2});
    }

    void theRequirementsVeilWhereTheyFailAndJoinTheirChoices() {
        SmallMap map({{1.0, 2.0, 4.0}, {1.0, 2.0, 4.0}}, {1.0, 2.0});
        // Puts the optimum of the row of value 2 at alfa 3, in a cell no other check reads for its
        // plain colour.
        map.rows[1].optimum = 3.0;
        const ModalMapSource source = map.Source();
        const QImage plain = Paint(source);

        // The first row fails them beyond alfa 2.5, the second everywhere; each chose 2.
        const std::vector<ModalPictureSpan> failing = {
            {2.5, std::numeric_limits<double>::infinity()},
            {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()}};
        // After the chosen alfa come the index of the row's first span in `failing` and the number
        // of its spans: the first row takes span 0, the second span 1. The second row's NaN leaves
        // it without a choice.
        const std::vector<ModalMapRowMarks> rows = {{2.0, 0, 1}, {kNoAlfa, 1, 1}};
        // The marks hold bare pointers, so `rows`, `failing` and `marks` itself must live until
        // Paint returns.
        const ModalMapMarks marks{rows.data(), failing.data(), failing.size()};
        modal::ui::MapPictureOptions options;
        options.marks = &marks;
        const QImage marked = Paint(source, options);

        // A veil may only lighten: no channel drops, and the colour has to differ from the plain
        // one.
        const auto paler = [](QRgb veiled, QRgb colour) {
            return veiled != colour && qRed(veiled) >= qRed(colour) &&
                   qGreen(veiled) >= qGreen(colour) && qBlue(veiled) >= qBlue(colour);
        };
        // The choice's square covers its own cell's centre: the cell before it shows plain.
        QCOMPARE(CellPixel(marked, source, 1.0, 1.0, true), CellPixel(plain, source, 1.0, 1.0));
        QVERIFY(
            paler(CellPixel(marked, source, 3.0, 1.0, true), CellPixel(plain, source, 3.0, 1.0)));
        QVERIFY(
            paler(CellPixel(marked, source, 1.0, 2.0, true), CellPixel(plain, source, 1.0, 2.0)));
        QCOMPARE(CellPixel(marked, source, 2.0, 1.0, true), kChoiceColor.rgb());
        QCOMPARE(modal::testing::CountPixels(plain, kChoiceColor), 0);
        // The optimum, in both pictures.
        QCOMPARE(CellPixel(marked, source, 3.0, 2.0, true), kOptimumColor.rgb());
        QCOMPARE(CellPixel(plain, source, 3.0, 2.0), kOptimumColor.rgb());
    }

    void aPartOfThePlaneFillsThePlot() {
        SmallMap map({{1.0, 10.0, 100.0}, {1.0, 10.0, 100.0}}, {1.0, 2.0});
        const ModalMapSource source = map.Source();
        modal::ui::MapPictureOptions options;
        // With steps of 1, the cell at alfa 2 and value 1 spans 1.5 to 2.5 by 0.5 to 1.5. This
        // part lies wholly inside it, so one colour has to fill the plot.
        options.ranges = modal::ui::MapRanges{1.6, 2.4, 0.6, 1.4};
        // The colours stay those of the whole map's scale.
        options.e_range = {1.0, 100.0};
        const QImage zoomed = Paint(source, options);
        const QImage whole = Paint(source);
        const QRectF plot = modal::ui::MapPlotArea(zoomed.size(), false);
        const QRgb middle = CellPixel(whole, source, 2.0, 1.0);
        // Two opposite corners and the centre, with the corners taken 3 pixels inwards to stay off
        // the edge.
        for (const QPointF at :
             {plot.topLeft() + QPointF(3, 3), plot.center(), plot.bottomRight() - QPointF(3, 3)}) {
            QCOMPARE(zoomed.pixel(at.toPoint()), middle);
        }
    }

    void findsTheRowUnderAPoint_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("row");
        QTest::newRow("on a row") << 0.1 << 2;
        // The rows are 0.1 apart, so half a band is 0.05: row 0 reaches from 0.35 down to 0.25,
        // which takes in 0.26. By the same measure the last row ends at 0.05, between 0.051 and
        // 0.049.
        QTest::newRow("within half a band") << 0.26 << 0;
        QTest::newRow("just within half a band of the last") << 0.051 << 2;
        QTest::newRow("beyond the last") << 0.049 << -1;
        QTest::newRow("beyond the first") << 0.36 << -1;
    }

    void findsTheRowUnderAPoint() {
        QFETCH(double, value);
        QFETCH(int, row);
        // Rows stepping down, as an axis with a negative step gives them.
        SmallMap map({{1.0}, {1.0}, {1.0}}, {0.3, 0.2, 0.1});
        const std::optional<std::size_t> found = modal::ui::MapRowAt(map.Source(), value);
        // No row found is turned into -1, so that one integer column can hold both outcomes.
        QCOMPARE(found ? static_cast<int>(*found) : -1, row);
    }

    void noPixelLineFallsBetweenRows() {
        // Values worked out as FROM + i * STEP drift off an even step in their last bits.
        const auto axis =
            std::get<modal::MapAxis>(modal::ParseMapAxis("part=0.005:0.1:0.001", "."));
        // One cell a row is enough here, since only the rows' values take part in the lookup.
        std::vector<std::vector<double>> e(static_cast<std::size_t>(axis.rows), {1.0});
        std::vector<double> values;
        for (std::int64_t i = 0; i < axis.rows; ++i) {
            values.push_back(axis.Value(i));
        }
        SmallMap map(e, values);
        const ModalMapSource source = map.Source();
        // Different heights put the pixel lines at different fractions of a row, so a gap between
        // bands that one height steps over may show at another.
        for (const int height : {600, 611, 1000}) {
            const modal::ui::MapPlane plane{modal::ui::MapPlotArea({900, height}, false),
                                            modal::ui::WholeMap(source)};
            for (int y = static_cast<int>(plane.plot.top());
                 y < static_cast<int>(plane.plot.bottom()); ++y) {
                // The value is taken at the middle of the pixel line, hence the half added to `y`.
                QVERIFY2(modal::ui::MapRowAt(source, plane.ValueAt(y + 0.5)),
                         qPrintable(QString("%1 of %2").arg(y).arg(height)));
            }
        }
    }

    void findsTheCellWithinHalfAStep() {
        const std::vector<ModalMapCell> cells = {{1.0, 1.0}, {1.5, 1.0}, {2.0, 1.0}};
        const auto at = [&](double alfa) {
            // With a step of 0.5 a cell reaches 0.25 to either side. So 1.2 belongs to the cell at
            // 1.0 and 1.3 to the one at 1.5; 2.25 lies on the last cell's edge and still counts,
            // while 2.3 and 0.7 are past the ends.
            const std::optional<std::size_t> found = modal::ui::MapCellAt(cells, alfa, 0.5);
            return found ? static_cast<int>(*found) : -1;
        };
        QCOMPARE(at(1.0), 0);
        QCOMPARE(at(1.2), 0);
        QCOMPARE(at(1.3), 1);
        QCOMPARE(at(2.25), 2);
        QCOMPARE(at(2.3), -1);
        QCOMPARE(at(0.7), -1);
    }
};

// The test class is declared in this source file, so the moc output has to be included after it
// for the class's meta-object to be defined.
QTEST_MAIN(MapPngTest)
#include "map_png_test.moc"
