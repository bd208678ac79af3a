/*
 * From a StepResponse this derives the clause explaining a diverged run and the places of the
 * stability margins on a Bode plot. BodeMarksOf takes the margin values as already computed and
 * has GainMarginHz search the frequency response for the frequency of each gain margin. The
 * response is only read, and no state is kept between calls.
 */
#include "engine/step_response.h"

#include <cmath>

#include "engine/core/closed_loop.h"
#include "engine/settings/message_log.h"
#include "engine/settings/texts.h"

namespace modal {

bool StableButSlow(const StepResponse& response) {
    return response.ended && response.history.trace.status == RunStatus::kDiverged &&
           response.poles && response.poles->Stable();
}

std::string DivergedClause(const StepResponse& response) {
    const auto limit = AsDouble(kErrorIntegralLimit);
    return StableButSlow(response) ? FormatLine(texts::kStableButSlow, limit)
                                   : FormatLine(texts::kErrorIntegralExceeded, limit);
}

double NyquistHz(const ModelSettings& settings) {
    return 1.0 / (2.0 * static_cast<double>(settings.part));
}

std::optional<double> GainMarginHz(const std::vector<FrequencyPoint>& response, double margin_db) {
    // The margins and the list come from the same loop by two computations that agree far
    // closer than these; a point of the grid merely near a crossover is farther off.
    constexpr double kPhaseTolerance = 1e-3;  // degrees
    constexpr double kGainTolerance = 1e-2;   // dB
    std::optional<double> hz;
    double nearest = kGainTolerance;
    for (const FrequencyPoint& point : response) {
        // The remainder is the distance to the nearest odd multiple of 180 degrees, however the
        // phase is wrapped: -180, 180 and -540 give 0, -179 gives 1.
        const double off_axis = std::fabs(std::remainder(point.phase_deg + 180.0, 360.0));
        // Inverse gains have opposite signs in dB, so a 6 dB margin matches a point at -6 dB.
        const double off_margin = std::fabs(point.magnitude_db + margin_db);
        // The bound shrinks with each match, so the closest point wins, and the later one on a
        // tie.
        if (off_axis <= kPhaseTolerance && off_margin <= nearest) {
            nearest = off_margin;
            hz = point.hz;
        }
    }
    return hz;
}

BodeMarks BodeMarksOf(const StepResponse& response) {
    BodeMarks marks;
    if (!response.margins || !response.margins->stable) {
        return marks;
    }
    const LoopMargins& margins = *response.margins;
    marks.stable = true;
    const auto gain = [&](const std::optional<double>& db) -> std::optional<MarginMark> {
        if (!db) {
            return std::nullopt;
        }
        // A margin without a matching crossover keeps its value; only its frequency stays empty.
        return MarginMark{*db, GainMarginHz(response.frequency_response, *db)};
    };
    marks.gain_upper = gain(margins.gain_upper_db);
    marks.gain_lower = gain(margins.gain_lower_db);
    if (margins.phase_deg) {
        marks.phase = MarginMark{*margins.phase_deg, margins.crossover_hz};
    }
    return marks;
}

}  // namespace modal
