// window_sweep_bench [NAME...]: dense sweeps drawn live in the window against the same sweep on
// the command line. For each sweep it opens the window, clicks "Построить график", takes the
// time until the report's last line stands in the log, runs the command line on the same
// settings, and prints both times and their ratio. Run it on a real X server
// (QT_QPA_PLATFORM=xcb under scripts/with-display): the offscreen platform paints nothing on
// screen and would flatter the window. For a sweep whose loop turns unstable it also prints how
// long after the report the chart shaded the unstable region.
//
// A sweep with the margins window open (M) times from the click until that window shows the
// margins of every point, against the command line working out the same margins (sweep --json).
//
//   W2  the heavy sweep (bench/heavy_settings.h): 6000 runs of 200,000 steps
//   W3  the example's plant, alfa 1 to 7 by 0.001: 6000 points
//   W4  the same by 0.00006: 100,000 points
//   W5  W4 with the window closed as the sweep starts: it draws nothing more, and the sweep
//       should take no longer than on the command line
//   M4  W4 with the margins window open
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "bench/heavy_settings.h"
#include "engine/settings/texts.h"
#include "tests/support/process.h"
#include "tests/support/temp_file.h"
#include "ui/form1.h"
#include "ui/line_chart.h"
#include "ui/margins_window.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Sweep {
    const char* name;
    const char* alfastep;  ///< of the example's plant; none: the heavy sweep
    bool closed = false;   ///< the window is closed as the sweep starts
    bool margins = false;  ///< with the margins window open
};

constexpr Sweep kSweeps[] = {{"W2", nullptr},
                             {"W3", "0.001"},
                             {"W4", "0.00006"},
                             {"W5", "0.00006", true},
                             {"M4", "0.00006", false, true}};

std::string Settings(const Sweep& sweep) {
    if (sweep.alfastep == nullptr) {
        return std::string(modal::bench::kHeavySettings);
    }
    return std::string(
               "[Data]\nx1=1\nf0=0\nKu=1\nKf=0\npart=0.05\nu0=10\n"
               "[L1P]\na2=0.1\na1=0.5\n"
               "[alfa]\nalfa1=1\nalfa2=7\nalfastep=") +
           sweep.alfastep + "\n[Model]\nfactor=10\ntfinite=10\n";
}

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

/// The processor time the calling thread has used, in seconds.
double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

struct WindowTimes {
    double sweep = -1.0;      ///< from the click to the report's last line; negative: no report
    double window_cpu = 0.0;  ///< what the window's own thread spent of it: drawing, events
    double shaded = -1.0;     ///< from the report to the shaded unstable region; negative: none
    double filled = -1.0;     ///< from the click to the margins of every point shown
};

/// Opens the main window's margins window; null when it did not appear.
modal::ui::MarginsWindow* OpenMarginsWindow(modal::ui::TForm1& form) {
    form.findChild<QAction*>("ShowMargins")->trigger();
    auto* window = form.findChild<modal::ui::MarginsWindow*>("MarginsWindow");
    return window != nullptr && QTest::qWaitForWindowExposed(window) ? window : nullptr;
}

/// Waits until the margins window shows as many points as the main chart, at most `limit`;
/// returns whether it did.
bool WaitForMargins(modal::ui::TForm1& form, modal::ui::MarginsWindow& window,
                    Clock::duration limit) {
    const QLineSeries& drawn = *form.findChild<modal::ui::LineChart*>("Chart1")->Series(0);
    const QLineSeries& shown = *window.Chart().Series(modal::ui::kGainMarginSeries);
    const Clock::time_point start = Clock::now();
    while (shown.count() < drawn.count()) {
        if (Clock::now() - start > limit) {
            return false;
        }
        QTest::qWait(1);
    }
    return true;
}

WindowTimes WindowSeconds(const std::filesystem::path& settings, bool closed, bool margins) {
    modal::ui::TForm1 form(settings);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fputs("window_sweep_bench: the window did not appear\n", stderr);
        return {};
    }
    modal::ui::MarginsWindow* margins_window = margins ? OpenMarginsWindow(form) : nullptr;
    if (margins && margins_window == nullptr) {
        std::fputs("window_sweep_bench: the margins window did not appear\n", stderr);
        return {};
    }
    QTest::qWait(200);
    auto* memo = form.findChild<QPlainTextEdit*>("Memo1");
    // "Для оптимальной степени устойчивости alfaопт=...", whatever the numbers.
    const QString last_line =
        QString::fromUtf8(modal::texts::kOptimumParameters).section('=', 0, 0);
    const Clock::time_point start = Clock::now();
    const double cpu_start = ThreadCpuSeconds();
    if (closed) {
        // Runs inside the sweep, at its first chance to handle events.
        QTimer::singleShot(0, &form, [&form] { form.close(); });
    }
    // The sweep runs inside the click, handling the window's events as it goes.
    form.findChild<QPushButton*>("Button1")->click();
    const double cpu_end = ThreadCpuSeconds();
    const Clock::time_point end = Clock::now();
    const QString log = memo->toPlainText();
    if (!log.section('\n', -1).startsWith(last_line)) {
        std::fputs("window_sweep_bench: the report's last line is missing\n", stderr);
        return {};
    }
    WindowTimes times{Seconds(end - start), cpu_end - cpu_start};
    if (margins_window != nullptr) {
        if (!WaitForMargins(form, *margins_window, std::chrono::minutes(30))) {
            std::fputs("window_sweep_bench: the margins window did not fill\n", stderr);
            return {};
        }
        times.filled = Seconds(Clock::now() - start);
    }
    auto* chart = form.findChild<modal::ui::LineChart*>("Chart1");
    while (!chart->ShadedFrom() && Clock::now() - end < std::chrono::seconds(5)) {
        QTest::qWait(1);
    }
    if (chart->ShadedFrom()) {
        times.shaded = Seconds(Clock::now() - end);
    }
    return times;
}

/// The command line's sweep; with `margins`, working out every point's margins for its JSON.
double CommandLineSeconds(const std::filesystem::path& settings, bool margins) {
    std::vector<std::string> arguments = {"sweep", "--settings", settings.string()};
    const modal::testing::TempFile json({}, ".json");
    if (margins) {
        arguments.insert(arguments.end(), {"--json", json.path().string()});
    }
    const Clock::time_point start = Clock::now();
    const modal::testing::ProcessResult result =
        modal::testing::RunProcess(MODAL_CLI_PATH, arguments);
    const Clock::time_point end = Clock::now();
    return result.status == 0 ? Seconds(end - start) : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    std::vector<std::string> wanted(argv + 1, argv + argc);
    int status = 0;
    for (const Sweep& sweep : kSweeps) {
        if (!wanted.empty() &&
            std::find(wanted.begin(), wanted.end(), sweep.name) == wanted.end()) {
            continue;
        }
        const modal::testing::TempFile settings(Settings(sweep));
        const double cli = CommandLineSeconds(settings.path(), sweep.margins);
        const WindowTimes times = WindowSeconds(settings.path(), sweep.closed, sweep.margins);
        const double window = times.sweep;
        if (cli <= 0.0 || window <= 0.0) {
            std::fprintf(stderr, "window_sweep_bench: %s failed\n", sweep.name);
            status = 1;
            continue;
        }
        std::printf(
            "%s alfastep=%s%s: window %.3f s (its thread busy %.3f s), command line%s %.3f s, "
            "ratio %.2f",
            sweep.name, sweep.alfastep != nullptr ? sweep.alfastep : "0.001 (heavy)",
            sweep.closed ? " closed at the start" : "", window, times.window_cpu,
            sweep.margins ? " with --json" : "", cli, window / cli);
        if (times.filled >= 0.0) {
            std::printf(", margins window filled %.3f s after the click, ratio %.2f", times.filled,
                        times.filled / cli);
        }
        if (times.shaded >= 0.0) {
            std::printf(", unstable region shaded %.3f s after the report", times.shaded);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return status;
}
