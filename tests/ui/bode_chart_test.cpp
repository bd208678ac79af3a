// The open loop's Bode plot: where its lines stand on the log axis, what its title says, and the
// picture the command line writes of it.
#include "ui/bode_chart.h"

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

/// Pixels of `color` in column `x` of `rect`.
int InColumn(const QImage& picture, const QRectF& rect, int x, const QColor& color) {
    int count = 0;
    for (int y = static_cast<int>(std::ceil(rect.top())); y < static_cast<int>(rect.bottom());
         ++y) {
        count += picture.pixelColor(x, y) == color ? 1 : 0;
    }
    return count;
}

/// Pixels of `color` in row `y` of `rect`.
int InRow(const QImage& picture, const QRectF& rect, int y, const QColor& color) {
    int count = 0;
    for (int x = static_cast<int>(std::ceil(rect.left())); x < static_cast<int>(rect.right());
         ++x) {
        count += picture.pixelColor(x, y) == color ? 1 : 0;
    }
    return count;
}

/// The column of `rect` with the most pixels of `color` strictly inside it.
int FullestColumn(const QImage& picture, const QRectF& rect, const QColor& color) {
    int best = -1;
    int most = 0;
    for (int x = static_cast<int>(rect.left()) + 2; x < static_cast<int>(rect.right()) - 1; ++x) {
        if (const int count = InColumn(picture, rect, x, color); count > most) {
            most = count;
            best = x;
        }
    }
    return best;
}

/// The row of `rect` with the most pixels of `color` strictly inside it (off its frame).
int FullestRow(const QImage& picture, const QRectF& rect, const QColor& color) {
    int best = -1;
    int most = 0;
    for (int y = static_cast<int>(rect.top()) + 2; y < static_cast<int>(rect.bottom()) - 1; ++y) {
        if (const int count = InRow(picture, rect, y, color); count > most) {
            most = count;
            best = y;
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
        const int zero_db = FullestRow(drawn.picture, magnitude, kBlack);
        QVERIFY(std::abs(zero_db - RowOf(magnitude, drawn.chart.MagnitudeAxis(), 0.0)) <= 1.0);
        const int half_turn = FullestRow(drawn.picture, phase, kBlack);
        QVERIFY(std::abs(half_turn - RowOf(phase, drawn.chart.PhaseAxis(), -180.0)) <= 1.0);

        // Each margin's line at its crossover's column on the log axis, across both panels.
        const int gain_column = FullestColumn(drawn.picture, magnitude, kGainMargin);
        const int phase_column = FullestColumn(drawn.picture, magnitude, kPhaseMargin);
        QVERIFY(std::abs(gain_column - ColumnOf(drawn.chart, *data.marks.gain_upper->hz)) <= 1.0);
        QVERIFY(std::abs(phase_column - ColumnOf(drawn.chart, *data.marks.phase->hz)) <= 1.0);
        QVERIFY(gain_column > phase_column);  // the phase crossover lies above the gain's here
        for (const QRectF& panel : {magnitude, phase}) {
            QVERIFY(InColumn(drawn.picture, panel, gain_column, kGainMargin) >
                    panel.height() * 0.9);
            QVERIFY(InColumn(drawn.picture, panel, phase_column, kPhaseMargin) >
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
        if (gain_lines == 2) {
            const int lower = FullestColumn(drawn.picture, drawn.chart.PhaseRect(), kGainMargin);
            const double upper_column = ColumnOf(drawn.chart, *data.marks.gain_upper->hz);
            const double lower_column = ColumnOf(drawn.chart, *data.marks.gain_lower->hz);
            QVERIFY(std::abs(lower - upper_column) <= 1.0 || std::abs(lower - lower_column) <= 1.0);
            QVERIFY(
                InColumn(drawn.picture, plots, static_cast<int>(upper_column), kGainMargin) +
                    InColumn(drawn.picture, plots, static_cast<int>(lower_column), kGainMargin) >
                0);
        }
        // The curves are there either way.
        QVERIFY(CountPixels(inside, kCurve) > 300);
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
