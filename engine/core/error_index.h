#pragma once

#include "engine/core/float_faults.h"
#include "engine/core/model.h"

namespace modal {

/// The error index of a completed run whose error integral ended at `s`: e = x1 s, stored as a
/// float. An overflow there throws FloatingPointError before anything is stored.
inline float ErrorIndex(const ModelSettings& settings, float s) {
    return StoreFloat(Lift(s) * Lift(settings.x1));
}

}  // namespace modal
