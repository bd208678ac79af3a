// The pictures of the sweep's chart that the command line writes: the window's chart, drawn
// without a display.
#include "ui/chart_png.h"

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

constexpr modal::VclColor kBlue = 0xFF0000;
constexpr modal::VclColor kGreen = 0x008000;
constexpr modal::VclColor kRed = 0x0000FF;
const QColor kShade(255, 226, 226);

}  // namespace

class ChartPngTest : public QObject {
    Q_OBJECT

private slots:

    void writeChartPng() {
        modal::RecordedChart recorded;
        for (int i = 0; i < 13; ++i) {
            recorded.AddPoint(0, 1.0 + 0.5 * i, 3.0 / (1.0 + 0.5 * i), kBlue);
            recorded.AddPoint(1, 1.0 + 0.5 * i, 2.0 * i, kGreen);
            recorded.AddPoint(2, 1.0 + 0.5 * i, 10.0, kRed);
        }
        QTemporaryDir dir;
        const std::string file = dir.filePath("chart.png").toStdString();
        QCOMPARE(modal::ui::WriteChartPng(recorded, file), std::string());
        const QImage picture(QString::fromStdString(file));
        QCOMPARE(picture.size(), QSize(742, 337));
        QVERIFY(CountPixels(picture, Qt::blue) > 100);
        QVERIFY(CountPixels(picture, QColor(0, 128, 0)) > 100);
        QVERIFY(CountPixels(picture, Qt::red) > 100);

        // The same picture as the window's chart, labels and all.
        ShownChart shown;
        modal::ui::ChartSweepView view(shown.chart);
        for (int series = 0; series < 3; ++series) {
            for (const modal::ChartPoint& point :
                 recorded.points[static_cast<std::size_t>(series)]) {
                view.AddPoint(series, point.x, point.y, point.color);
            }
        }
        shown.chart.FlushPoints();
        QTest::qWait(20);  // laid out for the new labels
        QCOMPARE(picture.convertToFormat(QImage::Format_RGB32),
                 shown.chart.RenderPicture().convertToFormat(QImage::Format_RGB32));

        // Shaded from a point on, as the window shades it.
        QCOMPARE(modal::ui::WriteChartPng(recorded, file, 4.2), std::string());
        const QImage shaded(QString::fromStdString(file));
        QVERIFY(CountPixels(shaded, kShade) > 10'000);
        shown.chart.SetShadedFrom(4.2);
        QCOMPARE(shaded.convertToFormat(QImage::Format_RGB32),
                 shown.chart.RenderPicture().convertToFormat(QImage::Format_RGB32));

        const std::string nowhere = dir.filePath("missing/chart.png").toStdString();
        const std::string error = modal::ui::WriteChartPng(recorded, nowhere);
        QVERIFY(error.find(nowhere) != std::string::npos);
    }

    void commandLinePngNeedsNoDisplay() {
        modal::testing::TempFile settings(modal::testing::kExampleSettings);
        QTemporaryDir dir;
        const QString png = dir.filePath("sweep.png");
        QProcess cli;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            environment.remove(name);
        }
        cli.setProcessEnvironment(environment);
        cli.start(MODAL_CLI_PATH, {"sweep", "--settings",
                                   QString::fromStdString(settings.path().string()), "--png", png});
        QVERIFY(cli.waitForFinished(60'000));
        QCOMPARE(cli.exitCode(), 0);
        QCOMPARE(cli.readAllStandardOutput().count('\n'), 12);
        const QImage picture(png);
        QCOMPARE(picture.size(), QSize(742, 337));
        QVERIFY(CountPixels(picture, Qt::blue) > 100);
        // The example's loop turns unstable at alfa 7: the picture shades it, as the window does.
        QVERIFY(CountPixels(picture, kShade) > 1'000);
    }
};

QTEST_MAIN(ChartPngTest)
#include "chart_png_test.moc"
