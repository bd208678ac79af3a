#include "engine/sweep/sweep.h"

#include <optional>
#include <string>
#include <utility>

#include "engine/core/float_faults.h"
#include "engine/core/synthesis.h"
#include "engine/settings/texts.h"
#include "engine/sweep/chart_series.h"
#include "engine/sweep/rules.h"
#include "engine/sweep/run_scheduler.h"
#include "engine/sweep/simulate_run.h"

namespace modal {
namespace {

/// The smallest error index before any run: 1e13 as a float.
constexpr float kNoErrorYet = 1e13f;

}  // namespace

bool AlfaSweep::TakeRun(RunScheduler& runs, SweepView& view, float alfa_value, RunResult& result,
                        bool& margins_known, SweepPoint& point) {
    margins_known = false;
    const std::optional<RunOutcome> outcome = runs.Next([&](PendingResult& pending) {
        view.WaitForResult(pending);
        // The window's event handling is not our arithmetic.
        ClearFloatFaults();
    });
    if (!outcome || !SameBits(outcome->alfa, alfa_value)) {
        return SimulateRunInto(settings_, alfa_value, parameters_, result, log_);
    }
    switch (outcome->kind) {
        case RunOutcome::Kind::kCompleted:
            parameters_ = outcome->parameters;
            result = outcome->result;
            margins_known = outcome->margins_known;
            point.margins = outcome->margins;
            return true;
        case RunOutcome::Kind::kDiverged:
            parameters_ = outcome->parameters;
            return false;
        case RunOutcome::Kind::kClockStalled:
            parameters_ = outcome->parameters;
            LogClockStalled(log_, settings_, alfa_value, outcome->stalled_at);
            return false;
        case RunOutcome::Kind::kFault:
            // The run again, here: it throws the same fault and leaves the coefficients as
            // far as the synthesis stored them.
        case RunOutcome::Kind::kCancelled:
            break;
    }
    return SimulateRunInto(settings_, alfa_value, parameters_, result, log_);
}

void AlfaSweep::Run(SweepView& view, const RunSchedule& schedule, SweepRunHook* hook,
                    SweepReport& report) {
    // Refusals are logged and reported alike.
    const auto refuse = [&](std::string line) {
        report.ending = Ending::kRefused;
        report.line = std::move(line);
        AppendMessage(log_, report.line);
    };
    // Settings under which the loops below could never end are refused before anything is
    // drawn.
    if (std::optional<std::string> refusal = RunRefusal(settings_)) {
        refuse(std::move(*refusal));
        return;
    }
    if (settings_.alfa1 < settings_.alfa2 && settings_.alfastep <= 0.0f) {
        refuse(FormatLine(texts::kAlfaStepNotPositive, AsDouble(settings_.alfastep)));
        return;
    }

    // The view belongs to the front end: flags its drawing raises are not ours.
    const auto draw = [&](auto&& call) {
        call();
        ClearFloatFaults();
    };
    report.drew = true;
    draw([&] {
        view.ClearSeries(kErrorSeries);
        view.ClearSeries(kPeakSeries);
        view.ClearSeries(kLimitSeries);
    });

    float& emin = report.emin;
    emin = kNoErrorYet;
    std::optional<float>& alfa_best = report.alfa_best;    // alfa*, the smallest error index's
    std::optional<float>& alfa_limit = report.alfa_limit;  // alfa**, the first whose peak
                                                           // exceeded u0
    PrintMessage(log_, texts::kCalculating);

    float& alfa = alfa_;
    alfa = settings_.alfa1;
    // Computes the runs ahead on other threads; whatever it computed past the end of the loop
    // is dropped with it.
    RunScheduler runs(settings_, schedule,
                      hook != nullptr ? hook->AheadOfTheSweep() : RunAnalysis{});
    while (WithinSweep(settings_, alfa)) {
        RunResult run;
        SweepPoint point;
        bool margins_known = false;
        if (!TakeRun(runs, view, alfa, run, margins_known, point)) {
            break;
        }
        // The first completed run always counts, even with an error index beyond the initial
        // minimum, so that a completed sweep never reports an unset degree of stability.
        if (!alfa_best || run.e < emin) {
            emin = run.e;
            alfa_best = alfa;
        }
        if (run.umax > settings_.u0 && !alfa_limit) {
            alfa_limit = alfa;
            report.e_limit = run.e;
            report.umax_limit = run.umax;
            PrintMessage(log_, texts::kLimitExceeded, AsDouble(alfa), AsDouble(run.umax),
                         AsDouble(settings_.u0));
            PrintMessage(log_, texts::kErrorAtLimit, AsDouble(alfa), AsDouble(run.e));
        }
        point.alfa = alfa;
        point.e = run.e;
        point.umax = run.umax;
        point.u0 = settings_.u0;
        if (hook != nullptr) {
            hook->TakeRun(parameters_, run, margins_known, point);
        }
        draw([&] {
            view.TakePoint(point);
            view.AddPoint(kErrorSeries, AsDouble(alfa), AsDouble(run.e), kErrorColor);
            view.AddPoint(kPeakSeries, AsDouble(alfa), AsDouble(run.umax), kPeakColor);
            view.AddPoint(kLimitSeries, AsDouble(alfa), AsDouble(settings_.u0), kLimitColor);
            view.ProcessPendingEvents();
        });
        ++report.runs;
        if (run.umax > kPeakLimit) {
            break;
        }
        const std::optional<float> next = NextAlfa(settings_, alfa);
        CheckFloatFaults();  // an overflowing step ends the sweep with its fault
        if (!next) {
            // The settings could never have reached alfa2; what was drawn is still reported.
            report.ending = Ending::kAlfaStepLost;
            report.line =
                FormatLine(texts::kAlfaStepTooSmall, AsDouble(settings_.alfastep), AsDouble(alfa));
            AppendMessage(log_, report.line);
            break;
        }
        alfa = *next;
    }

    if (!alfa_best) {
        PrintMessage(log_, texts::kNoRunCompleted);
        report.ending = Ending::kNoRunCompleted;
        return;
    }
    // alfa** takes alfa* when no peak exceeded u0; the report keeps whether one did.
    const float alfa_limit_or_best = alfa_limit.value_or(*alfa_best);
    const float e_limit = report.e_limit;
    PrintMessage(log_, texts::kMinimum, AsDouble(emin), AsDouble(*alfa_best));
    PrintMessage(log_, texts::kSynthesisResults);
    float& optimum = report.optimum;
    float& e_optimum = report.e_optimum;
    optimum = *alfa_best;
    e_optimum = emin;
    if (*alfa_best > alfa_limit_or_best) {
        PrintMessage(log_, texts::kLimitChosen, AsDouble(alfa_limit_or_best), AsDouble(*alfa_best),
                     AsDouble(alfa_limit_or_best));
        optimum = alfa_limit_or_best;
        e_optimum = e_limit;
    } else {
        PrintMessage(log_, texts::kMinimumChosen, AsDouble(alfa_limit_or_best),
                     AsDouble(*alfa_best), AsDouble(*alfa_best));
    }
    PrintMessage(log_, texts::kOptimumError, AsDouble(optimum), AsDouble(e_optimum));
    ComputeParametersInto(settings_, optimum, parameters_);
    PrintMessage(log_, texts::kOptimumParameters, AsDouble(optimum), AsDouble(parameters_.Ke),
                 AsDouble(parameters_.b2), AsDouble(parameters_.b1));
    report.parameters = parameters_;
}

}  // namespace modal
