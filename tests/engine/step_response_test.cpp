// The step response as every front end gets it: one refusal, the sweep's own run, its last time,
// and a run longer than a history measured whole.
#include "engine/step_response.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "engine/analysis/margins.h"
#include "engine/core/closed_loop.h"
#include "engine/core/reference_step.h"
#include "tests/engine/engine_fixture.h"

namespace modal::testing {
namespace {

/// Keeps what the step response hands on as the run goes.
class KeptSteps : public RunRecordingObserver {
public:
    void OnRecordedStep(const StepSample& sample, std::int64_t step, bool updated) override {
        samples.push_back(sample);
        if (updated) {
            update_steps.push_back(step);
        }
    }

    std::vector<StepSample> samples;
    std::vector<std::int64_t> update_steps;
};

bool SameSample(const StepSample& a, const StepSample& b) {
    return SameBits(a.t, b.t) && SameBits(a.x, b.x) && SameBits(a.x_d, b.x_d) &&
           SameBits(a.x_dd, b.x_dd) && SameBits(a.u, b.u) && SameBits(a.s, b.s);
}

class StepResponseTest : public EngineTest {};

TEST_F(StepResponseTest, EndsWhereTheSweepsOwnRunEnds) {
    struct Case {
        const char* name;
        std::vector<std::string_view> changes;
        const char* alfa;
        RunStatus status;
        bool stable_but_slow;
    };

    const Case cases[] = {
        {"completed", {}, "2", RunStatus::kCompleted, false},
        {"diverged", {}, "7.5", RunStatus::kDiverged, false},
        // ρ < 1, yet the error integral passes its limit before the loop settles.
        {"stable but slow", {"tfinite=100"}, "0.3", RunStatus::kDiverged, true},
        {"no time to run", {"tfinite=0"}, "2", RunStatus::kCompleted, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWorkedSettingsWith(c.changes);
        StepResponse response;
        ASSERT_EQ(engine_.StepResponseForTypedAlfa(c.alfa, response), Ending::kCompleted);
        ASSERT_TRUE(response.ended);
        const RunHistory& history = response.history;
        EXPECT_EQ(history.trace.status, c.status);
        EXPECT_EQ(StableButSlow(response), c.stable_but_slow);
        EXPECT_EQ(engine_.parameters.Ke, history.parameters.Ke);
        // The margins are those of the loop the run ran, and agree with its poles.
        ASSERT_TRUE(response.poles && response.margins);
        EXPECT_EQ(response.margins->stable, response.poles->Stable());
        EXPECT_GE(response.frequency_response.size(), static_cast<std::size_t>(kFrequencyPoints));

        // The sweep's own run gives the same e, or none.
        RunResult result;
        const bool completed = engine_.SimulateRun(*response.alfa, result);
        EXPECT_EQ(response.e.has_value(), completed);
        if (completed) {
            EXPECT_EQ(*response.e, result.e);
        }
        // The run's last time is the end of its last step, however the run ended.
        EXPECT_EQ(response.t_end, history.samples.empty() ? 0.0f : history.samples.back().t);
        if (c.status == RunStatus::kDiverged) {
            EXPECT_EQ(response.t_end, ClockAfter(history.trace.t, Lift(engine_.settings.dt)));
        }
    }
}

TEST_F(StepResponseTest, SaysWhyADivergedRunWasCutShort) {
    StepResponse response;
    engine_.StepResponseForTypedAlfa("7.5", response);
    EXPECT_EQ(DivergedClause(response), "интеграл ошибки больше 10");
    WriteWorkedSettingsWith({"tfinite=100"});
    engine_.StepResponseForTypedAlfa("0.3", response);
    EXPECT_EQ(DivergedClause(response),
              "контур устойчив, но медленный: интеграл ошибки превысил 10");
}

TEST_F(StepResponseTest, MarksEachMarginAtItsCrossover) {
    struct Case {
        const char* name;
        std::vector<std::string_view> changes;
        const char* alfa;
        bool stable;
        int gain_marks;
    };

    const Case cases[] = {
        {"the optimum", {}, "5", true, 1},
        {"the smallest e", {}, "6.5", true, 1},
        // Undamped: too little gain fails the loop as well as too much.
        {"a1 = 0", {"a1=0"}, "5", true, 2},
        {"a fast plant", {"Ku=0.5", "a2=0.001", "a1=0.05", "part=0.001"}, "80", true, 1},
        {"unstable at nominal", {}, "7", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWorkedSettingsWith(c.changes);
        StepResponse response;
        ASSERT_EQ(engine_.StepResponseForTypedAlfa(c.alfa, response), Ending::kCompleted);
        const BodeMarks marks = BodeMarksOf(response);
        EXPECT_EQ(marks.stable, c.stable);
        if (!c.stable) {
            EXPECT_FALSE(marks.gain_upper || marks.gain_lower || marks.phase);
            continue;
        }
        const std::optional<OpenLoop> loop =
            OpenLoop::Of(*response.settings, response.history.parameters);
        ASSERT_TRUE(loop);
        const double part = static_cast<double>(response.settings->part);
        const auto at = [&](double hz) { return loop->At(2.0 * std::numbers::pi * hz * part); };

        // A gain margin lies where L is real and negative, and |L| short of 1 by it.
        EXPECT_EQ(marks.gain_upper.has_value() + marks.gain_lower.has_value(), c.gain_marks);
        for (const auto& mark : {marks.gain_upper, marks.gain_lower}) {
            if (!mark) {
                continue;
            }
            ASSERT_TRUE(mark->hz);
            const std::complex<double> value = at(*mark->hz);
            EXPECT_NEAR(std::fabs(std::arg(value)), std::numbers::pi, 1e-6);
            EXPECT_NEAR(20.0 * std::log10(std::abs(value)), -mark->value, 1e-6);
        }
        // The phase margin where |L| = 1.
        ASSERT_TRUE(marks.phase && marks.phase->hz);
        EXPECT_EQ(marks.phase->value, *response.margins->phase_deg);
        EXPECT_NEAR(std::abs(at(*marks.phase->hz)), 1.0, 1e-9);
    }

    // A response without the analysis has no marks.
    EXPECT_FALSE(BodeMarksOf(StepResponse{}).stable);
    EXPECT_FALSE(GainMarginHz({}, 5.0));
}

TEST_F(StepResponseTest, MeasuresARunLongerThanItsHistoryWhole) {
    // Some 1.01 million steps: more than a history keeps.
    WriteWorkedSettingsWith({"tfinite=5000"});
    KeptSteps kept;
    StepResponseOptions options;
    options.observer = &kept;
    StepResponse response;
    engine_.StepResponseForTypedAlfa("5", response, options);
    const RunHistory& history = response.history;
    ASSERT_TRUE(history.truncated);
    EXPECT_GT(history.trace.steps, static_cast<std::int64_t>(kMaxRecordedSteps));
    EXPECT_EQ(history.recorded_steps, kMaxRecordedSteps);
    ASSERT_EQ(history.samples.size(), kMaxRecordedSteps);

    // The observer is handed exactly the steps the history keeps.
    ASSERT_EQ(kept.samples.size(), history.samples.size());
    for (std::size_t i = 0; i < kept.samples.size(); i += 997) {
        ASSERT_TRUE(SameSample(kept.samples[i], history.samples[i])) << i;
    }
    EXPECT_EQ(kept.update_steps, history.update_steps);

    // The figures are those of a history that kept every step.
    RunHistory whole;
    RecordRunInto(engine_.settings, 5.0f, whole, std::numeric_limits<std::size_t>::max());
    ASSERT_FALSE(whole.truncated);
    const StepFigures expected = ComputeStepFigures(whole);
    ASSERT_TRUE(expected.settling_time && expected.steady_state_error);
    EXPECT_EQ(response.figures.overshoot_percent, expected.overshoot_percent);
    EXPECT_EQ(response.figures.peak_time, expected.peak_time);
    EXPECT_EQ(response.figures.rise_time, expected.rise_time);
    EXPECT_EQ(response.figures.settling_time, expected.settling_time);
    EXPECT_EQ(response.figures.steady_state_error, expected.steady_state_error);
    EXPECT_EQ(response.figures.umax_time, expected.umax_time);
    EXPECT_EQ(response.t_end, whole.samples.back().t);

    // Without a kept history the observer alone sees the steps.
    KeptSteps alone;
    options.observer = &alone;
    options.keep_history = false;
    engine_.StepResponseForTypedAlfa("5", response, options);
    EXPECT_TRUE(response.history.samples.empty());
    EXPECT_EQ(alone.samples.size(), kMaxRecordedSteps);
    EXPECT_EQ(response.figures.settling_time, expected.settling_time);
}

TEST_F(StepResponseTest, RefusesAsTheSweepDoes) {
    WriteWorkedSettingsWith({"part=-0.05"});
    StepResponse response;
    engine_.StepResponseFor(2.0f, response);
    ASSERT_TRUE(response.refusal);
    EXPECT_EQ(*response.refusal, "Шаг интегрирования dt=-0.0050 сек должен быть больше нуля");
    EXPECT_EQ(log_.lines.back(), *response.refusal);
    EXPECT_FALSE(response.alfa || response.began || response.ended);
}

TEST_F(StepResponseTest, KeepsWhatCameBeforeAFault) {
    struct Case {
        const char* name;
        std::vector<std::string_view> changes;
        const char* alfa;
        const char* fault;
        bool alfa_stored;
        bool began;
    };

    const Case cases[] = {
        {"beyond float", {}, "1e39", "Floating point overflow", false, false},
        {"in the synthesis", {}, "0", "Floating point division by zero", true, false},
        // x'' leaves the float range in the step whose error integral passes 10.
        {"in the run", {"part=10", "tfinite=100"}, "1.4e13", "Floating point overflow", true, true},
        {"in the error index", {"x1=3e38"}, "2", "Floating point overflow", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWorkedSettingsWith(c.changes);
        StepResponse response;
        EXPECT_EQ(FaultOf([&] { engine_.StepResponseForTypedAlfa(c.alfa, response); }), c.fault);
        EXPECT_TRUE(response.settings);
        EXPECT_EQ(response.alfa.has_value(), c.alfa_stored);
        EXPECT_EQ(response.began, c.began);
        EXPECT_FALSE(response.ended);
        for (const StepSample& sample : response.history.samples) {
            ASSERT_TRUE(std::isfinite(sample.x_dd));
        }
    }
}

}  // namespace
}  // namespace modal::testing
