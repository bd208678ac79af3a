#include "sweep.h"

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine.h"
#include "float_faults.h"
#include "texts.h"

namespace modal {
namespace {

/// The smallest error index before any run: 1e13 as a float.
constexpr float kNoErrorYet = 1e13f;

double D(float value) {
    return static_cast<double>(value);
}

bool SameFloat(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

}  // namespace

bool Engine::TakeRun(RunScheduler& runs, SweepView& view, float alfa_value, RunResult& result) {
    const std::optional<RunOutcome> outcome = runs.Next([&](PendingResult& pending) {
        view.WaitForResult(pending);
        // The window's event handling is not our arithmetic.
        ClearFloatFaults();
    });
    if (!outcome || !SameFloat(outcome->alfa, alfa_value)) {
        return SimulateRun(alfa_value, result);
    }
    switch (outcome->kind) {
        case RunOutcome::Kind::kCompleted:
            parameters = outcome->parameters;
            result = outcome->result;
            return true;
        case RunOutcome::Kind::kDiverged:
            parameters = outcome->parameters;
            return false;
        case RunOutcome::Kind::kClockStalled:
            parameters = outcome->parameters;
            LogClockStalled(alfa_value, outcome->stalled_at);
            return false;
        case RunOutcome::Kind::kFault:
            // The run again, here: it throws the same fault and leaves the coefficients as
            // far as the synthesis stored them.
        case RunOutcome::Kind::kCancelled:
            break;
    }
    return SimulateRun(alfa_value, result);
}

SweepReport Engine::RunSweep(SweepView& view) {
    SweepReport report;
    // Refusals are logged and reported alike.
    const auto refuse = [&](std::string line) {
        report.ending = SweepReport::Ending::kRefused;
        report.refusal = std::move(line);
        AppendMessage(log_, report.refusal);
        return report;
    };
    LoadSettings();
    // Settings under which the loops below could never end are refused before anything is
    // drawn.
    if (settings.dt < 0.0f) {
        return refuse(FormatLine(texts::kStepNotPositive, D(settings.dt)));
    }
    if (settings.alfa1 < settings.alfa2 && settings.alfastep <= 0.0f) {
        return refuse(FormatLine(texts::kAlfaStepNotPositive, D(settings.alfastep)));
    }

    // The view belongs to the front end: flags its drawing raises are not ours.
    const auto draw = [&](auto&& call) {
        call();
        ClearFloatFaults();
    };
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
    float& e_limit = report.e_limit;                       // e**
    PrintMessage(log_, texts::kCalculating);

    alfa = settings.alfa1;
    // Computes the runs ahead on other threads; whatever it computed past the end of the loop
    // is dropped with it.
    RunScheduler runs(settings, schedule_);
    while (alfa < settings.alfa2) {
        RunResult run;
        if (!TakeRun(runs, view, alfa, run)) {
            break;
        }
        // The first completed run always counts, even with an error index beyond the initial
        // minimum, so that a completed sweep never reports an unset degree of stability.
        if (!alfa_best || run.e < emin) {
            emin = run.e;
            alfa_best = alfa;
        }
        if (run.umax > settings.u0 && !alfa_limit) {
            alfa_limit = alfa;
            e_limit = run.e;
            PrintMessage(log_, texts::kLimitExceeded, D(alfa), D(run.umax), D(settings.u0));
            PrintMessage(log_, texts::kErrorAtLimit, D(alfa), D(run.e));
        }
        draw([&] {
            view.AddPoint(kErrorSeries, D(alfa), D(run.e), kErrorColor);
            view.AddPoint(kPeakSeries, D(alfa), D(run.umax), kPeakColor);
            view.AddPoint(kLimitSeries, D(alfa), D(settings.u0), kLimitColor);
            view.ProcessPendingEvents();
        });
        ++report.runs;
        if (run.umax > kPeakLimit) {
            break;
        }
        const float next = StoreFloat(Lift(alfa) + Lift(settings.alfastep));
        if (next == alfa) {
            PrintMessage(log_, texts::kAlfaStepTooSmall, D(settings.alfastep), D(alfa));
            break;
        }
        alfa = next;
    }

    if (!alfa_best) {
        PrintMessage(log_, texts::kNoRunCompleted);
        report.ending = SweepReport::Ending::kNoRunCompleted;
        return report;
    }
    // alfa** takes alfa* when no peak exceeded u0; the report keeps whether one did.
    const float alfa_limit_or_best = alfa_limit.value_or(*alfa_best);
    PrintMessage(log_, texts::kMinimum, D(emin), D(*alfa_best));
    PrintMessage(log_, texts::kSynthesisResults);
    float& optimum = report.optimum;
    float& e_optimum = report.e_optimum;
    optimum = *alfa_best;
    e_optimum = emin;
    if (*alfa_best > alfa_limit_or_best) {
        PrintMessage(log_, texts::kLimitChosen, D(alfa_limit_or_best), D(*alfa_best),
                     D(alfa_limit_or_best));
        optimum = alfa_limit_or_best;
        e_optimum = e_limit;
    } else {
        PrintMessage(log_, texts::kMinimumChosen, D(alfa_limit_or_best), D(*alfa_best),
                     D(*alfa_best));
    }
    PrintMessage(log_, texts::kOptimumError, D(optimum), D(e_optimum));
    ComputeParameters(optimum);
    PrintMessage(log_, texts::kOptimumParameters, D(optimum), D(parameters.Ke), D(parameters.b2),
                 D(parameters.b1));
    report.parameters = parameters;
    return report;
}

}  // namespace modal
