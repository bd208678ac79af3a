/*
 * Runs whole sweeps through the engine and checks what comes out: the exact log, the calls made on
 * the chart, the stored points and the report. The fixture writes the settings file, RunSweep
 * reads it and drives a CallRecorder, and the tests compare the recorded calls and points with
 * worked numbers. Covered are the choice of the optimum, the ways a sweep ends or is refused,
 * faults, the optional stability analysis, and which settings the drawn points belong to. The
 * recorder and log outlive a single sweep, so tests that sweep repeatedly clear what they are
 * about to compare.
 */
#include "engine/sweep/sweep.h"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/analysis/margins.h"
#include "engine/sweep/chart_series.h"
#include "engine/sweep/recorded_chart.h"
#include "tests/engine/analysis/plants.h"
#include "tests/engine/engine_fixture.h"

namespace modal::testing {
namespace {

using Lines = std::vector<std::string>;

// Opens the log of a sweep of the worked settings. Here dt is part / factor = 0.05 / 10 = 0.005.
// Tests that skip begin() + 4 skip these four lines, and at(5) is the line after "Выполняю
// расчет...".
const Lines kWorkedEcho = {
    "Расчет будет выполнен для следующих исходных данных:",
    "x1=1.000 f0=0.000 Ku=1.000 Kf=0.000 part=0.050 u0=1000.000 a2=0.100 a1=0.500",
    "Параметры интегрирования:",
    "Кратность dt=10 dt=0.0050 сек tfinite=10.00 сек",
};

// Takes head by value, so a constant such as kWorkedEcho is copied and stays unchanged.
Lines Concat(Lines head, const Lines& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

/// Records every call of the sweep on its view, in order, beside the points themselves.
class CallRecorder : public RecordedChart {
public:
    // Notes the call, then passes it on so that the base chart still does its own work.
    void ClearSeries(int series) override {
        calls.push_back("clear " + std::to_string(series));
        RecordedChart::ClearSeries(series);
    }

    void TakePoint(const SweepPoint& point) override {
        calls.push_back("point");
        taken.push_back(point);
    }

    void AddPoint(int series, double x, double y, VclColor color) override {
        calls.push_back("add " + std::to_string(series));
        RecordedChart::AddPoint(series, x, y, color);
    }

    void ProcessPendingEvents() override {
        calls.push_back("events");
        RecordedChart::ProcessPendingEvents();
    }

    std::vector<std::string> calls;
    std::vector<SweepPoint> taken;
};

// The x coordinates in drawing order, which for a sweep are its alfa values.
std::vector<double> Xs(const std::vector<ChartPoint>& points) {
    std::vector<double> xs;
    for (const ChartPoint& point : points) {
        xs.push_back(point.x);
    }
    return xs;
}

class SweepTest : public EngineTest {
protected:
    // Shared by all sweeps within one test; calls and taken keep growing until the test clears
    // them.
    CallRecorder chart_;
};

TEST_F(SweepTest, WorkedSweepFindsTheMinimumAtSixAndAHalf) {
    chart_.AddPoint(kErrorSeries, 0.0, 0.0, 0);  // left over from an earlier sweep
    // Series 3 gets a point too, to show below that the sweep leaves it in place.
    chart_.AddPoint(3, 0.0, 0.0, 0);
    // Drops the two calls made just above, so that the recording begins with the sweep.
    chart_.calls.clear();
    engine_.RunSweep(chart_);

    // The coefficients can be checked by hand with a2=0.1, a1=0.5 and Ku=1: Ke = 0.1 * 6.5^3 =
    // 27.4625, b2 = (3 * 0.1 * 6.5 - 0.5) / Ke = 0.0528 and b1 = (3 * 0.1 * 6.5^2 - 1) / Ke =
    // 0.4251.
    EXPECT_EQ(log_.lines,
              Concat(kWorkedEcho,
                     {"Выполняю расчет...", "Минимум e=0.49584 достигнут при alfa=6.500",
                      "Результаты синтеза:", "alfa**=6.500 > alfa*=6.500, значит alfaопт=6.500",
                      "Минимально возможная ошибка e(6.500)=0.49584",
                      "Для оптимальной степени устойчивости alfaопт=6.50000 Ke=27.46250 "
                      "b2=0.0527992733 b1=0.4251251817"}));

    // The run for 7.5 fails, so it has no point.
    const std::vector<double> alfas = {1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6, 6.5, 7};
    // VCL colours keep blue in the high byte and red in the low one: these are blue, green and
    // red.
    const VclColor colors[] = {0xFF0000, 0x008000, 0x0000FF};
    for (int series = 0; series < 3; ++series) {
        SCOPED_TRACE(series);
        const auto& points = chart_.points[static_cast<std::size_t>(series)];
        EXPECT_EQ(Xs(points), alfas);
        for (const ChartPoint& point : points) {
            EXPECT_EQ(point.color, colors[series]);
        }
    }
    // Index 11 is alfa 1 + 11 * 0.5 = 6.5. Hexadecimal literals pin the exact single-precision
    // results, which the rounded log lines cannot do.
    EXPECT_EQ(chart_.points[kErrorSeries][11].y, static_cast<double>(0x1.fbbc72p-2f));
    EXPECT_EQ(chart_.points[kPeakSeries][11].y, static_cast<double>(0x1.bf31aap+4f));
    EXPECT_EQ(chart_.points[kLimitSeries][11].y, 1000.0);
    EXPECT_EQ(chart_.points[3].size(), 1u);  // the fourth series is none of the sweep's business

    std::vector<std::string> expected_calls = {"clear 0", "clear 1", "clear 2"};
    for (std::size_t i = 0; i < alfas.size(); ++i) {
        // The stored point comes first, then its three coordinates, then the view's chance to
        // handle events, once per point.
        expected_calls.insert(expected_calls.end(), {"point", "add 0", "add 1", "add 2", "events"});
    }
    EXPECT_EQ(chart_.calls, expected_calls);
    // Each point as the sweep stored it, beside its coordinates on the chart.
    ASSERT_EQ(chart_.taken.size(), alfas.size());
    // Widening a float to double is exact, so plain equality is right here.
    for (std::size_t i = 0; i < alfas.size(); ++i) {
        const SweepPoint& point = chart_.taken[i];
        EXPECT_EQ(static_cast<double>(point.alfa), alfas[i]);
        EXPECT_EQ(static_cast<double>(point.e), chart_.points[kErrorSeries][i].y);
        EXPECT_EQ(static_cast<double>(point.umax), chart_.points[kPeakSeries][i].y);
        EXPECT_EQ(point.u0, 1000.0f);
        EXPECT_FALSE(point.rho);  // no analysis was asked for
    }

    EXPECT_EQ(engine_.alfa, 7.5f);  // the run that failed
    // This is 27.4625, the gain for 6.5: the parameters end as those of the optimum although alfa
    // stays at the failed run.
    EXPECT_EQ(engine_.parameters.Ke, 0x1.b76666p+4f);
}

TEST_F(SweepTest, TheShippedExampleStopsAtTheControlLimit) {
    const std::string example = MODAL_SOURCE_DIR "/examples/modal-synth.txt";
    Engine engine(log_, example, ".");
    engine.RunSweep(chart_);
    // Drops the echo lines, leaving the results alone.
    const Lines tail(log_.lines.begin() + 4, log_.lines.end());
    EXPECT_EQ(tail,
              (Lines{"Выполняю расчет...", "При alfa=5.000 max(u)=12.500 стал больше чем u0=10.000",
                     "Также при alfa=5.000 e=0.623", "Минимум e=0.49584 достигнут при alfa=6.500",
                     "Результаты синтеза:", "alfa**=5.000 < alfa*=6.500, значит aопт=5.000",
                     "Минимально возможная ошибка e(5.000)=0.62251",
                     "Для оптимальной степени устойчивости alfaопт=5.00000 Ke=12.50000 "
                     "b2=0.0799999982 b1=0.5199999809"}));
    // Passing u0 at alfa 5 does not cut the drawing short: the chart still runs to 7. Only the
    // optimum is held back, to 5 instead of the minimum at 6.5.
    EXPECT_EQ(chart_.points[kErrorSeries].size(), 13u);
}

TEST_F(SweepTest, APeakEqualToTheLimitIsWithinIt) {
    WriteWorkedSettingsWith({"u0=12.5"});  // the peak at alfa 5 is Ke = 12.5 exactly
    engine_.RunSweep(chart_);
    // At 5 the peak equals u0 and is let through. The first alfa reported is 5.5, where Ke = 0.1 *
    // 5.5^3 = 16.6375.
    EXPECT_EQ(log_.lines.at(5), "При alfa=5.500 max(u)=16.638 стал больше чем u0=12.500");
}

TEST_F(SweepTest, AlfaDriftsInSinglePrecision) {
    WriteSettings("[alfa]\nalfa1=0.1\nalfa2=2\nalfastep=0.1\n");  // the default plant
    engine_.RunSweep(chart_);
    const std::vector<double> xs = Xs(chart_.points[kErrorSeries]);
    // The values 0.1 to 1.9; the next sum lies past the end.
    ASSERT_EQ(xs.size(), 19u);
    EXPECT_EQ(xs[0], static_cast<double>(0.100000001f));
    EXPECT_EQ(xs[1], static_cast<double>(0.200000003f));
    EXPECT_EQ(xs[2], static_cast<double>(0.300000012f));
    EXPECT_EQ(xs[18], static_cast<double>(1.90000033f));
    // Each alfa is the previous one plus the step, so rounding errors pile up. The sum that ended
    // the sweep stays in alfa.
    EXPECT_EQ(engine_.alfa, 2.00000024f);
}

TEST_F(SweepTest, StopsAfterDrawingAPeakAboveAThousand) {
    WriteWorkedSettingsWith({"Ku=0.001"});  // the first update's u = Ke = 100 alfa^3
    engine_.RunSweep(chart_);
    // 100 * 2^3 = 800 is below a thousand and 100 * 2.5^3 = 1562.5 above it. That last point is
    // still drawn, and alfa is not stepped any further.
    EXPECT_EQ(Xs(chart_.points[kPeakSeries]), (std::vector<double>{1, 1.5, 2, 2.5}));
    EXPECT_EQ(chart_.points[kPeakSeries].back().y, 1562.5);
    EXPECT_EQ(engine_.alfa, 2.5f);
    // rfind with position 0 tests for a prefix only.
    EXPECT_EQ(log_.lines.back().rfind("Для оптимальной степени устойчивости alfaопт=2.50000", 0),
              0u);
}

TEST_F(SweepTest, CountsTheFirstRunEvenAboveTheInitialMinimum) {
    // Errors grow with x1, so here they are of the order of 1e13. The first run must become the
    // minimum however large its error is, or the search might find none. The range holds just 1
    // and 1.5, and 1.5 has the smaller error.
    WriteWorkedSettingsWith({"x1=1e13", "alfa2=2"});
    engine_.RunSweep(chart_);
    EXPECT_EQ(log_.lines.at(5), "Минимум e=20277670969344.00000 достигнут при alfa=1.500");
}

struct GuardCase {
    const char* name;
    std::vector<std::string_view> changes;
    Lines tail;  // the log after the echo lines
    std::size_t points;
};

TEST_F(SweepTest, RefusesSweepsThatCouldNeverEnd) {
    const char* const kNoRun =
        "Нет ни одного успешного расчета: оптимальная степень устойчивости не найдена";
    // Bad steps are refused before the calculation line is logged. An empty range needs no step,
    // so a zero alfastep passes there and the sweep just reports that no run succeeded. With
    // factor=1048576, dt is 0.05 / 2^20, about 4.8e-8. That is less than half the spacing of
    // floats at 1, about 1.2e-7, so adding it to t = 1 changes nothing.
    const GuardCase cases[] = {
        {"negative period",
         {"part=-0.05"},
         {"Шаг интегрирования dt=-0.0050 сек должен быть больше нуля"},
         0},
        {"negative factor",
         {"factor=-10"},
         {"Шаг интегрирования dt=-0.0050 сек должен быть больше нуля"},
         0},
        {"zero alfastep", {"alfastep=0"}, {"Шаг alfastep=0.00000 должен быть больше нуля"}, 0},
        {"negative alfastep",
         {"alfastep=-0.5"},
         {"Шаг alfastep=-0.50000 должен быть больше нуля"},
         0},
        {"empty range, zero step",
         {"alfa1=10", "alfa2=1", "alfastep=0"},
         {"Выполняю расчет...", kNoRun},
         0},
        {"equal bounds", {"alfa1=2", "alfa2=2"}, {"Выполняю расчет...", kNoRun}, 0},
        {"first run fails", {"alfa1=7.5"}, {"Выполняю расчет...", kNoRun}, 0},
        {"step lost in alfa",
         {"alfastep=1e-8"},
         {"Выполняю расчет...",
          "Шаг alfastep=0.0000000100 слишком мал: alfa=1.00000 больше не растет",
          "Минимум e=3.05573 достигнут при alfa=1.000",
          "Результаты синтеза:", "alfa**=1.000 > alfa*=1.000, значит alfaопт=1.000",
          "Минимально возможная ошибка e(1.000)=3.05573",
          "Для оптимальной степени устойчивости alfaопт=1.00000 Ke=0.10000 b2=-1.9999998808 "
          "b1=-7.0000000000"},
         1},
        {"clock stands still",
         {"factor=1048576"},
         {"Выполняю расчет...",
          "При alfa=1.000 время t=1.00 сек перестало расти: шаг dt=0.0000000477 слишком мал для "
          "tfinite=10.00 сек",
          kNoRun},
         0},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWorkedSettingsWith(c.changes);
        log_.lines.clear();
        // A refused sweep does not clear the chart, so points of the previous case would be
        // counted for this one.
        chart_.points = {};
        engine_.RunSweep(chart_);
        // The echo lines come first in each of these cases, the refused ones included.
        EXPECT_EQ(Lines(log_.lines.begin() + 4, log_.lines.end()), c.tail);
        EXPECT_EQ(chart_.points[kErrorSeries].size(), c.points);
    }
}

TEST_F(SweepTest, ReportsTheLineThatSaidTheStepWasLost) {
    struct Case {
        const char* change;
        std::int64_t runs;
        const char* line;  // empty: the step was never lost
    };

    // A step of 1e-30 prints as zero with ten decimals, yet it is above zero: it is not refused
    // but runs once and is then found lost.
    const Case cases[] = {
        {"alfastep=1e-30", 1,
         "Шаг alfastep=0.0000000000 слишком мал: alfa=1.00000 больше не растет"},
        {"alfastep=1e-8", 1,
         "Шаг alfastep=0.0000000100 слишком мал: alfa=1.00000 больше не растет"},
        {"alfastep=0.5", 13, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        WriteWorkedSettingsWith({c.change});
        log_.lines.clear();
        const SweepReport report = engine_.RunSweep(chart_);
        EXPECT_EQ(report.line, c.line);
        EXPECT_EQ(report.runs, c.runs);
        // The expected ending follows from the table: a line is given exactly where the step is
        // lost.
        EXPECT_EQ(report.ending, *c.line == '\0' ? Ending::kCompleted : Ending::kAlfaStepLost);
        // The sweep still chose its optimum among the runs it drew.
        EXPECT_TRUE(report.ChoseOptimum());
        EXPECT_TRUE(log_.lines.back().starts_with("Для оптимальной степени устойчивости"));
    }
}

TEST_F(SweepTest, AFaultKeepsWhatWasDrawnAndLogged) {
    // e = s x1 fits a float at alfa 6.5 but not at 7, where the error integral is larger.
    WriteWorkedSettingsWith({"x1=3e38", "alfa1=6.5"});
    // An exception leaves no return value, so the report is read from LastSweep() afterwards.
    EXPECT_EQ(FaultOf([&] { engine_.RunSweep(chart_, SweepAnalysis::kEveryPoint); }),
              "Floating point overflow");
    // The echo and "Выполняю расчет..."; no result line follows a fault.
    EXPECT_EQ(log_.lines.size(), 5u);
    EXPECT_EQ(Xs(chart_.points[kErrorSeries]), std::vector<double>{6.5});
    EXPECT_EQ(chart_.points[kLimitSeries].size(), 1u);

    // The report as far as the sweep got, its analysis included.
    const SweepReport& report = engine_.LastSweep();
    EXPECT_EQ(report.ending, Ending::kFault);
    EXPECT_EQ(report.fault, "Floating point overflow");
    EXPECT_FALSE(report.ChoseOptimum());
    EXPECT_TRUE(report.drew);
    EXPECT_EQ(report.runs, 1);
    ASSERT_TRUE(report.stability);
    // The only run finished before the fault, 6.5, is also the best damped one.
    EXPECT_EQ(report.stability->best_damped, 6.5f);
    EXPECT_FALSE(report.stability->first_unstable);

    // A fault while reading the settings: nothing read, nothing drawn, nothing analysed.
    WriteWorkedSettingsWith({"x1=1e39"});
    // 1e39 is beyond the range of a float, so it overflows while the settings are read.
    EXPECT_EQ(FaultOf([&] { engine_.RunSweep(chart_, SweepAnalysis::kRegion); }),
              "Floating point overflow");
    EXPECT_FALSE(engine_.LastSweep().settings);
    EXPECT_FALSE(engine_.LastSweep().drew);
    // The analysis was asked for, so its part of the report exists, but without points it has no
    // region.
    ASSERT_TRUE(engine_.LastSweep().stability);
    EXPECT_FALSE(engine_.LastSweep().stability->RegionStart());
}

TEST_F(SweepTest, WorksOutTheLoopsStabilityAsFarAsAsked) {
    struct Case {
        SweepAnalysis analysis;
        bool every_rho;                    // each point has its radius
        std::optional<float> best_damped;  // known only with every radius
        bool margins;                      // each point has its margins
    };

    // Each level adds to the one before: the region alone, then the radius of each point, then its
    // margins as well.
    const Case cases[] = {
        {SweepAnalysis::kRegion, false, std::nullopt, false},
        {SweepAnalysis::kEveryPoint, true, 5.0f, false},
        {SweepAnalysis::kWithMargins, true, 5.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.analysis));
        // The recorder is shared by the cases; old points would break the count of 13.
        chart_.taken.clear();
        const SweepReport report = engine_.RunSweep(chart_, c.analysis);
        ASSERT_TRUE(report.stability);
        // The worked loop turns unstable at its last point, 7, crossing just before it.
        EXPECT_EQ(report.stability->first_unstable, 7.0f);
        ASSERT_TRUE(report.stability->RegionStart());
        // The crossing lies between the last two points, 6.5 and 7, so it cannot simply be one of
        // the drawn alfa values.
        EXPECT_NEAR(*report.stability->RegionStart(), 6.936, 1e-3);
        EXPECT_EQ(report.stability->best_damped, c.best_damped);
        ASSERT_EQ(chart_.taken.size(), 13u);
        for (const SweepPoint& point : chart_.taken) {
            EXPECT_EQ(point.rho.has_value(), c.every_rho) << point.alfa;
            EXPECT_EQ(point.margins.has_value(), c.margins) << point.alfa;
        }
        if (c.margins) {
            // Each point's margins are its run's controller's; the most robust point tolerates
            // some 90 %, against 26 % at the first point and 28 % at the best damped one.
            for (const SweepPoint& point : chart_.taken) {
                // Works the margins out afresh from the drawn settings and the controller
                // synthesised for this alfa, then expects exact agreement.
                const std::optional<LoopMargins> own = MarginsOf(
                    *engine_.DrawnSettings(), Synthesised(*engine_.DrawnSettings(), point.alfa));
                ASSERT_TRUE(own);
                EXPECT_EQ(point.margins->stable, own->stable) << point.alfa;
                EXPECT_EQ(point.margins->plant_error_percent, own->plant_error_percent)
                    << point.alfa;
                EXPECT_EQ(point.margins->gain_upper_db, own->gain_upper_db) << point.alfa;
            }
            EXPECT_FALSE(chart_.taken[12].margins->stable);
            // Index 8 is alfa 1 + 8 * 0.5 = 5, and index 12 above is alfa 7.
            EXPECT_NEAR(chart_.taken[8].margins->plant_error_percent, 28.4, 0.05);
            EXPECT_EQ(report.stability->most_robust, 2.0f);
        } else {
            EXPECT_FALSE(report.stability->most_robust);
        }
        if (c.every_rho) {
            EXPECT_NEAR(*chart_.taken[8].rho, 0.8480, 5e-5);  // alfa 5
            // A spectral radius above 1 means an unstable sampled loop, which agrees with
            // first_unstable being 7.
            EXPECT_NEAR(*chart_.taken[12].rho, 1.0060, 5e-5);
        }
    }
    // Nothing asked, nothing worked out.
    EXPECT_FALSE(engine_.RunSweep(chart_).stability);
}

TEST_F(SweepTest, KnowsTheSettingsOfThePointsItDrew) {
    // Before the first sweep there are no drawn points, hence no settings and no stability to
    // give.
    EXPECT_FALSE(engine_.DrawnSettings());
    EXPECT_FALSE(engine_.DrawnPointStability(7.0f));

    engine_.RunSweep(chart_);
    // Used both before and after the refused sweep, to show that the answer stays the same.
    const auto unstable_at_seven = [&] {
        const std::optional<PointStability> seven = engine_.DrawnPointStability(7.0f);
        return seven && !seven->stable && std::abs(seven->spectral_radius - 1.0060) < 5e-5;
    };
    EXPECT_TRUE(unstable_at_seven());

    // A refused sweep draws nothing: the points shown are still the last sweep's, and so are
    // their settings, whatever commands read since.
    WriteWorkedSettingsWith({"alfastep=0", "part=0.2"});
    EXPECT_EQ(engine_.RunSweep(chart_).ending, Ending::kRefused);
    EXPECT_FALSE(engine_.LastSweep().drew);
    ASSERT_TRUE(engine_.DrawnSettings());
    EXPECT_EQ(engine_.DrawnSettings()->part, 0.05f);
    EXPECT_TRUE(unstable_at_seven());

    WriteWorkedSettingsWith({"part=0.01"});  // sampled finely enough to stay stable at 7
    // This sweep does draw, so its settings replace the kept ones.
    engine_.RunSweep(chart_);
    EXPECT_EQ(engine_.DrawnSettings()->part, 0.01f);
    ASSERT_TRUE(engine_.DrawnPointStability(7.0f));
    EXPECT_TRUE(engine_.DrawnPointStability(7.0f)->stable);
}

/// A view whose own drawing leaves every fault flag set, as toolkit code may.
class FlagRaisingView : public RecordedChart {
public:
    // Called after the coordinates of each point, so the flags are already set when the sweep
    // carries on with the next run.
    void ProcessPendingEvents() override { std::feraiseexcept(kFaultFlags); }
};

TEST_F(SweepTest, FlagsRaisedByTheViewAreNotFaults) {
    FlagRaisingView view;
    EXPECT_EQ(FaultOf([&] { engine_.RunSweep(view); }), "");
    // All 13 points are there, so the raised flags did not end the sweep early either.
    EXPECT_EQ(view.points[kErrorSeries].size(), 13u);
}

}  // namespace
}  // namespace modal::testing
