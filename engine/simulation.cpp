#include <algorithm>
#include <cmath>

#include "engine.h"
#include "float_faults.h"
#include "texts.h"

namespace modal {
namespace {

/// A run whose error integral grows beyond this is cut short as failed.
constexpr float kErrorIntegralLimit = 10.0f;

}  // namespace

RunTrace IntegrateClosedLoop(const ModelSettings& settings,
                             const ControllerParameters& parameters) {
    // Every state variable is a float, every right-hand side is evaluated in extended precision
    // and rounded once, where it is stored: the worked numbers depend on both.
    const Wide Ku = Lift(settings.Ku);
    const Wide a1 = Lift(settings.a1);
    const Wide dt = Lift(settings.dt);
    const Wide part = Lift(settings.part);
    const Wide Ke = Lift(parameters.Ke);
    const Wide b1 = Lift(parameters.b1);
    const Wide b2 = Lift(parameters.b2);
    // The same in every step. a2 is not 0 here: it would have made Ke 0 and the synthesis
    // divide by zero.
    const Wide inv_a2 = 1.0L / Lift(settings.a2);

    RunTrace trace;
    float x = 0.0f;
    float x_d = 0.0f;   // x'
    float x_dd = 0.0f;  // x''
    float xp1 = 0.0f;
    float xp2 = 0.0f;
    float d1 = 0.0f;
    float d2 = 0.0f;
    float u = 0.0f;
    float s = 0.0f;
    float t = 0.0f;
    float umax = 0.0f;
    std::int32_t since_update = 0;

    while (t < settings.tfinite) {
        ++trace.steps;
        const float x_next = static_cast<float>(Lift(x) + Lift(x_d) * dt);
        const float x_d_next = static_cast<float>(Lift(x_d) + Lift(x_dd) * dt);
        x_dd = static_cast<float>(Lift(x_dd) + ((Ku * Lift(u) - Lift(x_d_next)) - a1 * Lift(x_dd)) *
                                                   inv_a2 * dt);
        x = x_next;
        x_d = x_d_next;

        bool updated = false;
        if (++since_update >= settings.factor) {
            since_update = 0;
            updated = true;
            ++trace.updates;
            d1 = static_cast<float>((Lift(x) - Lift(xp1)) / part);
            d2 = static_cast<float>(((Lift(x) - 2.0L * Lift(xp1)) + Lift(xp2)) / (part * part));
            xp2 = xp1;
            xp1 = x;
            u = static_cast<float>((((1.0L - Lift(x)) - b1 * Lift(d1)) - b2 * Lift(d2)) * Ke);
            umax = std::max(umax, std::fabs(u));
        }

        // The error is taken through double, as the integral always has been.
        const Wide error = Lift(std::fabs(static_cast<double>(1.0L - Lift(x))));
        s = static_cast<float>(Lift(s) + error * dt);
        if (s > kErrorIntegralLimit) {
            trace.status = RunStatus::kDiverged;
            break;
        }

        const float t_next = static_cast<float>(Lift(t) + dt);
        // Once dt is lost in t's rounding the clock stands still and the loop could never end.
        // The run goes on up to its next controller update first, so that what the update
        // does (0/0 when part is 0, say) still shows as it always has.
        if (t_next == t && updated) {
            trace.status = RunStatus::kClockStalled;
            break;
        }
        t = t_next;
    }
    trace.u = u;
    trace.s = s;
    trace.t = t;
    trace.umax = umax;
    return trace;
}

bool Engine::SimulateRun(float alfa_value, RunResult& result) {
    ComputeParameters(alfa_value);
    const RunTrace trace = IntegrateClosedLoop(settings, parameters);
    // A fault anywhere in the run outranks how it ended: the flags are sticky and were raised
    // before whatever test stopped the loop.
    CheckFloatFaults();
    switch (trace.status) {
        case RunStatus::kCompleted:
            result.e = StoreFloat(Lift(trace.s) * Lift(settings.x1));
            result.umax = trace.umax;
            return true;
        case RunStatus::kDiverged:
            return false;
        case RunStatus::kClockStalled:
            PrintMessage(log_, texts::kClockStalled, static_cast<double>(alfa_value),
                         static_cast<double>(trace.t), static_cast<double>(settings.dt),
                         static_cast<double>(settings.tfinite));
            return false;
    }
    return false;
}

}  // namespace modal
