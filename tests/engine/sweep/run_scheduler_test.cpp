/*
 * Checks that a sweep gives the same result whether its runs are computed on the sweep's own
 * thread or handed out under various schedules of workers, batches and lookahead. Sweep runs a
 * fresh engine over a settings file and gathers the log, points, fault and final state into a
 * record. The record made with on_sweep_thread serves as the reference that ExpectSameRecord holds
 * the others against. Further tests pull outcomes straight from RunScheduler, check the alfa
 * values AlfaSequence yields, and raise floating point flags while a result is awaited.
 */
#include "engine/sweep/run_scheduler.h"

#include <algorithm>
#include <cfenv>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/run_outcome.h"
#include "engine/sweep/chart_series.h"
#include "engine/sweep/recorded_chart.h"
#include "engine/sweep/rules.h"
#include "tests/engine/engine_fixture.h"

namespace modal::testing {
namespace {

using Lines = std::vector<std::string>;

/// Everything a sweep leaves behind that anybody can see.
struct SweepRecord {
    Lines log;
    std::array<std::vector<ChartPoint>, kChartSeriesCount> points;
    std::string fault;
    float alfa = 0.0f;
    ControllerParameters parameters;
};

// The four-iterator form of std::equal returns false for unequal lengths instead of reading past
// the shorter vector. Coordinates are compared exactly, without a tolerance.
bool SamePoints(const std::vector<ChartPoint>& a, const std::vector<ChartPoint>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& p, const auto& q) {
        return p.x == q.x && p.y == q.y && p.color == q.color;
    });
}

// Uses EXPECT throughout, so one mismatch does not hide the others.
void ExpectSameRecord(const SweepRecord& actual, const SweepRecord& expected) {
    EXPECT_EQ(actual.log, expected.log);
    for (std::size_t series = 0; series < actual.points.size(); ++series) {
        SCOPED_TRACE(series);
        EXPECT_TRUE(SamePoints(actual.points[series], expected.points[series]));
        // SamePoints only says true or false; the sizes show whether points are missing or merely
        // different.
        EXPECT_EQ(actual.points[series].size(), expected.points[series].size());
    }
    EXPECT_EQ(actual.fault, expected.fault);
    EXPECT_EQ(actual.alfa, expected.alfa);
    EXPECT_EQ(actual.parameters.Ke, expected.parameters.Ke);
    EXPECT_EQ(actual.parameters.b2, expected.parameters.b2);
    EXPECT_EQ(actual.parameters.b1, expected.parameters.b1);
}

// Builds a new engine, log and chart per call, so nothing carries over between schedules. Since a
// fault is caught here, the points, log and alfa reached before it are recorded and compared too.
SweepRecord Sweep(const std::string& settings_path, RunSchedule schedule) {
    LineCollector log;
    Engine engine(log, settings_path, ".");
    engine.SetSchedule(schedule);
    RecordedChart chart;
    SweepRecord record;
    try {
        engine.RunSweep(chart);
    } catch (const FloatingPointError& error) {
        record.fault = error.what();
    }
    record.log = log.lines;
    record.points = chart.points;
    record.alfa = engine.alfa;
    record.parameters = engine.parameters;
    return record;
}

/// How each way of ending a sweep looks, as changes to the worked settings.
struct EndingCase {
    const char* name;
    std::vector<std::string_view> changes;
    std::size_t points;  // drawn on each series, so that each case shows what it claims
    bool faults;
    /// Its runs take some 2^24 steps each: more workers than cores would only share them.
    bool long_runs = false;
};

// The worked settings step alfa from 1 by 0.5 and the run for 7.5 fails, which leaves 13 points, 1
// to 7. With alfa2=3.2 the runs are 1, 1.5, 2, 2.5 and 3, hence 5. The cases with a fault past the
// end matter most for workers: a run computed ahead of its turn may overflow, yet that must not
// show, as the sweep ends before it.
const EndingCase kEndings[] = {
    {"worked example: a run fails", {}, 13, false},
    {"shipped example: the limit is passed", {"u0=10"}, 13, false},
    {"peak above a thousand", {"Ku=0.001"}, 4, false},
    {"range end", {"alfa2=3.2"}, 5, false},
    {"alfa no longer grows", {"alfastep=1e-8"}, 1, false},
    {"clock stands still", {"factor=1048576"}, 0, false, true},
    {"first run fails", {"alfa1=7.5"}, 0, false},
    {"no run at all", {"alfa1=10", "alfa2=1"}, 0, false},
    {"fault mid-sweep", {"x1=2e38", "alfa1=6.5", "alfastep=0.05"}, 11, true},
    {"fault in the first run", {"x1=3e38"}, 0, true},
    // The run for 1e13 overflows in its synthesis, but the sweep never gets there.
    {"fault past a peak above a thousand", {"Ku=0.00005", "alfastep=1e13", "alfa2=3e38"}, 1, false},
    {"fault past a failed run", {"alfa1=7.5", "alfastep=1e13", "alfa2=3e38"}, 0, false},
    {"fault in the synthesis at the top of the range", {"alfastep=3e38", "alfa2=3.4e38"}, 1, true},
};

struct ScheduleCase {
    const char* name;
    RunSchedule schedule;
};

// Fields left out keep the defaults of RunSchedule. The last two cases pair batch and lookahead
// sizes that do not fit evenly: 4 is no multiple of 3, and a batch of 5 exceeds a lookahead of 2.
const ScheduleCase kSchedules[] = {
    {"one worker", {.jobs = 1}},
    {"two workers", {.jobs = 2}},
    {"eight workers", {.jobs = 8}},
    {"batches of three, little ahead", {.jobs = 3, .batch_size = 3, .lookahead = 4}},
    {"batches larger than the lookahead", {.jobs = 2, .batch_size = 5, .lookahead = 2}},
};

class RunSchedulerTest : public EngineTest {};

TEST_F(RunSchedulerTest, ThreadedSweepsLeaveWhatTheSweepThreadLeaves) {
    for (const EndingCase& ending : kEndings) {
        SCOPED_TRACE(ending.name);
        WriteWorkedSettingsWith(ending.changes);
        const SweepRecord expected = Sweep(file_.path(), {.on_sweep_thread = true});
        // Pins the ending itself. Without these two checks a case could slide into another ending
        // and still pass, as all schedules would agree on it.
        EXPECT_EQ(expected.points[kErrorSeries].size(), ending.points);
        EXPECT_EQ(!expected.fault.empty(), ending.faults);
        for (const ScheduleCase& schedule : kSchedules) {
            // Leaves the schedules with one or two workers, among them the one whose batches
            // exceed its lookahead.
            if (ending.long_runs && schedule.schedule.jobs > 2) {
                continue;
            }
            SCOPED_TRACE(schedule.name);
            ExpectSameRecord(Sweep(file_.path(), schedule.schedule), expected);
        }
    }
}

TEST_F(RunSchedulerTest, TheShippedExampleIsTheSameOnAnyNumberOfWorkers) {
    const std::string example = MODAL_SOURCE_DIR "/examples/modal-synth.txt";
    const SweepRecord expected = Sweep(example, {.on_sweep_thread = true});
    // Four echo lines and eight of results. Two logs cut equally short would otherwise compare
    // equal.
    ASSERT_EQ(expected.log.size(), 12u);
    for (const ScheduleCase& schedule : kSchedules) {
        SCOPED_TRACE(schedule.name);
        ExpectSameRecord(Sweep(example, schedule.schedule), expected);
    }
}

/// The default plant over many short runs: nearly 2000 of them.
constexpr std::string_view kManyRuns = "[alfa]\nalfa1=0.1\nalfa2=2\nalfastep=0.001\n";

TEST_F(RunSchedulerTest, ManyRunsWithLittleLookahead) {
    WriteSettings(kManyRuns);
    const SweepRecord expected = Sweep(file_.path(), {.on_sweep_thread = true});
    // Makes sure the settings really give many runs, or the tight schedules below would hardly be
    // exercised.
    ASSERT_GT(expected.points[kErrorSeries].size(), 1000u);
    // Four workers share a lookahead of one run, so there is far less room than there are workers.
    ExpectSameRecord(Sweep(file_.path(), {.jobs = 4, .batch_size = 1, .lookahead = 1}), expected);
    // Batches of 7 do not divide a lookahead of 10.
    ExpectSameRecord(Sweep(file_.path(), {.jobs = 3, .batch_size = 7, .lookahead = 10}), expected);
}

TEST_F(RunSchedulerTest, HandsOverEveryRunInOrderWithinItsLookahead) {
    WriteSettings(kManyRuns);
    // No RunSweep reads the file here, so the settings are loaded by hand before the sequence and
    // the scheduler take them.
    engine_.LoadSettings();
    std::vector<float> alfas;
    // The expected order comes from the sequence alone, with no scheduler involved.
    AlfaSequence sequence(engine_.settings);
    while (const std::optional<float> alfa = sequence.Next()) {
        alfas.push_back(*alfa);
    }
    const ScheduleCase cases[] = {
        {"one ahead", {.jobs = 3, .batch_size = 1, .lookahead = 1}},
        {"batches of four, eight ahead", {.jobs = 2, .batch_size = 4, .lookahead = 8}},
        {"uneven batches", {.jobs = 5, .batch_size = 3, .lookahead = 7}},
        // The reference runs below make this consumer far slower than the workers, which then
        // wait for room nearly all the time.
        {"many workers, their own batches and lookahead", {.jobs = 8}},
    };
    for (const ScheduleCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunScheduler scheduler(engine_.settings, c.schedule);
        for (const float alfa : alfas) {
            const std::optional<RunOutcome> outcome =
                scheduler.Next([](PendingResult& result) { result.Wait(); });
            // Has to be an ASSERT, because the lines below dereference the outcome.
            ASSERT_TRUE(outcome.has_value());
            ASSERT_EQ(outcome->alfa, alfa);
            // The same run computed directly on this thread; kind, error and peak must match it
            // exactly.
            const RunOutcome reference = ReferenceOutcome(engine_.settings, alfa);
            ASSERT_EQ(outcome->kind, reference.kind);
            ASSERT_EQ(outcome->result.e, reference.result.e);
            ASSERT_EQ(outcome->result.umax, reference.result.umax);
        }
        // Once the last alfa is handed over, Next returns an empty optional.
        EXPECT_FALSE(scheduler.Next([](PendingResult& result) { result.Wait(); }));
        // Compared with the scheduler's own Schedule(), not with c.schedule, since the last case
        // does not set a lookahead.
        EXPECT_LE(scheduler.HighestLookahead(), scheduler.Schedule().lookahead);
    }
}

TEST_F(RunSchedulerTest, TheRunThatEndsTheSweepIsTheLastHandedOver) {
    // The run for 1 peaks above a thousand; the one for 1e13 would overflow.
    WriteWorkedSettingsWith({"Ku=0.00005", "alfastep=1e13", "alfa2=3e38"});
    engine_.LoadSettings();
    for (const unsigned jobs : {1u, 2u, 8u}) {
        SCOPED_TRACE(jobs);
        RunScheduler scheduler(engine_.settings, {.jobs = jobs});
        const auto wait = [](PendingResult& result) { result.Wait(); };
        const std::optional<RunOutcome> first = scheduler.Next(wait);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->kind, RunOutcome::Kind::kCompleted);
        // With Ku=0.00005 the gain at alfa 1 is 0.1 / 0.00005 = 2000, well over the limit. Such a
        // run still counts as completed and is handed over; the next call then returns nothing,
        // whatever the number of workers.
        EXPECT_GT(first->result.umax, kPeakLimit);
        EXPECT_FALSE(scheduler.Next(wait).has_value());
    }
}

TEST_F(RunSchedulerTest, AViewThatDoesNotWaitGetsTheRunAllTheSame) {
    engine_.LoadSettings();
    RunScheduler scheduler(engine_.settings, {.jobs = 2});
    const RunOutcome reference = ReferenceOutcome(engine_.settings, 1.0f);
    // The callback returns at once without waiting, so Next itself has to see to it that the
    // result is finished.
    const std::optional<RunOutcome> outcome = scheduler.Next([](PendingResult&) {});
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->kind, RunOutcome::Kind::kCompleted);
    EXPECT_EQ(outcome->alfa, 1.0f);
    EXPECT_EQ(outcome->result.e, reference.result.e);
}

TEST(AlfaSequenceTest, StepsAsTheSweepDoes) {
    struct Case {
        const char* name;
        float alfa1, alfa2, alfastep;
        std::vector<float> alfas;
    };

    // The end is excluded: 1.5 + 0.5 = 2 is not below 2. Adding 1e-8 to 1 gives 1 again in single
    // precision, so the sequence stops after one value. 3e38 + 3e38 exceeds the largest float,
    // about 3.4e38, and ends the sequence as well.
    const Case cases[] = {
        {"half steps, end not included", 1, 2, 0.5f, {1, 1.5f}},
        {"drifting in single precision", 0.1f, 0.35f, 0.1f, {0.1f, 0.200000003f, 0.300000012f}},
        {"empty range", 2, 2, 0.5f, {}},
        {"step lost in alfa", 1, 2, 1e-8f, {1}},
        {"step overflows", 1, 3.4e38f, 3e38f, {1, 3e38f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSettings settings;
        settings.alfa1 = c.alfa1;
        settings.alfa2 = c.alfa2;
        settings.alfastep = c.alfastep;
        AlfaSequence sequence(settings);
        std::vector<float> alfas;
        while (const std::optional<float> alfa = sequence.Next()) {
            alfas.push_back(*alfa);
        }
        EXPECT_EQ(alfas, c.alfas);
        // Asking again after the end must stay harmless and yield nothing.
        EXPECT_FALSE(sequence.Next().has_value());
        // Must hold even for the overflowing step, whose flag would otherwise stay set for whoever
        // tests the flags next.
        EXPECT_EQ(std::fetestexcept(kFaultFlags), 0);
    }
}

/// A view whose waiting leaves every fault flag set, as the window's event handling may.
class FlagRaisingWait : public RecordedChart {
public:
    void WaitForResult(PendingResult& result) override {
        result.Wait();
        // Raised after the wait, so the flags are set at the moment control returns to the sweep.
        std::feraiseexcept(kFaultFlags);
    }
};

TEST_F(RunSchedulerTest, FlagsRaisedWhileWaitingAreNotFaults) {
    FlagRaisingWait view;
    engine_.SetJobs(1);
    // An empty string from FaultOf means that no fault came out of the sweep.
    EXPECT_EQ(FaultOf([&] { engine_.RunSweep(view); }), "");
    EXPECT_EQ(view.points[kErrorSeries].size(), 13u);
}

}  // namespace
}  // namespace modal::testing
