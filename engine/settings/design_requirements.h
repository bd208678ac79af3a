#pragma once

#include <limits>
#include <optional>
#include <vector>

#include "engine/core/model.h"

namespace modal {

/// What the user asks of a design's margins: the settings file's optional [Margins] section.
/// Each value is read as the file's other reals are, and is left out when its key is missing,
/// empty or not a number.
struct DesignRequirements {
    std::optional<float> gain_db;      ///< both gain margins at least this far from 0 dB
    std::optional<float> phase_deg;    ///< the phase margin at least this, degrees
    std::optional<float> plant_error;  ///< the plant error tolerated at least this, percent

    /// Whether any requirement is given: without one a sweep judges nothing.
    bool Any() const { return gain_db || phase_deg || plant_error; }
};

/// A span of alfa on a sweep's axis; an end at infinity reaches the edge of whatever shows it.
struct AlfaSpan {
    double from = -std::numeric_limits<double>::infinity();
    double to = std::numeric_limits<double>::infinity();
};

/// The design a sweep chose under its requirements: the drawn point with the smallest error
/// index among those whose peak stays within u0 and whose loop meets every requirement.
struct RequirementsChoice {
    float alfa = 0.0f;
    float e = 0.0f;
    ControllerParameters parameters;  ///< the coefficients its run used
};

/// What a sweep found of the requirements over the points it drew.
struct RequirementsSummary {
    DesignRequirements requirements;
    /// Empty when no drawn point qualifies.
    std::optional<RequirementsChoice> choice;
    /// Where the requirements fail, ascending and apart: the alfa nearer to a failing drawn
    /// point than to a meeting one, the ends beyond the first and the last point open.
    std::vector<AlfaSpan> failing;
};

}  // namespace modal
