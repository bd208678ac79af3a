// Drives the window through a long mix of commands, as a user would over a working day, on a
// real X server: sweeps, typed degrees of stability, copies through the context menu, zooms,
// scrolls, resizes, a settings file edited between commands, and a close during a sweep followed
// by a new window. Every command is checked against the engine run on the same settings file
// with nobody watching: the window must log exactly its lines and show exactly its boxes.
// Reports the resident memory after a warm-up that runs every kind of command once, and at the
// end; ends, as the program does, with a close during a sweep inside the event loop.
//
//   soak_driver --settings FILE [--commands N] [--seed S] [--max-growth-mb M]
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>  // mallinfo2, malloc_trim
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLineSeries>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "engine/core/float_faults.h"
#include "engine/engine.h"
#include "engine/settings/error_text.h"
#include "engine/settings/texts.h"
#include "engine/sweep/recorded_chart.h"
#include "support.h"
#include "ui/form1.h"
#include "ui/line_chart.h"

namespace {

using modal::testing::BoxAnswerer;
using modal::ui::LineChart;
using modal::ui::TForm1;

/// Settings files the user switches between; each ends its sweep a different way.
struct SettingsVariant {
    const char* name;
    const char* text;  ///< nullptr: the file is removed, so every value takes its default
};

constexpr SettingsVariant kVariants[] = {
    {"example", modal::testing::kExampleSettings},
    {"no peak above u0",
     "[Data]\nx1=1\nf0=0\nKu=1\nKf=0\npart=0.05\nu0=1000\n[L1P]\na2=0.1\na1=0.5\n"
     "[alfa]\nalfa1=1\nalfa2=10\nalfastep=0.5\n[Model]\nfactor=10\ntfinite=10\n"},
    {"longer sweep",
     "[Data]\nx1=1\nf0=0\nKu=1\nKf=0\npart=0.05\nu0=10\n[L1P]\na2=0.1\na1=0.5\n"
     "[alfa]\nalfa1=0.1\nalfa2=8\nalfastep=0.1\n[Model]\nfactor=5\ntfinite=10\n"},
    {"first run fails",
     "[Data]\nx1=1\nKu=1\npart=0.05\nu0=10\n[L1P]\na2=0.1\na1=0.5\n"
     "[alfa]\nalfa1=7.5\nalfa2=10\nalfastep=0.5\n[Model]\nfactor=10\ntfinite=10\n"},
    {"Ku = 0", "[Data]\nx1=1\nKu=0\npart=0.05\nu0=10\n[alfa]\nalfa1=1\nalfa2=3\nalfastep=0.5\n"},
    {"factor = 0", "[Data]\nKu=1\n[Model]\nfactor=0\n"},
    {"overflow at the second run",
     "[Data]\nx1=3e38\nf0=0\nKu=1\nKf=0\npart=0.05\nu0=1000\n[L1P]\na2=0.1\na1=0.5\n"
     "[alfa]\nalfa1=6.5\nalfa2=10\nalfastep=0.5\n[Model]\nfactor=10\ntfinite=10\n"},
    {"negative alfastep", "[alfa]\nalfa1=1\nalfa2=3\nalfastep=-0.5\n"},
    {"comma and hex",
     "[Data]\nx1=1\nKu=1\npart=0,05\nu0=10\n[L1P]\na2=0,1\na1=0,5\n"
     "[alfa]\nalfa1=1\nalfa2=4\nalfastep=0,5\n[Model]\nfactor=$a\ntfinite=0x5\n"},
    {"no file", nullptr},
};

/// What the user types into the edit box; `%s` stands for the decimal separator.
constexpr const char* kTypedTexts[] = {"2",   "6%s5",   "0%s75", " 3%s5e0 ", "",
                                       "abc", "1%s5%s", "1e39",  "-1e40",    "0"};

enum class Kind {
    kSweep,
    kTyped,
    kCopyChart,
    kCopyWindow,
    kZoom,
    kUnzoom,
    kScroll,
    kScrollLog,
    kResize,
    kEditSettings,
    kCloseDuringSweep,
};

constexpr const char* kKindNames[] = {"sweep",
                                      "typed alfa",
                                      "chart copy",
                                      "window copy",
                                      "zoom",
                                      "unzoom",
                                      "chart scroll",
                                      "log scroll",
                                      "resize",
                                      "settings edit",
                                      "close during a sweep and a new window"};

/// The random mix after the warm-up, as weights per kind (in the order of Kind).
constexpr std::array<double, 11> kWeights = {8, 7, 2, 2, 2, 2, 2, 1, 2, 3, 0.5};

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

double ResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        }
    }
    return 0.0;
}

/// What the engine alone makes of a command: the lines it logs and the box the window shows.
struct Expected {
    QStringList lines;
    QString box;  ///< empty: no box
    std::size_t points = 0;
};

class Soak {
public:
    Soak(std::filesystem::path settings_path, unsigned seed)
        : settings_path_(std::move(settings_path)), random_(seed) {
        // A restarted program finds the file as the last one left it.
        if (!std::filesystem::exists(settings_path_)) {
            WriteSettings(kVariants[0]);
        }
        OpenWindow();
    }

    /// Runs one command and checks it; false after a failure, which has been reported.
    /// `choice` picks the settings variant or the typed text; by default it is random.
    bool Run(Kind kind, std::optional<std::size_t> choice = {}) {
        ++counts_[static_cast<std::size_t>(kind)];
        ++command_;
        kind_ = kind;
        switch (kind) {
            case Kind::kSweep:
                return Sweep();
            case Kind::kTyped:
                return Typed(choice.value_or(Pick(std::size(kTypedTexts))));
            case Kind::kCopyChart:
                return CopyThroughMenu("N1", Chart().size());
            case Kind::kCopyWindow:
                return CopyThroughMenu("N2", form_->size());
            case Kind::kZoom:
                return Drag(Qt::LeftButton, QPointF(0.3, 0.3), QPointF(0.6, 0.7), false);
            case Kind::kUnzoom:
                return Drag(Qt::LeftButton, QPointF(0.7, 0.7), QPointF(0.3, 0.4), true);
            case Kind::kScroll:
                return Drag(Qt::RightButton, QPointF(0.5, 0.5), QPointF(0.6, 0.4), false);
            case Kind::kScrollLog:
                return ScrollLog();
            case Kind::kResize:
                return Resize(choice.has_value());
            case Kind::kEditSettings:
                WriteSettings(kVariants[choice.value_or(Pick(std::size(kVariants)))]);
                return true;
            case Kind::kCloseDuringSweep:
                return CloseDuringSweep(false) && OpenWindow();
        }
        return false;
    }

    Kind RandomKind() {
        std::discrete_distribution<std::size_t> pick(kWeights.begin(), kWeights.end());
        return static_cast<Kind>(pick(random_));
    }

    /// The last command: the user closes the window during a sweep, and the program ends once
    /// the sweep has logged its report.
    bool CloseDuringSweepAndQuit() {
        ++command_;
        kind_ = Kind::kCloseDuringSweep;
        return CloseDuringSweep(true);
    }

    void PrintCounts(int commands) const {
        std::printf("soak: %d commands:", commands);
        for (std::size_t i = 0; i < counts_.size(); ++i) {
            std::printf("%s %s %d", i == 0 ? "" : ",", kKindNames[i], counts_[i]);
        }
        std::printf("\n");
    }

    qsizetype LogLineCount() { return LogLines().size(); }

    int sweeps_checked = 0;

private:
    bool Fail(const QString& what) {
        std::fprintf(stderr, "soak: FAILED at command %d (%s, settings \"%s\"): %s\n", command_,
                     kKindNames[static_cast<std::size_t>(kind_)], variant_,
                     what.toLocal8Bit().constData());
        return false;
    }

    bool OpenWindow() {
        form_ = std::make_unique<TForm1>(settings_path_);
        form_->show();
        if (!QTest::qWaitForWindowExposed(form_.get())) {
            return Fail("the window did not appear");
        }
        return true;
    }

    template <class Widget>
    Widget& Child(const char* name) {
        auto* child = form_->findChild<Widget*>(name);
        if (child == nullptr) {
            qFatal("no child %s", name);
        }
        return *child;
    }

    LineChart& Chart() { return Child<LineChart>("Chart1"); }

    QStringList LogLines() {
        const QString text = Child<QPlainTextEdit>("Memo1").toPlainText();
        return text.isEmpty() ? QStringList() : text.split('\n');
    }

    std::size_t Pick(std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
    }

    void WriteSettings(const SettingsVariant& variant) {
        variant_ = variant.name;
        std::error_code ignored;
        std::filesystem::remove(settings_path_, ignored);
        if (variant.text != nullptr) {
            std::ofstream(settings_path_, std::ios::binary) << variant.text;
        }
    }

    std::string Separator() const { return QLocale::system().decimalPoint().toStdString(); }

    Expected ExpectedOf(const std::function<void(modal::Engine&, modal::RecordedChart&)>& command,
                        const std::function<QString()>& on_success = {}) {
        modal::LineCollector log;
        modal::Engine engine(log, settings_path_, Separator());
        modal::RecordedChart chart;
        Expected expected;
        try {
            command(engine, chart);
            if (on_success) {
                expected.box = on_success();
            }
        } catch (const modal::FloatingPointError& error) {
            expected.box = Text(modal::ErrorBoxText(error.what()).c_str());
        }
        for (const std::string& line : log.lines) {
            expected.lines.append(QString::fromStdString(line));
        }
        expected.points = chart.points[modal::kErrorSeries].size();
        return expected;
    }

    /// Runs `act` and checks that the window logged `expected`'s lines after what it had, and
    /// showed its box and nothing else.
    bool CheckAgainst(const Expected& expected, const std::function<void()>& act) {
        const QStringList before = LogLines();
        BoxAnswerer answerer;
        act();
        QTest::qWait(10);  // lets a box still opening show itself and be answered
        const QStringList after = LogLines();
        const QStringList added = after.mid(before.size());
        if (after.mid(0, before.size()) != before) {
            return Fail("earlier lines of the log changed");
        }
        if (added != expected.lines) {
            return Fail(QString("the log got\n  %1\ninstead of\n  %2")
                            .arg(added.join("\n  "), expected.lines.join("\n  ")));
        }
        const std::size_t wanted_boxes = expected.box.isEmpty() ? 0 : 1;
        if (answerer.boxes.size() != wanted_boxes ||
            (wanted_boxes == 1 && answerer.boxes.front().text != expected.box)) {
            return Fail(QString("%1 boxes shown (first \"%2\"), expected \"%3\"")
                            .arg(answerer.boxes.size())
                            .arg(answerer.boxes.empty() ? QString() : answerer.boxes.front().text,
                                 expected.box));
        }
        return true;
    }

    bool Sweep() {
        const Expected expected = ExpectedOf(
            [](modal::Engine& engine, modal::RecordedChart& chart) { engine.RunSweep(chart); });
        if (!CheckAgainst(expected, [&] {
                QTest::mouseClick(&Child<QPushButton>("Button1"), Qt::LeftButton);
            })) {
            return false;
        }
        ++sweeps_checked;
        // What was drawn stays drawn, also when a fault ended the sweep. (A sweep refused or
        // failed before its first point leaves the last sweep's points.)
        const auto drawn = [&] {
            return static_cast<std::size_t>(Chart().Series(modal::kErrorSeries)->count());
        };
        if (expected.points > 0 &&
            !QTest::qWaitFor([&] { return drawn() == expected.points; }, 1000)) {
            return Fail(
                QString("%1 points on the chart instead of %2").arg(drawn()).arg(expected.points));
        }
        return true;
    }

    bool Typed(std::size_t choice) {
        QString typed = kTypedTexts[choice];
        typed.replace("%s", QString::fromStdString(Separator()));
        const std::string text = typed.toStdString();
        const Expected expected = ExpectedOf(
            [&](modal::Engine& engine, modal::RecordedChart&) {
                outcome_ = engine.CalculateForTypedAlfa(text);
            },
            [&] {
                return outcome_ == modal::Ending::kNotANumber ? Text(modal::texts::kAlfaRequired)
                                                              : QString();
            });
        return CheckAgainst(expected, [&] {
            Child<QLineEdit>("Edit1").setText(typed);
            QTest::mouseClick(&Child<QPushButton>("Button2"), Qt::LeftButton);
        });
    }

    bool CopyThroughMenu(const char* item, QSize picture) {
        LineChart& chart = Chart();
        QMenu& menu = Child<QMenu>("PopupMenu1");
        const QPoint at(chart.viewport()->width() / 3, chart.viewport()->height() / 3);
        QTest::mouseClick(chart.viewport(), Qt::RightButton, {}, at);
        if (!QTest::qWaitFor([&] { return menu.isVisible(); }, 5000)) {
            return Fail("the context menu did not open");
        }
        QGuiApplication::clipboard()->clear();
        BoxAnswerer answerer;
        QTest::mouseClick(&menu, Qt::LeftButton, {},
                          menu.actionGeometry(&Child<QAction>(item)).center());
        if (!QTest::qWaitFor([&] { return !menu.isVisible(); }, 5000)) {
            return Fail("the context menu stayed open");
        }
        if (!answerer.boxes.empty()) {
            return Fail("the copy showed \"" + answerer.boxes.front().text + "\"");
        }
        const QImage copied = QGuiApplication::clipboard()->image();
        if (copied.size() != picture) {
            return Fail(QString("a picture of %1 x %2 on the clipboard instead of %3 x %4")
                            .arg(copied.width())
                            .arg(copied.height())
                            .arg(picture.width())
                            .arg(picture.height()));
        }
        return true;
    }

    /// Drags across the chart between two points given as fractions of its size.
    bool Drag(Qt::MouseButton button, QPointF from, QPointF to, bool auto_scaled_after) {
        LineChart& chart = Chart();
        QWidget* viewport = chart.viewport();
        const auto at = [&](QPointF fraction) {
            return QPoint(static_cast<int>(fraction.x() * viewport->width()),
                          static_cast<int>(fraction.y() * viewport->height()));
        };
        QTest::mousePress(viewport, button, {}, at(from));
        QTest::mouseMove(viewport, at((from + to) / 2));
        QTest::mouseMove(viewport, at(to));
        QTest::mouseRelease(viewport, button, {}, at(to));
        QTest::qWait(5);
        if (Child<QMenu>("PopupMenu1").isVisible()) {
            return Fail("a drag opened the context menu");
        }
        if (chart.IsAutoScaled() != auto_scaled_after) {
            return Fail(auto_scaled_after ? "the drag did not restore the automatic scaling"
                                          : "the axes still follow the data after the drag");
        }
        return true;
    }

    bool ScrollLog() {
        QScrollBar& bar = *Child<QPlainTextEdit>("Memo1").verticalScrollBar();
        bar.setValue(static_cast<int>(Pick(static_cast<std::size_t>(bar.maximum()) + 1)));
        QTest::qWait(1);
        return true;
    }

    /// `largest`: to the largest size the soak takes, rather than a random one.
    bool Resize(bool largest) {
        // The window is never smaller than designed. The chart grows with it, and so do the
        // pictures it draws into: the warm-up takes them to their largest.
        const QSize size(TForm1::kClientWidth + static_cast<int>(largest ? 399 : Pick(400)),
                         TForm1::kClientHeight + static_cast<int>(largest ? 299 : Pick(300)));
        form_->resize(size);
        if (!QTest::qWaitFor([&] { return form_->size() == size; }, 5000)) {
            return Fail("the window did not take its new size");
        }
        const QWidget& memo = Child<QPlainTextEdit>("Memo1");
        if (Chart().width() != size.width() || Chart().y() != 0 || memo.width() != size.width() ||
            memo.geometry().bottom() != size.height() - 1) {
            return Fail("the chart and the log do not follow the window's width and edges");
        }
        return true;
    }

    /// A sweep during which the user closes the window: the close waits for the sweep, whose
    /// report is complete, and the window then closes, after a pause to show the report.
    /// Inside the event loop this ends it.
    bool CloseDuringSweep(bool in_event_loop) {
        WriteSettings(kVariants[0]);  // a sweep that draws points, so the close comes during it
        const Expected expected = ExpectedOf(
            [](modal::Engine& engine, modal::RecordedChart& chart) { engine.RunSweep(chart); });
        bool close_accepted = true;
        bool visible_after_close = false;
        int exit_code = 0;
        const auto sweep_and_close = [&] {
            // Runs inside the sweep, at its first chance to handle events.
            QTimer::singleShot(0, form_.get(), [&] {
                close_accepted = form_->close();
                visible_after_close = form_->isVisible();
            });
            QTest::mouseClick(&Child<QPushButton>("Button1"), Qt::LeftButton);
        };
        const bool same = CheckAgainst(expected, [&] {
            if (!in_event_loop) {
                sweep_and_close();
                return;
            }
            QTimer::singleShot(0, form_.get(), sweep_and_close);
            // Ends the loop with a failure should the program not end.
            QTimer::singleShot(300'000, qApp, [] { QCoreApplication::exit(2); });
            exit_code = QApplication::exec();
        });
        if (!same) {
            return false;
        }
        ++sweeps_checked;
        if (close_accepted || !visible_after_close) {
            return Fail("the close did not wait for the sweep");
        }
        const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(
            TForm1::kReportPause + std::chrono::seconds(5));
        if (!QTest::qWaitFor([&] { return !form_->isVisible(); },
                             static_cast<int>(pause.count()))) {
            return Fail("the window stayed open after the sweep");
        }
        if (exit_code != 0) {
            return Fail("the event loop did not end after the sweep");
        }
        return true;
    }

    std::filesystem::path settings_path_;
    std::mt19937 random_;
    std::unique_ptr<TForm1> form_;
    std::array<int, 11> counts_{};
    int command_ = 0;
    Kind kind_ = Kind::kSweep;
    const char* variant_ = "";
    modal::Ending outcome_ = modal::Ending::kCompleted;
};

/// Where the memory is: the heap the program holds (a leak grows it), the free heap the
/// allocator keeps for reuse, and large blocks mapped on their own (pictures).
void PrintMemory(int done, Soak& soak) {
    const struct mallinfo2 heap = mallinfo2();
    constexpr double kMegabyte = 1048576.0;
    std::printf(
        "soak: after %d commands VmRSS %.1f MB; heap in use %.1f MB, free %.1f MB, mapped "
        "%.1f MB; the log %lld lines\n",
        done, ResidentMegabytes(), static_cast<double>(heap.uordblks) / kMegabyte,
        static_cast<double>(heap.fordblks) / kMegabyte,
        static_cast<double>(heap.hblkhd) / kMegabyte, static_cast<long long>(soak.LogLineCount()));
}

/// Warnings Qt printed: a widget misused or a picture drawn wrong says so there first.
QStringList qt_warnings;

void RecordWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) {
        qt_warnings.append(message);
        std::fprintf(stderr, "soak: Qt said: %s\n", message.toLocal8Bit().constData());
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    qInstallMessageHandler(RecordWarning);
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"settings", "The settings file to use and edit.", "file"},
                       {"commands", "Commands after the warm-up and before the close.", "n", "300"},
                       {"seed", "Seed of the command mix.", "s", "1"},
                       {"max-growth-mb", "Fail when the resident memory grows more.", "mb"}});
    parser.process(application);
    if (!parser.isSet("settings")) {
        std::fprintf(stderr, "soak: --settings FILE is required\n");
        return 2;
    }
    const int commands = parser.value("commands").toInt();
    Soak soak(parser.value("settings").toStdString(), parser.value("seed").toUInt());

    // Every kind of command once, every settings file swept once and every text typed once,
    // so that what is created on first use exists before the memory is measured.
    int done = 0;
    const auto run = [&](Kind kind, std::optional<std::size_t> choice = {}) {
        ++done;
        return soak.Run(kind, choice);
    };
    for (std::size_t i = 0; i < std::size(kVariants); ++i) {
        if (!run(Kind::kEditSettings, i) || !run(Kind::kSweep) || !run(Kind::kTyped, i)) {
            return 1;
        }
    }
    for (const Kind kind :
         {Kind::kCopyChart, Kind::kCopyWindow, Kind::kZoom, Kind::kScroll, Kind::kUnzoom,
          Kind::kScrollLog, Kind::kResize, Kind::kCloseDuringSweep}) {
        if (!run(kind)) {
            return 1;
        }
    }
    // The chart grows with the window, and so do the pictures it draws into: a sweep in the
    // largest window the soak takes makes them as large as they get.
    if (!run(Kind::kResize, 0) || !run(Kind::kSweep)) {
        return 1;
    }
    const double after_warm_up = ResidentMegabytes();
    PrintMemory(done, soak);
    // The same with the free heap handed back to the system: what remains is what the program
    // holds, so growth here and not above would be a leak rather than the allocator's reserve.
    malloc_trim(0);
    const double trimmed_after_warm_up = ResidentMegabytes();
    while (done < commands) {
        if (!run(soak.RandomKind())) {
            return 1;
        }
        if (done % 100 == 0) {
            PrintMemory(done, soak);
        }
    }
    const double at_end = ResidentMegabytes();
    malloc_trim(0);
    const double trimmed_at_end = ResidentMegabytes();
    if (!soak.CloseDuringSweepAndQuit()) {
        return 1;
    }
    soak.PrintCounts(done + 1);
    std::printf("soak: every sweep's report complete (%d sweeps checked line by line)\n",
                soak.sweeps_checked);
    if (!qt_warnings.isEmpty()) {
        std::fprintf(stderr, "soak: FAILED: Qt printed %lld warnings\n",
                     static_cast<long long>(qt_warnings.size()));
        return 1;
    }
    const double growth = at_end - after_warm_up;
    std::printf("soak: VmRSS after the warm-up %.1f MB, at the end %.1f MB, growth %+.1f MB\n",
                after_warm_up, at_end, growth);
    std::printf("soak: with the free heap returned: %.1f MB and %.1f MB, growth %+.1f MB\n",
                trimmed_after_warm_up, trimmed_at_end, trimmed_at_end - trimmed_after_warm_up);
    if (parser.isSet("max-growth-mb") && growth > parser.value("max-growth-mb").toDouble()) {
        std::fprintf(stderr, "soak: FAILED: the resident memory grew by more than %s MB\n",
                     parser.value("max-growth-mb").toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
