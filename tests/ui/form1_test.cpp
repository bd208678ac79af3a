// The main window on Qt's offscreen platform: its start state and layout, both commands from
// their buttons, the error box, the context menu and the clipboard copies.
#include "ui/form1.h"

#include <QAction>
#include <QCategoryAxis>
#include <QChart>
#include <QClipboard>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QUrl>

#include "engine/engine.h"
#include "engine/settings/texts.h"
#include "engine/sweep/chart_series.h"
#include "engine/sweep/recorded_chart.h"
#include "support.h"
#include "ui/info_bar.h"
#include "ui/line_chart.h"
#include "ui/response_chart.h"
#include "ui/response_window.h"
#include "ui/window_sweep_view.h"

using modal::testing::BoxAnswerer;
using modal::testing::CountPixels;
using modal::testing::kExampleSettings;
using modal::testing::TempFile;
using modal::ui::LineChart;
using modal::ui::ResponseWindow;
using modal::ui::TForm1;

namespace {

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

/// The window on a settings file, shown, with its parts at hand.
struct Window {
    explicit Window(const char* settings_text) : settings(settings_text), form(settings.path()) {
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) {
            qFatal("the window did not appear");
        }
    }

    template <class Widget>
    Widget& Child(const char* name) {
        auto* child = form.findChild<Widget*>(name);
        if (child == nullptr) {
            qFatal("no child %s", name);
        }
        return *child;
    }

    LineChart& Chart1() { return Child<LineChart>("Chart1"); }

    QPushButton& Button1() { return Child<QPushButton>("Button1"); }

    QPushButton& Button2() { return Child<QPushButton>("Button2"); }

    QLineEdit& Edit1() { return Child<QLineEdit>("Edit1"); }

    QPlainTextEdit& Memo1() { return Child<QPlainTextEdit>("Memo1"); }

    QMenu& PopupMenu1() { return Child<QMenu>("PopupMenu1"); }

    modal::ui::InfoBar& InfoBar() { return Child<modal::ui::InfoBar>("InfoBar"); }

    QAction& N1() { return Child<QAction>("N1"); }

    QAction& N2() { return Child<QAction>("N2"); }

    QAction& N3() { return Child<QAction>("N3"); }

    QStringList LogLines() {
        const QString text = Memo1().toPlainText();
        return text.isEmpty() ? QStringList() : text.split('\n');
    }

    /// What the engine logs for a sweep of the same settings, as a reference.
    QStringList ExpectedSweepLog() const {
        modal::LineCollector log;
        modal::Engine engine(log, settings.path(), QLocale::system().decimalPoint().toStdString());
        modal::RecordedChart chart;
        engine.RunSweep(chart);
        QStringList lines;
        for (const std::string& line : log.lines) {
            lines.append(QString::fromStdString(line));
        }
        return lines;
    }

    /// Where the sweep's point `index` of `series` lies in the chart's viewport.
    QPoint PointOnScreen(int series, int index) {
        LineChart& chart = Chart1();
        return chart.PointPosition(series, chart.Series(series)->at(index)).toPoint();
    }

    QList<ResponseWindow*> ResponseWindows() { return form.findChildren<ResponseWindow*>(); }

    /// Makes the window the active one, so that keys go to its focused control.
    void Activate() {
        form.activateWindow();
        if (!QTest::qWaitForWindowActive(&form)) {
            qFatal("the window did not become active");
        }
    }

    void TypeAndCalculate(const QString& text) {
        Edit1().setText(text);
        QTest::mouseClick(&Button2(), Qt::LeftButton);
    }

    TempFile settings;
    TForm1 form;
};

QImage ClipboardImage() {
    return QGuiApplication::clipboard()->image();
}

/// The settings of the worked example with its error index multiplied close to the top of the
/// single-precision range: the run for 6.5 still fits, the one for 7 overflows.
constexpr const char* kOverflowAtSecondRun =
    "[Data]\nx1=3e38\nf0=0\nKu=1\nKf=0\npart=0.05\nu0=1000\n"
    "[L1P]\na2=0.1\na1=0.5\n"
    "[alfa]\nalfa1=6.5\nalfa2=10\nalfastep=0.5\n"
    "[Model]\nfactor=10\ntfinite=10\n";

/// The worked example with so fine a step that the first run takes some 2^24 steps before its
/// clock stands still: the longest a single run can be. No point is ever drawn.
constexpr const char* kOneLongRun =
    "[Data]\nx1=1\nf0=0\nKu=1\nKf=0\npart=0.05\nu0=1000\n"
    "[L1P]\na2=0.1\na1=0.5\n"
    "[alfa]\nalfa1=1\nalfa2=10\nalfastep=0.5\n"
    "[Model]\nfactor=1048576\ntfinite=10\n";

/// Takes the addresses the window asks the desktop to open, in place of the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "Open"); }

    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }

    Q_INVOKABLE void Open(const QUrl& url) { opened.append(url); }

    QList<QUrl> opened;
};

/// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }

    int count = 0;
};

}  // namespace

class Form1Test : public QObject {
    Q_OBJECT

private slots:

    void startState() {
        Window window(kExampleSettings);
        QCOMPARE(window.form.objectName(), QString("Form1"));
        QCOMPARE(window.form.windowTitle(), Text(modal::texts::kFormCaption));
        QCOMPARE(window.form.size(), QSize(742, 600));
        QCOMPARE(window.Button1().text(), Text(modal::texts::kBuildChart));
        QCOMPARE(window.Button2().text(), Text(modal::texts::kCalculateParameters));
        QVERIFY(window.Button1().isEnabled());
        QVERIFY(window.Button2().isEnabled());
        QVERIFY(window.Edit1().text().isEmpty());
        QVERIFY(window.LogLines().isEmpty());
        QVERIFY(!window.Memo1().isReadOnly());
        QCOMPARE(window.Memo1().verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

        QMenu& menu = window.PopupMenu1();
        QAction& show_margins = window.Child<QAction>("ShowMargins");
        QAction& build_map = window.Child<QAction>("BuildMap");
        QCOMPARE(menu.actions(),
                 (QList<QAction*>{&window.N1(), &window.N2(), &window.N3(),
                                  &window.Child<QAction>("ResetZoom"), &show_margins, &build_map}));
        QCOMPARE(build_map.text(), QString("Построить карту…"));
        QCOMPARE(window.N1().text(), Text(modal::texts::kCopyChart));
        QCOMPARE(window.N2().text(), Text(modal::texts::kCopyWindow));
        QCOMPARE(window.N3().text(), QString("Показывать область неустойчивости"));
        QVERIFY(window.N3().isCheckable());
        QVERIFY(window.N3().isChecked());
        QCOMPARE(window.Child<QAction>("ResetZoom").text(), QString("Исходный масштаб"));
        QCOMPARE(window.Edit1().placeholderText(), QString("alfa"));
        QVERIFY(window.InfoBar().isHidden());
        // The settings file's line, shortened in its middle to fit.
        const QLabel& file = window.Child<QLabel>("SettingsFile");
        QVERIFY(file.text().startsWith(Text("Файл настроек: ")));
        QVERIFY(file.text().endsWith(".txt"));
        QVERIFY(file.toolTip().startsWith(window.settings.path().c_str()));
        QCOMPARE(show_margins.text(), QString("Показывать запасы устойчивости"));
        QVERIFY(show_margins.isCheckable());
        QVERIFY(!show_margins.isChecked());

        LineChart& chart = window.Chart1();
        for (int i = 0; i < modal::kChartSeriesCount; ++i) {
            QCOMPARE(chart.Series(i)->objectName(), QStringLiteral("Series%1").arg(i + 1));
            QCOMPARE(chart.Series(i)->count(), 0);
        }
        QVERIFY(chart.chart()->title().startsWith(Text(modal::texts::kChartTitle)));
        QVERIFY(!chart.chart()->legend()->isVisible());
        QCOMPARE(chart.BottomAxis()->titleText(), QString("alfa"));
        QCOMPARE(chart.LeftAxis()->titleText(), QString("e(alfa)"));
        QCOMPARE(chart.RightAxis()->titleText(), QString("u(alfa)"));
        QCOMPARE(chart.BottomAxis()->alignment(), Qt::AlignBottom);
        QCOMPARE(chart.LeftAxis()->alignment(), Qt::AlignLeft);
        QCOMPARE(chart.RightAxis()->alignment(), Qt::AlignRight);
    }

    void layout_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("at_start");
        // The window at 900 x 700: the chart takes three quarters of the 100 pixels it grew by,
        // the log the rest, and the row between them moves down with the chart.
        QTest::addColumn<QRect>("resized");
        QTest::newRow("Chart1") << "Chart1" << QRect(0, 0, 742, 337) << QRect(0, 0, 900, 412);
        QTest::newRow("Button1") << "Button1" << QRect(8, 344, 137, 25) << QRect(8, 419, 137, 25);
        QTest::newRow("Button2") << "Button2" << QRect(152, 344, 145, 25)
                                 << QRect(152, 419, 145, 25);
        QTest::newRow("Edit1") << "Edit1" << QRect(304, 344, 121, 21) << QRect(304, 419, 121, 21);
        QTest::newRow("SettingsFile")
            << "SettingsFile" << QRect(432, 344, 302, 25) << QRect(432, 419, 460, 25);
        QTest::newRow("Memo1") << "Memo1" << QRect(0, 377, 742, 223) << QRect(0, 452, 900, 248);
    }

    void layout() {
        QFETCH(QString, name);
        QFETCH(QRect, at_start);
        QFETCH(QRect, resized);
        Window window(kExampleSettings);
        QWidget& child = window.Child<QWidget>(name.toUtf8().constData());
        QCOMPARE(child.geometry(), at_start);
        window.form.resize(900, 700);
        QTRY_COMPARE(window.form.size(), QSize(900, 700));
        QCOMPARE(child.geometry(), resized);
    }

    void neverSmallerThanDesigned_data() {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("got");
        QTest::newRow("lower") << QSize(742, 400) << QSize(742, 600);
        QTest::newRow("narrower") << QSize(500, 600) << QSize(742, 600);
        QTest::newRow("both") << QSize(300, 200) << QSize(742, 600);
        QTest::newRow("wider, lower") << QSize(900, 599) << QSize(900, 600);
    }

    void neverSmallerThanDesigned() {
        QFETCH(QSize, asked);
        QFETCH(QSize, got);
        Window window(kExampleSettings);
        QCOMPARE(window.form.minimumSize(), QSize(742, 600));
        window.form.resize(asked);
        QTRY_COMPARE(window.form.size(), got);
        // The log stays below the buttons and the edit box, all of which stay reachable.
        for (QWidget* control : std::initializer_list<QWidget*>{
                 &window.Button1(), &window.Button2(), &window.Edit1()}) {
            QVERIFY(window.Memo1().geometry().top() > control->geometry().bottom());
            QVERIFY(window.Chart1().geometry().bottom() < control->geometry().top());
        }
    }

    void tabOrder() {
        Window window(kExampleSettings);
        window.form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.form));
        const QList<QWidget*> order = {&window.Chart1(), &window.Button1(), &window.Button2(),
                                       &window.Edit1(),  &window.Memo1(),   &window.Chart1()};
        order.front()->setFocus(Qt::TabFocusReason);
        for (qsizetype i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), order[i]);
        }
    }

    void sweepFromButton1() {
        Window window(kExampleSettings);

        struct DuringSweep {
            bool probed = false;
            bool button1_enabled = true;
            bool button2_enabled = true;
            int lines = 0;
        } during;

        // Runs inside the sweep, the first time it lets the window handle events.
        QTimer::singleShot(0, &window.form, [&] {
            during.probed = true;
            during.button1_enabled = window.Button1().isEnabled();
            during.button2_enabled = window.Button2().isEnabled();
            window.Edit1().setText("2");
            QTest::mouseClick(&window.Button1(), Qt::LeftButton);
            QTest::mouseClick(&window.Button2(), Qt::LeftButton);
            during.lines = static_cast<int>(window.LogLines().size());
        });
        QTest::mouseClick(&window.Button1(), Qt::LeftButton);

        QVERIFY(during.probed);
        QVERIFY(!during.button1_enabled);
        QVERIFY(!during.button2_enabled);
        QCOMPARE(during.lines, 5);  // the echo and "calculating", nothing from the clicks
        QVERIFY(window.Button1().isEnabled());
        QVERIFY(window.Button2().isEnabled());

        const QStringList expected = window.ExpectedSweepLog();
        QCOMPARE(window.LogLines(), expected);
        QCOMPARE(expected.size(), 12);
        QCOMPARE(expected.back(),
                 Text("Для оптимальной степени устойчивости alfaопт=5.00000 Ke=12.50000 "
                      "b2=0.0799999982 b1=0.5199999809"));

        LineChart& chart = window.Chart1();
        const QColor colors[] = {Qt::blue, QColor(0, 128, 0), Qt::red};
        for (int series = 0; series < 3; ++series) {
            const QList<QPointF> points = chart.Series(series)->points();
            QCOMPARE(points.size(), 13);
            for (int i = 0; i < 13; ++i) {
                QCOMPARE(points[i].x(), 1.0 + 0.5 * i);
                QCOMPARE(chart.PointColor(series, i), colors[series]);
            }
        }
        QCOMPARE(chart.Series(1)->at(8).y(), 12.5);  // the peak at alfa = 5
        QCOMPARE(chart.Series(2)->at(0).y(), 10.0);  // u0
        QCOMPARE(chart.Series(3)->count(), 0);
    }

    void logShowsNewestLine() {
        Window window(kExampleSettings);
        QTest::mouseClick(&window.Button1(), Qt::LeftButton);
        QTest::mouseClick(&window.Button1(), Qt::LeftButton);
        QCOMPARE(window.LogLines().size(), 24);  // nothing is cleared between commands
        // The second sweep starts the curves afresh.
        QCOMPARE(window.Chart1().Series(0)->count(), 13);
        const QScrollBar& scroll_bar = *window.Memo1().verticalScrollBar();
        QVERIFY(scroll_bar.maximum() > 0);
        QCOMPARE(scroll_bar.value(), scroll_bar.maximum());
    }

    void button2_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("icon");  // QMessageBox::Icon, or -1 for no box
        QTest::addColumn<QString>("box_text");
        QTest::addColumn<QString>("result");  // the line after the echo, or empty for none
        const QString required = Text(modal::texts::kAlfaRequired);
        QTest::newRow("2") << "2" << -1 << ""
                           << Text(
                                  "Для степени устойчивости alfa=2.00000 Ke=0.80000 "
                                  "b2=0.12500 b1=0.25000");
        QTest::newRow("empty") << "" << int{QMessageBox::NoIcon} << required << "";
        QTest::newRow("abc") << "abc" << int{QMessageBox::NoIcon} << required << "";
        QTest::newRow("1e39") << "1e39" << int{QMessageBox::Critical} << "Floating point overflow."
                              << "";
    }

    void button2() {
        QFETCH(QString, typed);
        QFETCH(int, icon);
        QFETCH(QString, box_text);
        QFETCH(QString, result);
        Window window(kExampleSettings);
        BoxAnswerer answerer;
        window.TypeAndCalculate(typed);

        QStringList lines = window.LogLines();
        QCOMPARE(lines.size(), result.isEmpty() ? 4 : 5);  // the echo comes first in any case
        QCOMPARE(lines.front(), Text(modal::texts::kEchoHeader));
        if (!result.isEmpty()) {
            QCOMPARE(lines.back(), result);
        }
        if (icon < 0) {
            QCOMPARE(answerer.boxes.size(), std::size_t{0});
        } else {
            QCOMPARE(answerer.boxes.size(), std::size_t{1});
            const modal::testing::SeenBox& box = answerer.boxes.front();
            QCOMPARE(int{box.icon}, icon);
            QCOMPARE(box.text, box_text);
            QCOMPARE(box.title, Text(modal::texts::kApplicationTitle));
            QCOMPARE(box.button_count, 1);
            QVERIFY(box.ok_is_default);
            QVERIFY(box.ok_is_escape);
            QVERIFY(box.modal);
            // Within a pixel or two: sizes may be odd.
            QVERIFY2(std::abs(box.centre.x() - box.screen_centre.x()) <= 2 &&
                         std::abs(box.centre.y() - box.screen_centre.y()) <= 2,
                     qPrintable(QString("box at %1,%2, screen centre %3,%4")
                                    .arg(box.centre.x())
                                    .arg(box.centre.y())
                                    .arg(box.screen_centre.x())
                                    .arg(box.screen_centre.y())));
        }

        // The program goes on.
        window.TypeAndCalculate("2");
        lines = window.LogLines();
        QVERIFY(lines.back().startsWith(Text("Для степени устойчивости alfa=2.00000")));
        QVERIFY(window.Button1().isEnabled());
        QVERIFY(window.Button2().isEnabled());
    }

    void faultDuringSweepKeepsWhatWasDone() {
        Window window(kOverflowAtSecondRun);
        BoxAnswerer answerer;
        QTest::mouseClick(&window.Button1(), Qt::LeftButton);

        QCOMPARE(answerer.boxes.size(), std::size_t{1});
        QCOMPARE(answerer.boxes.front().icon, QMessageBox::Critical);
        QCOMPARE(answerer.boxes.front().text, QString("Floating point overflow."));
        QCOMPARE(window.LogLines().size(), 5);
        QCOMPARE(window.LogLines().back(), Text(modal::texts::kCalculating));
        for (int series = 0; series < 3; ++series) {
            QCOMPARE(window.Chart1().Series(series)->count(), 1);  // the run for 6.5
        }
        QVERIFY(window.Button1().isEnabled());
        QVERIFY(window.Button2().isEnabled());

        window.settings.Write(kExampleSettings);
        QTest::mouseClick(&window.Button1(), Qt::LeftButton);
        QCOMPARE(window.Chart1().Series(0)->count(), 13);
    }

    void contextMenu() {
        Window window(kExampleSettings);
        QTest::mouseClick(&window.Button1(), Qt::LeftButton);
        LineChart& chart = window.Chart1();
        QMenu& menu = window.PopupMenu1();
        const QPoint at(120, 90);
        QTest::mouseClick(chart.viewport(), Qt::RightButton, {}, at);
        QTRY_VERIFY(menu.isVisible());
        QCOMPARE(menu.pos(), chart.viewport()->mapToGlobal(at));
        menu.hide();

        // A right drag scrolls instead.
        const double alfa_min = chart.BottomAxis()->min();
        QTest::mousePress(chart.viewport(), Qt::RightButton, {}, at);
        QTest::mouseMove(chart.viewport(), at + QPoint(40, 10));
        QTest::mouseRelease(chart.viewport(), Qt::RightButton, {}, at + QPoint(40, 10));
        QTest::qWait(50);
        QVERIFY(!menu.isVisible());
        QVERIFY(chart.BottomAxis()->min() < alfa_min);
    }

    void copies_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QSize>("resize_to");  // empty: the initial size
        QTest::addColumn<QSize>("picture");
        QTest::newRow("chart at start") << "N1" << QSize() << QSize(742, 337);
        QTest::newRow("chart resized") << "N1" << QSize(900, 700) << QSize(900, 412);
        QTest::newRow("window at start") << "N2" << QSize() << QSize(742, 600);
        QTest::newRow("window resized") << "N2" << QSize(900, 700) << QSize(900, 700);
    }

    void copies() {
        QFETCH(QString, command);
        QFETCH(QSize, resize_to);
        QFETCH(QSize, picture);
        Window window(kExampleSettings);
        QTest::mouseClick(&window.Button1(), Qt::LeftButton);
        if (resize_to.isValid()) {
            window.form.resize(resize_to);
            QTRY_COMPARE(window.form.size(), resize_to);
        }
        QGuiApplication::clipboard()->clear();
        BoxAnswerer answerer;
        window.Child<QAction>(command.toUtf8().constData()).trigger();
        QCOMPARE(answerer.boxes.size(), std::size_t{0});

        const QImage copied = ClipboardImage();
        QCOMPARE(copied.size(), picture);
        // Not blank: the curves are there in their point colours.
        QVERIFY(CountPixels(copied, Qt::blue) > 100);
        QVERIFY(CountPixels(copied, QColor(0, 128, 0)) > 100);
        QVERIFY(CountPixels(copied, Qt::red) > 100);
    }

    void chartCopyIsDrawnAfresh() {
        Window window(kExampleSettings);
        QTest::mouseClick(&window.Button1(), Qt::LeftButton);
        // A widget that lies over the chart, as another window may on screen.
        QWidget cover(&window.form);
        cover.setAutoFillBackground(true);
        QPalette palette = cover.palette();
        palette.setColor(QPalette::Window, Qt::magenta);
        cover.setPalette(palette);
        cover.setGeometry(200, 100, 200, 100);
        cover.show();
        cover.raise();

        window.N1().trigger();
        QCOMPARE(CountPixels(ClipboardImage(), Qt::magenta), 0);
        QVERIFY(CountPixels(ClipboardImage(), Qt::blue) > 100);
        // The window's copy shows what is shown.
        window.N2().trigger();
        QCOMPARE(CountPixels(ClipboardImage(), Qt::magenta), 200 * 100);
    }

    void emptyChartCopy() {
        Window window(kExampleSettings);
        window.N1().trigger();
        const QImage copied = ClipboardImage();
        QCOMPARE(copied.size(), QSize(742, 337));
        // Title (blue) and frame, no curves.
        QVERIFY(CountPixels(copied, Qt::white) < copied.width() * copied.height());
        QCOMPARE(CountPixels(copied, QColor(0, 128, 0)), 0);
        QCOMPARE(CountPixels(copied, Qt::red), 0);
    }

    void windowIsLiveDuringALongRun() {
        Window window(kOneLongRun);
        PaintCounter paints;
        window.Chart1().viewport()->installEventFilter(&paints);
        QGuiApplication::clipboard()->clear();

        struct DuringRun {
            int ticks = 0;
            int paints = 0;
            bool copied = false;
            QString progress;  // the caption's progress, once it shows
        } during;

        // Nothing is drawn in this sweep, so whatever happens while the buttons are disabled
        // happens while the sweep waits for its run.
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (window.Button1().isEnabled()) {
                return;
            }
            if (++during.ticks == 1) {
                paints.count = 0;
                window.Chart1().viewport()->update();
                window.N1().trigger();
                during.copied = !ClipboardImage().isNull();
            }
            during.paints = paints.count;
            const QString caption = window.form.windowTitle();
            if (caption != Text(modal::texts::kFormCaption)) {
                during.progress = caption;
            }
        });
        ticker.start(0);
        QElapsedTimer sweep;
        sweep.start();
        QTest::mouseClick(&window.Button1(), Qt::LeftButton);
        const auto took = std::chrono::milliseconds(sweep.elapsed());
        ticker.stop();
        window.Chart1().viewport()->removeEventFilter(&paints);

        QVERIFY(during.ticks > 1);
        QVERIFY(during.paints > 0);
        QVERIFY(during.copied);
        // The caption says how far the sweep has got, once it has run a while: not one run is
        // done yet.
        if (took > modal::ui::WindowSweepView::kQuietStart * 2) {
            QCOMPARE(during.progress, Text("Модальный метод ситеза — выполнено 0%"));
        }
        QCOMPARE(window.form.windowTitle(), Text(modal::texts::kFormCaption));
        QCOMPARE(window.LogLines(), window.ExpectedSweepLog());
        QVERIFY(window.LogLines().back() == Text(modal::texts::kNoRunCompleted));
    }

    void closeDuringSweep() {
        Window window(kExampleSettings);
        QSignalSpy last_window_closed(qApp, &QGuiApplication::lastWindowClosed);
        bool close_accepted = true;
        bool visible_after_close = false;
        QString title_after_close;
        bool visible_after_sweep = false;
        bool enabled_after_sweep = true;
        QString title_after_sweep;
        QElapsedTimer since_sweep;
        qint64 shown_after_sweep = 0;
        QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &window.form,
                         [&] { shown_after_sweep = since_sweep.elapsed(); });
        QTimer::singleShot(0, &window.form, [&] {
            // Runs inside the sweep: the user closes the window.
            QTimer::singleShot(0, &window.form, [&] {
                close_accepted = window.form.close();
                visible_after_close = window.form.isVisible();
                title_after_close = window.form.windowTitle();
            });
            QTest::mouseClick(&window.Button1(), Qt::LeftButton);
            since_sweep.start();
            visible_after_sweep = window.form.isVisible();
            enabled_after_sweep = window.Button1().isEnabled() || window.Button2().isEnabled();
            title_after_sweep = window.form.windowTitle();
            // The commands stay off until the window goes.
            QTest::mouseClick(&window.Button1(), Qt::LeftButton);
        });
        // Fails the test rather than hanging it should the program not end.
        QTimer::singleShot(60'000, qApp, [] { QCoreApplication::exit(1); });

        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!close_accepted);
        QVERIFY(visible_after_close);
        QCOMPARE(title_after_close,
                 Text("Модальный метод ситеза — окно закроется по окончании расчета"));
        // The report stays in view a moment after it arrives.
        QVERIFY(visible_after_sweep);
        QVERIFY(!enabled_after_sweep);
        QCOMPARE(title_after_sweep,
                 Text("Модальный метод ситеза — расчет окончен, окно закрывается"));
        // Counted from a little after the pause began: the click returns some time after.
        QVERIFY2(shown_after_sweep >= TForm1::kReportPause.count() / 2,
                 qPrintable(QString::number(shown_after_sweep)));
        QCOMPARE(window.LogLines(), window.ExpectedSweepLog());
        // Closed after its first point, the sweep drew no more: the log has all 13.
        QVERIFY(window.Chart1().Series(0)->count() < 13);
        QVERIFY(!window.form.isVisible());
        QCOMPARE(last_window_closed.count(), 1);
    }

    void secondCloseAfterTheSweepDoesNotWait() {
        Window window(kExampleSettings);
        QTimer::singleShot(0, &window.form, [&] {
            QTimer::singleShot(0, &window.form, [&] { window.form.close(); });
            QTest::mouseClick(&window.Button1(), Qt::LeftButton);
            QVERIFY(window.form.isVisible());
            QVERIFY(window.form.close());
        });
        QElapsedTimer elapsed;
        elapsed.start();
        QTimer::singleShot(60'000, qApp, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!window.form.isVisible());
        QVERIFY(elapsed.elapsed() < TForm1::kReportPause.count());
    }

    void doubleClickOpensStepResponse() {
        Window window(kExampleSettings);
        QWidget* viewport = window.Chart1().viewport();
        // An empty chart opens nothing.
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, viewport->rect().center());
        QVERIFY(window.ResponseWindows().isEmpty());

        QTest::mouseClick(&window.Button1(), Qt::LeftButton);
        // The run comes from the settings file as it is at the double click.
        window.settings.Write(QString(kExampleSettings).replace("u0=10", "u0=20").toStdString());
        QTest::mouseDClick(viewport, Qt::LeftButton, {},
                           window.PointOnScreen(0, 8) + QPoint(2, -2));  // alfa = 5
        QCOMPARE(window.ResponseWindows().size(), 1);
        ResponseWindow* response = window.ResponseWindows().front();
        QVERIFY(response->isWindow());
        QVERIFY(response->isVisible());
        QCOMPARE(response->windowTitle(), QString("Переходный процесс при alfa=5.000"));
        QCOMPARE(response->Chart().Series(modal::ui::kResponseX)->count(), 2001);
        QCOMPARE(response->Chart().Series(modal::ui::kResponseUpperLimit)->at(0).y(), 20.0);
        // ... and says that it does.
        const auto* changed = response->findChild<QLabel*>("SettingsChanged");
        QVERIFY(changed != nullptr);
        QVERIFY(changed->text().contains("(u0)"));

        // Another point, through the control peak's curve, opens a second window. A sweep of
        // the settings as they are now drew it: nothing changed since.
        QTest::mouseClick(&window.Button1(), Qt::LeftButton);
        const QStringList log_after_sweeps = window.LogLines();
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, window.PointOnScreen(1, 2));  // alfa 2
        QCOMPARE(window.ResponseWindows().size(), 2);
        QVERIFY(window.ResponseWindows().back()->windowTitle().endsWith("alfa=2.000"));
        QVERIFY(window.ResponseWindows().back()->findChild<QLabel*>("SettingsChanged") == nullptr);

        // A fault shows the error box and opens nothing.
        BoxAnswerer answerer;
        window.settings.Write(QString(kExampleSettings).replace("a2=0.1", "a2=0").toStdString());
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, window.PointOnScreen(0, 0));
        QCOMPARE(answerer.boxes.size(), std::size_t{1});
        QCOMPARE(answerer.boxes.front().icon, QMessageBox::Critical);
        QCOMPARE(answerer.boxes.front().text, QString("Floating point division by zero."));
        QCOMPARE(window.ResponseWindows().size(), 2);

        // Nothing of it reaches the log, and a closed window goes.
        QCOMPARE(window.LogLines(), log_after_sweeps);
        response->close();
        QTRY_COMPARE(window.ResponseWindows().size(), 1);

        // An open response window does not keep the program running once the main one closes.
        QSignalSpy last_window_closed(qApp, &QGuiApplication::lastWindowClosed);
        QTimer::singleShot(0, &window.form, [&] { window.form.close(); });
        // Fails the test rather than hanging it should the program not end.
        QTimer::singleShot(60'000, qApp, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(last_window_closed.count(), 1);
    }

    void toolTipNamesThePoint() {
        Window window(kExampleSettings);
        QWidget* viewport = window.Chart1().viewport();
        QCOMPARE(window.Chart1().ToolTipAt(viewport->rect().center()), QString());
        QTest::mouseClick(&window.Button1(), Qt::LeftButton);

        // Near the e point of alfa = 6.5, the minimum, or near its peak point: the same values,
        // and the analysis's spectral radius and margins of the sampled loop.
        const QString expected = "alfa=6.500\ne=0.49584\nmax|u|=" +
                                 QString::number(window.Chart1().Series(1)->at(11).y(), 'f', 3) +
                                 "\nρ=0.9583\nЗапасы: усиление +1.0 дБ / —, фаза 6.8°, "
                                 "погрешность объекта ±5.8 %";
        QCOMPARE(window.Chart1().ToolTipAt(window.PointOnScreen(0, 11) + QPoint(1, 2)), expected);
        QCOMPARE(window.Chart1().ToolTipAt(window.PointOnScreen(1, 11)), expected);

        // Hovering shows it.
        const QPoint at = window.PointOnScreen(0, 11);
        QHelpEvent hover(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &hover);
        QTRY_COMPARE(QToolTip::text(), expected);
        QToolTip::hideText();

        // Over the shaded region, away from the points: what it is and where it starts.
        const std::optional<double> from = window.Chart1().ShadedFrom();
        QVERIFY(from.has_value());
        const QPoint shaded((window.PointOnScreen(0, 12).x() - 2),
                            (window.PointOnScreen(0, 0).y() + window.PointOnScreen(0, 12).y()) / 2);
        const QString region = window.Chart1().ToolTipAt(shaded);
        QVERIFY2(region.startsWith(Text("Анализ: Область неустойчивости")), qPrintable(region));
        QVERIFY2(region.endsWith("alfa=" + QString::number(*from, 'f', 3)), qPrintable(region));
    }

    void alfaTakesTheDecimalsItsStepNeeds_data() {
        QTest::addColumn<QString>("alfastep");
        QTest::addColumn<QString>("alfa2");   // a few points on from alfa1 = 1
        QTest::addColumn<QString>("second");  // the tool tip's first line at the second point
        QTest::newRow("the example's") << "0.5"
                                       << "2.6"
                                       << "alfa=1.500";
        QTest::newRow("a thousandth") << "0.001"
                                      << "1.0035"
                                      << "alfa=1.001";
        QTest::newRow("dense") << "0.0005"
                               << "1.0018"
                               << "alfa=1.0005";
        QTest::newRow("denser") << "0.000002"
                                << "1.000007"
                                << "alfa=1.000002";
    }

    void alfaTakesTheDecimalsItsStepNeeds() {
        QFETCH(QString, alfastep);
        QFETCH(QString, alfa2);
        QFETCH(QString, second);
        const std::string settings = QString(kExampleSettings)
                                         .replace("alfa2=10", "alfa2=" + alfa2)
                                         .replace("alfastep=0.5", "alfastep=" + alfastep)
                                         .toStdString();
        Window window(settings.c_str());
        QTest::mouseClick(&window.Button1(), Qt::LeftButton);
        const QString tip = window.Chart1().ToolTipAt(window.PointOnScreen(0, 1));
        QVERIFY2(tip.startsWith(second + "\n"), qPrintable(tip));
    }

    void toolTipTellsTheLoopsStability_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("radius");
        QTest::addColumn<QString>("margins");
        QTest::newRow("first")
            << 0 << "ρ=0.9709"
            << "Запасы: усиление +2.6 дБ / —, фаза 41.2°, погрешность объекта ±26.5 %";
        QTest::newRow("best damped")
            << 8 << "ρ=0.8480"
            << "Запасы: усиление +5.1 дБ / —, фаза 32.7°, погрешность объекта ±28.4 %";
        QTest::newRow("first unstable") << 12 << "ρ=1.0060 (неустойчива)"
                                        << "Запасов нет: замкнутая система неустойчива";
    }

    void toolTipTellsTheLoopsStability() {
        QFETCH(int, index);
        QFETCH(QString, radius);
        QFETCH(QString, margins);
        Window window(kExampleSettings);
        QTest::mouseClick(&window.Button1(), Qt::LeftButton);
        const QStringList lines =
            window.Chart1().ToolTipAt(window.PointOnScreen(0, index)).split('\n');
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[3], radius);
        QCOMPARE(lines[4], margins);
    }

    void unstableRegionIsShaded() {
        Window window(kExampleSettings);
        LineChart& chart = window.Chart1();
        QTest::mouseClick(&window.Button1(), Qt::LeftButton);
        // From the boundary between the drawn alfa 6.5 and 7, found as the sweep drew them.
        QVERIFY(chart.ShadedFrom().has_value());
        QVERIFY(std::abs(*chart.ShadedFrom() - 6.936) < 1e-3);
        // The window lays the chart out for its last points before anyone can look.
        QCoreApplication::processEvents();

        // Pale red right of it, white left of it, on what the chart copy draws and what the
        // window shows alike; between the grid lines, away from the curves.
        const QRectF plot = chart.chart()->plotArea();
        const double boundary_x = chart.PointPosition(0, {*chart.ShadedFrom(), 0.0}).x();
        const QPoint unstable(static_cast<int>(plot.right()) - 3,
                              static_cast<int>(plot.top() + plot.height() * 0.55));
        const QPoint stable(static_cast<int>(boundary_x) - 4, unstable.y());
        const QPoint offset = chart.viewport()->pos();
        const auto pixels = [&](const QImage& picture) {
            return std::pair{QColor(picture.pixel(unstable + offset)),
                             QColor(picture.pixel(stable + offset))};
        };
        window.N1().trigger();
        QCOMPARE(pixels(ClipboardImage()), std::pair(QColor(255, 226, 226), QColor(Qt::white)));
        QCOMPARE(pixels(chart.grab().toImage()),
                 std::pair(QColor(255, 226, 226), QColor(Qt::white)));

        // Hidden from the menu, for this sweep and the next; shown again as it was.
        window.N3().trigger();
        QVERIFY(!window.N3().isChecked());
        QVERIFY(!chart.ShadedFrom());
        window.N1().trigger();
        QCOMPARE(pixels(ClipboardImage()), std::pair(QColor(Qt::white), QColor(Qt::white)));
        QTest::mouseClick(&window.Button1(), Qt::LeftButton);
        QTest::qWait(200);
        QVERIFY(!chart.ShadedFrom());
        window.N3().trigger();
        QVERIFY(chart.ShadedFrom().has_value());

        // A refused sweep draws nothing: the chart keeps its points, and they their region.
        window.settings.Write(
            QString(kExampleSettings).replace("alfastep=0.5", "alfastep=0").toStdString());
        QTest::mouseClick(&window.Button1(), Qt::LeftButton);
        QVERIFY(window.LogLines().back().startsWith(Text("Шаг alfastep=")));
        QVERIFY(chart.ShadedFrom().has_value());
        QVERIFY(std::abs(*chart.ShadedFrom() - 6.936) < 1e-3);
    }

    void failingRequirementsAreShaded() {
        // With the textbook margins the example fails at alfa 1 (2.6 dB) and from 4.5 on (its
        // phase margin falls below 45°); its loop turns unstable near 6.94.
        Window window(
            (std::string(kExampleSettings) + "[Margins]\ngain_db=6\nphase_deg=45\n").c_str());
        LineChart& chart = window.Chart1();
        QTest::mouseClick(&window.Button1(), Qt::LeftButton);
        QVERIFY(window.LogLines().back().startsWith(
            Text("Наименьшая ошибка с требуемыми запасами устойчивости при alfa=4.00000")));
        QCOMPARE(chart.FailingSpans().size(), std::size_t{2});
        QCOMPARE(chart.LegendEntries().back().text, Text("запасы ниже требуемых"));
        QCoreApplication::processEvents();

        // Between the grid lines, away from the curves: pale yellow where the requirements
        // fail, white where they hold, pale red over the yellow where the loop is unstable.
        const QRectF plot = chart.chart()->plotArea();
        const int y = static_cast<int>(plot.top() + plot.height() * 0.55);
        const auto at_alfa = [&](double alfa) {
            return QPoint(static_cast<int>(chart.PointPosition(0, {alfa, 0.0}).x()), y);
        };
        const QPoint offset = chart.viewport()->pos();
        const std::vector<QPoint> places = {at_alfa(1.1), at_alfa(3.1), at_alfa(4.4), at_alfa(5.6),
                                            QPoint(static_cast<int>(plot.right()) - 3, y)};
        const QColor yellow(255, 246, 191);
        const QColor red(255, 226, 226);
        const std::vector<QColor> expected = {yellow, Qt::white, yellow, yellow, red};
        const auto pixels = [&](const QImage& picture) {
            std::vector<QColor> colors;
            for (const QPoint& place : places) {
                colors.emplace_back(picture.pixel(place + offset));
            }
            return colors;
        };
        window.N1().trigger();
        QCOMPARE(pixels(ClipboardImage()), expected);
        QCOMPARE(pixels(chart.grab().toImage()), expected);

        // The unstable region's menu item leaves this shading alone.
        window.N3().trigger();
        window.N1().trigger();
        QCOMPARE(pixels(ClipboardImage()).back(), yellow);
        window.N3().trigger();

        // Without requirements the next sweep shades nothing of the kind.
        window.settings.Write(kExampleSettings);
        QTest::mouseClick(&window.Button1(), Qt::LeftButton);
        QVERIFY(chart.FailingSpans().empty());
        QVERIFY(chart.LegendEntries().back().text != Text("запасы ниже требуемых"));
        window.N1().trigger();
        QCOMPARE(pixels(ClipboardImage())[3], QColor(Qt::white));
    }

    void stableSweepIsNotShaded() {
        // The example's plant up to alfa 6.5: every point stable.
        Window window(
            QString(kExampleSettings).replace("alfa2=10", "alfa2=6.6").toUtf8().constData());
        QTest::mouseClick(&window.Button1(), Qt::LeftButton);
        QTest::qWait(200);
        QVERIFY(!window.Chart1().ShadedFrom());
    }

    void returnPressesFocusedButton_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("last_line");
        QTest::newRow("Return on Button1")
            << "Button1" << int(Qt::Key_Return)
            << Text(
                   "Для оптимальной степени устойчивости alfaопт=5.00000 Ke=12.50000 "
                   "b2=0.0799999982 b1=0.5199999809");
        QTest::newRow("Enter on Button1")
            << "Button1" << int(Qt::Key_Enter)
            << Text(
                   "Для оптимальной степени устойчивости alfaопт=5.00000 Ke=12.50000 "
                   "b2=0.0799999982 b1=0.5199999809");
        QTest::newRow("Return on Button2")
            << "Button2" << int(Qt::Key_Return)
            << Text("Для степени устойчивости alfa=2.00000 Ke=0.80000 b2=0.12500 b1=0.25000");
    }

    void returnPressesFocusedButton() {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(QString, last_line);
        Window window(kExampleSettings);
        window.Edit1().setText("2");
        window.Activate();
        window.Child<QPushButton>(qPrintable(button)).setFocus();
        QTest::keyClick(static_cast<QWidget*>(nullptr), static_cast<Qt::Key>(key));
        QVERIFY(!window.LogLines().isEmpty());
        QCOMPARE(window.LogLines().back(), last_line);
        // Held down, the key presses the button once.
        const qsizetype lines = window.LogLines().size();
        QTest::keyPress(static_cast<QWidget*>(nullptr), static_cast<Qt::Key>(key));
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(QApplication::focusWidget(), &repeat);
        QTest::keyRelease(static_cast<QWidget*>(nullptr), static_cast<Qt::Key>(key));
        QCOMPARE(window.LogLines().size(), 2 * lines);
    }

    void focusReturnsAfterSweep_data() {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("moved_to");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Button1") << "Button1"
                                 << ""
                                 << "Button1";
        QTest::newRow("Edit1 keeps it") << "Edit1"
                                        << ""
                                        << "Edit1";
        QTest::newRow("moved by the user during the sweep") << "Button1"
                                                            << "Memo1"
                                                            << "Memo1";
    }

    void focusReturnsAfterSweep() {
        QFETCH(QString, focused);
        QFETCH(QString, moved_to);
        QFETCH(QString, expected);
        Window window(kExampleSettings);
        window.Activate();
        window.Child<QWidget>(qPrintable(focused)).setFocus();
        if (!moved_to.isEmpty()) {
            QTimer::singleShot(0, &window.form,
                               [&] { window.Child<QWidget>(qPrintable(moved_to)).setFocus(); });
        }
        // However the button was pressed, the one focused stays where it was.
        window.Button1().click();
        QCOMPARE(window.LogLines().size(), 12);
        QVERIFY(QApplication::focusWidget() != nullptr);
        QCOMPARE(QApplication::focusWidget()->objectName(), expected);
    }

    // Each row runs under the locale whose decimal separator it names and is skipped under
    // the other: form1_test covers the C locale, form1_test_ru_locale the Russian one.
    void infoBar_data() {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<QString>("ending");  // the start of the sweep's last line
        QTest::newRow("example under C") << "." << kExampleSettings << QStringList()
                                         << "расчет при alfa=7.500 разошелся (интеграл ошибки "
                                            "больше 10): развертка окончена; ρ(7.500)=1.0";
        QTest::newRow("commas under C")
            << "." << QString(kExampleSettings).replace("alfastep=0.5", "alfastep=0,25")
            << QStringList{"[alfa] alfastep=0,25 is not a number with the decimal separator "
                           "'.'; the default 0.1 is used"}
            << "расчет при alfa=7.200 разошелся";
        QTest::newRow("points under ru_RU")
            << "," << kExampleSettings
            << QStringList{
                   "[Data] part=0.05 is not a number with the decimal separator ','; the "
                   "default 0.1 is used",
                   "[L1P] a2=0.1 is not a number with the decimal separator ','; the default "
                   "0.1 is used",
                   "[L1P] a1=0.5 is not a number with the decimal separator ','; the default "
                   "0.1 is used",
                   "[alfa] alfastep=0.5 is not a number with the decimal separator ','; the "
                   "default 0.1 is used"}
            << "расчет при alfa=3.400 разошелся";
        QTest::newRow("commas under ru_RU") << "," << QString(kExampleSettings).replace('.', ',')
                                            << QStringList() << "расчет при alfa=7.500";
    }

    void infoBar() {
        QFETCH(QString, separator);
        QFETCH(QString, settings);
        QFETCH(QStringList, warnings);
        QFETCH(QString, ending);
        if (QLocale::system().decimalPoint() != separator) {
            QSKIP("for the locale of the other decimal separator");
        }
        Window window(settings.toUtf8().constData());
        window.Button1().click();
        const QStringList lines = window.InfoBar().Lines();
        QVERIFY(!window.InfoBar().isHidden());
        QCOMPARE(lines.mid(0, lines.size() - 1), warnings);
        QVERIFY2(lines.back().startsWith(ending), qPrintable(lines.back()));
        // Above the log, which gives up the room, and the log's lines stay those of the rules.
        QCOMPARE(window.InfoBar().geometry().bottom() + 1, window.Memo1().y());
        QVERIFY(window.Memo1().height() < 223);
        // Short of room, it shows its first line whole and scrolls the rest, never a line cut
        // through its middle.
        const int line = QFontMetrics(window.InfoBar().font()).lineSpacing();
        QCOMPARE(window.InfoBar().verticalScrollBar()->value(), 0);
        const int shown = window.InfoBar().viewport()->height() -
                          2 * static_cast<int>(window.InfoBar().document()->documentMargin());
        QVERIFY2(shown >= line && shown % line <= 1, qPrintable(QString::number(shown)));
        QCOMPARE(window.LogLines(), window.ExpectedSweepLog());

        // It stays until the next command, which says its own.
        BoxAnswerer answerer;
        window.TypeAndCalculate(QString("2") + separator + "5");
        QCOMPARE(window.InfoBar().Lines(), warnings);
        QCOMPARE(window.InfoBar().isHidden(), warnings.isEmpty());
        if (warnings.isEmpty()) {
            QCOMPARE(window.Memo1().geometry(), QRect(0, 377, 742, 223));
        }
    }

    void unstableRunBeyondTheCurveIsShaded() {
        // The last drawn point, 3.5, is stable; the run at 4 diverges with an unstable loop.
        Window window(QString(kExampleSettings)
                          .replace("a2=0.1", "a2=0.2")
                          .replace("part=0.05", "part=0.1")
                          .toUtf8()
                          .constData());
        window.Button1().click();
        LineChart& chart = window.Chart1();
        QCOMPARE(chart.Series(0)->points().back().x(), 3.5);
        QVERIFY(window.InfoBar().Lines().back().contains(Text("ρ(4.000)=1.")));
        QVERIFY(window.InfoBar().Lines().back().endsWith(Text("контур неустойчив")));
        // Shaded from the boundary on, the axis reaching to the failed run.
        QVERIFY(chart.ShadedFrom().has_value());
        QVERIFY(*chart.ShadedFrom() > 3.5 && *chart.ShadedFrom() < 4.0);
        QCOMPARE(chart.BottomAxis()->max(), 4.0);
        QImage picture = chart.RenderPicture();
        QVERIFY(CountPixels(picture, QColor(255, 226, 226)) > 100);
        // Hidden, the region gives the axis back to the points.
        window.N3().trigger();
        QCOMPARE(chart.BottomAxis()->max(), 3.5);
        QVERIFY(!chart.ShadedFrom().has_value());
    }

    void resetZoom() {
        Window window(kExampleSettings);
        window.Button1().click();
        LineChart& chart = window.Chart1();
        const QRectF plot = chart.chart()->plotArea();
        const QPoint from =
            (plot.topLeft() + QPointF(0.25 * plot.width(), 0.25 * plot.height())).toPoint();
        const QPoint to =
            (plot.topLeft() + QPointF(0.75 * plot.width(), 0.5 * plot.height())).toPoint();
        QTest::mousePress(chart.viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(chart.viewport(), (from + to) / 2);
        QTest::mouseMove(chart.viewport(), to);
        QTest::mouseRelease(chart.viewport(), Qt::LeftButton, {}, to);
        QVERIFY(!chart.IsAutoScaled());
        QAction& reset = window.Child<QAction>("ResetZoom");
        emit window.PopupMenu1().aboutToShow();
        QVERIFY(reset.isEnabled());
        reset.trigger();
        QVERIFY(chart.IsAutoScaled());
        QCOMPARE(chart.BottomAxis()->min(), 1.0);
        QCOMPARE(chart.BottomAxis()->max(), 7.0);
        // Nothing to undo: the item says so.
        emit window.PopupMenu1().aboutToShow();
        QVERIFY(!reset.isEnabled());
    }

    void opensTheSettingsFolder() {
        Window window(kExampleSettings);
        UrlCatcher desktop;
        QAction& open = window.Child<QAction>("OpenSettingsFolder");
        QVERIFY(window.Child<QLabel>("SettingsFile").actions().contains(&open));
        open.trigger();
        QCOMPARE(desktop.opened.size(), 1);
        QCOMPARE(desktop.opened.front(),
                 QUrl::fromLocalFile(QFileInfo(window.settings.path().c_str()).absolutePath()));
    }

    void localeSeparator() {
        if (QLocale::system().decimalPoint() != ",") {
            QSKIP("runs under a locale whose decimal separator is a comma (ru_RU.UTF-8)");
        }
        Window window(
            "[Data]\nx1=1\nf0=0\nKu=1\nKf=0\npart=0,05\nu0=10\n"
            "[L1P]\na2=0,1\na1=0,5\n"
            "[alfa]\nalfa1=1\nalfa2=10\nalfastep=0,5\n"
            "[Model]\nfactor=10\ntfinite=10\n");
        BoxAnswerer answerer;
        window.TypeAndCalculate("2,5");
        QCOMPARE(window.LogLines()[1],
                 QString("x1=1.000 f0=0.000 Ku=1.000 Kf=0.000 part=0.050 u0=10.000 a2=0.100 "
                         "a1=0.500"));
        QVERIFY(window.LogLines().back().startsWith(Text("Для степени устойчивости alfa=2.50000")));
        window.TypeAndCalculate("2.5");
        QCOMPARE(answerer.boxes.size(), std::size_t{1});
        // A number written with a point gets the separator this desktop expects.
        QCOMPARE(answerer.boxes.front().text,
                 Text(modal::texts::kAlfaRequired) +
                     Text("\nДесятичный разделитель на этом компьютере: «,»"));

        // The chart's labels use the locale's separators too.
        QTest::mouseClick(&window.Button1(), Qt::LeftButton);
        const QStringList labels = window.Chart1().BottomAxis()->categoriesLabels();
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [](const QString& label) { return label.contains(','); }));
        // The window's own texts write their numbers with the same separator.
        const QPoint first = window.PointOnScreen(0, 0);
        QVERIFY(window.Chart1().ToolTipAt(first).startsWith("alfa=1,000\ne=3,05573\nmax|u|="));
        QTest::mouseDClick(window.Chart1().viewport(), Qt::LeftButton, {}, first);
        QCOMPARE(window.ResponseWindows().size(), 1);
        ResponseWindow* response = window.ResponseWindows().front();
        QCOMPARE(response->windowTitle(), QString("Переходный процесс при alfa=1,000"));
        const QRegularExpression point_decimal("\\d\\.\\d");
        for (const QLabel* line : response->findChildren<QLabel*>()) {
            QVERIFY2(!line->text().contains(point_decimal), qPrintable(line->text()));
        }
        QVERIFY(response->findChild<QLabel*>("StepFigures")->text().contains(','));
    }
};

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
