// Whole sweeps through the engine's own RunSweep on arbitrary settings bytes (point as the
// decimal separator). Every drawn point is checked against the reference run for its alfa, and
// the report against the points and the log. Inputs whose sweep would take more integration
// steps than a budget are skipped, so that each input stays fast; the estimate is an upper
// bound from the loaded settings.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/float_faults.h"
#include "engine/core/run_outcome.h"
#include "engine/engine.h"
#include "engine/settings/texts.h"
#include "engine/sweep/chart_series.h"
#include "engine/sweep/sweep_report.h"
#include "engine/sweep/sweep_view.h"
#include "fuzz_support.h"

namespace {

using modal::fuzzing::Expect;

/// Integration steps one input may cost, the runs of the sweep and their reference repeats
/// together: a few milliseconds under the sanitizers.
constexpr double kStepBudget = 200'000;

/// The integration steps a sweep of `settings` may take at most, or more.
double EstimatedSteps(const modal::ModelSettings& s) {
    if (s.dt < 0.0f || !(s.alfa1 < s.alfa2) || !(s.alfastep > 0.0f)) {
        return 0.0;  // refused, or nothing to run
    }
    const double factor = std::fabs(static_cast<double>(s.factor));
    double per_run = 1.0;
    if (s.tfinite > 0.0f) {
        // The clock's rounding may advance it by as little as two thirds of dt a step before
        // it stalls, and a stalled clock still runs on to the next controller update: up to
        // `factor` steps.
        const double clock_steps =
            s.dt > 0.0f ? 1.5 * static_cast<double>(s.tfinite) / static_cast<double>(s.dt) : 0.0;
        per_run = clock_steps + factor + 1.0;
    }
    // The sweep's alfa as the engine steps it; it stops where a step no longer moves it.
    double runs = 0.0;
    float alfa = s.alfa1;
    while (alfa < s.alfa2 && runs * per_run <= kStepBudget) {
        runs += 1.0;
        const double next = static_cast<double>(alfa) + static_cast<double>(s.alfastep);
        if (!(next < static_cast<double>(std::numeric_limits<float>::max()))) {
            break;
        }
        const auto stored = static_cast<float>(next);
        if (stored == alfa) {
            break;
        }
        alfa = stored;
    }
    return runs * per_run * 2.0;  // each run is repeated as the reference
}

/// Draws nothing, keeps everything, and checks the order in which the sweep draws.
class CheckingView : public modal::SweepView {
public:
    void ClearSeries(int series) override {
        Expect(series >= 0 && series < 3, "a series beyond the sweep's three cleared");
        Expect(points_added == 0, "a series cleared after points were drawn");
        cleared[static_cast<std::size_t>(series)] = true;
    }

    void TakePoint(const modal::SweepPoint& point) override {
        Expect(points_added == 3 * taken.size(), "a point taken other than before its three");
        taken.push_back(point);
    }

    void AddPoint(int series, double x, double y, modal::VclColor color) override {
        Expect(series >= 0 && series < 3, "a point on a series beyond the sweep's three");
        Expect(cleared[0] && cleared[1] && cleared[2],
               "a point drawn before the series were cleared");
        // The three points of one alfa come in series order.
        Expect(points_added % 3 == static_cast<std::size_t>(series), "points out of series order");
        constexpr modal::VclColor kColors[] = {modal::kErrorColor, modal::kPeakColor,
                                               modal::kLimitColor};
        Expect(color == kColors[series], "a point in the wrong colour");
        Expect(!taken.empty(), "a point drawn before the sweep handed it on");
        const modal::SweepPoint& point = taken.back();
        const float values[] = {point.e, point.umax, point.u0};
        Expect(x == static_cast<double>(point.alfa) && y == static_cast<double>(values[series]),
               "a point drawn other than the sweep handed it on");
        if (series == 0) {
            Expect(xs.empty() || x > xs.back(), "alfa did not grow from one point to the next");
            xs.push_back(x);
            errors.push_back(y);
        } else {
            Expect(x == xs.back(), "the three points of one alfa differ in alfa");
            (series == 1 ? peaks : limits).push_back(y);
        }
        ++points_added;
    }

    void ProcessPendingEvents() override {
        Expect(points_added == 3 * xs.size() && events < xs.size(),
               "events processed other than once after each alfa's three points");
        ++events;
    }

    bool cleared[3] = {false, false, false};
    std::size_t points_added = 0;
    std::size_t events = 0;
    std::vector<modal::SweepPoint> taken;
    std::vector<double> xs;
    std::vector<double> errors;
    std::vector<double> peaks;
    std::vector<double> limits;
};

void CheckReport(const modal::SweepReport& report, const CheckingView& view,
                 const std::vector<std::string>& lines, float u0) {
    const auto runs = static_cast<std::size_t>(report.runs);
    switch (report.ending) {
        case modal::Ending::kRefused:
            Expect(!lines.empty() && lines.back() == report.line, "a refusal not logged last");
            Expect(view.points_added == 0 && runs == 0, "a refused sweep drew points");
            return;
        case modal::Ending::kNoRunCompleted:
            Expect(!lines.empty() && lines.back() == modal::texts::kNoRunCompleted,
                   "a sweep without runs does not say so last");
            Expect(view.points_added == 0 && runs == 0, "a sweep without runs drew points");
            return;
        case modal::Ending::kCompleted:
        case modal::Ending::kAlfaStepLost:
            break;
        case modal::Ending::kFault:
        case modal::Ending::kNotANumber:
            Expect(false, "a sweep that returned its report says it did not end");
            return;
    }
    Expect(runs >= 1 && view.xs.size() == runs && view.events == runs,
           "the report's runs differ from the points drawn");
    // Design requirements add one line after the report, and only they do.
    const std::size_t after_report = report.requirements ? 1 : 0;
    Expect(lines.size() > after_report && lines[lines.size() - 1 - after_report].starts_with(
                                              "Для оптимальной степени устойчивости alfaопт="),
           "a completed sweep's report does not end with the optimum's coefficients");
    Expect(!report.requirements ||
               lines.back().starts_with(report.requirements->choice
                                            ? "Наименьшая ошибка с требуемыми запасами"
                                            : modal::texts::kRequirementsUnmet),
           "the requirements' line is not the log's last");
    // alfa*: the first smallest error index; alfa**: the first peak beyond u0.
    std::size_t best = 0;
    std::optional<std::size_t> limit;
    for (std::size_t i = 0; i < runs; ++i) {
        if (view.errors[i] < view.errors[best]) {
            best = i;
        }
        if (!limit && view.peaks[i] > static_cast<double>(u0)) {
            limit = i;
        }
        Expect(view.limits[i] == static_cast<double>(u0), "the limit line is not at u0");
    }
    Expect(report.alfa_best && static_cast<double>(*report.alfa_best) == view.xs[best] &&
               static_cast<double>(report.emin) == view.errors[best],
           "alfa* or emin differ from the points drawn");
    Expect(report.alfa_limit.has_value() == limit.has_value() &&
               (!limit || static_cast<double>(*report.alfa_limit) == view.xs[*limit]),
           "alfa** differs from the points drawn");
    const float expected_optimum =
        limit && *report.alfa_best > *report.alfa_limit ? *report.alfa_limit : *report.alfa_best;
    Expect(report.optimum == expected_optimum, "the optimum is neither alfa* nor alfa**");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    modal::fuzzing::WriteScratchSettings(
        std::string_view(reinterpret_cast<const char*>(data), size));

    modal::LineCollector probe_log;
    modal::Engine probe(probe_log, modal::fuzzing::ScratchSettingsPath(), ".");
    try {
        probe.LoadSettings();
        if (EstimatedSteps(probe.settings) > kStepBudget) {
            return -1;  // not added to the corpus
        }
    } catch (const modal::FloatingPointError&) {
        // The sweep meets the same fault at once.
    }
    modal::ClearFloatFaults();

    modal::LineCollector log;
    modal::Engine engine(log, modal::fuzzing::ScratchSettingsPath(), ".");
    CheckingView view;
    std::string fault;
    std::optional<modal::SweepReport> report;
    try {
        // The analysis beside the sweep must change nothing of it, nor raise a fault.
        report = engine.RunSweep(view, modal::SweepAnalysis::kRegion);
    } catch (const modal::FloatingPointError& error) {
        fault = error.what();
        Expect(modal::fuzzing::IsFaultMessage(fault), "a fault with an unknown message");
    }

    // Every point drawn is the reference run's, whatever path the sweep took to it.
    for (std::size_t i = 0; i < view.xs.size(); ++i) {
        const auto alfa = static_cast<float>(view.xs[i]);
        const modal::RunOutcome reference = modal::ReferenceOutcome(engine.settings, alfa);
        Expect(reference.kind == modal::RunOutcome::Kind::kCompleted,
               "a point drawn for a run the reference does not complete");
        Expect(static_cast<double>(reference.result.e) == view.errors[i] &&
                   static_cast<double>(reference.result.umax) == view.peaks[i],
               "a point differs from the reference run");
    }
    if (report) {
        CheckReport(*report, view, log.lines, engine.settings.u0);
    }
    return 0;
}
