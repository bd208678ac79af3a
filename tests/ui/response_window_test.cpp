// The step-response window on Qt's offscreen platform: what its chart shows of a recorded run,
// its picture against the PNG the command line writes, its copies, and the settings under
// which no window opens.
#include "ui/response_window.h"

#include <QAction>
#include <QCategoryAxis>
#include <QChart>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "engine/core/run_history.h"
#include "engine/engine.h"
#include "engine/settings/texts.h"
#include "support.h"
#include "ui/bode_chart.h"
#include "ui/line_chart.h"
#include "ui/pole_plot.h"
#include "ui/response_chart.h"
#include "ui/response_png.h"

using modal::testing::CountPixels;
using modal::testing::kExampleSettings;
using modal::testing::TempFile;
using modal::ui::LineChart;
using modal::ui::ResponseWindow;

namespace {

/// The example's settings as the engine reads them, and the step response for `alfa` under
/// them.
struct Recorded {
    explicit Recorded(float alfa, const std::string& text = kExampleSettings)
        : file(text),
          response(modal::ui::RecordResponse(file.path(), ".", alfa)),
          settings(*response.settings),
          history(response.history) {}

    TempFile file;
    modal::StepResponse response;
    const modal::ModelSettings& settings;
    const modal::RunHistory& history;
};

/// A response window on screen.
struct ShownWindow {
    explicit ShownWindow(const Recorded& run, const modal::ModelSettings* swept = nullptr) {
        window = new ResponseWindow(run.response, nullptr, swept);
        window->show();
        if (!QTest::qWaitForWindowExposed(window)) {
            qFatal("the response window did not appear");
        }
        QTest::qWait(20);  // laid out for its labels
    }

    ~ShownWindow() { delete window.data(); }

    ShownWindow(const ShownWindow&) = delete;
    ShownWindow& operator=(const ShownWindow&) = delete;

    LineChart& Chart() { return window->Chart(); }

    QList<QPointF> Points(int series) { return Chart().Series(series)->points(); }

    /// The text of the line under the chart named `name`; null when there is none.
    QString Line(const char* name) {
        const auto* label = window->findChild<QLabel*>(name);
        return label != nullptr ? label->text() : QString();
    }

    QPointer<ResponseWindow> window;
};

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

class ResponseWindowTest : public QObject {
    Q_OBJECT

private slots:

    void chartShowsTheHistory() {
        const Recorded run(5.0f);
        ShownWindow shown(run);
        QCOMPARE(shown.window->windowTitle(), QString("Переходный процесс при alfa=5.000"));

        // x(t) from rest, one point per step, at the step's end.
        const QList<QPointF> x = shown.Points(modal::ui::kResponseX);
        QCOMPARE(x.size(), qsizetype(2001));
        QCOMPARE(x.front(), QPointF(0, 0));
        QCOMPARE(x[10], QPointF(static_cast<double>(run.history.samples[9].t),
                                static_cast<double>(run.history.samples[9].x)));
        QCOMPARE(x.back().x(), static_cast<double>(run.history.samples.back().t));

        // u(t) held between its 200 updates: a vertical step at each, none in between.
        const QList<QPointF> u = shown.Points(modal::ui::kResponseU);
        QCOMPARE(u.size(), qsizetype(1 + 2 * 200 + 1));
        QCOMPARE(u.front(), QPointF(0, 0));
        double held = 0.0;
        for (qsizetype k = 0; k < 200; ++k) {
            const QPointF before = u[1 + 2 * k];
            const QPointF after = u[2 + 2 * k];
            const modal::StepSample& sample = run.history.samples[static_cast<std::size_t>(
                run.history.update_steps[static_cast<std::size_t>(k)] - 1)];
            QCOMPARE(before.x(), static_cast<double>(sample.t));
            QCOMPARE(after.x(), before.x());
            QCOMPARE(before.y(), held);
            QCOMPARE(after.y(), static_cast<double>(sample.u));
            held = after.y();
        }
        // The first update, at the tenth step, sets u to Ke: the plant is still at rest.
        QCOMPARE(u[2].y(), static_cast<double>(run.history.parameters.Ke));
        QCOMPARE(u.back(), QPointF(x.back().x(), held));

        // The set point and the limits across the whole run.
        const double end = x.back().x();
        QCOMPARE(shown.Points(modal::ui::kResponseSetPoint), (QList<QPointF>{{0, 1}, {end, 1}}));
        QCOMPARE(shown.Points(modal::ui::kResponseUpperLimit),
                 (QList<QPointF>{{0, 10}, {end, 10}}));
        QCOMPARE(shown.Points(modal::ui::kResponseLowerLimit),
                 (QList<QPointF>{{0, -10}, {end, -10}}));
        QCOMPARE(shown.Chart().BottomAxis()->titleText(), QString("t, сек"));
        QCOMPARE(shown.Chart().LeftAxis()->titleText(), QString("x(t)"));
        QCOMPARE(shown.Chart().RightAxis()->titleText(), QString("u(t)"));
    }

    void failedRunEndsWhereItFailed() {
        const Recorded run(7.5f);
        ShownWindow shown(run);
        QCOMPARE(shown.window->windowTitle(), QString("Переходный процесс при alfa=7.500"));
        QCOMPARE(shown.Points(modal::ui::kResponseX).size(), qsizetype(1073 + 1));
    }

    void runWithoutSteps() {
        // tfinite = 0: the run takes no step; the chart shows the state at rest, axes and all.
        const Recorded run(
            5.0f, QString(kExampleSettings).replace("tfinite=10", "tfinite=0").toStdString());
        QVERIFY(run.history.samples.empty());
        ShownWindow shown(run);
        QCOMPARE(shown.Points(modal::ui::kResponseX), (QList<QPointF>{{0, 0}}));
        QCOMPARE(shown.Points(modal::ui::kResponseU), (QList<QPointF>{{0, 0}}));
        QCOMPARE(shown.Points(modal::ui::kResponseUpperLimit), (QList<QPointF>{{0, 10}, {0, 10}}));
        QVERIFY(shown.Chart().BottomAxis()->min() < shown.Chart().BottomAxis()->max());
        QCOMPARE(shown.Chart().RenderPicture().size(), QSize(742, 337));
    }

    void limitsAreDashed() {
        const Recorded run(5.0f);
        ShownWindow shown(run);
        const QImage picture = shown.Chart().RenderPicture();
        const QRectF plot = shown.Chart().chart()->plotArea();
        const QPoint offset = shown.Chart().viewport()->pos();
        // Along the upper limit's row, red pixels alternate with gaps; the green u crosses it
        // in a few places only.
        const QPointF limit = shown.Chart().PointPosition(modal::ui::kResponseUpperLimit, {0, 10});
        const int y = static_cast<int>(std::lround(limit.y())) + offset.y();
        int red = 0;
        int white = 0;
        for (int x = static_cast<int>(plot.left()) + 5; x < static_cast<int>(plot.right()) - 5;
             ++x) {
            const QColor color = picture.pixelColor(x + offset.x(), y);
            red += color == Qt::red ? 1 : 0;
            white += color == Qt::white ? 1 : 0;
        }
        QVERIFY2(red > plot.width() / 4, qPrintable(QString::number(red)));
        QVERIFY2(white > plot.width() / 8, qPrintable(QString::number(white)));
    }

    void setPointStandsApartFromTheLimit() {
        // u stays within ±u0: the axes put the set point 1 and u0 on the same row.
        const Recorded run(4.5f);
        ShownWindow shown(run);
        LineChart& chart = shown.Chart();
        const int row = static_cast<int>(
            std::lround(chart.PointPosition(modal::ui::kResponseSetPoint, {0, 1}).y()));
        QCOMPARE(static_cast<int>(
                     std::lround(chart.PointPosition(modal::ui::kResponseUpperLimit, {0, 10}).y())),
                 row);

        const QImage picture = chart.RenderPicture();
        const QPoint offset = chart.viewport()->pos();
        const QRectF plot = chart.chart()->plotArea();
        // Counts the pixels that are `color` in rows first..last of the plot's rightmost `width`
        // columns (all of them at width 0).
        const auto count = [&](auto is_color, int first, int last, int width) {
            const int right = static_cast<int>(plot.right()) - 2;  // inside the frame
            const int left = width > 0 ? right - width : static_cast<int>(plot.left()) + 2;
            int n = 0;
            for (int y = first; y <= last; ++y) {
                for (int x = left; x <= right; ++x) {
                    n += is_color(picture.pixelColor(x + offset.x(), y + offset.y())) ? 1 : 0;
                }
            }
            return n;
        };
        const auto black = [](QColor c) { return c == Qt::black; };
        const auto red = [](QColor c) { return c == Qt::red; };
        // The labels' text is smoothed: its pixels are shades.
        const auto dark = [](QColor c) {
            return c.red() < 128 && c.red() == c.green() && c.green() == c.blue();
        };
        const auto reddish = [](QColor c) {
            return c.red() > 128 && c.green() < c.red() - 60 && c.green() == c.blue();
        };
        // The set point lies on top, in its own dash: black along the row, and red where its
        // pattern leaves gaps for the limit's.
        const auto width = static_cast<int>(plot.width());
        QVERIFY2(count(black, row, row, 0) > width / 4, "the set point is hidden");
        QVERIFY2(count(red, row, row, 0) > width / 20, "the limit is hidden");
        // Each named at the right end, the set point above its row and the limits below.
        QVERIFY(count(dark, row - 14, row - 2, 60) > 20);
        QCOMPARE(count(reddish, row - 14, row - 2, 60), 0);
        QVERIFY(count(reddish, row + 2, row + 14, 60) > 10);
        QCOMPARE(count(dark, row + 2, row + 14, 60), 0);
    }

    void labelsFindFreePlaces_data() {
        QTest::addColumn<float>("alfa");
        QTest::addColumn<QString>("part");
        // Settled, the set point and +u0 sharing a row; a growing oscillation that crosses
        // both lines all along; and the same with coarse updates, whose u reaches far beyond.
        for (const float alfa : {5.0f, 7.0f}) {
            for (const char* part : {"0.05", "0.1"}) {
                QTest::addRow("alfa %g, part %s", static_cast<double>(alfa), part) << alfa << part;
            }
        }
    }

    void labelsFindFreePlaces() {
        QFETCH(float, alfa);
        QFETCH(QString, part);
        const Recorded run(
            alfa, QString(kExampleSettings).replace("part=0.05", "part=" + part).toStdString());
        ShownWindow shown(run);
        LineChart& chart = shown.Chart();
        const QImage picture = chart.RenderPicture();
        const std::vector<QRectF> places = chart.LabelPlaces();
        QCOMPARE(places.size(), std::size_t{2});  // ±u0 and the set point's

        const QPoint offset = chart.viewport()->pos();
        const QRectF plot = chart.chart()->plotArea();
        const auto on_picture = [&](const QRectF& place) {
            return place.translated(offset).toAlignedRect().intersected(picture.rect());
        };
        for (const QRectF& place : places) {
            // Inside the plot, or in the margin above it, where only the title is.
            QVERIFY(plot.contains(place) ||
                    (place.bottom() <= plot.top() && place.right() <= plot.right()));
            // No curve passes: the curves are drawn in their pure colours, the labels' text
            // smoothed, in shades.
            const QRect area = on_picture(place);
            QVERIFY(!area.isEmpty());
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor color = picture.pixelColor(x, y);
                    QVERIFY2(color != Qt::blue && color != QColor(0, 128, 0),
                             qPrintable(QString("a curve at %1, %2").arg(x).arg(y)));
                }
            }
        }
        QVERIFY(!places[0].intersects(places[1]));
    }

    void pngIsTheWindowsChart_data() {
        QTest::addColumn<float>("alfa");
        QTest::newRow("u beyond its limits") << 5.0f;
        QTest::newRow("u within its limits") << 4.5f;
    }

    void pngIsTheWindowsChart() {
        QFETCH(float, alfa);
        const Recorded run(alfa);
        QTemporaryDir dir;
        const std::string file = dir.filePath("response.png").toStdString();
        QCOMPARE(modal::ui::WriteResponsePng(run.history, run.settings, file), std::string());
        const QImage png(QString::fromStdString(file));
        QCOMPARE(png.size(), QSize(742, 337));

        ShownWindow shown(run);
        QCOMPARE(shown.Chart().size(), QSize(742, 337));
        QCOMPARE(png.convertToFormat(QImage::Format_RGB32),
                 shown.Chart().RenderPicture().convertToFormat(QImage::Format_RGB32));
        QVERIFY(CountPixels(png, Qt::blue) > 100);
        QVERIFY(CountPixels(png, QColor(0, 128, 0)) > 100);

        const std::string nowhere = dir.filePath("missing/response.png").toStdString();
        QVERIFY(modal::ui::WriteResponsePng(run.history, run.settings, nowhere).find(nowhere) !=
                std::string::npos);
    }

    void linesUnderTheChart_data() {
        QTest::addColumn<float>("alfa");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("figures");
        QTest::addColumn<QString>("stability");
        QTest::newRow("completed") << 5.0f << "Расчет завершен: t=10.00 сек, шагов 2000"
                                   << "Анализ: перерегулирование "
                                   << "Анализ: ρ=0.8480: замкнутая система устойчива";
        QTest::newRow("diverged")
            << 7.5f << "Расчет прерван на шаге 1073 при t=5.37 сек: интеграл ошибки больше 10"
            << "Анализ: процесс не устанавливается (ρ ≥ 1): перерегулирование "
            << "Анализ: ρ=1.0527: замкнутая система неустойчива";
    }

    void linesUnderTheChart() {
        QFETCH(float, alfa);
        QFETCH(QString, ending);
        QFETCH(QString, figures);
        QFETCH(QString, stability);
        const Recorded run(alfa);
        ShownWindow shown(run, &run.settings);
        QCOMPARE(shown.Line("RunEnding"), ending);
        QVERIFY2(shown.Line("StepFigures").startsWith(figures),
                 qPrintable(shown.Line("StepFigures")));
        QCOMPARE(shown.Line("Stability"), stability);
        // The sweep's settings are those the response read.
        QVERIFY(shown.Line("SettingsChanged").isNull());
        // The chart keeps its size over the lines.
        QCOMPARE(shown.window->size(), ResponseWindow::InitialSize());
        QCOMPARE(shown.Chart().size(), QSize(742, 337));
    }

    void settingsChangedSinceTheSweep() {
        const Recorded swept(5.0f);
        const Recorded run(5.0f, QString(kExampleSettings)
                                     .replace("u0=10", "u0=20")
                                     .replace("a1=0.5", "a1=0.6")
                                     .toStdString());
        ShownWindow shown(run, &swept.settings);
        QCOMPARE(shown.Line("SettingsChanged"),
                 Text("Настройки изменены после построения графика (u0, a1): переходный процесс "
                      "рассчитан по новым настройкам"));
        // With the most lines there are, each is shown whole above the plots.
        const QWidget& bode = shown.window->Bode();
        const int plots_top = bode.mapTo(shown.window, QPoint(0, 0)).y();
        for (const char* name :
             {"RunEnding", "SettingsChanged", "StepFigures", "Stability", "Margins"}) {
            const auto* label = shown.window->findChild<QLabel*>(name);
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), name);
            QVERIFY2(label->mapTo(shown.window, QPoint(0, label->height())).y() <= plots_top, name);
        }
        // Nothing to compare with: nothing is said.
        ShownWindow unswept(run);
        QVERIFY(unswept.Line("SettingsChanged").isNull());
    }

    void madeUnderAMapRowsValue() {
        // The row's value stands in for the file's, and the window says which it used, in the
        // user's decimal format.
        const TempFile file(kExampleSettings);
        const modal::ui::ResponseOrigin origin{{"u0", "12,5"}, "u0=12.5"};
        auto* window =
            modal::ui::OpenResponseWindow(file.path(), ",", 5.0f, nullptr, nullptr, &origin);
        const QPointer<ResponseWindow> guard(window);
        QCOMPARE(window->windowTitle(), QString("Переходный процесс при alfa=5,000, u0=12,5"));
        QVERIFY(window->Chart().chart()->title().startsWith(window->windowTitle() + "<br>"));
        QCOMPARE(window->findChild<QLabel*>("MapOrigin")->text(),
                 Text("Строка карты: u0=12,5, остальные настройки из файла"));
        // The limits drawn are the row's.
        const QList<QPointF> limit =
            window->Chart().Series(modal::ui::kResponseUpperLimit)->points();
        QVERIFY(!limit.isEmpty());
        QCOMPARE(limit.front().y(), 12.5);
        delete window;
        QVERIFY(guard.isNull());
    }

    void titleTellsTheSweepsNeighboursApart() {
        // The sweep that drew the point stepped finer than the log's three decimals: the title
        // and the chart's title take the step's; without a sweep, those of the response's own.
        const Recorded run(5.0f);
        modal::ModelSettings dense = run.settings;
        dense.alfastep = 0.0005f;
        const QString title("Переходный процесс при alfa=5.0000");
        ShownWindow shown(run, &dense);
        QCOMPARE(shown.window->windowTitle(), title);
        QVERIFY(shown.Chart().chart()->title().startsWith(title + "<br>"));
        ShownWindow unswept(run);
        QCOMPARE(unswept.window->windowTitle(), QString("Переходный процесс при alfa=5.000"));

        // Its numbers with the separator it is given; the command line's stay with a point.
        auto* commas = new ResponseWindow(run.response, nullptr, &dense, ",");
        QCOMPARE(commas->windowTitle(), QString("Переходный процесс при alfa=5,0000"));
        for (const QLabel* line : commas->findChildren<QLabel*>()) {
            QVERIFY2(!line->text().contains(QRegularExpression("\\d\\.\\d")),
                     qPrintable(line->text()));
        }
        delete commas;
        QCOMPARE(modal::ui::ResponseTitle(5.0f), QString("Переходный процесс при alfa=5.000"));
    }

    void polePlot() {
        const Recorded run(7.0f);
        ShownWindow shown(run);
        auto* plot = shown.window->findChild<modal::ui::PolePlot*>("PolePlot");
        QVERIFY(plot != nullptr && plot->isVisible());
        QVERIFY(plot->Poles().has_value());
        const QImage picture = plot->grab().toImage();
        // The crosses and the circle are smoothed: their pixels are shades of their colour.
        const auto blue = [](QColor c) {
            return c.blue() > 150 && c.red() < 100 && c.green() < 100;
        };
        const auto red = [](QColor c) {
            return c.red() > 150 && c.blue() < 100 && c.green() < 100;
        };
        const auto colour_near = [&](QPointF at, auto is_colour) {
            int n = 0;
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    const QPoint p = at.toPoint() + QPoint(dx, dy);
                    n += picture.rect().contains(p) && is_colour(picture.pixelColor(p)) ? 1 : 0;
                }
            }
            return n;
        };
        // A cross at each pole, red outside the unit circle, blue inside; the circle through 1
        // and -1 and i.
        for (const std::complex<double>& pole : plot->Poles()->poles) {
            const bool inside = std::abs(pole) < 1.0;
            QVERIFY2(inside ? colour_near(plot->PointOf(pole), blue) > 0
                            : colour_near(plot->PointOf(pole), red) > 0,
                     qPrintable(QString("%1%2i").arg(pole.real()).arg(pole.imag())));
        }
        QVERIFY(colour_near(plot->PointOf(-1.0), red) > 0);
        QVERIFY(colour_near(plot->PointOf({0.0, 1.0}), red) > 0);
        QVERIFY(colour_near(plot->PointOf({0.0, -1.0}), red) > 0);
        // Nothing where there is no pole.
        QCOMPARE(colour_near(plot->PointOf({-0.5, 0.5}), blue), 0);
    }

    void polePlotWithoutPoles() {
        modal::ui::PolePlot plot(std::nullopt);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        const QImage picture = plot.grab().toImage();
        QCOMPARE(CountPixels(picture, Qt::red), 0);
        // No circle, no cross: a text in the middle of the frame says why.
        const QImage middle = picture.copy(picture.rect().adjusted(20, 60, -20, -60));
        int dark = 0;
        for (int y = 0; y < middle.height(); ++y) {
            for (int x = 0; x < middle.width(); ++x) {
                dark += middle.pixelColor(x, y).lightness() < 100 ? 1 : 0;
            }
        }
        QVERIFY(dark > 20);
    }

    void copies() {
        const Recorded run(5.0f);
        ShownWindow shown(run);
        auto* copy_chart = shown.window->findChild<QAction*>("CopyChart");
        auto* copy_window = shown.window->findChild<QAction*>("CopyWindow");
        QVERIFY(copy_chart != nullptr && copy_window != nullptr);
        QCOMPARE(copy_chart->text(), Text(modal::texts::kCopyChart));
        QCOMPARE(copy_window->text(), Text(modal::texts::kCopyWindow));

        copy_chart->trigger();
        QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
                 shown.Chart().RenderPicture().convertToFormat(QImage::Format_RGB32));
        shown.window->resize(800, 600);
        QTest::qWait(20);
        copy_window->trigger();
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(800, 600));
    }

    void bodePlotBesideThePoles() {
        const Recorded run(5.0f);
        ShownWindow shown(run);
        auto* bode = shown.window->findChild<modal::ui::BodeChart*>("BodeChart");
        auto* poles = shown.window->findChild<modal::ui::PolePlot*>("PolePlot");
        QVERIFY(bode != nullptr && poles != nullptr);
        QCOMPARE(bode, &shown.window->Bode());
        QCOMPARE(modal::ui::BodeMarginsTitle(bode->Data()),
                 modal::ui::BodeMarginsTitle(modal::ui::BodePlotOf(run.response)));
        QCOMPARE(bode->Data().points.size(), run.response.frequency_response.size());

        // Side by side under the lines, in the window's room.
        const QRect bode_place(bode->mapTo(shown.window, QPoint(0, 0)), bode->size());
        const QRect poles_place(poles->mapTo(shown.window, QPoint(0, 0)), poles->size());
        QCOMPARE(bode_place.top(), poles_place.top());
        QVERIFY(bode_place.right() < poles_place.left());
        QVERIFY(bode_place.top() > shown.window->findChild<QLabel*>("Margins")->geometry().top());
        QVERIFY(shown.window->rect().contains(bode_place));
        QVERIFY(bode->width() >= 500);
        QCOMPARE(bode->height(), ResponseWindow::kBodeHeight);
    }

    void copiesTheChartTheMenuWasOpenedOn() {
        const Recorded run(5.0f);
        ShownWindow shown(run);
        auto* copy_chart = shown.window->findChild<QAction*>("CopyChart");
        auto* menu = shown.window->findChild<QMenu*>("ResponsePopupMenu");
        modal::ui::BodeChart& bode = shown.window->Bode();
        // The step response's chart opens its menu from the keyboard's key the same way.
        const auto copied = [&](QWidget* target, QContextMenuEvent::Reason reason) {
            const QPoint centre = target->rect().center();
            QContextMenuEvent event(reason, centre, target->mapToGlobal(centre));
            QApplication::sendEvent(target, &event);
            if (!QTest::qWaitFor([&] { return menu->isVisible(); })) {
                return QImage();
            }
            copy_chart->trigger();
            menu->hide();
            return QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
        };
        QCOMPARE(copied(&bode, QContextMenuEvent::Mouse),
                 bode.RenderPicture().convertToFormat(QImage::Format_RGB32));
        QCOMPARE(copied(&shown.Chart(), QContextMenuEvent::Keyboard),
                 shown.Chart().RenderPicture().convertToFormat(QImage::Format_RGB32));
    }

    void closingDeletesTheWindow() {
        const Recorded run(5.0f);
        ShownWindow shown(run);
        shown.window->close();
        QTRY_VERIFY(shown.window.isNull());
    }

    void longRunShowsItsFirstSteps() {
        // 5000 / 0.005f is a little over a million steps: the chart keeps the first million,
        // the notes say so, and the figures are those of the whole run.
        const Recorded run(
            5.0f, QString(kExampleSettings).replace("tfinite=10", "tfinite=5000").toStdString());
        QVERIFY(run.history.truncated);
        QCOMPARE(run.history.samples.size(), modal::kMaxRecordedSteps);
        ShownWindow shown(run);
        QCOMPARE(shown.Points(modal::ui::kResponseX).size(),
                 qsizetype(modal::kMaxRecordedSteps + 1));
        QVERIFY2(shown.Line("RunEnding").endsWith(". Показаны первые 1000000 шагов"),
                 qPrintable(shown.Line("RunEnding")));
        QVERIFY2(shown.Line("StepFigures").contains("время регулирования (2 %) 1.645 сек"),
                 qPrintable(shown.Line("StepFigures")));
    }

    void settingsThatShowNoRun_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("message");
        const QString example = kExampleSettings;
        // As in the sweep: the first update divides 0 by 0.
        QTest::newRow("no integration step") << QString(example).replace("part=0.05", "part=0")
                                             << Text(modal::texts::kInvalidFloatingPointOperation);
        QTest::newRow("negative step")
            << QString(example).replace("factor=10", "factor=-10")
            << Text("Шаг интегрирования dt=-0.0050 сек должен быть больше нуля");
        QTest::newRow("fault in the synthesis") << QString(example).replace("a2=0.1", "a2=0")
                                                << Text(modal::texts::kFloatingPointDivisionByZero);
        QTest::newRow("fault in the settings")
            << QString(example).replace("u0=10", "u0=1e39") << Text("Floating point overflow");
    }

    void settingsThatShowNoRun() {
        QFETCH(QString, settings);
        QFETCH(QString, message);
        TempFile file(settings.toStdString());
        try {
            modal::ui::RecordResponse(file.path(), ".", 5.0f);
            QFAIL("no error");
        } catch (const std::exception& error) {
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
    }
};

QTEST_MAIN(ResponseWindowTest)
#include "response_window_test.moc"
