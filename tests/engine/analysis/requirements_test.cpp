/*
 * Checks how a loop's margins are judged against the requirements, first one loop at a time and
 * then over a series of points along alfa. A single-loop case starts from one set of stable
 * margins, changes what the case is about and compares the verdict. A series goes point by point
 * through one judge, whose summary then gives the chosen point and the spans of alfa that fail.
 * The peak limit u0 narrows the choice but leaves the failing spans alone.
 */
#include "engine/analysis/requirements.h"

#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace modal::testing {
namespace {

// The open end of a failing span, with either sign: no point was drawn beyond the first or the
// last to close it.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

/// A stable loop with the example's margins at its report's optimum (alfa 5).
LoopMargins OptimumMargins() {
    LoopMargins margins;
    margins.stable = true;
    margins.gain_upper_db = 5.1;
    margins.gain_lower_db = -20.0;
    margins.phase_deg = 32.7;
    margins.crossover_hz = 1.866;
    // Agrees with the two values above: 32.7 of 360 degrees at 1.866 Hz last about 0.049 s.
    margins.delay_s = 0.049;
    margins.plant_error_percent = 28.4;
    return margins;
}

// An empty argument leaves that margin unasked. 0 is a real requirement, which a phase margin of
// -10 fails.
DesignRequirements Require(std::optional<float> gain_db, std::optional<float> phase_deg,
                           std::optional<float> plant_error) {
    return {gain_db, phase_deg, plant_error};
}

// A gain requirement works both ways: asking 3 dB passes the upper limit of 5.1 dB but fails once
// the lower one is -2 dB. Equality is enough, and that case stores 5.1f because the double 5.1 is
// slightly larger than the float.
TEST(RequirementsTest, JudgesEachMarginAgainstItsRequirement) {
    struct Case {
        const char* name;
        DesignRequirements requirements;
        void (*change)(LoopMargins&);
        bool meets;
    };

    const auto same = [](LoopMargins&) {};
    const Case cases[] = {
        {"nothing asked", {}, same, true},
        {"gain met", Require(5.0f, {}, {}), same, true},
        {"gain met exactly", Require(5.1f, {}, {}), [](LoopMargins& m) { m.gain_upper_db = 5.1f; },
         true},
        {"upper gain short", Require(6.0f, {}, {}), same, false},
        {"lower gain short", Require(3.0f, {}, {}), [](LoopMargins& m) { m.gain_lower_db = -2.0; },
         false},
        {"no upper limit", Require(60.0f, {}, {}),
         [](LoopMargins& m) {
             // Both limits have to go. An absent limit counts as met however much is asked, but a
             // lower limit left at -20 dB still fails 60 dB, as the next case shows.
             m.gain_upper_db.reset();
             m.gain_lower_db.reset();
         },
         true},
        {"no upper limit, lower short", Require(60.0f, {}, {}),
         [](LoopMargins& m) { m.gain_upper_db.reset(); }, false},
        {"phase met", Require({}, 30.0f, {}), same, true},
        {"phase short", Require({}, 45.0f, {}), same, false},
        {"no gain crossover", Require({}, 170.0f, {}),
         [](LoopMargins& m) {
             // With no crossover even 170 degrees counts as met, though the 32.7 degrees of the
             // base margins would fall short.
             m.phase_deg.reset();
             m.crossover_hz.reset();
             m.delay_s.reset();
         },
         true},
        {"negative phase margin against 0", Require({}, 0.0f, {}),
         [](LoopMargins& m) { m.phase_deg = -10.0; }, false},
        {"negative phase margin against a negative requirement", Require({}, -20.0f, {}),
         [](LoopMargins& m) { m.phase_deg = -10.0; }, true},
        {"plant error met", Require({}, {}, 25.0f), same, true},
        {"plant error short", Require({}, {}, 30.0f), same, false},
        {"plant error beyond the cap", Require({}, {}, 100.0f),
         [](LoopMargins& m) { m.plant_error_percent = 99.0; }, false},
        {"all met", Require(5.0f, 30.0f, 25.0f), same, true},
        {"one of three short", Require(5.0f, 45.0f, 25.0f), same, false},
        {"zero gain and plant error ask for stability", Require(0.0f, {}, 0.0f), same, true},
        {"negative gain and plant error ask for stability", Require(-6.0f, {}, -5.0f), same, true},
        {"unstable meets nothing", Require(0.0f, {}, {}),
         [](LoopMargins& m) {
             m = LoopMargins{};
             m.plant_error_percent = 0.0;
         },
         false},
        {"unstable meets even a negative requirement", Require({}, {}, -5.0f),
         [](LoopMargins& m) { m = LoopMargins{}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that one case's change does not carry over into the next.
        LoopMargins margins = OptimumMargins();
        c.change(margins);
        EXPECT_EQ(MeetsRequirements(c.requirements, margins), c.meets);
    }
    EXPECT_FALSE(MeetsRequirements({}, std::nullopt)) << "a loop that cannot be analysed";
}

/// A drawn point for the judge: its alfa, e, peak and whether its loop meets the requirement
/// of a 5 dB gain margin.
struct Point {
    float alfa;
    float e;
    float umax;
    bool meets;
};

RequirementsSummary Judge(const std::vector<Point>& points, float u0) {
    RequirementsJudge judge(Require(5.0f, {}, {}));
    for (const Point& point : points) {
        std::optional<LoopMargins> margins = OptimumMargins();
        // One dB to either side of the 5 dB asked. The other margins are not asked for, so this
        // value alone decides the verdict.
        margins->gain_upper_db = point.meets ? 6.0 : 4.0;
        // The coefficients tell the chosen point's apart.
        const ControllerParameters parameters{point.alfa * 10.0f, point.alfa, 0.0f};
        // The result covers the requirement only: alfa 4.5 in the first series returns true
        // although its peak of 11 exceeds u0 = 10.
        EXPECT_EQ(judge.Add(point.alfa, {point.e, point.umax}, u0, parameters, margins),
                  point.meets);
    }
    return judge.Summary();
}

std::vector<std::pair<double, double>> Spans(const RequirementsSummary& summary) {
    std::vector<std::pair<double, double>> spans;
    for (const AlfaSpan& span : summary.failing) {
        spans.emplace_back(span.from, span.to);
    }
    return spans;
}

TEST(RequirementsTest, ChoosesTheSmallestErrorThatMeetsThemWithinTheLimit) {
    // e falls with alfa; the requirement fails at 3 and from 5 on, the peak passes u0 at 4.5.
    const RequirementsSummary summary = Judge({{1, 3.0f, 1, true},
                                               {2, 2.0f, 2, true},
                                               {3, 1.0f, 3, false},
                                               {4, 1.5f, 4, true},
                                               {4.5f, 1.2f, 11, true},
                                               {5, 0.8f, 5, false},
                                               {6, 0.7f, 6, false}},
                                              10.0f);
    // Alfa 1, 2 and 4 qualify, with errors 3, 2 and 1.5, so 4 wins. The smaller errors at 3, 5 and
    // 6 fail the requirement, and the one at 4.5 exceeds the peak limit.
    ASSERT_TRUE(summary.choice);
    EXPECT_EQ(summary.choice->alfa, 4.0f);
    EXPECT_EQ(summary.choice->e, 1.5f);
    EXPECT_EQ(summary.choice->parameters.Ke, 40.0f);
    EXPECT_EQ(summary.requirements.gain_db, 5.0f);
    // An edge lies halfway between a failing point and its passing neighbour: 2.5 and 3.5 around
    // alfa 3, then 4.75 between 4.5 and 5. The last span stays open because the series ends while
    // failing.
    EXPECT_EQ(Spans(summary),
              (std::vector<std::pair<double, double>>{{2.5, 3.5}, {4.75, kInfinity}}));
}

TEST(RequirementsTest, TakesThePeakAtTheLimitAndTheFirstOfEqualErrors) {
    const RequirementsSummary summary =
        Judge({{1, 1.0f, 10, true}, {2, 1.0f, 10, true}, {3, 1.0f, 10.5f, true}}, 10.0f);
    // A peak equal to u0 is allowed, while 10.5 rules out the third point. Of the two equal errors
    // left the earlier stays, so a later point has to be strictly better to replace it.
    ASSERT_TRUE(summary.choice);
    EXPECT_EQ(summary.choice->alfa, 1.0f);
    EXPECT_TRUE(summary.failing.empty());
}

TEST(RequirementsTest, ChoosesNothingWhenNoPointQualifies) {
    struct Case {
        const char* name;
        std::vector<Point> points;
        std::vector<std::pair<double, double>> spans;
    };

    // The last case separates the two reasons for having no choice: alfa 1 fails the requirement
    // and gives a span up to 1.5, while 2 and 3 only exceed u0 and so appear in no span.
    const Case cases[] = {
        {"no point", {}, {}},
        {"every point fails", {{1, 1, 1, false}, {2, 1, 1, false}}, {{-kInfinity, kInfinity}}},
        {"the first fails, the others pass u0",
         {{1, 1, 1, false}, {2, 1, 20, true}, {3, 1, 30, true}},
         {{-kInfinity, 1.5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RequirementsSummary summary = Judge(c.points, 10.0f);
        EXPECT_FALSE(summary.choice);
        EXPECT_EQ(Spans(summary), c.spans);
    }
}

}  // namespace
}  // namespace modal::testing
