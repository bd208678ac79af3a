#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace modal {

/// How far a sweep over [alfa1, alfa2) has got, for a front end that shows it while it runs.
struct SweepProgress {
    double done = 0.0;  ///< the share of the range behind it, 0 to 1
    /// The time still to go at the pace so far; empty until a share is done to judge it by.
    std::optional<std::chrono::duration<double>> left;
};

/// The progress of a sweep that has reached `alfa` of [alfa1, alfa2) after `elapsed`. Every run
/// integrates the same simulated time, so the pace over alfa is near constant: the time left is
/// the time so far, scaled by the share still to go.
inline SweepProgress SweepProgressAt(float alfa, float alfa1, float alfa2,
                                     std::chrono::duration<double> elapsed) {
    const double span = static_cast<double>(alfa2) - static_cast<double>(alfa1);
    SweepProgress progress;
    // Also false for a span that is not a number.
    if (span > 0.0) {
        progress.done =
            std::clamp((static_cast<double>(alfa) - static_cast<double>(alfa1)) / span, 0.0, 1.0);
    }
    if (progress.done > 0.0) {
        progress.left = elapsed * ((1.0 - progress.done) / progress.done);
    }
    return progress;
}

}  // namespace modal
