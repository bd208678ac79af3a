// The margins window on Qt's offscreen platform: what its curves show of a point's margins,
// the gaps where a point has none, filling from the main window's sweep whether opened before
// or after it, the copy to the clipboard, and closing it or the main window at any time.
#include "ui/margins_window.h"

#include <cmath>

#include <QAction>
#include <QCategoryAxis>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineSeries>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "engine/engine.h"
#include "support.h"
#include "ui/drawn_margins.h"
#include "ui/form1.h"
#include "ui/line_chart.h"

using modal::LoopMargins;
using modal::testing::CountPixels;
using modal::testing::kExampleSettings;
using modal::testing::TempFile;
using modal::ui::CurveValuesOf;
using modal::ui::DrawnMargins;
using modal::ui::kGainMarginSeries;
using modal::ui::kPhaseMarginSeries;
using modal::ui::kPlantErrorSeries;
using modal::ui::LineChart;
using modal::ui::MarginsWindow;
using modal::ui::TForm1;

Q_DECLARE_METATYPE(std::optional<LoopMargins>)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

constexpr QRgb kGainColor = qRgb(0, 0, 255);

/// The example's sweep draws alfa 1 to 7 by 0.5; the loop is unstable at 7.
constexpr int kExamplePoints = 13;

/// How long the margins may take to fill the window: the sanitizers' builds are slow.
constexpr int kFillTimeout = 60'000;

/// A stable loop's margins with the figures the curves read.
LoopMargins Stable(std::optional<double> upper_db, std::optional<double> lower_db,
                   std::optional<double> phase_deg, double plant_error_percent) {
    LoopMargins margins;
    margins.stable = true;
    margins.gain_upper_db = upper_db;
    margins.gain_lower_db = lower_db;
    margins.phase_deg = phase_deg;
    margins.plant_error_percent = plant_error_percent;
    return margins;
}

/// The example's settings as the engine reads them.
modal::ModelSettings ExampleSettings(const TempFile& file) {
    modal::LineCollector log;
    modal::Engine engine(log, file.path(), ".");
    engine.LoadSettings();
    return engine.settings;
}

/// The main window on the example, shown, with its parts at hand.
struct Main {
    explicit Main(const char* text = kExampleSettings) : settings(text), form(settings.path()) {
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) {
            qFatal("the window did not appear");
        }
    }

    void Sweep() { QTest::mouseClick(form.findChild<QPushButton*>("Button1"), Qt::LeftButton); }

    QAction& ShowMargins() { return *form.findChild<QAction*>("ShowMargins"); }

    MarginsWindow* Window() { return form.findChild<MarginsWindow*>("MarginsWindow"); }

    LineChart& MarginsChart() { return Window()->Chart(); }

    TempFile settings;
    TForm1 form;
};

}  // namespace

class MarginsWindowTest : public QObject {
    Q_OBJECT

private slots:

    void curveValues_data() {
        QTest::addColumn<std::optional<LoopMargins>>("margins");
        QTest::addColumn<std::optional<double>>("gain");
        QTest::addColumn<std::optional<double>>("phase");
        QTest::addColumn<std::optional<double>>("plant_error");
        const std::optional<double> none;
        QTest::newRow("upper nearer")
            << std::optional(Stable(5.1, -20.0, 32.7, 28.4)) << std::optional(5.1)
            << std::optional(32.7) << std::optional(28.4);
        QTest::newRow("lower nearer")
            << std::optional(Stable(12.0, -3.0, 40.0, 10.0)) << std::optional(3.0)
            << std::optional(40.0) << std::optional(10.0);
        QTest::newRow("upper only")
            << std::optional(Stable(5.1, none, 32.7, 28.4)) << std::optional(5.1)
            << std::optional(32.7) << std::optional(28.4);
        QTest::newRow("lower only")
            << std::optional(Stable(none, -6.0, 32.7, 28.4)) << std::optional(6.0)
            << std::optional(32.7) << std::optional(28.4);
        QTest::newRow("no gain margin, no crossover")
            << std::optional(Stable(none, none, none, 99.0)) << none << none << std::optional(99.0);
        QTest::newRow("unstable") << std::optional(LoopMargins{}) << none << none << none;
        QTest::newRow("not analysed") << std::optional<LoopMargins>() << none << none << none;
    }

    void curveValues() {
        QFETCH(std::optional<LoopMargins>, margins);
        QFETCH(std::optional<double>, gain);
        QFETCH(std::optional<double>, phase);
        QFETCH(std::optional<double>, plant_error);
        const modal::ui::MarginCurveValues values = CurveValuesOf(margins);
        QCOMPARE(values.gain_db, gain);
        QCOMPARE(values.phase_deg, phase);
        QCOMPARE(values.plant_error_percent, plant_error);
    }

    // The main window's tool tip says a point's margins in a line of its own.
    void toolTipLine_data() {
        QTest::addColumn<std::optional<LoopMargins>>("margins");
        QTest::addColumn<QString>("line");
        const std::optional<double> none;
        QTest::newRow("both gains")
            << std::optional(Stable(5.1, -20.04, 32.7, 28.4))
            << "Запасы: усиление +5.1 дБ / -20.0 дБ, фаза 32.7°, погрешность объекта ±28.4 %";
        QTest::newRow("stable at any gain, no crossover")
            << std::optional(Stable(none, none, none, 99.0))
            << "Запасы: усиление — / —, фаза —, погрешность объекта ±99.0 %";
        QTest::newRow("a phase margin rounding to zero")
            << std::optional(Stable(0.3, none, -0.04, 0.5))
            << "Запасы: усиление +0.3 дБ / —, фаза 0.0°, погрешность объекта ±0.5 %";
        QTest::newRow("unstable") << std::optional(LoopMargins{})
                                  << "Запасов нет: замкнутая система неустойчива";
        QTest::newRow("not analysed") << std::optional<LoopMargins>() << "Запасы —";
    }

    void toolTipLine() {
        QFETCH(std::optional<LoopMargins>, margins);
        QFETCH(QString, line);
        QCOMPARE(QString::fromStdString(modal::MarginsBriefText(margins)), line);
    }

    // Points without margins are gaps in the curves, not zeros, wherever they lie and however
    // densely the curves are drawn.
    void gapsAreNotDrawn_data() {
        QTest::addColumn<int>("points");
        QTest::addColumn<double>("gap_from");  // alfa, of 1 to 2
        QTest::addColumn<double>("gap_to");
        QTest::newRow("segments, in the middle") << 40 << 1.4 << 1.6;
        QTest::newRow("pixel columns, in the middle") << 40'000 << 1.4 << 1.6;
        QTest::newRow("segments, first") << 40 << 1.0 << 1.4;
        QTest::newRow("pixel columns, last") << 40'000 << 1.6 << 2.0;
    }

    void gapsAreNotDrawn() {
        QFETCH(int, points);
        QFETCH(double, gap_from);
        QFETCH(double, gap_to);
        DrawnMargins margins;
        const TempFile file(kExampleSettings);
        margins.StartSweep(ExampleSettings(file));
        for (int i = 0; i < points; ++i) {
            const float alfa = 1.0f + static_cast<float>(i) / static_cast<float>(points - 1);
            const bool gap =
                static_cast<double>(alfa) >= gap_from && static_cast<double>(alfa) <= gap_to;
            margins.TakePoint(alfa, gap ? std::optional<LoopMargins>(LoopMargins{})
                                        : std::optional(Stable(6.0, std::nullopt, 30.0, 20.0)));
        }
        MarginsWindow window(margins, nullptr);
        LineChart& chart = window.Chart();
        const QImage picture = chart.RenderPicture();
        QCOMPARE(chart.Series(kGainMarginSeries)->count(), points);

        // The gain curve's colour, counted where it runs over a stretch of alfa (the legend
        // above the plot has it too).
        const auto blue_between = [&](double from, double to) {
            const QPoint left = chart.PointPosition(kGainMarginSeries, {from, 6.0}).toPoint();
            const QPoint right = chart.PointPosition(kGainMarginSeries, {to, 6.0}).toPoint();
            return CountPixels(picture.copy(left.x(), left.y() - 20, right.x() - left.x(), 40),
                               QColor(kGainColor));
        };
        QCOMPARE(blue_between(gap_from + 0.02, gap_to - 0.02), 0);
        const double drawn_from = gap_from > 1.0 ? 1.02 : gap_to + 0.02;
        QVERIFY(blue_between(drawn_from, drawn_from + 0.3) > 50);
        // The alfa axis spans every point; the gain axis reaches down to no zero.
        QCOMPARE(chart.BottomAxis()->min(), 1.0);
        QCOMPARE(chart.BottomAxis()->max(), 2.0);
        QVERIFY(chart.LeftAxis()->min() > 5.0);
    }

    void fillsFromTheSweep_data() {
        QTest::addColumn<bool>("opened_before");
        QTest::newRow("opened before the sweep") << true;
        QTest::newRow("opened after it") << false;
    }

    void fillsFromTheSweep() {
        QFETCH(bool, opened_before);
        Main main;
        if (opened_before) {
            main.ShowMargins().trigger();
            QVERIFY(main.Window()->isVisible());
        }
        main.Sweep();
        if (!opened_before) {
            main.ShowMargins().trigger();
        }
        LineChart& chart = main.MarginsChart();
        for (int series : {kGainMarginSeries, kPhaseMarginSeries, kPlantErrorSeries}) {
            QTRY_COMPARE_WITH_TIMEOUT(chart.Series(series)->count(), kExamplePoints, kFillTimeout);
        }
        // alfa = 5, the report's optimum, as the run reports its margins.
        const QPointF gain = chart.Series(kGainMarginSeries)->at(8);
        QCOMPARE(gain.x(), 5.0);
        QCOMPARE(std::round(gain.y() * 10.0) / 10.0, 5.1);
        QCOMPARE(std::round(chart.Series(kPhaseMarginSeries)->at(8).y() * 10.0) / 10.0, 32.7);
        QCOMPARE(std::round(chart.Series(kPlantErrorSeries)->at(8).y() * 10.0) / 10.0, 28.4);
        // alfa = 7, unstable: a gap in each curve, and only there.
        for (int series : {kGainMarginSeries, kPhaseMarginSeries, kPlantErrorSeries}) {
            for (int i = 0; i < kExamplePoints; ++i) {
                QCOMPARE(chart.PointColor(series, i).alpha() == 0, i == kExamplePoints - 1);
            }
        }
    }

    void nextSweepStartsAfresh() {
        Main main;
        main.ShowMargins().trigger();
        main.Sweep();
        QTRY_COMPARE_WITH_TIMEOUT(main.MarginsChart().Series(kGainMarginSeries)->count(),
                                  kExamplePoints, kFillTimeout);
        QFile file(QString::fromStdString(main.settings.path().string()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(kExampleSettings).replace("alfa2=10", "alfa2=2"));
        file.close();
        main.Sweep();
        const qsizetype drawn = main.form.findChild<LineChart*>("Chart1")->Series(0)->count();
        QVERIFY(drawn < kExamplePoints);
        QTRY_COMPARE_WITH_TIMEOUT(main.MarginsChart().Series(kGainMarginSeries)->count(), drawn,
                                  kFillTimeout);
        QTest::qWait(100);  // nothing of the first sweep comes in late
        QCOMPARE(main.MarginsChart().Series(kGainMarginSeries)->count(), drawn);
    }

    void closingUnchecksTheItem() {
        Main main;
        main.ShowMargins().trigger();
        QVERIFY(main.ShowMargins().isChecked());
        main.Window()->close();
        QVERIFY(!main.ShowMargins().isChecked());
        QVERIFY(!main.Window()->isVisible());
        main.ShowMargins().trigger();
        QVERIFY(main.Window()->isVisible());
        main.ShowMargins().trigger();
        QVERIFY(!main.Window()->isVisible());
    }

    void copyGivesAPicture() {
        Main main;
        main.ShowMargins().trigger();
        main.Sweep();
        QTRY_COMPARE_WITH_TIMEOUT(main.MarginsChart().Series(kPlantErrorSeries)->count(),
                                  kExamplePoints, kFillTimeout);
        QGuiApplication::clipboard()->clear();
        main.Window()->findChild<QAction*>("CopyMarginsChart")->trigger();
        const QImage copied = QGuiApplication::clipboard()->image();
        QCOMPARE(copied.size(), main.MarginsChart().size());
        for (const QColor color : {QColor(0, 0, 255), QColor(0, 128, 0), QColor(192, 0, 192)}) {
            QVERIFY(CountPixels(copied, color) > 100);
        }
    }

    // Going while the margins of many points are still being worked out waits for the points
    // under way, not for the rest: neither the main window nor the program hangs on closing.
    void goingWhileFillingDoesNotWait() {
        const TempFile file(kExampleSettings);
        const modal::ModelSettings settings = ExampleSettings(file);
        QElapsedTimer elapsed;
        elapsed.start();
        (void)modal::Engine::PointMargins(settings, 5.0f);
        const qint64 one_point = elapsed.elapsed();
        {
            DrawnMargins margins;
            margins.StartSweep(settings);
            // All of them would take thousands of times one point's time.
            for (int i = 0; i < 20'000; ++i) {
                margins.TakePoint(1.0f + 0.0003f * static_cast<float>(i));
            }
            margins.SetWanted(true);
            QTest::qWait(50);
            elapsed.start();
        }
        QVERIFY2(elapsed.elapsed() < 1000 + 20 * one_point,
                 qPrintable(QString("%1 ms, a point %2 ms").arg(elapsed.elapsed()).arg(one_point)));

        Main main;
        main.Sweep();
        main.ShowMargins().trigger();
        QTimer::singleShot(0, &main.form, [&] { main.form.close(); });
        QTimer::singleShot(60'000, qApp, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);
    }
};

QTEST_MAIN(MarginsWindowTest)
#include "margins_window_test.moc"
