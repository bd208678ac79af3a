#pragma once

#include "engine/core/model.h"

namespace modal {

/// Places the three closed-loop poles at -alfa for the plant of `settings`, storing Ke, b2 and
/// b1 into `parameters` one by one: a fault leaves the later ones as they were.
void ComputeParametersInto(const ModelSettings& settings, float alfa_value,
                           ControllerParameters& parameters);

}  // namespace modal
