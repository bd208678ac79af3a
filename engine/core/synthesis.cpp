#include "engine/core/synthesis.h"

#include "engine/core/float_faults.h"

namespace modal {

void ComputeParametersInto(const ModelSettings& settings, float alfa_value,
                           ControllerParameters& parameters) {
    // Each coefficient is rounded to float where it is stored, and the next one uses that
    // rounded Ke, as the controller will.
    const Wide a = Lift(alfa_value);
    const Wide Ku = Lift(settings.Ku);
    parameters.Ke = StoreFloat(((a * a) * a) * (Lift(settings.a2) / Ku));
    const Wide Ke = Lift(parameters.Ke);
    parameters.b2 = StoreFloat(3.0L / (a * a) - Lift(settings.a1) / (Ku * Ke));
    parameters.b1 = StoreFloat(3.0L / a - 1.0L / (Ku * Ke));
}

}  // namespace modal
