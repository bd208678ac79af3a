// map_window_bench [PASSES]: design maps filled in their window against `map` on the command
// line. Each pass runs the command line's map, then opens the main window, asks for the map from
// its chart menu as a user does, and takes the time from the dialog's "Построить" until the
// window shows every row, and the longest the window's thread kept a 5 ms timer waiting
// meanwhile (how long a hover or a drag could wait); it prints both times and their ratio, then
// the median ratio of the passes (default 5) against the goal of 1.3. Run it on a real X server
// (QT_QPA_PLATFORM=xcb under scripts/with-display): the offscreen platform puts nothing on any
// screen and would flatter the window.
//
//   W5  the example's plant, alfa 0.5 -> 10 by 0.01 (951 points), part 0.005 -> 0.1 by 0.001
//       (96 rows): some 91,000 runs
//   R5  W5 by 0.05 in alfa, with the textbook margins required (gain_db=6, phase_deg=45): every
//       point's margins, some 18,000 of them, a map of seconds
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include "tests/support/process.h"
#include "tests/support/temp_file.h"
#include "tests/ui/map_typing.h"
#include "ui/drawn_map.h"
#include "ui/form1.h"
#include "ui/map_dialog.h"
#include "ui/map_window.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Map {
    const char* name;
    const char* settings;
    int passes;  ///< of the passes asked for, at most
};

constexpr const char* kW5Settings =
    "[Data]\nx1=1\nf0=0\nKu=1\nKf=0\npart=0.05\nu0=10\n"
    "[L1P]\na2=0.1\na1=0.5\n"
    "[alfa]\nalfa1=0.5\nalfa2=10\nalfastep=0.01\n"
    "[Model]\nfactor=10\ntfinite=10\n";
constexpr const char* kR5Settings =
    "[Data]\nx1=1\nf0=0\nKu=1\nKf=0\npart=0.05\nu0=10\n"
    "[L1P]\na2=0.1\na1=0.5\n"
    "[alfa]\nalfa1=0.5\nalfa2=10\nalfastep=0.05\n"
    "[Model]\nfactor=10\ntfinite=10\n"
    "[Margins]\ngain_db=6\nphase_deg=45\n";
constexpr Map kMaps[] = {{"W5", kW5Settings, 1000}, {"R5", kR5Settings, 1}};
constexpr const char* kOver = "part=0.005:0.1:0.001";
constexpr std::int64_t kRows = 96;
constexpr double kGoal = 1.3;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

/// `map` as a whole process, its line per row on standard output.
double CommandLineSeconds(const std::filesystem::path& settings) {
    const Clock::time_point start = Clock::now();
    const modal::testing::ProcessResult result = modal::testing::RunProcess(
        MODAL_CLI_PATH, {"map", "--settings", settings.string(), "--over", kOver});
    const Clock::time_point end = Clock::now();
    return result.status == 0 ? Seconds(end - start) : -1.0;
}

struct WindowTimes {
    double filled = -1.0;  ///< from the dialog's accept to every row on screen; negative: never
    double longest_wait = 0.0;  ///< the longest a 5 ms timer waited beyond its time meanwhile
};

WindowTimes WindowSeconds(const std::filesystem::path& settings) {
    modal::ui::TForm1 form(settings);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fputs("map_window_bench: the window did not appear\n", stderr);
        return {};
    }
    QTest::qWait(200);
    form.findChild<QAction*>("BuildMap")->trigger();
    auto* dialog = form.findChild<modal::ui::MapDialog*>("MapDialog");
    if (dialog == nullptr || !QTest::qWaitForWindowExposed(dialog)) {
        std::fputs("map_window_bench: the map dialog did not appear\n", stderr);
        return {};
    }
    modal::testing::Type(*dialog, modal::testing::PartMapRequest());
    QTest::qWait(100);

    QEventLoop loop;
    Clock::time_point filled;
    // The map window is made inside the accept, and may fill before the loop below runs.
    bool over = false;
    const Clock::time_point start = Clock::now();
    dialog->accept();
    auto* window = form.findChild<modal::ui::MapWindow*>("MapWindow");
    if (window == nullptr) {
        std::fputs("map_window_bench: no map window opened\n", stderr);
        return {};
    }
    QObject::connect(window, &modal::ui::MapWindow::MapFilled, &loop, [&] {
        filled = Clock::now();
        over = true;
        loop.quit();
    });
    QTimer::singleShot(std::chrono::minutes(10), &loop, &QEventLoop::quit);
    QTimer tick;
    Clock::time_point last_tick = Clock::now();
    Clock::duration longest{};
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, now - last_tick - std::chrono::milliseconds(5));
        last_tick = now;
    });
    tick.start(5);
    if (!over) {
        loop.exec();
    }
    tick.stop();
    if (!over || window->Map().RowsDone() != kRows) {
        std::fputs("map_window_bench: the map window did not fill\n", stderr);
        return {};
    }
    const WindowTimes times{Seconds(filled - start), Seconds(longest)};
    window->close();
    QTest::qWait(100);
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int asked = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    for (const Map& map : kMaps) {
        const modal::testing::TempFile settings(map.settings);
        const int passes = std::min(asked, map.passes);
        std::vector<double> ratios;
        for (int pass = 0; pass < passes; ++pass) {
            const double cli = CommandLineSeconds(settings.path());
            const WindowTimes window = WindowSeconds(settings.path());
            if (cli <= 0.0 || window.filled <= 0.0) {
                std::fprintf(stderr, "map_window_bench: %s failed\n", map.name);
                return 1;
            }
            ratios.push_back(window.filled / cli);
            std::printf(
                "%s map, %s: window filled %.3f s (its thread kept a timer waiting %.0f ms at "
                "most), command line map %.3f s, ratio %.2f\n",
                map.name, kOver, window.filled, 1e3 * window.longest_wait, cli,
                window.filled / cli);
            std::fflush(stdout);
        }
        std::sort(ratios.begin(), ratios.end());
        const double median = ratios[ratios.size() / 2];
        std::printf(
            "%s map window against the command line: median ratio %.2f of %d passes (goal "
            "%.1f)%s\n",
            map.name, median, passes, kGoal, median <= kGoal ? "" : ": above the goal");
        std::fflush(stdout);
    }
    return 0;
}
