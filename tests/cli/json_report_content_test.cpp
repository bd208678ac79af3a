// The report's content, written in this process: what each command puts into it, in which
// order, and that the text is strict JSON whose every real reads back as the stored float.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "cli/json_report.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "cli/run_command.h"
#include "cli/stdout_log.h"
#include "engine/engine.h"
#include "engine/sweep/sweep_report.h"
#include "engine/sweep/sweep_view.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/temp_file.h"

namespace modal::cli {
namespace {

using modal::testing::Lines;
using modal::testing::TempFile;

/// Reads a report strictly: it must be one line of JSON (no NaN, no comments, valid UTF-8)
/// ending in a line break, and every real must be the shortest text of its float, so that
/// reading the text as floats and writing it again gives it back unchanged.
Json ReadStrictly(const std::string& text) {
    // The count of one together with the trailing break proves that the line break is the last
    // character, so a report spread over several lines fails here.
    EXPECT_TRUE(text.ends_with('\n'));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    // Checked before parsing, because parse would throw on bad text and hide it. The null value
    // returned instead lets the caller go on to its own expectations.
    if (!Json::accept(text)) {
        ADD_FAILURE() << "not JSON: " << text;
        return {};
    }
    // The analysis is in double beside the floats, and last among the keys: every other real
    // must still read back as its float.
    std::string floats = std::regex_replace(text, std::regex(R"(,"rho":(null|[-+0-9.eE]+))"), "");
    // The search for metrics comes first because a run report puts it before stability; cutting at
    // stability would leave the metrics' doubles in the text. A sweep report has no metrics, so it
    // falls through to stability. When neither is an object, nothing is cut.
    std::size_t analysis = floats.find(R"(,"metrics":{)");
    if (analysis == std::string::npos) {
        analysis = floats.find(R"(,"stability":{)");
    }
    if (analysis != std::string::npos) {
        // The length leaves exactly two characters at the end. With 100 characters and the
        // analysis at 60, 38 are erased, 60 to 97, and 98 and 99 stay. Whatever follows the
        // analysis goes too, so requirements written after a stability object are not compared
        // below.
        floats.erase(analysis, floats.size() - 2 - analysis);  // up to the closing "}\n"
    }
    // The whole text is compared, so key order, spacing and escaping have to match as well as the
    // numbers. A real written with a double's digits, such as 0.10000000149011612, would come back
    // as 0.1 and fail.
    EXPECT_EQ(Json::parse(floats).dump() + '\n', floats);
    // Parses the full text, not the shortened copy, so callers can still look at the analysis
    // keys.
    return Json::parse(text);
}

/// The keys of an object, in the order the report has them.
std::string Keys(const Json& object) {
    std::string keys;
    for (const auto& [key, value] : object.items()) {
        // The separator goes before each key but the first, so an object with keys a and b gives
        // "a b" and an empty one gives an empty string. Tests compare this one string to check
        // both which keys exist and their order.
        keys += (keys.empty() ? "" : " ") + key;
    }
    return keys;
}

/// The settings of the worked example with u0 = 10, as LoadSettings stores them.
ModelSettings WorkedSettings() {
    // f0 and Kf are left at their defaults, which the expected report text shows as 0.0.
    ModelSettings settings;
    settings.x1 = 1.0f;
    settings.Ku = 1.0f;
    settings.part = 0.05f;
    settings.u0 = 10.0f;
    settings.a2 = 0.1f;
    settings.a1 = 0.5f;
    settings.alfa1 = 1.0f;
    settings.alfa2 = 10.0f;
    settings.alfastep = 0.5f;
    settings.factor = 10;
    settings.tfinite = 10.0f;
    // No settings file is read here, so dt is filled in by hand. It agrees with part * a2 = 0.05 *
    // 0.1 = 0.005.
    settings.dt = 0.005f;
    return settings;
}

/// Three points whose peak crosses u0 = 10 at 5 while the error goes on falling: the first
/// stable, the second beyond analysis, the third unstable.
std::vector<SweepPoint> ThreePoints() {
    // gain_lower_db stays unset on purpose: the margins test expects null for it beside the fields
    // that have values.
    LoopMargins stable;
    stable.stable = true;
    stable.gain_upper_db = 5.25;
    stable.phase_deg = 32.5;
    stable.crossover_hz = 1.875;
    stable.delay_s = 0.046875;
    stable.plant_error_percent = 28.5;
    // These coefficients fit the 28.5 percent above: a2 and a1 are 0.715 times their settings (0.1
    // * 0.715 = 0.0715, 0.5 * 0.715 = 0.3575) and Ku is 1.285 times its own.
    stable.worst_plant = PlantCoefficients{0.0715, 0.3575, 1.285};
    // The values are alfa, e, umax, u0, radius, margins and whether the requirements are met. That
    // last one is unset here, which keeps its key out of the report. The default margins of the
    // third point are not the same as no margins: they give a plant error of 0.0, where the second
    // point gives null.
    return {{4.5f, 0.7f, 9.5f, 10.0f, 0.875, stable, std::nullopt},
            {5.0f, 0.6225f, 12.5f, 10.0f, std::nullopt, std::nullopt, std::nullopt},
            {5.5f, 0.55f, 16.0f, 10.0f, 1.25, LoopMargins{}, std::nullopt}};
}

/// What the sweep of ThreePoints reports: the minimum at 5.5, the optimum at the crossing, and
/// the run at 6 diverged, its loop unstable.
SweepReport ThreePointsReport() {
    // Nothing here is computed from ThreePoints, so the two have to be changed together. The run
    // at 6 is told by the stop fields alone: it is neither among the three runs counted nor among
    // the points.
    SweepReport report;
    report.settings = WorkedSettings();
    report.drew = true;
    report.runs = 3;
    report.stop = SweepStop::kDiverged;
    report.stop_alfa = 6.0f;
    // Reaches the text as stop_rho, and only when the report also has a stability summary.
    report.stop_radius = 1.375;
    report.emin = 0.55f;
    report.alfa_best = 5.5f;
    report.alfa_limit = 5.0f;
    report.e_limit = 0.6225f;
    report.umax_limit = 12.5f;
    report.optimum = 5.0f;
    report.e_optimum = 0.6225f;
    // In the order Ke, b2, b1, as the optimum in the report shows them.
    report.parameters = {12.5f, 0.08f, 0.52f};
    return report;
}

/// The report WriteSweepJson writes of `drawn` and `report`, as text; the points have their
/// radii when the report has the stability, and their margins when `analysis` asks for them.
std::string Written(const std::vector<std::string>& log, const std::vector<SweepPoint>& drawn,
                    const SweepReport& report,
                    SweepAnalysis analysis = SweepAnalysis::kEveryPoint) {
    const TempFile file;
    // Without a stability summary the caller's `analysis` is overridden, so the radii and margins
    // that ThreePoints carries stay out of the text. A test that wants them has to set
    // report.stability first.
    SweepJsonPoints points(report.stability ? analysis : SweepAnalysis::kNone);
    for (const SweepPoint& point : drawn) {
        points.Add(point);
    }
    OutputFile output(file.path());
    WriteSweepJson(output, report, log, points);
    // An empty string from Commit means success. The file is read back only after this, once the
    // report has been put in place.
    EXPECT_EQ(output.Commit(), "");
    return file.Read();
}

TEST(SweepJsonTest, HoldsEveryPointTheMinimumTheCrossingAndTheOptimum) {
    const std::vector<std::string> log = {"Выполняю расчет...", "Результаты синтеза:"};
    const std::string text = Written(log, ThreePoints(), ThreePointsReport());
    EXPECT_EQ(text,
              R"({"command":"sweep","ending":{"kind":"completed","stop":"diverged","alfa":6.0},)"
              R"("settings":{"x1":1.0,"f0":0.0,"Ku":1.0,"Kf":0.0,"part":0.05,"u0":10.0,"a2":0.1,)"
              R"("a1":0.5,"alfa1":1.0,"alfa2":10.0,"alfastep":0.5,"factor":10,"tfinite":10.0,)"
              R"("dt":0.005},)"
              R"("points":[{"alfa":4.5,"e":0.7,"umax":9.5,"u0":10.0},)"
              R"({"alfa":5.0,"e":0.6225,"umax":12.5,"u0":10.0},)"
              R"({"alfa":5.5,"e":0.55,"umax":16.0,"u0":10.0}],)"
              R"("minimum":{"alfa":5.5,"e":0.55},)"
              R"("limit_crossing":{"alfa":5.0,"e":0.6225,"umax":12.5},)"
              R"("optimum":{"alfa":5.0,"e":0.6225,"Ke":12.5,"b2":0.08,"b1":0.52},)"
              R"("log":["Выполняю расчет...","Результаты синтеза:"]})"
              "\n");
    // Called for its checks alone; the text itself has been compared above.
    ReadStrictly(text);
}

TEST(SweepJsonTest, GivesThePointsTheirRadiiAndTheSweepItsStabilityLast) {
    SweepReport report = ThreePointsReport();
    // The fields are first_unstable, boundary, best_damped and most_robust. The last belongs to
    // the margins, which this test does not ask for, so its key is absent from the expected text
    // rather than null.
    report.stability = SweepStabilitySummary{5.5f, 5.3125, 4.5f, std::nullopt};
    const std::string text = Written({}, ThreePoints(), report);
    EXPECT_NE(text.find(R"("points":[{"alfa":4.5,"e":0.7,"umax":9.5,"u0":10.0,"rho":0.875},)"
                        R"({"alfa":5.0,"e":0.6225,"umax":12.5,"u0":10.0,"rho":null},)"
                        R"({"alfa":5.5,"e":0.55,"umax":16.0,"u0":10.0,"rho":1.25}],)"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with(R"("log":[],"stability":{"first_unstable":5.5,"boundary":5.3125,)"
                               R"("best_damped":4.5,"stop_rho":1.375}})"
                               "\n"));
    ReadStrictly(text);

    // Nothing found: every field null, the key still there.
    report.stability = SweepStabilitySummary{};
    // The stopping radius lives in the report and not in the summary, so replacing the summary
    // does not clear it. Without this line stop_rho would still read 1.375.
    report.stop_radius.reset();
    EXPECT_TRUE(Written({}, {}, report)
                    .ends_with(R"("stability":{"first_unstable":null,"boundary":null,)"
                               R"("best_damped":null,"stop_rho":null}})"
                               "\n"));
}

TEST(SweepJsonTest, GivesTheRequirementsAndTheirChoiceLast) {
    SweepReport report = ThreePointsReport();
    RequirementsSummary requirements;
    // Gain and plant error are set and the phase is not, so the expected text has both a real and
    // a null among the requirements.
    requirements.requirements.gain_db = 6.0f;
    requirements.requirements.plant_error = 0.1f;
    requirements.choice = RequirementsChoice{4.5f, 0.7f, {9.1125f, 0.09f, 0.55f}};
    report.requirements = requirements;
    std::vector<SweepPoint> points = ThreePoints();
    // The flag has three states: true and false are both written, while unset leaves the key out,
    // as in the other tests.
    points[0].meets_requirements = true;
    points[1].meets_requirements = false;
    points[2].meets_requirements = false;
    const std::string text = Written({}, points, report);
    EXPECT_NE(text.find(R"("points":[{"alfa":4.5,"e":0.7,"umax":9.5,"u0":10.0,)"
                        R"("meets_requirements":true},)"
                        R"({"alfa":5.0,"e":0.6225,"umax":12.5,"u0":10.0,)"
                        R"("meets_requirements":false},)"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with(
        R"("log":[],"requirements":{"gain_db":6.0,"phase_deg":null,"plant_error":0.1,)"
        R"("choice":{"alfa":4.5,"e":0.7,"Ke":9.1125,"b2":0.09,"b1":0.55}}})"
        "\n"))
        << text;
    ReadStrictly(text);

    // No point qualifies: the choice is null; the analysis' stability comes before.
    report.requirements->choice.reset();
    // An empty summary is enough to bring the stability object back. stop_rho is still 1.375
    // because stop_radius was not reset.
    report.stability = SweepStabilitySummary{};
    EXPECT_TRUE(
        Written({}, ThreePoints(), report)
            .ends_with(R"("best_damped":null,"stop_rho":1.375},"requirements":{"gain_db":6.0,)"
                       R"("phase_deg":null,"plant_error":0.1,"choice":null}})"
                       "\n"));
}

TEST(SweepJsonTest, GivesThePointsTheirMarginsAndTheSweepItsMostRobustPoint) {
    SweepReport report = ThreePointsReport();
    report.stability = SweepStabilitySummary{5.5f, 5.3125, 4.5f, 4.5f};
    // Asking for margins adds a margins object to each point and most_robust to the stability. The
    // summary alone would not: the radii test has one and gets neither.
    const std::string text = Written({}, ThreePoints(), report, SweepAnalysis::kWithMargins);
    // As a run writes them: null where undefined, all null where nothing could be analysed.
    EXPECT_NE(
        text.find(
            R"("points":[{"alfa":4.5,"e":0.7,"umax":9.5,"u0":10.0,"rho":0.875,"margins":)"
            R"({"gain_upper_db":5.25,"gain_lower_db":null,"phase_deg":32.5,"crossover_hz":1.875,)"
            R"("delay_s":0.046875,"plant_error_percent":28.5,)"
            R"("worst_plant":{"a2":0.0715,"a1":0.3575,"Ku":1.285}}},)"
            R"({"alfa":5.0,"e":0.6225,"umax":12.5,"u0":10.0,"rho":null,"margins":)"
            R"({"gain_upper_db":null,"gain_lower_db":null,"phase_deg":null,"crossover_hz":null,)"
            R"("delay_s":null,"plant_error_percent":null,"worst_plant":null}},)"
            R"({"alfa":5.5,"e":0.55,"umax":16.0,"u0":10.0,"rho":1.25,"margins":)"
            R"({"gain_upper_db":null,"gain_lower_db":null,"phase_deg":null,"crossover_hz":null,)"
            R"("delay_s":null,"plant_error_percent":0.0,"worst_plant":null}}],)"),
        std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with(R"("stability":{"first_unstable":5.5,"boundary":5.3125,)"
                               R"("best_damped":4.5,"most_robust":4.5,"stop_rho":1.375}})"
                               "\n"));
    // The points' margins come before the stability object and so are not cut away by the strict
    // reader. Their values pass because they were chosen with the same shortest text as a float
    // and as a double, such as 0.046875.
    ReadStrictly(text);

    // most_robust is now null but still present: the key follows the analysis asked for, not
    // whether a point was found.
    report.stability = SweepStabilitySummary{};
    EXPECT_TRUE(Written({}, {}, report, SweepAnalysis::kWithMargins)
                    .ends_with(R"("best_damped":null,"most_robust":null,"stop_rho":1.375}})"
                               "\n"));
}

TEST(SweepJsonTest, SaysHowTheSweepEndedAndLeavesOutWhatItNeverFound) {
    struct Case {
        const char* name;
        std::vector<std::string> log;
        SweepReport report;
        const char* ending;
        std::size_t points;
        const char* found;  // minimum, limit_crossing and optimum
    };

    // The copy keeps the minimum, crossing and optimum of the three points, yet nulls are expected
    // for all three: after a fault the report gives the points drawn and the alfa reached, but no
    // results.
    SweepReport fault = ThreePointsReport();
    fault.ending = Ending::kFault;
    // Stored without a full stop; the report's message is expected to end with one.
    fault.fault = "Floating point overflow";
    // Neither settings nor a stopping alfa is set, so the settings are null and the ending has no
    // alfa key.
    SweepReport settings_fault;
    settings_fault.ending = Ending::kFault;
    settings_fault.fault = "Floating point overflow";
    SweepReport refused;
    refused.settings = WorkedSettings();
    refused.ending = Ending::kRefused;
    refused.line = "Шаг alfastep=0.00000 должен быть больше нуля";
    SweepReport no_run;
    no_run.settings = WorkedSettings();
    no_run.ending = Ending::kNoRunCompleted;
    no_run.drew = true;
    no_run.stop = SweepStop::kDiverged;
    no_run.stop_alfa = 1.0f;
    // Unlike a fault, this ending keeps its results: the minimum, crossing and optimum are all
    // expected beside the line that explains the stop.
    SweepReport step_lost = ThreePointsReport();
    step_lost.ending = Ending::kAlfaStepLost;
    step_lost.line = "Шаг alfastep=0.0000000000 слишком мал: alfa=5.50000 больше не растет";
    step_lost.stop = SweepStop::kAlfaStepLost;
    step_lost.stop_alfa = 5.5f;
    SweepReport no_crossing = ThreePointsReport();
    // Clearing alfa_limit alone turns the whole crossing into null, although e_limit and
    // umax_limit still hold their values.
    no_crossing.alfa_limit.reset();
    // e_optimum and the parameters are left as they were, so the expected optimum pairs alfa 5.5
    // with an e of 0.6225.
    no_crossing.optimum = 5.5f;
    no_crossing.stop = SweepStop::kReachedAlfa2;
    no_crossing.stop_alfa = 10.0f;
    SweepReport peak = ThreePointsReport();
    peak.stop = SweepStop::kPeakAboveLimit;
    peak.stop_alfa = 5.5f;
    // Appears in the ending as umax, a key the other stops in this table do not have.
    peak.stop_umax = 1562.5f;

    const std::vector<std::string> echo = {"Расчет будет выполнен для следующих исходных данных:"};
    const Case cases[] = {
        {"a fault in a run", echo, fault,
         R"({"kind":"fault","message":"Floating point overflow.","alfa":6.0})", 3,
         "null null null"},
        {"a fault while reading the settings",
         {},
         settings_fault,
         R"({"kind":"fault","message":"Floating point overflow."})",
         0,
         "null null null"},
        {"refused settings", echo, refused,
         R"({"kind":"refused","line":"Шаг alfastep=0.00000 должен быть больше нуля"})", 0,
         "null null null"},
        {"no run completed", echo, no_run,
         R"({"kind":"no_run_completed","stop":"diverged","alfa":1.0})", 0, "null null null"},
        {"alfa stopped growing", echo, step_lost,
         R"({"kind":"alfa_step_lost","line":"Шаг alfastep=0.0000000000 слишком мал: alfa=5.50000 больше не растет",)"
         R"("stop":"alfa_step_lost","alfa":5.5})",
         3,
         R"({"alfa":5.5,"e":0.55} {"alfa":5.0,"e":0.6225,"umax":12.5} )"
         R"({"alfa":5.0,"e":0.6225,"Ke":12.5,"b2":0.08,"b1":0.52})"},
        {"no peak above the limit", echo, no_crossing,
         R"({"kind":"completed","stop":"alfa2","alfa":10.0})", 3,
         R"({"alfa":5.5,"e":0.55} null {"alfa":5.5,"e":0.6225,"Ke":12.5,"b2":0.08,"b1":0.52})"},
        {"a peak above a thousand", echo, peak,
         R"({"kind":"completed","stop":"peak_above_limit","alfa":5.5,"umax":1562.5})", 3,
         R"({"alfa":5.5,"e":0.55} {"alfa":5.0,"e":0.6225,"umax":12.5} )"
         R"({"alfa":5.0,"e":0.6225,"Ke":12.5,"b2":0.08,"b1":0.52})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only zero or not zero matters here: any other count draws the same three points, so a
        // case has to say 0 or 3.
        const std::vector<SweepPoint> drawn =
            c.points == 0 ? std::vector<SweepPoint>() : ThreePoints();
        const Json report = ReadStrictly(Written(c.log, drawn, c.report));
        // One list serves every ending: what was never found is null under its key, not left out.
        EXPECT_EQ(Keys(report),
                  "command ending settings points minimum limit_crossing optimum log");
        EXPECT_EQ(report["ending"].dump(), c.ending);
        // An absent settings object must be null in the report, which is_object tells apart from a
        // filled one.
        EXPECT_EQ(report["settings"].is_object(), c.report.settings.has_value());
        EXPECT_EQ(report["points"].size(), c.points);
        EXPECT_EQ(report["minimum"].dump() + " " + report["limit_crossing"].dump() + " " +
                      report["optimum"].dump(),
                  c.found);
        EXPECT_EQ(report["log"].get<std::vector<std::string>>(), c.log);
    }
}

/// Sends what this process writes to one of its standard streams into a file while it lives.
class CapturedStream {
public:
    explicit CapturedStream(int fd) : fd_(fd), saved_(dup(fd)) {
        // Text buffered before the capture has to go out to the old destination first, or it would
        // end up in the file.
        std::fflush(nullptr);
        // There is no O_CREAT, so the temporary file must already exist; file_ is a member and is
        // made before this body runs.
        const int file = open(file_.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        dup2(file, fd_);
        // fd_ now refers to the same open file, so closing this extra descriptor does not end the
        // capture.
        close(file);
    }

    // Restores the stream when a scope is left without an explicit Release, for example by an
    // exception.
    ~CapturedStream() { Release(); }

    // A copy would hold the same saved descriptor, and both would restore and close it.
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    /// Gives the stream back and returns what was written to it.
    std::string Release() {
        // A saved_ of -1 marks the stream as given back, so a second call, such as the
        // destructor's, changes no descriptor and just reads the file again.
        if (saved_ >= 0) {
            // Must come before dup2: text still in the buffer would otherwise be written to the
            // real stream and be missing from the result.
            std::fflush(nullptr);
            dup2(saved_, fd_);
            close(saved_);
            saved_ = -1;
        }
        return file_.Read();
    }

private:
    TempFile file_;
    int fd_;
    int saved_;
};

struct RunOutput {
    int status = -1;
    std::string out;
    std::string err;
    std::string json;
};

/// `modal-synth-cli run --json FILE alfa` on `settings`, in this process.
RunOutput RunWithReport(const std::filesystem::path& settings, const std::string& alfa) {
    const TempFile json;
    // Both streams are captured before the log and the engine exist, so whatever these write while
    // being set up is caught too.
    CapturedStream out(STDOUT_FILENO);
    CapturedStream err(STDERR_FILENO);
    ProgressLine progress(-1);  // no terminal: the run draws no progress anyway
    StdoutLog log(progress);
    Engine engine(log, settings, ".");
    RunOutput output;
    output.status =
        RunStepResponse(engine, log, {alfa, std::nullopt, std::nullopt, json.path(), std::nullopt});
    // Given back before returning, so that the callers' failed expectations are printed on the
    // real output.
    output.out = out.Release();
    output.err = err.Release();
    output.json = json.Read();
    return output;
}

using RunJsonTest = modal::testing::CliFixture;

TEST_F(RunJsonTest, HoldsTheRunAndEveryStepOfIt) {
    const RunOutput output = RunWithReport(settings_.path(), "2");
    // An assertion rather than an expectation: the checks below index into a report that a failed
    // run would not have filled.
    ASSERT_EQ(output.status, 0);
    EXPECT_EQ(output.err, "");
    const Json report = ReadStrictly(output.json);
    EXPECT_EQ(Keys(report),
              "command ending settings alfa parameters run history log metrics stability margins "
              "frequency_response");
    EXPECT_EQ(report["command"], "run");
    EXPECT_EQ(report["ending"].dump(), R"({"kind":"completed"})");
    EXPECT_EQ(report["settings"]["u0"].dump(), "1000.0");
    EXPECT_EQ(report["alfa"].dump(), "2.0");
    // The log rounds them to 0.12500 and 0.25000; the report keeps the stored floats.
    EXPECT_EQ(report["parameters"].dump(), R"({"Ke":0.8,"b2":0.12500001,"b1":0.25000003})");
    // The report's log has to hold the very lines the command printed, in the same order.
    EXPECT_EQ(report["log"].get<std::vector<std::string>>(), Lines(output.out));
    EXPECT_EQ(report["log"].size(), 7u);  // the echo, the summary, the analysis and the margins

    const Json& run = report["run"];
    const Json& history = report["history"];
    EXPECT_EQ(Keys(run), "status steps updates e umax t");
    EXPECT_EQ(Keys(history), "truncated t x x_d x_dd u s update_steps");
    EXPECT_EQ(run["status"], "completed");
    EXPECT_EQ(run["steps"], 2000);
    // 2000 steps with an update on each tenth make 2000 / 10 = 200.
    EXPECT_EQ(run["updates"], 200);
    EXPECT_EQ(history["truncated"], false);
    for (const char* column : {"t", "x", "x_d", "x_dd", "u", "s"}) {
        EXPECT_EQ(history[column].size(), 2000u) << column;
    }
    // The controller is recomputed every factor = 10 steps.
    const auto updates = history["update_steps"].get<std::vector<std::int64_t>>();
    // Asserted because front and back below need a vector that is not empty.
    ASSERT_EQ(updates.size(), 200u);
    // Steps are counted from one, so the first update falls on step 10 and the last on the final
    // step, 2000.
    EXPECT_EQ(updates.front(), 10);
    EXPECT_EQ(updates.back(), 2000);
    // The run's figures are those of its last step and its peak (x1 = 1, so e is s).
    EXPECT_EQ(run["e"].get<float>(), history["s"].back().get<float>());
    EXPECT_EQ(run["t"].get<float>(), history["t"].back().get<float>());
    float peak = 0.0f;
    for (const Json& u : history["u"]) {
        // The peak is of the magnitude, so a large negative u counts as well. It is taken in
        // float, which allows the exact comparison with umax below.
        peak = std::max(peak, std::fabs(u.get<float>()));
    }
    EXPECT_EQ(run["umax"].get<float>(), peak);
}

TEST_F(RunJsonTest, KeepsWhatTheRunGotToBeforeItEnded) {
    struct Case {
        const char* name;
        std::vector<std::string> changes;
        const char* alfa;
        // A diverged run still returns 0 and ends as completed; the divergence shows in the run's
        // own status.
        int status;
        const char* err;
        // The keys tell how far the command got. alfa appears once it is read as a float,
        // parameters once the synthesis succeeds, history once there are steps, and run once its
        // figures are known. A fault in the error index therefore leaves history without run.
        const char* keys;
        const char* ending;
        bool settings_read;
        const char* run_status;  // nullptr: no run in the report
    };

    const Case cases[] = {
        {"diverged",
         {},
         "7.5",
         0,
         "",
         "command ending settings alfa parameters run history log metrics stability margins "
         "frequency_response",
         R"({"kind":"completed"})",
         true,
         "diverged"},
        {"not a number",
         {},
         "two",
         1,
         "Надо указать степень устойчивости\n",
         "command ending settings log metrics stability margins frequency_response",
         R"({"kind":"not_a_number","message":"Надо указать степень устойчивости"})",
         true,
         nullptr},
        {"refused",
         {"part=-0.05"},
         "2",
         1,
         "Шаг интегрирования dt=-0.0050 сек должен быть больше нуля\n",
         "command ending settings log metrics stability margins frequency_response",
         R"({"kind":"refused","line":"Шаг интегрирования dt=-0.0050 сек должен быть больше нуля"})",
         true,
         nullptr},
        {"beyond float",
         {},
         "1e39",
         1,
         "Floating point overflow.\n",
         "command ending settings log metrics stability margins frequency_response",
         R"({"kind":"fault","message":"Floating point overflow."})",
         true,
         nullptr},
        {"a fault in the synthesis",
         {},
         "0",
         1,
         "Floating point division by zero.\n",
         "command ending settings alfa log metrics stability margins frequency_response",
         R"({"kind":"fault","message":"Floating point division by zero."})",
         true,
         nullptr},
        {"a fault in the error index",
         {"x1=3e38"},
         "2",
         1,
         "Floating point overflow.\n",
         "command ending settings alfa parameters history log metrics stability margins "
         "frequency_response",
         R"({"kind":"fault","message":"Floating point overflow."})",
         true,
         nullptr},
        {"a fault in the settings",
         {"x1=1e39"},
         "2",
         1,
         "Floating point overflow.\n",
         "command ending settings log metrics stability margins frequency_response",
         R"({"kind":"fault","message":"Floating point overflow."})",
         false,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written afresh for each case, so that one case's changes do not carry over
        // into the next.
        settings_.Write(WorkedSettingsWith(c.changes));
        const RunOutput output = RunWithReport(settings_.path(), c.alfa);
        EXPECT_EQ(output.status, c.status);
        EXPECT_EQ(output.err, c.err);
        const Json report = ReadStrictly(output.json);
        EXPECT_EQ(Keys(report), c.keys);
        EXPECT_EQ(report["ending"].dump(), c.ending);
        EXPECT_EQ(report["settings"].is_object(), c.settings_read);
        EXPECT_EQ(report["log"].get<std::vector<std::string>>(), Lines(output.out));
        // Cases without a run have no such key, and indexing a const object by a missing key is
        // not allowed, so this guard has to stay.
        if (c.run_status != nullptr) {
            EXPECT_EQ(report["run"]["status"], c.run_status);
            // A diverged run has no final error to give, so e is present but null.
            EXPECT_TRUE(report["run"]["e"].is_null());
        }
    }
}

}  // namespace
}  // namespace modal::cli
