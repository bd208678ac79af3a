/*
 * Checks that a recorded run keeps the samples and update steps of the same run integrated without
 * recording. The fixture loads the settings file, records a run and can look up the error index
 * that a real sweep drew for the same alfa. The tests then compare the history with its own trace,
 * with IntegrateClosedLoop or with that sweep, covering complete, diverged, limited and faulting
 * runs.
 */
#include "engine/core/run_history.h"

#include <algorithm>
#include <cmath>

#include "engine/core/closed_loop.h"
#include "engine/sweep/recorded_chart.h"
#include "tests/engine/engine_fixture.h"

namespace modal::testing {
namespace {

class RecordRunTest : public EngineTest {
protected:
    // Loads the settings on each call, so a test writes its changes to the file first, and
    // afterwards engine_.settings holds the values the run used.
    RunHistory Record(float alfa, std::size_t max_steps = kMaxRecordedSteps) {
        engine_.LoadSettings();
        RunHistory history;
        RecordRunInto(engine_.settings, alfa, history, max_steps);
        return history;
    }

    /// The error index the sweep drew for `alfa`.
    float SweptError(float alfa) {
        RecordedChart chart;
        engine_.RunSweep(chart);
        for (const ChartPoint& point : chart.points[kErrorSeries]) {
            // The match is exact, so alfa must be a value the sweep reaches to the last bit, such
            // as 2.0.
            if (point.x == static_cast<double>(alfa)) {
                return static_cast<float>(point.y);
            }
        }
        // ADD_FAILURE records the failure without returning, which a fatal assertion could not do
        // in a function that returns a value; the -1 only gives the caller something to compare.
        ADD_FAILURE() << "the sweep drew no point for alfa " << alfa;
        return -1.0f;
    }
};

TEST_F(RecordRunTest, KeepsEveryStepOfTheWorkedRun) {
    const RunHistory history = Record(2.0f);
    EXPECT_EQ(history.trace.status, RunStatus::kCompleted);
    EXPECT_FALSE(history.truncated);
    ASSERT_EQ(history.samples.size(), 2000u);
    ASSERT_EQ(history.update_steps.size(), 200u);
    for (std::size_t i = 0; i < history.update_steps.size(); ++i) {
        // Steps are numbered from 1 while vectors are indexed from 0: entry 0 is step 10 and entry
        // 199 is step 2000. Likewise step n is samples[n - 1].
        EXPECT_EQ(history.update_steps[i], static_cast<std::int64_t>(10 * (i + 1)));
    }
    // u is held at 0 until the tenth step, which takes Ke from the plant at rest.
    EXPECT_EQ(history.samples[8].u, 0.0f);
    EXPECT_EQ(history.samples[9].u, history.parameters.Ke);
    // A sample shows the state after its step, so the first one stands at t = dt and not at 0.
    EXPECT_EQ(history.samples.front().t, engine_.settings.dt);
    EXPECT_EQ(history.samples.back().t, history.trace.t);
    EXPECT_EQ(history.samples.back().s, history.trace.s);

    // The very e the sweep reports, to the last bit.
    const float e = StoreFloat(Lift(history.samples.back().s) * Lift(engine_.settings.x1));
    EXPECT_EQ(e, SweptError(2.0f));
}

TEST_F(RecordRunTest, EndsWhereTheRunEnded) {
    struct Case {
        const char* name;
        std::vector<std::string_view> changes;
        float alfa;
        RunStatus status;
        std::int64_t steps;
    };

    // The last case keeps the worked time step, 0.005 / 1 = 0.05 / 10, so it again takes 2000
    // steps but updates the controller 2000 times instead of 200.
    const Case cases[] = {
        {"diverged", {}, 7.5f, RunStatus::kDiverged, 1073},
        {"no time to run", {"tfinite=0"}, 2.0f, RunStatus::kCompleted, 0},
        {"controller updated every step",
         {"factor=1", "part=0.005"},
         2.0f,
         RunStatus::kCompleted,
         2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWorkedSettingsWith(c.changes);
        const RunHistory history = Record(c.alfa);
        // Reusing the recorded parameters gives both integrations the same controller, so their
        // final states can be compared bit for bit.
        const RunTrace reference = IntegrateClosedLoop(engine_.settings, history.parameters);
        EXPECT_EQ(history.trace.status, c.status);
        EXPECT_EQ(history.trace.steps, c.steps);
        EXPECT_EQ(reference.steps, c.steps);
        EXPECT_EQ(history.samples.size(), static_cast<std::size_t>(c.steps));
        EXPECT_EQ(static_cast<std::int64_t>(history.update_steps.size()), reference.updates);
        EXPECT_FALSE(history.truncated);
        // With tfinite=0 no step is taken, and back() on an empty vector is undefined.
        if (!history.samples.empty()) {
            EXPECT_EQ(history.samples.back().s, reference.s);
            EXPECT_EQ(history.samples.back().u, reference.u);
        }
        // Divergence ends the run at the first step whose error integral passes the limit, so only
        // the last sample may lie above it.
        if (c.status == RunStatus::kDiverged) {
            EXPECT_GT(history.samples.back().s, kErrorIntegralLimit);
            EXPECT_LE(history.samples[history.samples.size() - 2].s, kErrorIntegralLimit);
        }
    }
}

TEST_F(RecordRunTest, StopsKeepingStepsAtTheLimitButRunsToTheEnd) {
    const RunHistory history = Record(2.0f, 105);
    EXPECT_TRUE(history.truncated);
    EXPECT_EQ(history.samples.size(), 105u);
    // The limit holds for update steps too: of the updates at 10, 20 and so on, those up to step
    // 100 fall within the 105 kept steps, while the trace counts all 200.
    EXPECT_EQ(history.update_steps.back(), 100);
    EXPECT_EQ(history.trace.steps, 2000);
    EXPECT_EQ(history.trace.updates, 200);
}

TEST_F(RecordRunTest, EndsBeforeTheStepThatFaulted) {
    // x'' leaves the float range in the step whose error integral passes 10.
    WriteWorkedSettingsWith({"part=10", "tfinite=100"});
    const RunHistory history = Record(1.4e13f);
    EXPECT_TRUE(history.truncated);
    // The trace counts the faulting step but the history leaves it out, so every kept sample is
    // finite.
    EXPECT_EQ(static_cast<std::int64_t>(history.samples.size()), history.trace.steps - 1);
    for (const StepSample& sample : history.samples) {
        EXPECT_TRUE(std::isfinite(sample.x_dd));
    }
    // Recording returned normally and left the fault pending; it surfaces only when the flags are
    // checked.
    EXPECT_EQ(FaultOf([] { CheckFloatFaults(); }), "Floating point overflow");

    // A fault of the synthesis leaves nothing to record.
    WriteWorkedSettingsWith({"a2=0"});
    RunHistory untouched;
    // With a2 = 0 the gain Ke is 0 and b2 divides by it. An exception leaving Record skips the
    // assignment, so the history stays as constructed.
    EXPECT_EQ(FaultOf([&] { untouched = Record(1.0f); }), "Floating point division by zero");
    EXPECT_TRUE(untouched.samples.empty());
}

}  // namespace
}  // namespace modal::testing
