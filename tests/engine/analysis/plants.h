#pragma once

#include <cstdint>

#include "engine/core/model.h"
#include "engine/core/synthesis.h"

namespace modal::testing {

/// A plant a2 x''' + a1 x'' + x' = Ku u sampled every `part` seconds, with dt derived as the
/// settings file derives it.
inline ModelSettings Plant(float Ku, float a2, float a1, float part, std::int32_t factor) {
    ModelSettings settings;
    settings.x1 = 1.0f;
    settings.Ku = Ku;
    settings.a2 = a2;
    settings.a1 = a1;
    settings.part = part;
    settings.factor = factor;
    settings.tfinite = 10.0f;
    settings.dt = static_cast<float>(Lift(part) / factor);
    return settings;
}

/// The plant of the worked example.
inline ModelSettings WorkedPlant() {
    return Plant(1.0f, 0.1f, 0.5f, 0.05f, 10);
}

/// The float controller the engine synthesises for `alfa`.
inline ControllerParameters Synthesised(const ModelSettings& settings, float alfa) {
    ControllerParameters parameters;
    ComputeParametersInto(settings, alfa, parameters);
    return parameters;
}

}  // namespace modal::testing
