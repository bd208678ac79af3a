// The design map's dialog and window on Qt's offscreen platform: the dialog's bad input, the
// window filling from the map's workers as the command line's map does, rows that fail or are
// refused, hovering, double clicks, zooms and copies while it fills, and closing it at any time.
#include "ui/map_window.h"

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineSeries>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include "engine/engine.h"
#include "engine/sweep/sweep_view.h"
#include "map_typing.h"
#include "support.h"
#include "tests/support/process.h"
#include "ui/drawn_map.h"
#include "ui/form1.h"
#include "ui/line_chart.h"
#include "ui/map_dialog.h"
#include "ui/map_view.h"
#include "ui/response_chart.h"
#include "ui/response_window.h"

using modal::MapAxis;
using modal::testing::kExampleSettings;
using modal::testing::TempFile;
using modal::testing::Type;
using modal::ui::MapDialog;
using modal::ui::MapHit;
using modal::ui::MapRequest;
using modal::ui::MapWindow;
using modal::ui::ResponseWindow;

namespace {

/// How long a small map may take to fill the window: the sanitizers' builds are slow.
constexpr int kFillTimeout = 60'000;

/// The example with long runs: each row takes a moment, a map of thousands of rows minutes.
const std::string kLongSettings = QString(kExampleSettings)
                                      .replace("alfastep=0.5", "alfastep=0.01")
                                      .replace("tfinite=10", "tfinite=100")
                                      .toStdString();
// One row for each whole u0, so row `i` holds u0 = i + 1 and the last index, 9999, holds 10000.
constexpr const char* kLongMap = "u0=1:10000:1";

// The text is read with a decimal point whatever separator the window under test uses. A text that
// does not parse makes std::get throw, so a mistyped map cannot pass unnoticed.
MapAxis Axis(const char* over) {
    return std::get<MapAxis>(modal::ParseMapAxis(over, "."));
}

/// A map window of its own on `settings`, shown.
struct Shown {
    // The settings go into a temporary file first, because the window is given only its path.
    Shown(const std::string& settings_text, const char* over, const std::string& separator = ".")
        : settings(settings_text),
          window(new MapWindow(settings.path(), Axis(over), separator, nullptr)) {
        window->show();
        // qFatal ends the whole run: without a window on screen the later geometry and mouse steps
        // would mean nothing.
        if (!QTest::qWaitForWindowExposed(window.data())) {
            qFatal("the map window did not appear");
        }
    }

    // A window that closed and deleted itself has already cleared the QPointer, and deleting null
    // does nothing, so tests may close the window themselves.
    ~Shown() { delete window.data(); }

    Shown(const Shown&) = delete;
    Shown& operator=(const Shown&) = delete;

    bool WaitFilled() {
        // qWaitFor keeps the event loop turning while it waits, and returns false once the time is
        // up.
        return QTest::qWaitFor([&] { return window->Filled(); }, kFillTimeout);
    }

    modal::ui::MapView& View() { return window->View(); }

    /// Where the cell at `alfa` of the row of `value` lies in the view.
    QPoint CellAt(double alfa, double value) {
        // The plane is asked for afresh on each call, since a zoom changes where a cell lies.
        const modal::ui::MapPlane plane = View().Plane();
        return QPointF(plane.X(alfa), plane.Y(value)).toPoint();
    }

    // Declared before `window` so that the file exists when the window is built. It is removed
    // only after the destructor's body has deleted the window.
    TempFile settings;
    QPointer<MapWindow> window;
};

/// Each point's values as a sweep hands them to its view.
class PointRecorder final : public modal::SweepView {
public:
    // Of the view's calls only TakePoint matters here; the drawing calls are left empty because
    // the comparison needs the numbers, not a chart.
    void ClearSeries(int /*series*/) override {}

    void TakePoint(const modal::SweepPoint& point) override { points.push_back(point); }

    void AddPoint(int /*series*/, double /*x*/, double /*y*/, modal::VclColor /*color*/) override {}

    void ProcessPendingEvents() override {}

    // Nothing clears this list, so each sweep needs a recorder of its own.
    std::vector<modal::SweepPoint> points;
};

/// The main window on the example, shown, with its map dialog at hand.
struct Main {
    // `settings` is declared ahead of `form`, so the file is written before the form gets its path
    // and is removed after the form is gone.
    explicit Main(const std::string& text = kExampleSettings)
        : settings(text), form(settings.path()) {
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) {
            qFatal("the window did not appear");
        }
    }

    /// Opens the dialog from the chart menu.
    MapDialog* OpenDialog() {
        form.findChild<QAction*>("BuildMap")->trigger();
        auto* dialog = form.findChild<MapDialog*>("MapDialog");
        // Null stands both for a dialog that never appeared and for one not exposed in time, so
        // callers check the pointer before using it.
        return dialog != nullptr && QTest::qWaitForWindowExposed(dialog) ? dialog : nullptr;
    }

    // Looked up by object name at each call; null as long as no map window hangs under the form.
    MapWindow* Window() { return form.findChild<MapWindow*>("MapWindow"); }

    TempFile settings;
    modal::ui::TForm1 form;
};

}  // namespace

// Most tests drive real windows and workers, so they wait on conditions with a timeout rather than
// for fixed times. Closing deletes a window on a later turn of the event loop, which is why its
// disappearance is polled.
class MapWindowTest : public QObject {
    Q_OBJECT

private slots:

    void dialogTellsBadInputAndKeepsIt_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("message");
        // The object name of the line edit that should hold the keyboard focus after the refusal.
        QTest::addColumn<QString>("focused");  ///< the field put right first; empty: none
        QTest::newRow("empty") << "part"
                               << ""
                               << "0,1"
                               << "0,01"
                               << "Поле «От» не заполнено"
                               << "MapFrom";
        QTest::newRow("not a number") << "u0"
                                      << "5"
                                      << "ten"
                                      << "1"
                                      << "В поле «До» не число: «ten»"
                                      << "MapTo";
        // The dialog in this test runs with a comma as separator, so the step written with a point
        // is no number, and the message adds which separator is expected.
        QTest::newRow("the other separator")
            << "part"
            << "0,01"
            << "0,1"
            << "0.01"
            << "В поле «Шаг» не число: «0.01»\nДесятичный разделитель на этом компьютере: «,»"
            << "MapStep";
        // From and To are whole here; the fractional step alone is enough for the refusal.
        QTest::newRow("a fraction of a whole-number key")
            << "factor"
            << "5"
            << "20"
            << "2,5"
            << "factor принимает только целые значения, а в поле «Шаг» «2,5»"
            << "MapStep";
        QTest::newRow("no step") << "u0"
                                 << "5"
                                 << "10"
                                 << "0"
                                 << "Шаг не может быть равен нулю"
                                 << "MapStep";
        // From 10 a step of +1 only moves further from 5, so the sign of the step is the mistake.
        QTest::newRow("the step leads away")
            << "u0"
            << "10"
            << "5"
            << "1"
            << "С этим шагом от «От» не дойти до «До»: для убывающих значений шаг отрицателен"
            << "MapStep";
        // From 0 to 1 by 0.000001 makes 1,000,001 rows, ten times the limit.
        QTest::newRow("too many rows") << "a2"
                                       << "0"
                                       << "1"
                                       << "0,000001"
                                       << "Строк больше 100 000: возьмите шаг крупнее"
                                       << "MapStep";
    }

    void dialogTellsBadInputAndKeepsIt() {
        QFETCH(QString, key);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, step);
        QFETCH(QString, message);
        QFETCH(QString, focused);
        const MapRequest request{key, from, to, step};
        MapDialog dialog(request, ",", {}, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The press goes through the real button, so its connection to the check is tested along
        // with the check.
        QTest::mouseClick(dialog.findChild<QPushButton*>("MapBuild"), Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        // Rejected is also the result a dialog starts with, so together with its still being
        // visible this shows that nothing was accepted.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(dialog.Message(), message);
        // What was typed must come back unchanged, bad field included, so the user corrects it
        // rather than typing all of it again.
        QCOMPARE(dialog.Request(), request);
        QVERIFY(!dialog.Axis());
        QCOMPARE(QApplication::focusWidget()->objectName(), focused);
    }

    void dialogCountsTheRowsAndAccepts() {
        MapDialog dialog({"part", "0,005", "0,1", "0,001"}, ",", {}, nullptr);
        // The distance of 0.095 holds 95 steps, and with both ends counted that makes 96 rows. The
        // count shows before anything is accepted.
        QCOMPARE(dialog.Message(), QString("Строк: 96"));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.Axis()->key, "part");
        QCOMPARE(dialog.Axis()->rows, 96);
    }

    // The main window remembers what the dialog held for as long as it lives, and refuses a
    // map larger than a window keeps, in the dialog.
    void theMainWindowsDialog() {
        // The tiny alfa step makes each row so long that 200 rows pass the window's limit, while
        // the three rows tried later still fit.
        Main main(
            QString(kExampleSettings).replace("alfastep=0.5", "alfastep=0.0001").toStdString());
        MapDialog* dialog = main.OpenDialog();
        QVERIFY(dialog != nullptr);
        const MapRequest big{"u0", "1", "200", "1"};
        Type(*dialog, big);
        dialog->accept();
        QVERIFY(dialog->isVisible());
        // The points a row draws, as the sweep steps alfa in floats.
        QVERIFY2(dialog->Message().startsWith("Карта из 200 строк по 899"),
                 qPrintable(dialog->Message()));
        // Only the first digits of the points in a row are pinned above. With some 89,900 points
        // in each, 200 rows come to about 18 million, well over the 10 million allowed.
        QVERIFY2(dialog->Message().endsWith(" точек больше 10 000 000 точек: окно ее не вмещает, "
                                            "ее строит modal-synth-cli map"),
                 qPrintable(dialog->Message()));
        dialog->reject();
        // The old dialog has to be gone before the next is opened, or the lookup by name could
        // return it instead of the new one.
        QTRY_VERIFY(main.form.findChild<MapDialog*>("MapDialog") == nullptr);

        dialog = main.OpenDialog();
        QVERIFY(dialog != nullptr);
        // The request is remembered even though the dialog was refused and then cancelled.
        QCOMPARE(dialog->Request(), big);
        const MapRequest small{"u0", "8", "12", "2"};
        Type(*dialog, small);
        dialog->accept();
        QTRY_VERIFY(main.Window() != nullptr);
        QVERIFY(QTest::qWaitFor([&] { return main.Window()->Filled(); }, kFillTimeout));
        // The values are 8, 10 and 12.
        QCOMPARE(main.Window()->Map().Axis().rows, 3);
        // Opened again while the map window is still there: the dialog now offers the last request
        // rather than the first.
        dialog = main.OpenDialog();
        QCOMPARE(dialog->Request(), small);
        dialog->reject();
    }

    // Each row is the sweep `sweep --set KEY=value` runs, and the window's map is the command
    // line's picture of it, pixel for pixel.
    void fillsAsTheCommandLinesMap() {
        Shown shown(kExampleSettings, "u0=8:12:2");
        QVERIFY(shown.WaitFilled());
        const modal::ui::DrawnMap& map = shown.window->Map();
        QCOMPARE(map.RowsDone(), 3);
        QCOMPARE(shown.View().RowsShown(), 3);
        for (std::int64_t i = 0; i < 3; ++i) {
            modal::LineCollector log;
            modal::Engine engine(log, shown.settings.path(), ".");
            // The override is the axis's own text for the row, so this engine reads the value just
            // as it would from a command line.
            engine.SetOverrides({{"u0", map.Axis().Text(i)}});
            PointRecorder sweep;
            engine.RunSweep(sweep);
            const modal::ui::MapWindowRow* row = map.Row(static_cast<std::size_t>(i));
            QVERIFY(row != nullptr);
            // The sizes are compared first because the loop below indexes the row's cells and
            // `umax` by the sweep's points.
            QCOMPARE(row->cells.size(), sweep.points.size());
            for (std::size_t k = 0; k < sweep.points.size(); ++k) {
                // The sweep works in floats and the map keeps doubles, so the sweep's number is
                // widened before comparing.
                QCOMPARE(row->cells[k].alfa, static_cast<double>(sweep.points[k].alfa));
                QCOMPARE(row->cells[k].e, static_cast<double>(sweep.points[k].e));
                QCOMPARE(row->umax[k], sweep.points[k].umax);
            }
            // The optimum is optional and is dereferenced unchecked, so this map must consist of
            // rows that have one.
            QCOMPARE(*row->figures.optimum, static_cast<double>(engine.LastSweep().optimum));
        }
        QCOMPARE(shown.window->StatusText(), QString("Карта построена: строк 3"));

        QTemporaryDir folder;
        const QString png = folder.filePath("map.png");
        // The command line gets the same settings file and the same range, so any difference
        // between the pictures comes from the drawing or the run.
        const modal::testing::ProcessResult cli = modal::testing::RunProcess(
            MODAL_CLI_PATH, {"map", "--settings", shown.settings.path().string(), "--over",
                             "u0=8:12:2", "--png", png.toStdString()});
        QCOMPARE(cli.status, 0);
        // Images of different pixel formats compare as unequal, and a loaded PNG need not come in
        // the format the view renders to.
        const QImage drawn = QImage(png).convertToFormat(QImage::Format_RGB32);
        // The window opens with the map at the picture's size.
        QCOMPARE(shown.View().size(), drawn.size());
        QCOMPARE(shown.View().RenderPicture(), drawn);
    }

    void aRowThatFailsOrIsRefusedSaysWhy_data() {
        QTest::addColumn<QString>("over");
        QTest::addColumn<QString>("reason");
        // The rows are factor 0, which divides by zero, and factor 10, which runs.
        QTest::newRow("a fault") << "factor=0:10:10"
                                 << "Floating point division by zero.";
        // The rows are -0.05, which is turned down for its negative time step, and 0.05, which
        // runs.
        QTest::newRow("refused") << "part=-0.05:0.05:0.1"
                                 << "Шаг интегрирования dt=-0.0050 сек должен быть больше нуля";
    }

    void aRowThatFailsOrIsRefusedSaysWhy() {
        QFETCH(QString, over);
        QFETCH(QString, reason);
        Shown shown(kExampleSettings, over.toUtf8().constData());
        QVERIFY(shown.WaitFilled());
        const modal::ui::DrawnMap& map = shown.window->Map();
        // A failed row counts as done as well, so the map still reaches its end: two done, one of
        // them failed.
        QCOMPARE(map.RowsDone(), 2);
        QCOMPARE(map.RowsFailed(), 1);
        QVERIFY(map.Row(0)->cells.empty());
        // The second row has its cells, so one row's failure does not spoil the next.
        QVERIFY(!map.Row(1)->cells.empty());
        QVERIFY(shown.window->StatusText().contains("из них без оптимума 1"));
        // Anywhere along the failed row, what went wrong; the row beside it goes on.
        const QString tip = shown.View().ToolTipAt(shown.CellAt(3.0, map.Axis().Value(0)));
        QVERIFY2(tip.startsWith(QString::fromStdString(map.Axis().key + "=")), qPrintable(tip));
        QVERIFY2(tip.contains(reason), qPrintable(tip));
        QVERIFY(shown.View().ToolTipAt(shown.CellAt(3.0, map.Axis().Value(1))).contains("e="));
    }

    void namesARowsValueAsTheSettingsHoldIt_data() {
        QTest::addColumn<QString>("over");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        // The double the row is given is 0.030000000000000002; the float it reads as, 0.03.
        QTest::newRow("drifting steps") << "part=0.005:0.1:0.001" << 25 << "0.03";
        // Row 1 is 8 + 2 = 10, written without a decimal part.
        QTest::newRow("a whole value") << "u0=8:12:2" << 1 << "10";
        QTest::newRow("a whole-number key") << "factor=5:20:5" << 1 << "10";
        // Row 2 is 1e-5 + 2 * 1e-5, and the expected text keeps the exponent with two digits.
        QTest::newRow("an exponent") << "x1=1e-5:3e-5:1e-5" << 2 << "3e-05";
    }

    void namesARowsValueAsTheSettingsHoldIt() {
        QFETCH(QString, over);
        QFETCH(int, row);
        QFETCH(QString, text);
        // Only the axis and the row's index go in; no map has to run for this text.
        QCOMPARE(
            QString::fromStdString(modal::ui::RowValueText(Axis(over.toUtf8().constData()), row)),
            text);
    }

    void hoverReadsTheCell() {
        // Read and written with the user's separator.
        Shown shown(QString(kExampleSettings).replace('.', ',').toStdString(), "u0=10:12:2", ",");
        QVERIFY(shown.WaitFilled());
        // The commas in the numbers show that the window's separator reaches the tip, although the
        // range itself was written with points.
        QCOMPARE(shown.View().ToolTipAt(shown.CellAt(5.0, 10.0)),
                 QString("u0=10\nalfa=5,000\ne=0,62251\nmax|u|=12,500\nρ=0,8480"));
        // Here ρ is above 1 and the tip adds that the loop is unstable; the cell above, at 0.8480,
        // carries no such note.
        QCOMPARE(shown.View().ToolTipAt(shown.CellAt(7.0, 12.0)),
                 QString("u0=12\nalfa=7,000\ne=1,16355\nmax|u|=125,134\nρ=1,0060 (неустойчива)"));
        // Outside the plot area, nothing.
        QVERIFY(shown.View().ToolTipAt(QPoint(2, 2)).isEmpty());

        // Past where a row's sweep ended, how it ended.
        Shown parts(kExampleSettings, "part=0.05:0.1:0.05");
        QVERIFY(parts.WaitFilled());
        // The sweep for part=0.1 diverged before reaching alfa 6.5, so there is no cell at this
        // point and the tip tells how the row ended instead.
        const QString ended = parts.View().ToolTipAt(parts.CellAt(6.5, 0.1));
        QVERIFY2(ended.startsWith("part=0.1\nрасчет при alfa="), qPrintable(ended));
        QVERIFY2(ended.contains("разошелся"), qPrintable(ended));

        // Where the settings' requirements fail, the cell says so; where they hold, nothing.
        Shown required(std::string(kExampleSettings) + "[Margins]\ngain_db=6\nphase_deg=45\n",
                       "part=0.02:0.04:0.02");
        QVERIFY(required.WaitFilled());
        // Within one row, alfa 9 misses the required margins and alfa 3 meets them, so the note
        // belongs to the cell and not to the row.
        const QString failing = required.View().ToolTipAt(required.CellAt(9.0, 0.02));
        QVERIFY2(failing.endsWith("\nзапасы ниже требуемых"), qPrintable(failing));
        const QString meeting = required.View().ToolTipAt(required.CellAt(3.0, 0.02));
        // The presence of `e=` is checked too, since an empty tip would also lack the note.
        QVERIFY2(meeting.contains("e=") && !meeting.contains("запасы"), qPrintable(meeting));
    }

    void doubleClickOpensTheResponseUnderTheRowsValue() {
        QWidget parent;
        const TempFile settings(kExampleSettings);
        // The window gets a parent here, unlike in Shown, so that the response windows can be
        // looked for under that parent.
        auto* window = new MapWindow(settings.path(), Axis("u0=10:12:2"), ".", &parent);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(QTest::qWaitFor([&] { return window->Filled(); }, kFillTimeout));
        // Taken once, as nothing below zooms or resizes the view.
        const modal::ui::MapPlane plane = window->View().Plane();
        const auto at = [&](double alfa, double value) {
            return QPointF(plane.X(alfa), plane.Y(value)).toPoint();
        };
        // Over the hatch past the sweep's end: nothing opens.
        QTest::mouseDClick(&window->View(), Qt::LeftButton, {}, at(9.0, 12.0));
        QVERIFY(parent.findChildren<ResponseWindow*>().isEmpty());
        QTest::mouseDClick(&window->View(), Qt::LeftButton, {}, at(5.0, 12.0));
        const QList<ResponseWindow*> opened = parent.findChildren<ResponseWindow*>();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0]->windowTitle(), QString("Переходный процесс при alfa=5.000, u0=12"));
        QCOMPARE(opened[0]->findChild<QLabel*>("MapOrigin")->text(),
                 QString("Строка карты: u0=12, остальные настройки из файла"));
        // The control's upper limit in the opened chart is 12, so the row's value went into the
        // computation and not just into the title.
        QCOMPARE(opened[0]->Chart().Series(modal::ui::kResponseUpperLimit)->at(0).y(), 12.0);
        // It outlives the map's window.
        window->close();
        QTRY_VERIFY(parent.findChild<MapWindow*>() == nullptr);
        // The response window is found under the parent after the map window is gone, so it cannot
        // have been the map window's child.
        QCOMPARE(parent.findChildren<ResponseWindow*>().size(), 1);
    }

    // While the map runs, the window answers: the mouse zooms, scrolls and reads, the copy
    // takes what is drawn, and closing stops the map at once rather than after its rows.
    void answersWhileItFillsAndStopsWhenClosed() {
        Shown shown(kLongSettings, kLongMap);
        // One finished row is enough to show that the workers are running; waiting for the whole
        // map would defeat the test.
        QVERIFY(QTest::qWaitFor([&] { return shown.window->Map().RowsDone() > 0; }, kFillTimeout));
        QVERIFY(!shown.window->Filled());
        QVERIFY(shown.window->windowTitle().startsWith("Карта e(alfa, u0) — выполнено "));
        modal::ui::MapView& view = shown.View();
        // Index 9999 is the last of the 10,000 rows, which cannot have been reached yet. The hit
        // carries no cell, only the row.
        QCOMPARE(shown.window->ToolTip(MapHit{9999, std::nullopt}),
                 QString("u0=10000\nстрока еще не рассчитана"));

        const modal::ui::MapRanges whole = view.Plane().ranges;
        const QPoint from = view.Plane().plot.center().toPoint();
        // A left drag to the right and down zooms into the rectangle it spans.
        QTest::mousePress(&view, Qt::LeftButton, {}, from);
        QTest::mouseMove(&view, from + QPoint(60, 40));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, from + QPoint(60, 40));
        QVERIFY(!view.IsAutoScaled());
        const modal::ui::MapRanges zoomed = view.Plane().ranges;
        // The rectangle is 60 pixels wide, a small part of the plot, so a quarter of the old range
        // is a generous bound that does not depend on the exact plot size.
        QVERIFY(zoomed.alfa_to - zoomed.alfa_from < (whole.alfa_to - whole.alfa_from) / 4);
        // A right drag scrolls: pulling 30 pixels to the left brings larger alfa into view, and
        // with no vertical movement the range of values must stay as it was.
        QTest::mousePress(&view, Qt::RightButton, {}, from);
        QTest::mouseMove(&view, from + QPoint(-30, 0));
        QTest::mouseRelease(&view, Qt::RightButton, {}, from + QPoint(-30, 0));
        QVERIFY(view.Plane().ranges.alfa_from > zoomed.alfa_from);
        QCOMPARE(view.Plane().ranges.value_from, zoomed.value_from);
        // Left and up: the whole map again.
        QTest::mousePress(&view, Qt::LeftButton, {}, from);
        QTest::mouseMove(&view, from - QPoint(40, 40));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, from - QPoint(40, 40));
        QVERIFY(view.IsAutoScaled());

        // Emptied first, so that an image found afterwards can only come from the copy action.
        QGuiApplication::clipboard()->clear();
        shown.window->findChild<QAction*>("CopyMap")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->image().size(), view.size());

        // The map has to be still running at this point, or the time measured for closing would
        // prove nothing.
        QVERIFY(!shown.window->Filled());
        QElapsedTimer closing;
        closing.start();
        shown.window->close();
        // The window deletes itself after closing, which clears the QPointer while the macro keeps
        // the events going.
        QTRY_VERIFY(shown.window.isNull());
        // Its rows would take minutes.
        QVERIFY2(closing.elapsed() < 10'000, qPrintable(QString::number(closing.elapsed())));
    }

    // The main window goes with a map under way, and the map with it.
    void theMainWindowGoesWhileAMapRuns() {
        // Held by pointer so that the test can destroy the main window at a moment of its
        // choosing, in the middle of the map.
        auto main = std::make_unique<Main>(kLongSettings);
        MapDialog* dialog = main->OpenDialog();
        QVERIFY(dialog != nullptr);
        Type(*dialog, {"u0", "1", "10000", "1"});
        dialog->accept();
        QTRY_VERIFY(main->Window() != nullptr);
        // A QPointer of its own, because once the main window is destroyed there is no form left
        // to ask for the map window.
        const QPointer<MapWindow> window = main->Window();
        QVERIFY(QTest::qWaitFor([&] { return window->Map().RowsDone() > 0; }, kFillTimeout));
        main.reset();
        // Checked at once and without polling: the map window must go during the destruction of
        // its main window, not on a later turn of the event loop.
        QVERIFY(window.isNull());
    }

    // Drives the computation directly, without a window, in the order a user of it needs: build,
    // take rows repeatedly, ask it to stop, and go on taking until it reports the end.
    void theComputationStopsWhenAsked() {
        const TempFile settings(kLongSettings);
        modal::MapRun run;
        run.settings_path = settings.path();
        run.decimal_separator.push_back('.');
        run.axis = Axis(kLongMap);
        modal::ui::MapComputation computation(std::move(run));
        std::int64_t rows = 0;
        bool over = false;
        while (!over) {
            const modal::ui::MapComputation::Taken taken = computation.Take();
            // The sizes are added up, as each call hands over only the rows finished since the one
            // before.
            rows += static_cast<std::int64_t>(taken.rows.size());
            over = taken.over;
            if (rows > 0) {
                // Called again on each turn until the end is reported, so repeated stops must do
                // no harm.
                computation.Stop();
            }
            // A short pause between takes leaves the workers time to go on and keeps this loop
            // from spinning.
            QTest::qWait(5);
        }
        QVERIFY(rows > 0);
        // Fewer rows than the map's 10,000 shows that the end came from the stop and not from the
        // map running out.
        QVERIFY2(rows < 10000, qPrintable(QString::number(rows)));
    }
};

// Creates the application object the widgets, the focus and the clipboard need before the first
// test slot runs.
QTEST_MAIN(MapWindowTest)
#include "map_window_test.moc"
