/*
 * Checks the figures read from a recorded step response, and how the verdict on the sampled loop's
 * stability then qualifies them. Small handmade histories give exact expected values for finished,
 * aborted and truncated runs, and one real run of the worked plant pins the figures to simulated
 * numbers. Figures are computed from the history first and judged by the loop's poles afterwards,
 * a step that changes them in place and sets the wording of the text. A figure that the history
 * cannot support is empty, not zero.
 */
#include "engine/analysis/step_figures.h"

#include <cfenv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/analysis/analysis_text.h"
#include "tests/engine/analysis/plants.h"

namespace modal::testing {
namespace {

/// A history whose step i (from 0) ends at 0.25 (i + 1) s with the given x and u; all values
/// are binary fractions, so every figure is exact.
RunHistory History(RunStatus status, const std::vector<float>& xs, const std::vector<float>& us,
                   bool truncated = false) {
    RunHistory history;
    history.trace.status = status;
    history.truncated = truncated;
    // The xs set the number of steps. Extra entries in us are ignored, so the cases can share one
    // list, but us must not be shorter than xs.
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const float t = 0.25f * static_cast<float>(i + 1);
        history.samples.push_back({t, xs[i], 0.0f, 0.0f, us[i], 0.0f});
        // The peak is taken by magnitude, so a u of -4 counts as 4.
        history.trace.umax = std::max(history.trace.umax, std::fabs(us[i]));
    }
    return history;
}

using Figure = std::optional<double>;
// Marks a figure that must be absent, as distinct from one that is 0.
constexpr std::nullopt_t kNone = std::nullopt;

// One history with the figures expected from it. Rise time runs from the first step at 0.1 or more
// to the first at 0.9 or more. Settling time is that of the first step from which x stays within 2
// % of 1, or 0 if it was never outside.
struct FiguresCase {
    const char* name;
    RunHistory history;
    // overshoot %, peak time, rise time, settling time, steady-state error, umax, its time
    Figure overshoot, peak, rise, settling, error, umax, umax_time;
};

TEST(StepFiguresTest, ReadsTheResponseOfAHistory) {
    // The magnitude 4 occurs at 0.5 s and again at 1 s, and the cases expect the earlier time.
    // Equal peaks of x follow the same rule: without overshoot, 0.984375 is reached at 1.25 s and
    // 1.5 s, and 1.25 is the peak time.
    const std::vector<float> us = {2.0f, -4.0f, 1.0f, 4.0f, 0.5f, 0.25f, 0.125f};
    const FiguresCase cases[] = {
        {"overshoot",
         History(RunStatus::kCompleted, {0.0625f, 0.5f, 0.9375f, 1.25f, 1.0f, 0.9921875f, 1.0f},
                 us),
         25.0, 1.0, 0.75 - 0.5, 1.25, 0.0, 4.0, 0.5},
        {"no overshoot",
         History(RunStatus::kCompleted, {0.125f, 0.5f, 0.875f, 0.96875f, 0.984375f, 0.984375f}, us),
         0.0, 1.25, 1.0 - 0.25, 1.25, 0.015625, 4.0, 0.5},
        {"never reaching 0.9", History(RunStatus::kCompleted, {0.0f, 0.25f, 0.5f, 0.75f}, us), 0.0,
         1.0, kNone, kNone, 0.25, 4.0, 0.5},
        {"still outside the band at the end",
         History(RunStatus::kCompleted, {0.5f, 1.0f, 1.0f, 1.03125f}, us), 3.125, 1.0, 0.25, kNone,
         -0.03125, 4.0, 0.5},
        {"inside the band throughout", History(RunStatus::kCompleted, {1.0f, 1.015625f}, us),
         1.5625, 0.5, 0.0, 0.0, -0.015625, 4.0, 0.5},
        {"diverged", History(RunStatus::kDiverged, {0.5f, 1.5f, 2.5f}, us), kNone, kNone, kNone,
         kNone, kNone, 4.0, 0.5},
        {"clock stalled", History(RunStatus::kClockStalled, {0.5f, 1.0f}, us), kNone, kNone, kNone,
         kNone, kNone, 4.0, 0.5},
        {"cancelled", History(RunStatus::kCancelled, {0.5f, 1.0f}, us), kNone, kNone, kNone, kNone,
         kNone, kNone, kNone},
        {"no step at all", History(RunStatus::kCompleted, {}, us), kNone, kNone, kNone, kNone,
         kNone, 0.0, kNone},
        // The run went on beyond what was kept: its largest x and its last step are unknown, a
        // first crossing among the kept steps is not.
        {"truncated", History(RunStatus::kCompleted, {0.25f, 0.5f, 0.9375f, 1.0f}, us, true), kNone,
         kNone, 0.5, kNone, kNone, 4.0, 0.5},
        {"truncated before the peak of u",
         History(RunStatus::kCompleted, {0.25f, 0.5f, 0.75f}, {1.0f, 2.0f, 3.0f}, true), kNone,
         kNone, kNone, kNone, kNone, 5.0, kNone},
    };
    // Taken by value because the history's umax may be overwritten below.
    for (FiguresCase c : cases) {
        SCOPED_TRACE(c.name);
        // A peak expected without a time is one that no kept step shows: the truncated case keeps
        // u up to 3 while the run's umax is 5. For the history with no steps this just writes 0.
        if (c.umax && !c.umax_time) {
            c.history.trace.umax = static_cast<float>(*c.umax);  // reached beyond the kept steps
        }
        const StepFigures figures = ComputeStepFigures(c.history);
        // Compares the optionals whole, so an unexpected value fails just as a missing one does.
        // Exact equality works because the inputs are binary fractions.
        EXPECT_EQ(figures.overshoot_percent, c.overshoot);
        EXPECT_EQ(figures.peak_time, c.peak);
        EXPECT_EQ(figures.rise_time, c.rise);
        EXPECT_EQ(figures.settling_time, c.settling);
        EXPECT_EQ(figures.steady_state_error, c.error);
        EXPECT_EQ(figures.umax, c.umax);
        EXPECT_EQ(figures.umax_time, c.umax_time);
    }
}

TEST(StepFiguresTest, ShowsNoNaNAndRaisesNoFlag) {
    RunHistory history = History(RunStatus::kCompleted, {0.5f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f});
    history.samples.back().x = std::numeric_limits<float>::quiet_NaN();
    // Cleared after the history is built and tested right after the computation, so that only
    // flags raised by ComputeStepFigures count. An ordered comparison such as < with a NaN would
    // raise FE_INVALID.
    std::feclearexcept(FE_ALL_EXCEPT);
    const StepFigures figures = ComputeStepFigures(history);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
    EXPECT_FALSE(figures.steady_state_error);
    // The NaN in the last step costs only the figures that depend on it: 0.1 is passed at 0.25 s
    // and 0.9 at 0.5 s, before it occurs.
    EXPECT_EQ(figures.rise_time, 0.5 - 0.25);
}

TEST(StepFiguresTest, ReadsTheWorkedRunAtAlfaFive) {
    const RunHistory history = RecordRun(WorkedPlant(), 5.0f);
    // The response figures below need a completed run; a diverged or stalled one would leave them
    // empty.
    ASSERT_EQ(history.trace.status, RunStatus::kCompleted);
    const StepFigures figures = ComputeStepFigures(history);
    // Poles near -5 settle the plant within two seconds, all but without overshoot; u peaks at
    // the first update, when it is Ke = 12.5 against the plant at rest.
    ASSERT_TRUE(figures.overshoot_percent && figures.peak_time && figures.rise_time &&
                figures.settling_time && figures.steady_state_error && figures.umax &&
                figures.umax_time);
    // In percent. One float step above 1 is about 1.2e-5 %, so the tolerance does not let the peak
    // of x move by even one.
    EXPECT_NEAR(*figures.overshoot_percent, 8.22544e-4, 1e-9);
    // The times lie slightly off the multiples of dt = 0.005, here 3.490032 against 3.49 for 698
    // steps, which is why they are compared with a tolerance.
    EXPECT_NEAR(*figures.peak_time, 3.490032, 1e-6);
    EXPECT_NEAR(*figures.rise_time, 0.894999, 1e-6);
    EXPECT_NEAR(*figures.settling_time, 1.644999, 1e-6);
    // Exact: the last stored x has to be 1 itself.
    EXPECT_EQ(*figures.steady_state_error, 0.0);
    EXPECT_EQ(*figures.umax, 12.5);
    EXPECT_NEAR(*figures.umax_time, 0.05, 1e-8);  // the tenth step
}

TEST(StepFiguresTest, TakesTheLoopsWordOnSettling) {
    // Overshoot 50 %, settled at 0.75 s, and at the end 1 - x just below zero.
    const RunHistory history =
        History(RunStatus::kCompleted, {0.5f, 1.5f, 1.0f, 1.0000001f}, {1.0f, 1.0f, 1.0f, 1.0f});
    // Builds poles from the two numbers that matter here: the radius and its error bound. A radius
    // of 0.99999 with a bound of 1e-4 could lie on either side of 1 and is undecided, while 1.01
    // with 1e-6 is clearly unstable.
    const auto loop = [](double radius, double error) {
        LoopPoles poles;
        poles.poles[0] = radius;
        poles.spectral_radius = radius;
        poles.radius_error = error;
        return std::optional<LoopPoles>(poles);
    };

    struct Case {
        const char* name;
        std::optional<LoopPoles> poles;
        StepFigures::Settling settling;
        const char* text;
    };

    // Only a loop known to be unstable loses its settling time and steady-state error. An
    // undecided or unanalysed one keeps both, with a warning in front.
    const Case cases[] = {
        {"stable", loop(0.9, 1e-6), StepFigures::Settling::kSettles,
         "перерегулирование 50.000 %, время нарастания 0.250 сек, время регулирования (2 %) "
         "0.750 сек, установившаяся ошибка 0.00000"},
        {"unstable", loop(1.01, 1e-6), StepFigures::Settling::kNever,
         "процесс не устанавливается (ρ ≥ 1): перерегулирование за время расчета 50.000 %, "
         "время нарастания 0.250 сек, время регулирования (2 %) —, установившаяся ошибка —"},
        {"undecided", loop(0.99999, 1e-4), StepFigures::Settling::kMayNotSettle,
         "процесс может не установиться (устойчивость не определена): перерегулирование за "
         "время расчета 50.000 %, время нарастания 0.250 сек, время регулирования (2 %) 0.750 "
         "сек, установившаяся ошибка 0.00000"},
        {"not analysed", std::nullopt, StepFigures::Settling::kMayNotSettle,
         "процесс может не установиться (устойчивость не определена): перерегулирование за "
         "время расчета 50.000 %, время нарастания 0.250 сек, время регулирования (2 %) 0.750 "
         "сек, установившаяся ошибка 0.00000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Computed anew for each case, since JudgeBySampledLoop modifies the figures it is given.
        StepFigures figures = ComputeStepFigures(history);
        // The error is about -1.2e-7, so the texts that expect 0.00000 also check that rounding
        // leaves no minus sign.
        ASSERT_LT(*figures.steady_state_error, 0.0);
        JudgeBySampledLoop(figures, c.poles);
        EXPECT_EQ(figures.settling, c.settling);
        EXPECT_EQ(ResponseFiguresText(figures), c.text);
        // What the simulated time decides stays.
        EXPECT_EQ(figures.overshoot_percent, 50.0);
        EXPECT_EQ(figures.peak_time, 0.5);
        EXPECT_EQ(figures.umax, 1.0);
    }
}

}  // namespace
}  // namespace modal::testing
