#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/model.h"

namespace modal {

/// How a sweep ended and what it found, for front ends that report more than the log.
struct SweepReport {
    enum class Ending {
        kCompleted,       ///< the optimum was chosen and logged
        kNoRunCompleted,  ///< not one run completed: no optimum
        kRefused,         ///< the settings were refused before anything ran
    };

    Ending ending = Ending::kCompleted;
    std::string refusal;  ///< the log line that refused the settings
    /// The log line that said alfastep was lost in alfa's rounding, when the sweep stopped
    /// there: the settings could never have reached alfa2. Empty otherwise.
    std::string alfa_step_lost;
    std::int64_t runs = 0;            ///< degrees of stability drawn
    float emin = 0.0f;                ///< the smallest error index
    std::optional<float> alfa_best;   ///< alfa*, where it was found
    std::optional<float> alfa_limit;  ///< alfa**, the first whose peak exceeded u0
    float e_limit = 0.0f;             ///< e** at alfa**
    float optimum = 0.0f;             ///< the chosen degree of stability
    float e_optimum = 0.0f;           ///< its error index
    ControllerParameters parameters;  ///< its coefficients
};

}  // namespace modal
