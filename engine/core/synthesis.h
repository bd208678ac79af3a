#pragma once

#include "engine/core/model.h"
#include "engine/core/reference_step.h"

namespace modal {

/// Places the three closed-loop poles at -alfa for the plant of `settings`, storing Ke, b2 and
/// b1 into `parameters` one by one, in `Arithmetic` (see ReferenceArithmetic): a fault leaves
/// the later ones as they were. Each coefficient is rounded where it is stored, and the next
/// one uses that rounded Ke, as the controller will.
template <class Arithmetic, class Parameters>
void SynthesiseInto(const ModelSettings& settings, typename Arithmetic::Stored alfa_value,
                    Parameters& parameters) {
    using A = Arithmetic;
    using Expression = typename A::Wide;
    const Expression a = A::Lift(alfa_value);
    const Expression Ku = A::Lift(settings.Ku);
    parameters.Ke = A::StoreChecked(((a * a) * a) * (A::Lift(settings.a2) / Ku));
    const Expression Ke = A::Lift(parameters.Ke);
    parameters.b2 = A::StoreChecked(Expression{3} / (a * a) - A::Lift(settings.a1) / (Ku * Ke));
    parameters.b1 = A::StoreChecked(Expression{3} / a - Expression{1} / (Ku * Ke));
}

/// The engine's synthesis: SynthesiseInto in the reference arithmetic, which throws
/// FloatingPointError for a fault.
void ComputeParametersInto(const ModelSettings& settings, float alfa_value,
                           ControllerParameters& parameters);

}  // namespace modal
