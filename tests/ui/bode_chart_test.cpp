// The open loop's Bode plot: where its lines stand on the log axis, what its title says, and the
// picture the command line writes of it.
#include "ui/bode_chart.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "support.h"
#include "ui/response_png.h"
#include "ui/response_window.h"

using modal::testing::CountPixels;
using modal::testing::kExampleSettings;
using modal::testing::TempFile;
using modal::ui::BodeChart;
using modal::ui::BodePlotData;

namespace {

const QColor kCurve(0, 0, 255);
const QColor kGainMargin(255, 0, 0);
const QColor kPhaseMargin(0, 128, 0);
const QColor kBlack(0, 0, 0);

/// The Bode plot of the example's loop at `alfa`, as the window makes it.
BodePlotData ExamplePlot(float alfa, const std::string& settings = kExampleSettings) {
    const TempFile file(settings);
    return modal::ui::BodePlotOf(modal::ui::RecordResponse(file.path(), ".", alfa));
}

/// Pixels of `color` on a line across `rect`: the column `at` (Qt::Vertical) or the row `at`.
int OnLine(const QImage& picture, const QRectF& rect, Qt::Orientation line, int at,
           const QColor& color) {
    const bool column = line == Qt::Vertical;
    const double from = column ? rect.top() : rect.left();
    const double to = column ? rect.bottom() : rect.right();
    int count = 0;
    for (int k = static_cast<int>(std::ceil(from)); k < static_cast<int>(to); ++k) {
        count += picture.pixelColor(column ? at : k, column ? k : at) == color ? 1 : 0;
    }
    return count;
}

/// The line across `rect`, off its frame, with the most pixels of `color`: a column
/// (Qt::Vertical) or a row.
int Fullest(const QImage& picture, const QRectF& rect, Qt::Orientation line, const QColor& color) {
    const bool column = line == Qt::Vertical;
    const int from = static_cast<int>(column ? rect.left() : rect.top()) + 2;
    const int to = static_cast<int>(column ? rect.right() : rect.bottom()) - 1;
    int best = -1;
    int most = 0;
    for (int at = from; at < to; ++at) {
        if (const int count = OnLine(picture, rect, line, at, color); count > most) {
            most = count;
            best = at;
        }
    }
    return best;
}

/// Where `hz` lies on the chart's log axis, as a column of pixels.
double ColumnOf(const BodeChart& chart, double hz) {
    const QRectF plot = chart.MagnitudeRect();
    const auto [low, high] = chart.FrequencyRange();
    return plot.left() + std::log(hz / low) / std::log(high / low) * plot.width();
}

/// Where `value` lies on the value axis `axis` of the panel `plot`, as a row of pixels.
double RowOf(const QRectF& plot, const modal::ui::BodeAxis& axis, double value) {
    return plot.bottom() - (value - axis.low) / (axis.high - axis.low) * plot.height();
}

/// The chart of `data` at `size`, drawn.
struct Drawn {
    Drawn(const BodePlotData& data, QSize size) : chart(data) {
        chart.resize(size);
        picture = chart.RenderPicture();
    }

    BodeChart chart;
    QImage picture;
};

}  // namespace

class BodeChartTest : public QObject {
    Q_OBJECT

private slots:

    void linesStandWhereTheirValuesLie_data() {
        QTest::addColumn<float>("alfa");
        QTest::addColumn<QSize>("size");
        QTest::newRow("the optimum, as --bode draws it") << 5.0f << QSize(742, 480);
        QTest::newRow("the optimum, in the window") << 5.0f << QSize(562, 280);
        QTest::newRow("wide margins") << 3.0f << QSize(742, 480);
        QTest::newRow("the smallest e: thin margins") << 6.5f << QSize(742, 480);
    }

    void linesStandWhereTheirValuesLie() {
        QFETCH(float, alfa);
        QFETCH(QSize, size);
        const BodePlotData data = ExamplePlot(alfa);
        QVERIFY(data.marks.stable);
        QVERIFY(data.marks.gain_upper && data.marks.gain_upper->hz);
        QVERIFY(data.marks.phase && data.marks.phase->hz);
        const Drawn drawn(data, size);
        const QRectF magnitude = drawn.chart.MagnitudeRect();
        const QRectF phase = drawn.chart.PhaseRect();
        QVERIFY(phase.top() > magnitude.bottom());

        // The axis runs up to the Nyquist frequency, 1 / (2 part).
        QCOMPARE(drawn.chart.FrequencyRange().second, 1.0 / (2.0 * static_cast<double>(0.05f)));

        // The 0 dB and -180° lines, dashed, on their rows.
        const int zero_db = Fullest(drawn.picture, magnitude, Qt::Horizontal, kBlack);
        QVERIFY(std::abs(zero_db - RowOf(magnitude, drawn.chart.MagnitudeAxis(), 0.0)) <= 1.0);
        const int half_turn = Fullest(drawn.picture, phase, Qt::Horizontal, kBlack);
        QVERIFY(std::abs(half_turn - RowOf(phase, drawn.chart.PhaseAxis(), -180.0)) <= 1.0);

        // Each margin's line at its crossover's column on the log axis, across both panels.
        const int gain_column = Fullest(drawn.picture, magnitude, Qt::Vertical, kGainMargin);
        const int phase_column = Fullest(drawn.picture, magnitude, Qt::Vertical, kPhaseMargin);
        QVERIFY(std::abs(gain_column - ColumnOf(drawn.chart, *data.marks.gain_upper->hz)) <= 1.0);
        QVERIFY(std::abs(phase_column - ColumnOf(drawn.chart, *data.marks.phase->hz)) <= 1.0);
        QVERIFY(gain_column > phase_column);  // the phase crossover lies above the gain's here
        for (const QRectF& panel : {magnitude, phase}) {
            QVERIFY(OnLine(drawn.picture, panel, Qt::Vertical, gain_column, kGainMargin) >
                    panel.height() * 0.9);
            QVERIFY(OnLine(drawn.picture, panel, Qt::Vertical, phase_column, kPhaseMargin) >
                    panel.height() * 0.9);
        }

        // The curves cross those lines there: |L| crosses 0 dB at the phase margin's line, arg L
        // -180° at the gain margin's.
        const auto curve_near = [&](const QRectF& panel, int row, int column) {
            for (int y = row - 2; y <= row + 2; ++y) {
                for (int x = column - 3; x <= column + 3; ++x) {
                    if (panel.contains(x, y) && drawn.picture.pixelColor(x, y) == kCurve) {
                        return true;
                    }
                }
            }
            return false;
        };
        QVERIFY(curve_near(magnitude, zero_db, phase_column));
        QVERIFY(curve_near(phase, half_turn, gain_column));
    }

    void titleSaysTheMargins_data() {
        QTest::addColumn<float>("alfa");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("title");
        QTest::newRow("the optimum")
            << 5.0f << QString(kExampleSettings)
            << QString("Запасы: по усилению +5.1 дБ (3.073 Гц) / —, по фазе 32.7° (1.866 Гц)");
        QTest::newRow("the smallest e")
            << 6.5f << QString(kExampleSettings)
            << QString("Запасы: по усилению +1.0 дБ (2.936 Гц) / —, по фазе 6.8° (2.671 Гц)");
        QTest::newRow("unstable at nominal")
            << 7.0f << QString(kExampleSettings)
            << QString("Запасы устойчивости: замкнутая система неустойчива, запасов нет");
        // Undamped: too little gain fails the loop as well as too much.
        QTest::newRow("a1 = 0")
            << 5.0f << QString(kExampleSettings).replace("a1=0.5", "a1=0")
            << QString(
                   "Запасы: по усилению +0.3 дБ (2.642 Гц) / -34.2 дБ (0.538 Гц), по фазе "
                   "1.7° (2.567 Гц)");
    }

    void titleSaysTheMargins() {
        QFETCH(float, alfa);
        QFETCH(QString, settings);
        QFETCH(QString, title);
        const BodePlotData data = ExamplePlot(alfa, settings.toStdString());
        QCOMPARE(modal::ui::BodeMarginsTitle(data), title);

        // Every gain margin marked, none for a loop without margins.
        const Drawn drawn(data, QSize(742, 480));
        const QRectF plots = drawn.chart.MagnitudeRect().united(drawn.chart.PhaseRect());
        const QImage inside = drawn.picture.copy(plots.toRect());
        const int gain_lines = (data.marks.gain_upper ? 1 : 0) + (data.marks.gain_lower ? 1 : 0);
        QCOMPARE(CountPixels(inside, kGainMargin) > 0, gain_lines > 0);
        QCOMPARE(CountPixels(inside, kPhaseMargin) > 0, data.marks.phase.has_value());
        // Each gain margin's own line, down the whole of its column.
        const QRectF phase = drawn.chart.PhaseRect();
        for (const auto& mark : {data.marks.gain_upper, data.marks.gain_lower}) {
            if (!mark) {
                continue;
            }
            const int column = static_cast<int>(ColumnOf(drawn.chart, *mark->hz));
            int longest = 0;
            for (int x = column - 1; x <= column + 1; ++x) {
                longest =
                    std::max(longest, OnLine(drawn.picture, phase, Qt::Vertical, x, kGainMargin));
            }
            QVERIFY(longest > phase.height() * 0.9);
        }
        // The curves are there either way.
        QVERIFY(CountPixels(inside, kCurve) > 300);
    }

    void titleWritesMarginsThatRoundToZeroWithoutASign() {
        // On the edge of stability, as the margins line writes them.
        BodePlotData data;
        data.points = {{0.1, 10.0, -90.0}, {5.0, -10.0, -200.0}};
        data.nyquist_hz = 10.0;
        data.marks.stable = true;
        data.marks.gain_upper = modal::MarginMark{0.04, 3.0};
        data.marks.gain_lower = modal::MarginMark{-0.04, 0.5};
        data.marks.phase = modal::MarginMark{-0.04, 2.0};
        QCOMPARE(modal::ui::BodeMarginsTitle(data),
                 QString("Запасы: по усилению 0.0 дБ (3.000 Гц) / 0.0 дБ (0.500 Гц), по фазе "
                         "0.0° (2.000 Гц)"));
    }

    void withoutAResponseSaysSo() {
        const Drawn drawn(BodePlotData{}, QSize(742, 480));
        QCOMPARE(modal::ui::BodeMarginsTitle(drawn.chart.Data()), QString("Запасы устойчивости —"));
        const QRectF plots = drawn.chart.MagnitudeRect().united(drawn.chart.PhaseRect());
        const QImage inside = drawn.picture.copy(plots.adjusted(2, 2, -2, -2).toRect());
        QCOMPARE(CountPixels(inside, kCurve), qsizetype(0));
        // The sentence in the middle, in black.
        int dark = 0;
        for (int y = 0; y < inside.height(); ++y) {
            for (int x = 0; x < inside.width(); ++x) {
                dark += qGray(inside.pixel(x, y)) < 96 ? 1 : 0;
            }
        }
        QVERIFY(dark > 50);
    }

    void pngIsTheWindowsPlot() {
        const BodePlotData data = ExamplePlot(5.0f);
        QTemporaryDir dir;
        const std::string file = dir.filePath("bode.png").toStdString();
        QCOMPARE(modal::ui::WriteBodePng(data, file), std::string());
        const QImage png(QString::fromStdString(file));
        QCOMPARE(png.size(), QSize(BodeChart::kPictureWidth, BodeChart::kPictureHeight));
        const Drawn drawn(data, png.size());
        QCOMPARE(png.convertToFormat(QImage::Format_RGB32), drawn.picture);

        // The command line's, handed over the picture module's interface, is the same picture.
        const TempFile settings(kExampleSettings);
        const QString cli_file = dir.filePath("cli.png");
        QProcess cli;
        cli.start(MODAL_CLI_PATH, {"run", "--settings", QString::fromStdString(settings.path()),
                                   "--bode", cli_file, "5"});
        QVERIFY(cli.waitForFinished(30'000));
        QCOMPARE(cli.exitCode(), 0);
        QCOMPARE(QImage(cli_file).convertToFormat(QImage::Format_RGB32), drawn.picture);

        const std::string nowhere = dir.filePath("missing/bode.png").toStdString();
        QVERIFY(modal::ui::WriteBodePng(data, nowhere).find(nowhere) != std::string::npos);
    }
};

QTEST_MAIN(BodeChartTest)
#include "bode_chart_test.moc"
