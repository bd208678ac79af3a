#pragma once

#include <bit>
#include <cstdint>
#include <limits>

namespace modal {

/// The precision every expression is evaluated in; only stored values are rounded to float.
using Wide = long double;
static_assert(std::numeric_limits<Wide>::digits == 64,
              "the worked numbers need x87 extended precision (64-bit significand)");

/// Lifts a stored value into the precision of the expressions (exactly); writing every lift
/// out keeps the rounding points visible.
constexpr Wide Lift(float value) {
    return static_cast<Wide>(value);
}

constexpr Wide Lift(double value) {
    return static_cast<Wide>(value);
}

/// Whether two stored values are the same to the bit (so -0 and 0 differ, and a NaN equals
/// itself).
inline bool SameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

/// The data of one synthesis, as read from the settings file.
struct ModelSettings {
    float x1 = 0.0f;          ///< multiplier of a run's error index
    float f0 = 0.0f;          ///< echoed only
    float Ku = 0.0f;          ///< plant gain
    float Kf = 0.0f;          ///< echoed only
    float part = 0.0f;        ///< controller sampling period, s
    float u0 = 0.0f;          ///< limit on the control signal's peak
    float a2 = 0.0f;          ///< plant coefficient of the third derivative
    float a1 = 0.0f;          ///< plant coefficient of the second derivative
    float alfa1 = 0.0f;       ///< first degree of stability of the sweep
    float alfa2 = 0.0f;       ///< end of the sweep, not itself simulated
    float alfastep = 0.0f;    ///< step of the sweep
    std::int32_t factor = 0;  ///< integration steps per sampling period
    float tfinite = 0.0f;     ///< simulated time of one run, s
    float dt = 0.0f;          ///< integration step, part / factor
};

/// The controller coefficients that place all three closed-loop poles at -alfa.
struct ControllerParameters {
    float Ke = 0.0f;
    float b2 = 0.0f;
    float b1 = 0.0f;
};

/// What a completed closed-loop run yields.
struct RunResult {
    float e = 0.0f;     ///< error index: x1 times the integral of |1 - x|
    float umax = 0.0f;  ///< peak of |u| over the run
};

}  // namespace modal
