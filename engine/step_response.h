#pragma once

#include <optional>
#include <string>
#include <vector>

// The door to the analysis: its results, and the words every front end shows them in.
#include "engine/analysis/analysis_text.h"
#include "engine/analysis/margins.h"
#include "engine/analysis/sampled_loop.h"
#include "engine/analysis/step_figures.h"
#include "engine/core/model.h"
#include "engine/core/run_history.h"

namespace modal {

/// What a front end keeps of a step response's steps, and who is handed them as the run goes.
struct StepResponseOptions {
    /// Keep the recorded steps in the history (a chart draws them); without, only `observer`
    /// sees them, and a run of any length costs the same memory.
    bool keep_history = true;
    /// Handed every recorded step as the run takes it (files written as they come).
    RunRecordingObserver* observer = nullptr;
};

/// The step response of one degree of stability: everything a front end shows of it. Filled in
/// as the command goes; what a floating-point fault cut short stays empty.
///
/// The whole run is always computed, so that it ends, and its e is, exactly as the sweep's own
/// run; its history holds its first kMaxRecordedSteps steps (`history.truncated` says when the
/// run went on beyond them), while the figures are those of the whole run.
struct StepResponse {
    std::optional<ModelSettings> settings;  ///< as read for the run
    /// The log line refusing the settings, the sweep's own refusal: no run was made.
    std::optional<std::string> refusal;
    std::optional<float> alfa;  ///< the degree of stability, once stored
    /// The controller was synthesised and the run began: the history holds its alfa and
    /// parameters, and the steps recorded before any fault.
    bool began = false;
    RunHistory history;
    /// The run ended without a fault: the trace, t_end, figures and poles hold, and e does for
    /// a run that completed.
    bool ended = false;
    /// The run's last time, the one every front end shows: the end of its last step, 0 when
    /// it took none.
    float t_end = 0.0f;
    std::optional<float> e;
    StepFigures figures;
    std::optional<LoopPoles> poles;  ///< the sampled loop's; empty when it cannot be analysed
    /// How far that loop is from instability; empty when it cannot be analysed.
    std::optional<LoopMargins> margins;
    /// Its open loop's frequency response; empty when it cannot be analysed.
    std::vector<FrequencyPoint> frequency_response;
};

/// The run diverged although its sampled loop is stable: it settles, but too slowly to keep
/// the error integral within its limit.
bool StableButSlow(const StepResponse& response);

/// Why a diverged run was cut short, as one clause: its error integral passed the limit, and,
/// when the loop is stable, that it was too slow.
std::string DivergedClause(const StepResponse& response);

/// The Nyquist frequency of the loop of `settings`, 1 / (2 part), Hz: the highest its frequency
/// response reaches.
double NyquistHz(const ModelSettings& settings);

/// Where the gain margin `margin_db` lies on the open loop's frequency response `response`: the
/// frequency, Hz, of the phase crossover (arg L = -180°) at which |L| is 1 / the margin's gain.
/// The list holds its crossovers themselves; empty when none of them matches the margin.
std::optional<double> GainMarginHz(const std::vector<FrequencyPoint>& response, double margin_db);

/// A margin where a Bode plot marks it: its value (dB or degrees) and its crossover's frequency,
/// Hz, when it is known.
struct MarginMark {
    double value = 0.0;
    std::optional<double> hz;
};

/// The margins of a loop where its Bode plot marks them: each gain margin at its phase
/// crossover, the phase margin at its gain crossover.
struct BodeMarks {
    /// The loop is stable at its own gain: without, it has no margins.
    bool stable = false;
    std::optional<MarginMark> gain_upper;
    std::optional<MarginMark> gain_lower;
    std::optional<MarginMark> phase;
};

/// The marks of the loop of `response`; none when it is unstable or was not analysed.
BodeMarks BodeMarksOf(const StepResponse& response);

}  // namespace modal
