/*
 * Binds the synthesis template to ReferenceArithmetic, so a fault reaches the caller as
 * FloatingPointError.
 */
#include "engine/core/synthesis.h"

namespace modal {

void ComputeParametersInto(const ModelSettings& settings, float alfa_value,
                           ControllerParameters& parameters) {
    SynthesiseInto<ReferenceArithmetic>(settings, alfa_value, parameters);
}

}  // namespace modal
