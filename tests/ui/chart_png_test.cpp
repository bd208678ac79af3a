// The pictures of the sweep's chart that the command line writes: the window's chart, drawn
// without a display.
#include "ui/chart_png.h"

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "chart_support.h"
#include "engine/sweep/recorded_chart.h"
#include "support.h"
#include "ui/chart_sweep_view.h"

using modal::testing::CountPixels;
using modal::testing::ShownChart;

namespace {

// VclColor keeps blue in the high byte and red in the low one, so 0xFF0000 is drawn as Qt::blue,
// which the pixel counts below look for.
constexpr modal::VclColor kBlue = 0xFF0000;
constexpr modal::VclColor kGreen = 0x008000;
constexpr modal::VclColor kRed = 0x0000FF;
// The two shades are matched exactly, pixel by pixel: this one marks the unstable region, the next
// one the spans where requirements fail.
const QColor kShade(255, 226, 226);
const QColor kFailingShade(255, 246, 191);

/// A series of `recorded` as the picture module streams it: the layout's summary, and a reader
/// that counts the points it hands out in `read`.
modal::ui::StreamedCurve StreamedSeries(const std::vector<modal::ChartPoint>& points,
                                        std::size_t& read) {
    const auto curve_point = [](const modal::ChartPoint& point) {
        return modal::ui::CurvePoint{point.x, point.y, modal::ui::ChartColor(point.color)};
    };
    modal::ui::StreamedCurve curve;
    curve.count = points.size();
    // Starting from the infinities lets the first point set both ends of each range. An empty
    // series keeps them, with its minimum above its maximum.
    curve.x_min = curve.y_min = std::numeric_limits<double>::infinity();
    curve.x_max = curve.y_max = -std::numeric_limits<double>::infinity();
    for (const modal::ChartPoint& point : points) {
        curve.x_min = std::min(curve.x_min, point.x);
        curve.x_max = std::max(curve.x_max, point.x);
        curve.y_min = std::min(curve.y_min, point.y);
        curve.y_max = std::max(curve.y_max, point.y);
    }
    // front() and back() need at least one point, so an empty series keeps its default first and
    // last.
    if (!points.empty()) {
        curve.first = curve_point(points.front());
        curve.last = curve_point(points.back());
    }
    // The reader holds references to the points and the counter, so both must outlive the curve
    // and the points must not change while it is read. The colour conversion is copied, since it
    // is local to this function.
    curve.read = [&points, &read, curve_point](std::size_t first,
                                               std::span<modal::ui::CurvePoint> buffer) {
        std::size_t count = 0;
        // Stops at the end of the buffer or of the series, whichever comes first, and gives 0 from
        // the end on. With 300 points, a buffer of 128 and first at 256, it hands out 44.
        for (; count < buffer.size() && first + count < points.size(); ++count) {
            buffer[count] = curve_point(points[first + count]);
        }
        // Adds up over all calls, and over all series when they share one counter as the tests
        // below have it.
        read += count;
        return count;
    };
    return curve;
}

/// What `modal-synth-cli sweep --png` made of some settings.
struct CommandLinePicture {
    bool finished = false;
    int exit_code = -1;
    QByteArray output;
    QImage picture;
};

/// Runs `modal-synth-cli sweep --png` on `settings_text` in `environment`.
CommandLinePicture SweepPicture(
    const std::string& settings_text,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    const modal::testing::TempFile settings(settings_text);
    QTemporaryDir dir;
    const QString png = dir.filePath("sweep.png");
    QProcess cli;
    cli.setProcessEnvironment(environment);
    cli.start(MODAL_CLI_PATH, {"sweep", "--settings",
                               QString::fromStdString(settings.path().string()), "--png", png});
    CommandLinePicture result;
    result.finished = cli.waitForFinished(60'000);
    result.exit_code = cli.exitCode();
    result.output = cli.readAllStandardOutput();
    result.picture = QImage(png);
    return result;
}

}  // namespace

class ChartPngTest : public QObject {
    Q_OBJECT

private slots:

    // Writes the same recorded chart plain, then shaded, then with failing spans too, and brings a
    // chart on screen to the same state before each comparison. The shown chart keeps its state
    // between steps, so their order matters.
    void writeChartPng() {
        modal::RecordedChart recorded;
        // Alfa runs from 1 to 7 in steps of 0.5: series 0 falls from 3 to about 0.43, series 1
        // climbs from 0 to 24 and series 2 stays at 10.
        for (int i = 0; i < 13; ++i) {
            recorded.AddPoint(0, 1.0 + 0.5 * i, 3.0 / (1.0 + 0.5 * i), kBlue);
            recorded.AddPoint(1, 1.0 + 0.5 * i, 2.0 * i, kGreen);
            recorded.AddPoint(2, 1.0 + 0.5 * i, 10.0, kRed);
        }
        QTemporaryDir dir;
        const std::string file = dir.filePath("chart.png").toStdString();
        // The writer returns its error as text, so an empty string means success.
        QCOMPARE(modal::ui::WriteChartPng(recorded, file), std::string());
        const QImage picture(QString::fromStdString(file));
        QCOMPARE(picture.size(), QSize(742, 337));
        // Only a loose check that each curve was drawn at all; the comparison with the shown chart
        // covers the exact pixels.
        QVERIFY(CountPixels(picture, Qt::blue) > 100);
        QVERIFY(CountPixels(picture, QColor(0, 128, 0)) > 100);
        QVERIFY(CountPixels(picture, Qt::red) > 100);

        // The same picture as the window's chart, labels and all.
        ShownChart shown;
        // The points go through the view because it takes the recorded VclColor values as they
        // are. AddSweep would not do here: its second and third series have other values.
        modal::ui::ChartSweepView view(shown.chart);
        for (int series = 0; series < 3; ++series) {
            for (const modal::ChartPoint& point :
                 recorded.points[static_cast<std::size_t>(series)]) {
                view.AddPoint(series, point.x, point.y, point.color);
            }
        }
        // Added points may wait for the next frame; flushing puts them all on the chart before it
        // is rendered.
        shown.chart.FlushPoints();
        QTest::qWait(20);  // laid out for the new labels
        // QImage equality also compares formats, and a loaded PNG need not have the format of a
        // rendered picture, so both sides are converted first.
        QCOMPARE(picture.convertToFormat(QImage::Format_RGB32),
                 shown.chart.RenderPicture().convertToFormat(QImage::Format_RGB32));

        // Shaded from a point on, as the window shades it.
        QCOMPARE(modal::ui::WriteChartPng(recorded, file, 4.2), std::string());
        const QImage shaded(QString::fromStdString(file));
        QVERIFY(CountPixels(shaded, kShade) > 10'000);
        shown.chart.SetShadedFrom(4.2);
        QCOMPARE(shaded.convertToFormat(QImage::Format_RGB32),
                 shown.chart.RenderPicture().convertToFormat(QImage::Format_RGB32));

        // Where the design requirements fail too, behind the unstable region, as the window
        // shades them; an open end reaches the plot's edge.
        const std::vector<modal::AlfaSpan> failing = {
            {-std::numeric_limits<double>::infinity(), 1.75}, {3.25, 4.75}};
        // The second span straddles 4.2: its part from 3.25 to 4.2 shows in the failing shade,
        // while the rest lies behind the unstable region.
        QCOMPARE(modal::ui::WriteChartPng(recorded, file, 4.2, failing), std::string());
        const QImage marked(QString::fromStdString(file));
        QVERIFY(CountPixels(marked, kFailingShade) > 10'000);
        shown.chart.SetFailingSpans(failing);
        QCOMPARE(marked.convertToFormat(QImage::Format_RGB32),
                 shown.chart.RenderPicture().convertToFormat(QImage::Format_RGB32));

        // The directory "missing" is never created, so the file cannot be opened. The error text
        // must contain the whole path.
        const std::string nowhere = dir.filePath("missing/chart.png").toStdString();
        const std::string error = modal::ui::WriteChartPng(recorded, nowhere);
        QVERIFY(error.find(nowhere) != std::string::npos);
    }

    void streamedPictureIsTheRecordedOne_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("changing_colours");
        QTest::addColumn<bool>("out_of_order");
        QTest::addColumn<bool>("shaded");
        // How often each point is read: once, unless the curve must be drawn from all of them.
        QTest::addColumn<int>("reads");
        QTest::newRow("sparse: segment by segment") << 300 << false << false << true << 1;
        QTest::newRow("many per column, still by segments")
            << 6'000 << false << false << false << 1;
        // A picture 742 pixels wide gets more than 80 points in each pixel column here, against
        // about 8 or more in the row before.
        QTest::newRow("dense: by columns") << 60'000 << false << false << true << 1;
        QTest::newRow("dense, colours changing within columns")
            << 40'000 << true << false << false << 0;
        QTest::newRow("out of order") << 2'000 << false << true << false << 0;
    }

    // Draws the same points twice, once from the recorded chart and once through the readers, and
    // expects equal pictures. The shared counter then shows how many points the streamed drawing
    // read.
    void streamedPictureIsTheRecordedOne() {
        QFETCH(int, count);
        QFETCH(bool, changing_colours);
        QFETCH(bool, out_of_order);
        QFETCH(bool, shaded);
        QFETCH(int, reads);
        // A wavy error, a noisy rising peak and a flat limit: the columns differ in their
        // extremes, ends and neighbours.
        modal::RecordedChart recorded;
        for (int i = 0; i < count; ++i) {
            // Alfa starts at 1 and stays just under 9 for any count, so the rows differ in density
            // and not in range.
            double alfa = 1.0 + 8.0 * i / count;
            // With 2'000 points the step is 0.004, so such a point jumps back past about 75
            // earlier ones and x is no longer sorted.
            if (out_of_order && i % 97 == 5) {
                alfa -= 0.3;
            }
            const modal::VclColor color = changing_colours && i % 3 == 0 ? kRed : kBlue;
            recorded.AddPoint(0, alfa, 3.0 / alfa + 0.2 * std::sin(37.0 * alfa), color);
            recorded.AddPoint(1, alfa, 10.0 * alfa + std::fmod(i * 7.31, 5.0), kGreen);
            recorded.AddPoint(2, alfa, 40.0, kRed);
        }
        const std::optional<double> from = shaded ? std::optional(4.2) : std::nullopt;
        QTemporaryDir dir;
        const std::string kept = dir.filePath("kept.png").toStdString();
        const std::string streamed = dir.filePath("streamed.png").toStdString();
        QCOMPARE(modal::ui::WriteChartPng(recorded, kept, from), std::string());

        std::size_t read = 0;
        std::vector<modal::ui::StreamedCurve> curves;
        for (const std::vector<modal::ChartPoint>& points : recorded.points) {
            // The curves refer to the vectors inside `recorded`, which must stay alive and
            // unchanged until the streamed picture is written.
            curves.push_back(StreamedSeries(points, read));
        }
        QCOMPARE(modal::ui::WriteStreamedChartPng(curves, streamed, from), std::string());

        const QImage picture(QString::fromStdString(streamed));
        // Without this, two pictures that both lack the curve would pass as equal.
        QVERIFY(CountPixels(picture, Qt::blue) > 100);
        QCOMPARE(picture, QImage(QString::fromStdString(kept)));
        // The total is exact: 60'000 points in each of three series must give 180'000, so a second
        // pass or a skipped point fails. Rows with 0 leave the number of reads open.
        if (reads > 0) {
            QCOMPARE(read, static_cast<std::size_t>(reads * 3 * count));
        }
    }

    void readersThatFailDrawWhatCame_data() {
        QTest::addColumn<int>("count");
        // How many points the reader gives before it fails, and what it then says it read.
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("claimed");
        QTest::newRow("nothing from the start, sparse") << 300 << 0 << 0;
        QTest::newRow("nothing from the start, dense") << 60'000 << 0 << 0;
        QTest::newRow("one point, then nothing") << 300 << 1 << 0;
        QTest::newRow("half of them") << 60'000 << 30'000 << 0;
        // The reader fills nothing yet claims a million points, far more than the 300 promised, so
        // the count it returns cannot be used unchecked as a length.
        QTest::newRow("more than it was asked for") << 300 << 0 << 1'000'000;
    }

    // A failing reader must not turn into an error: the writer still reports success and the
    // picture has its full size. What is drawn in it is not checked.
    void readersThatFailDrawWhatCame() {
        QFETCH(int, count);
        QFETCH(int, given);
        QFETCH(int, claimed);
        modal::RecordedChart recorded;
        for (int i = 0; i < count; ++i) {
            const double alfa = 1.0 + 8.0 * i / count;
            recorded.AddPoint(0, alfa, 3.0 / alfa, kBlue);
            recorded.AddPoint(1, alfa, 10.0 * alfa, kGreen);
            recorded.AddPoint(2, alfa, 40.0, kRed);
        }
        std::size_t read = 0;
        std::vector<modal::ui::StreamedCurve> curves;
        for (const std::vector<modal::ChartPoint>& points : recorded.points) {
            // The wrapper's capture copies the working reader before the assignment replaces it,
            // so `whole` calls the original and not itself.
            curves.push_back(StreamedSeries(points, read));
            // The summary promises every point; the reader breaks that promise.
            curves.back().read = [whole = curves.back().read, given, claimed](
                                     std::size_t first, std::span<modal::ui::CurvePoint> buffer) {
                // The comparison comes first because the subtraction is unsigned and would wrap.
                // With 30'000 given, first at 29'990 leaves 10 and first at 30'000 leaves 0.
                const std::size_t left = first < static_cast<std::size_t>(given)
                                             ? static_cast<std::size_t>(given) - first
                                             : 0;
                // Taking the first n elements of a span requires n to be within its size, hence
                // the minimum.
                const std::size_t got = whole(first, buffer.first(std::min(left, buffer.size())));
                // The claim replaces the count only when nothing was handed out, so the points
                // given before the failure are still reported truly.
                return got > 0 ? got : static_cast<std::size_t>(claimed);
            };
        }
        QTemporaryDir dir;
        const std::string file = dir.filePath("chart.png").toStdString();
        QCOMPARE(modal::ui::WriteStreamedChartPng(curves, file, 4.2), std::string());
        QCOMPARE(QImage(QString::fromStdString(file)).size(), QSize(742, 337));
    }

    void commandLinePngNeedsNoDisplay() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            environment.remove(name);
        }
        const CommandLinePicture cli = SweepPicture(modal::testing::kExampleSettings, environment);
        QVERIFY(cli.finished);
        QCOMPARE(cli.exit_code, 0);
        QCOMPARE(cli.output.count('\n'), 12);
        const QImage& picture = cli.picture;
        QCOMPARE(picture.size(), QSize(742, 337));
        QVERIFY(CountPixels(picture, Qt::blue) > 100);
        // The example's loop turns unstable at alfa 7: the picture shades it, as the window does.
        QVERIFY(CountPixels(picture, kShade) > 1'000);
        QCOMPARE(CountPixels(picture, kFailingShade), 0);

        // Its legend names the three curves and the shading, where the window's chart has it.
        ShownChart shown;
        shown.AddSweep();
        shown.chart.SetShadedFrom(6.9);
        const QImage legend = picture.copy(shown.chart.LegendRect());
        QVERIFY(CountPixels(legend, Qt::blue) >= 10);
        QVERIFY(CountPixels(legend, QColor(0, 128, 0)) >= 10);
        QVERIFY(CountPixels(legend, Qt::red) >= 10);
        QVERIFY(CountPixels(legend, kShade) >= 20);
    }

    void commandLinePngShadesAnUnstableRunPastTheCurve() {
        // Every drawn point, up to 3.5, is stable; the run at 4 diverges with an unstable loop.
        const CommandLinePicture cli = SweepPicture(QString(modal::testing::kExampleSettings)
                                                        .replace("a2=0.1", "a2=0.2")
                                                        .replace("part=0.05", "part=0.1")
                                                        .toStdString());
        QVERIFY(cli.finished);
        QCOMPARE(cli.exit_code, 0);
        const QImage& picture = cli.picture;
        // As in the window, the axis reaches on to the failed run and the strip from the
        // crossing, just past the curve's end, is shaded to the plot's right edge.
        const int y = picture.height() / 2;
        int last_curve = -1;
        int first_shade = -1;
        int last_shade = -1;
        for (int x = 0; x < picture.width(); ++x) {
            const QColor color(picture.pixel(x, y));
            if (color == kShade) {
                first_shade = first_shade < 0 ? x : first_shade;
                last_shade = x;
            } else if (color == Qt::blue || color == QColor(0, 128, 0)) {
                last_curve = x;
            }
        }
        QVERIFY2(first_shade > 0 && last_curve > 0 && last_curve < first_shade + 2,
                 qPrintable(QString("%1 %2").arg(last_curve).arg(first_shade)));
        // The strip, from about 3.503 to 4, is a fifth as wide as the line of u0, drawn from 1
        // to 3.5.
        int drawn_width = 0;
        for (int row = 0; row < picture.height(); ++row) {
            int first_red = -1;
            int last_red = -1;
            for (int x = 0; x < picture.width(); ++x) {
                if (QColor(picture.pixel(x, row)) == Qt::red) {
                    first_red = first_red < 0 ? x : first_red;
                    last_red = x;
                }
            }
            drawn_width = std::max(drawn_width, last_red - first_red);
        }
        const double strip = (last_shade - first_shade + 1) / static_cast<double>(drawn_width);
        QVERIFY2(std::abs(strip - (4.0 - 3.503) / 2.5) < 0.01,
                 qPrintable(QString("%1 %2 %3").arg(first_shade).arg(last_shade).arg(drawn_width)));
        ShownChart shown;
        shown.AddSweep();
        shown.chart.SetShadedFrom(6.9);
        QVERIFY(CountPixels(picture.copy(shown.chart.LegendRect()), kShade) >= 20);
    }

    void commandLinePngShadesWhereRequirementsFail() {
        const CommandLinePicture cli = SweepPicture(std::string(modal::testing::kExampleSettings) +
                                                    "[Margins]\ngain_db=6\nphase_deg=45\n");
        QVERIFY(cli.finished);
        QCOMPARE(cli.exit_code, 0);
        const QImage& picture = cli.picture;
        // Failing at alfa 1 and from 4.5 on: along a row, a band from the plot's left edge
        // (alfa 1) to the middle of 1 and 1.5, then none up to the middle of 4 and 4.5, twelve
        // times as wide.
        const int y = picture.height() / 2;
        std::vector<int> yellow;
        for (int x = 0; x < picture.width(); ++x) {
            if (QColor(picture.pixel(x, y)) == kFailingShade) {
                yellow.push_back(x);
            }
        }
        QVERIFY(yellow.size() > 1);
        std::size_t gap = 0;
        for (std::size_t i = 1; i < yellow.size(); ++i) {
            if (yellow[i] - yellow[i - 1] > yellow[gap + 1] - yellow[gap]) {
                gap = i - 1;
            }
        }
        const double left_band = yellow[gap] - yellow.front() + 1;
        const double between = yellow[gap + 1] - yellow[gap] - 1;
        QVERIFY2(std::abs(between / left_band - 12.0) < 1.5,
                 qPrintable(QString("%1 / %2").arg(between).arg(left_band)));
        QVERIFY(CountPixels(picture, kFailingShade) > 10'000);
        QVERIFY(CountPixels(picture, kShade) > 100);

        // The legend names the yellow too, after the unstable region's red.
        ShownChart shown;
        shown.AddSweep();
        shown.chart.SetShadedFrom(6.9);
        shown.chart.SetFailingSpans({{-std::numeric_limits<double>::infinity(), 1.25},
                                     {4.25, std::numeric_limits<double>::infinity()}});
        QCOMPARE(shown.chart.LegendEntries().back().text, QString("запасы ниже требуемых"));
        const QImage legend = picture.copy(shown.chart.LegendRect());
        QVERIFY(CountPixels(legend, kShade) >= 20);
        QVERIFY(CountPixels(legend, kFailingShade) >= 20);
    }
};

// Creates the application object that the shown charts need as widgets; the command line runs as a
// process of its own.
QTEST_MAIN(ChartPngTest)
#include "chart_png_test.moc"
