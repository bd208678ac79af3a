#include "engine/core/closed_loop.h"

#include <ostream>

#include "tests/engine/engine_fixture.h"

namespace modal::testing {
namespace {

constexpr std::string_view kNoFile = "";

class SimulateRunTest : public EngineTest {
protected:
    /// Loads the settings and integrates one run for `alfa` at the engine's level below
    /// SimulateRun, where steps and updates are counted.
    RunTrace Trace(float alfa) {
        engine_.LoadSettings();
        engine_.ComputeParameters(alfa);
        return IntegrateClosedLoop(engine_.settings, engine_.parameters);
    }
};

struct RunCase {
    const char* name;
    std::string_view settings;  // empty: the defaults of a missing file
    float alfa;
    RunStatus status;
    std::int64_t steps;
    float e;  // as stored, to the last bit
};

const RunCase kRunCases[] = {
    {"worked, alfa 1", kWorkedSettings, 1.0f, RunStatus::kCompleted, 2000, 0x1.872224p+1f},
    {"worked, alfa 2", kWorkedSettings, 2.0f, RunStatus::kCompleted, 2000, 0x1.85e88cp+0f},
    {"worked, alfa 6.5", kWorkedSettings, 6.5f, RunStatus::kCompleted, 2000, 0x1.fbbc72p-2f},
    {"worked, alfa 7", kWorkedSettings, 7.0f, RunStatus::kCompleted, 2000, 0x1.29de18p+0f},
    {"worked, alfa 7.5", kWorkedSettings, 7.5f, RunStatus::kDiverged, 1073, 0.0f},
    {"defaults, alfa 0.1", kNoFile, 0.1f, RunStatus::kCompleted, 1000, 0.991037548f},
    {"defaults, alfa 1", kNoFile, 1.0f, RunStatus::kCompleted, 1000, 0.320048839f},
    {"defaults, alfa 3", kNoFile, 3.0f, RunStatus::kCompleted, 1000, 0.11945051f},
    {"defaults, alfa 4", kNoFile, 4.0f, RunStatus::kDiverged, 373, 0.0f},
};

TEST_F(SimulateRunTest, ReproducesTheWorkedRuns) {
    for (const RunCase& c : kRunCases) {
        SCOPED_TRACE(c.name);
        WriteSettings(c.settings);
        const RunTrace trace = Trace(c.alfa);
        EXPECT_EQ(trace.status, c.status);
        EXPECT_EQ(trace.steps, c.steps);

        RunResult result{-1.0f, -1.0f};
        const bool completed = engine_.SimulateRun(c.alfa, result);
        EXPECT_EQ(completed, c.status == RunStatus::kCompleted);
        if (completed) {
            EXPECT_EQ(result.e, c.e);
            EXPECT_EQ(trace.updates, trace.steps / engine_.settings.factor);
        } else {
            EXPECT_EQ(result.e, -1.0f);  // a failed run leaves the result alone
            EXPECT_EQ(result.umax, -1.0f);
        }
    }
}

TEST_F(SimulateRunTest, WorkedErrorIndicesToSixDigits) {
    const std::pair<float, float> expected[] = {
        {1.0f, 3.05573f}, {2.0f, 1.52308f}, {6.5f, 0.495836f}, {7.0f, 1.16355f}};
    engine_.LoadSettings();
    for (const auto& [alfa, e] : expected) {
        RunResult result;
        ASSERT_TRUE(engine_.SimulateRun(alfa, result));
        EXPECT_NEAR(result.e, e, 5e-6f * e) << "alfa " << alfa;
    }
}

TEST_F(SimulateRunTest, CountsStepsAsTheFloatClockAdvances) {
    struct StepCase {
        const char* changes[3];
        std::int64_t steps;
    };

    const StepCase cases[] = {
        {{"part=0.1", "factor=10", "tfinite=10"}, 1000},
        {{"part=0.1", "factor=10", "tfinite=1"}, 101},   // not 100
        {{"part=0.01", "factor=3", "tfinite=4"}, 1201},  // not 1200
        {{"part=0.1", "factor=10", "tfinite=0"}, 0},
        {{"part=0.1", "factor=10", "tfinite=-3"}, 0},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.steps));
        WriteWorkedSettingsWith({c.changes[0], c.changes[1], c.changes[2]});
        EXPECT_EQ(Trace(1.0f).steps, c.steps);
    }
}

TEST_F(SimulateRunTest, TakesNoStepWithoutTime) {
    WriteWorkedSettingsWith({"tfinite=0"});
    engine_.LoadSettings();
    RunResult result{-1.0f, -1.0f};
    ASSERT_TRUE(engine_.SimulateRun(2.0f, result));
    EXPECT_EQ(result.e, 0.0f);
    EXPECT_EQ(result.umax, 0.0f);
}

TEST_F(SimulateRunTest, UpdatesTheControllerEveryFactorSteps) {
    // A step of 2^-7 s keeps the clock exact, so tfinite says how many steps are taken.
    WriteWorkedSettingsWith({"part=0.078125"});
    engine_.LoadSettings();
    engine_.ComputeParameters(2.0f);
    ModelSettings settings = engine_.settings;
    ASSERT_EQ(settings.dt, 0x1p-7f);
    settings.tfinite = 9 * 0x1p-7f;
    const RunTrace nine = IntegrateClosedLoop(settings, engine_.parameters);
    EXPECT_EQ(nine.steps, 9);
    EXPECT_EQ(nine.u, 0.0f);
    settings.tfinite = 10 * 0x1p-7f;  // the tenth step updates; the plant is still at rest
    const RunTrace first = IntegrateClosedLoop(settings, engine_.parameters);
    EXPECT_EQ(first.steps, 10);
    EXPECT_EQ(first.updates, 1);
    EXPECT_EQ(first.u, engine_.parameters.Ke);
    EXPECT_EQ(first.umax, engine_.parameters.Ke);

    settings.factor = 1;
    const RunTrace every = IntegrateClosedLoop(settings, engine_.parameters);
    EXPECT_EQ(every.updates, every.steps);
}

TEST_F(SimulateRunTest, ReportsThePeakOfTheControlSignal) {
    engine_.LoadSettings();
    RunResult result;
    ASSERT_TRUE(engine_.SimulateRun(2.0f, result));
    // The first update gives u = Ke, the largest value of this well-damped loop.
    EXPECT_EQ(result.umax, engine_.parameters.Ke);
    // At 6.5 the sampled controller overshoots: the peak comes later and is larger.
    ASSERT_TRUE(engine_.SimulateRun(6.5f, result));
    EXPECT_EQ(result.umax, 0x1.bf31aap+4f);
    EXPECT_GT(result.umax, engine_.parameters.Ke);
}

TEST_F(SimulateRunTest, ScalesTheErrorByX1ButNotTheFailureTest) {
    WriteWorkedSettingsWith({"x1=0"});
    engine_.LoadSettings();
    RunResult result{-1.0f, -1.0f};
    ASSERT_TRUE(engine_.SimulateRun(1.0f, result));
    EXPECT_EQ(result.e, 0.0f);
    EXPECT_FALSE(engine_.SimulateRun(7.5f, result));
}

struct FaultCase {
    const char* name;
    std::vector<std::string_view> changes;
    float alfa;
    const char* fault;
};

TEST_F(SimulateRunTest, FaultsEndTheRun) {
    const FaultCase cases[] = {
        {"a2 = 0, which leaves Ke 0 for b2 to divide by",
         {"a2=0"},
         1.0f,
         "Floating point division by zero"},
        // The clock stands still from the first step, but the update's 0/0 comes first.
        {"part = 0", {"part=0"}, 1.0f, "Invalid floating point operation"},
        // x'' leaves the float range in the step whose error integral passes 10: the fault
        // wins over the failed run.
        {"a state beyond float", {"part=10", "tfinite=100"}, 1.4e13f, "Floating point overflow"},
        {"an error index beyond float", {"x1=3e38"}, 1.0f, "Floating point overflow"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWorkedSettingsWith(c.changes);
        engine_.LoadSettings();
        RunResult result{-1.0f, -1.0f};
        EXPECT_EQ(FaultOf([&] { engine_.SimulateRun(c.alfa, result); }), c.fault);
        EXPECT_EQ(result.e, -1.0f);
    }
}

TEST_F(SimulateRunTest, EndsARunWhoseClockStandsStill) {
    // 0.05 / 2^20 vanishes beside t long before 10 s: without the guard the run never ends.
    WriteWorkedSettingsWith({"factor=1048576"});
    engine_.LoadSettings();
    RunResult result{-1.0f, -1.0f};
    EXPECT_FALSE(engine_.SimulateRun(1.0f, result));
    EXPECT_EQ(result.e, -1.0f);
    ASSERT_EQ(log_.lines.size(), 5u);
    EXPECT_EQ(log_.lines.back(),
              "При alfa=1.000 время t=1.00 сек перестало расти: шаг dt=0.0000000477 слишком мал "
              "для tfinite=10.00 сек");
}

struct StallCase {
    const char* name;
    std::vector<std::string_view> changes;
    RunStatus status;
    std::int64_t steps;
    std::int64_t updates;
    const char* fault;  // "" when the run ends without one
};

// Once the clock stands still before the plant moves, every step repeats the one before it bit
// for bit until the controller's next update; those steps need not be taken one by one, but
// the run must end as if they had been.
TEST_F(SimulateRunTest, EndsAStalledRunAsIfEveryStepWereTaken) {
    const StallCase cases[] = {
        // dt = 2^-30: t stops at 2^-6 after 2^24 steps, the first update comes at step 2^25.
        {"clock stops before the first update",
         {"part=0.03125", "factor=33554432"},
         RunStatus::kClockStalled,
         33554432,
         1,
         ""},
        {"the largest factor", {"factor=2147483647"}, RunStatus::kClockStalled, 2147483647, 1, ""},
        // dt = 0: the first update's 0/0 is still met, however far away it is.
        {"no time step, the largest factor",
         {"part=0", "factor=2147483647"},
         RunStatus::kClockStalled,
         2147483647,
         1,
         "Invalid floating point operation"},
        {"no time step",
         {"part=0"},
         RunStatus::kClockStalled,
         10,
         1,
         "Invalid floating point operation"},
        // dt = 2^-28: the plant moves from step 2^23 on, the clock stops after step 2^24, and
        // the moving plant is integrated up to the next update.
        {"clock stops between updates",
         {"part=0.03125", "factor=8388608"},
         RunStatus::kClockStalled,
         25165824,
         3,
         ""},
    };
    for (const StallCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWorkedSettingsWith(c.changes);
        ClearFloatFaults();
        const RunTrace trace = Trace(1.0f);
        EXPECT_EQ(trace.status, c.status);
        EXPECT_EQ(trace.steps, c.steps);
        EXPECT_EQ(trace.updates, c.updates);
        EXPECT_EQ(FaultOf([] { CheckFloatFaults(); }), c.fault);

        // The engine's own run meets the same fault (the runs without time step are instant).
        if (*c.fault != '\0') {
            RunResult result{-1.0f, -1.0f};
            EXPECT_EQ(FaultOf([&] { engine_.SimulateRun(1.0f, result); }), c.fault);
            EXPECT_EQ(result.e, -1.0f);
        }
    }
}

/// Watches which steps a run shows.
struct StepWatcher {
    static constexpr bool kWatches = true;

    void OnStep(const StepState& state) {
        ++seen;
        if (state.step != last_step + 1) {
            ++gaps;
            // A skipped stretch repeats the state shown before it.
            EXPECT_EQ(state.sample.x, last.sample.x);
            EXPECT_EQ(state.sample.s, last.sample.s);
            EXPECT_EQ(state.sample.t, last.sample.t);
        }
        last_step = state.step;
        last = state;
    }

    static constexpr bool KeepGoing() { return true; }

    std::int64_t seen = 0;
    std::int64_t gaps = 0;
    std::int64_t last_step = 0;
    StepState last;
};

TEST_F(SimulateRunTest, ShowsAnObserverTheStepsTakenAndTheirNumbers) {
    WriteWorkedSettingsWith({"part=0.03125", "factor=33554432"});
    engine_.LoadSettings();
    engine_.ComputeParameters(1.0f);
    StepWatcher watcher;
    const RunTrace trace = IntegrateClosedLoop(engine_.settings, engine_.parameters, watcher);
    EXPECT_EQ(trace.steps, 33554432);
    EXPECT_EQ(watcher.last_step, trace.steps);
    EXPECT_TRUE(watcher.last.updated);
    // Steps 1 to 2^24 move the clock, step 2^24 + 1 is the first to repeat itself, and the
    // update ends the run.
    EXPECT_EQ(watcher.seen, 16777218);
    EXPECT_EQ(watcher.gaps, 1);
}

}  // namespace
}  // namespace modal::testing
