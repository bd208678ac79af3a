/*
 * Runs maps, which repeat a sweep for a range of values of one settings key, and compares their
 * rows with sweeps run alone. The fixture's Map builds the MapRun, RunMap carries it out, and
 * RowKeeper takes the rows: RowStarted hands out the view that collects the points, RowEnded
 * copies them with the report, log and failure into a KeptRow. SweepAlone makes a KeptRow for the
 * same value with an engine of its own. The other tests follow failing rows, a stop request and
 * settings warnings through a map.
 */
#include "engine/map/map_rows.h"

#include <atomic>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "engine/settings/texts.h"
#include "tests/engine/engine_fixture.h"

namespace modal::testing {
namespace {

/// Keeps every point a view was given.
class PointRecorder : public SweepView {
public:
    void ClearSeries(int /*series*/) override {}

    void TakePoint(const SweepPoint& point) override { points.push_back(point); }

    void AddPoint(int /*series*/, double /*x*/, double /*y*/, VclColor /*color*/) override {}

    void ProcessPendingEvents() override {}

    std::vector<SweepPoint> points;
};

/// One finished row as the sink saw it.
struct KeptRow {
    MapRowStart start;
    std::vector<SweepPoint> points;
    Ending ending = Ending::kCompleted;
    float optimum = 0.0f;
    std::vector<std::string> log;
    std::string failure;
    // Whether margins came with the row; their values are not kept.
    bool margins = false;
};

class RowKeeper final : public MapRowSink {
public:
    SweepView& RowStarted(const MapRowStart& row) override {
        // One view serves the rows in turn, so it is emptied here; otherwise a row would begin
        // with the points of the row before it.
        view_ = PointRecorder{};
        start_ = row;
        // The hook is optional, and calling an empty std::function would throw.
        if (on_start) {
            on_start(row);
        }
        return view_;
    }

    void RowEnded(const MapRowStart& row, const MapRowEnd& end) override {
        // With one view and one start kept, rows must not overlap: a second start before this end
        // would mix their points. Comparing the indices catches that.
        EXPECT_EQ(row.index, start_.index);
        rows.push_back({row, view_.points, end.report.ending, end.report.optimum, end.log,
                        end.failure, end.margins.has_value()});
    }

    std::vector<KeptRow> rows;
    std::function<void(const MapRowStart&)> on_start;

private:
    PointRecorder view_;
    MapRowStart start_;
};

// Comparing bytes tells 0.0 from -0.0 and lets a NaN match the same NaN; == does neither.
bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SamePoints(const std::vector<SweepPoint>& a, const std::vector<SweepPoint>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!SameBits(a[i].alfa, b[i].alfa) || !SameBits(a[i].e, b[i].e) ||
            !SameBits(a[i].umax, b[i].umax) || !SameBits(a[i].u0, b[i].u0) ||
            a[i].rho != b[i].rho) {
            return false;
        }
    }
    return true;
}

class MapRowsTest : public EngineTest {
protected:
    MapRun Map(const char* over) {
        MapRun map;
        map.settings_path = file_.path();
        map.decimal_separator.assign(1, '.');  // g++ 12 warns falsely on = "."
        const auto parsed = ParseMapAxis(over, ".");
        // EXPECT does not end the test, so for a refused axis the std::get below throws
        // std::bad_variant_access.
        EXPECT_TRUE(std::holds_alternative<MapAxis>(parsed));
        map.axis = std::get<MapAxis>(parsed);
        // Two jobs here against one in SweepAlone: the rows must come out the same whatever the
        // number of jobs.
        map.schedule.jobs = 2;
        map.analysis = SweepAnalysis::kEveryPoint;
        return map;
    }

    /// What `sweep --set KEY=text` draws and logs, through an engine of its own.
    KeptRow SweepAlone(const MapRun& map, const std::string& text,
                       std::vector<SettingOverride> sets = {}) {
        LineCollector log;
        Engine engine(log, map.settings_path, ".");
        // Added last because the last override of a key wins, so the row's value also beats one in
        // `sets`.
        sets.push_back({map.axis.key, text});
        engine.SetOverrides(sets);
        engine.SetJobs(1);
        PointRecorder view;
        try {
            engine.RunSweep(view, map.analysis);
        } catch (const FloatingPointError&) {
        }
        KeptRow row;
        row.points = view.points;
        row.ending = engine.LastSweep().ending;
        row.optimum = engine.LastSweep().optimum;
        row.log = log.lines;
        return row;
    }
};

TEST_F(MapRowsTest, EveryRowIsTheSweepOfItsValueBitForBit) {
    // Runs that diverge within the range, one that meets the peak limit, and a plant error.
    WriteWorkedSettingsWith({"u0=10"});
    // The ranges read first:last:step, so u0=5:15:10 gives the rows 5 and 15.
    for (const char* over : {"part=0.02:0.08:0.03", "a2=0.05:0.2:0.05", "u0=5:15:10"}) {
        SCOPED_TRACE(over);
        MapRun map = Map(over);
        map.overrides = {{"tfinite", "8"}};
        RowKeeper keeper;
        const MapSummary summary = RunMap(map, keeper);
        ASSERT_EQ(keeper.rows.size(), static_cast<std::size_t>(map.axis.rows));
        EXPECT_EQ(summary.rows, map.axis.rows);
        for (const KeptRow& row : keeper.rows) {
            SCOPED_TRACE(row.start.text);
            const KeptRow alone = SweepAlone(map, row.start.text, {{"tfinite", "8"}});
            // Two empty lists would compare equal, so a row without points has to fail by itself.
            EXPECT_FALSE(row.points.empty());
            EXPECT_TRUE(SamePoints(row.points, alone.points));
            EXPECT_EQ(row.log, alone.log);
            EXPECT_EQ(row.ending, alone.ending);
            EXPECT_TRUE(SameBits(row.optimum, alone.optimum));
        }
    }
}

TEST_F(MapRowsTest, AFailedRowIsMarkedAndTheMapGoesOn) {
    // Both axes have two rows, of which the first fails: part runs -0.05, 0.05 and factor 0, 10.
    // With factor 10, part -0.05 makes dt -0.005.
    const struct {
        const char* over;
        Ending first;
        const char* failure;
    } cases[] = {
        // A negative dt: refused before anything runs.
        {"part=-0.05:0.05:0.1", Ending::kRefused, "dt"},
        // factor 0 divides by zero as the settings are read.
        {"factor=0:10:10", Ending::kFault, "Floating point division by zero"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.over);
        RowKeeper keeper;
        MapRun map = Map(c.over);
        map.margins_at_optimum = true;
        const MapSummary summary = RunMap(map, keeper);
        ASSERT_EQ(keeper.rows.size(), 2u);
        EXPECT_EQ(summary.failed, 1);
        EXPECT_EQ(keeper.rows[0].ending, c.first);
        EXPECT_NE(keeper.rows[0].failure.find(c.failure), std::string::npos)
            << keeper.rows[0].failure;
        EXPECT_FALSE(keeper.rows[0].margins);
        EXPECT_EQ(keeper.rows[1].ending, Ending::kCompleted);
        EXPECT_TRUE(keeper.rows[1].failure.empty());
        EXPECT_TRUE(keeper.rows[1].margins);
    }
}

TEST_F(MapRowsTest, StopsPromptlyAndSaysSo) {
    std::atomic<bool> stop{false};
    RowKeeper keeper;
    // Set as the first row reaches the outputs: the rows under way are abandoned, no row
    // starts, and the rows the outputs took are whole.
    keeper.on_start = [&](const MapRowStart&) { stop = true; };
    const MapRun map = Map("u0=1:200:1");
    const MapSummary summary = RunMap(map, keeper, &stop);
    EXPECT_TRUE(summary.stopped);
    // Bounds rather than an exact count: the first row is already with the outputs and gets
    // finished, and the 200 rows of the axis must not all follow.
    EXPECT_GE(summary.rows, 1);
    EXPECT_LT(summary.rows, map.axis.rows);
    ASSERT_EQ(keeper.rows.size(), static_cast<std::size_t>(summary.rows));
    EXPECT_EQ(keeper.rows.front().points.size(), 13u);
}

TEST_F(MapRowsTest, TellsTheSettingsWarningsOnce) {
    // Ku is not the axis key, so the same bad text stands in the settings of all three rows, yet
    // the handler may hear of it once.
    WriteWorkedSettingsWith({"Ku=one"});
    int warnings = 0;
    MapRun map = Map("u0=1:3:1");
    map.warn = [&](const SettingsWarning&) { ++warnings; };
    RowKeeper keeper;
    RunMap(map, keeper);
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(keeper.rows.size(), 3u);
}

}  // namespace
}  // namespace modal::testing
