#include "sweep.h"

#include <optional>

#include "engine.h"
#include "float_faults.h"
#include "texts.h"

namespace modal {
namespace {

/// A sweep stops after drawing a run whose control peak exceeds this.
constexpr float kPeakLimit = 1000.0f;

/// The smallest error index before any run: 1e13 as a float.
constexpr float kNoErrorYet = 1e13f;

double D(float value) {
    return static_cast<double>(value);
}

}  // namespace

void Engine::RunSweep(SweepView& view) {
    LoadSettings();
    // Settings under which the loops below could never end are refused before anything is
    // drawn.
    if (settings.dt < 0.0f) {
        PrintMessage(log_, texts::kStepNotPositive, D(settings.dt));
        return;
    }
    if (settings.alfa1 < settings.alfa2 && settings.alfastep <= 0.0f) {
        PrintMessage(log_, texts::kAlfaStepNotPositive, D(settings.alfastep));
        return;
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

    float emin = kNoErrorYet;
    std::optional<float> alfa_best;   // alfa*, the smallest error index's
    std::optional<float> alfa_limit;  // alfa**, the first whose peak exceeded u0
    float e_limit = 0.0f;             // e**
    PrintMessage(log_, texts::kCalculating);

    alfa = settings.alfa1;
    while (alfa < settings.alfa2) {
        RunResult run;
        if (!SimulateRun(alfa, run)) {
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
        return;
    }
    if (!alfa_limit) {
        alfa_limit = alfa_best;
    }
    PrintMessage(log_, texts::kMinimum, D(emin), D(*alfa_best));
    PrintMessage(log_, texts::kSynthesisResults);
    float optimum = *alfa_best;
    float e_optimum = emin;
    if (*alfa_best > *alfa_limit) {
        PrintMessage(log_, texts::kLimitChosen, D(*alfa_limit), D(*alfa_best), D(*alfa_limit));
        optimum = *alfa_limit;
        e_optimum = e_limit;
    } else {
        PrintMessage(log_, texts::kMinimumChosen, D(*alfa_limit), D(*alfa_best), D(*alfa_best));
    }
    PrintMessage(log_, texts::kOptimumError, D(optimum), D(e_optimum));
    ComputeParameters(optimum);
    PrintMessage(log_, texts::kOptimumParameters, D(optimum), D(parameters.Ke), D(parameters.b2),
                 D(parameters.b1));
}

}  // namespace modal
