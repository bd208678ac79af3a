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
    const Wide Ku = settings.Ku;
    const Wide a1 = settings.a1;
    const Wide dt = settings.dt;
    const Wide part = settings.part;
    const Wide Ke = parameters.Ke;
    const Wide b1 = parameters.b1;
    const Wide b2 = parameters.b2;
    const float tfinite = settings.tfinite;
    const std::int32_t factor = settings.factor;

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

    if (t < tfinite) {
        // 1/a2 is the same in every step; a2 = 0 must fault only when a step is taken.
        const Wide inv_a2 = 1.0L / static_cast<Wide>(settings.a2);
        do {
            ++trace.steps;
            const float x_next = static_cast<float>(x + x_d * dt);
            const float x_d_next = static_cast<float>(x_d + x_dd * dt);
            x_dd = static_cast<float>(x_dd + ((Ku * u - x_d_next) - a1 * x_dd) * inv_a2 * dt);
            x = x_next;
            x_d = x_d_next;

            bool updated = false;
            if (++since_update >= factor) {
                since_update = 0;
                updated = true;
                ++trace.updates;
                const Wide x_w = x;
                const Wide xp1_w = xp1;
                d1 = static_cast<float>((x_w - xp1_w) / part);
                d2 = static_cast<float>(((x_w - 2.0L * xp1_w) + xp2) / (part * part));
                xp2 = xp1;
                xp1 = x;
                u = static_cast<float>((((1.0L - x_w) - b1 * d1) - b2 * d2) * Ke);
                umax = std::fmax(umax, std::fabs(u));
            }

            // The error is taken through double, as the integral always has been.
            const Wide error = std::fabs(static_cast<double>(1.0L - x));
            s = static_cast<float>(s + error * dt);
            if (s > kErrorIntegralLimit) {
                trace.status = RunStatus::kDiverged;
                break;
            }

            const float t_next = static_cast<float>(t + dt);
            // Once dt is lost in t's rounding the clock stands still and the loop could never
            // end. The step's controller update is let through first, so that what it does
            // (a fault such as 0/0 with part = 0) is what the user sees.
            if (t_next == t && updated) {
                trace.status = RunStatus::kClockStalled;
                break;
            }
            t = t_next;
        } while (t < tfinite);
    }
    trace.x = x;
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
            result.e = StoreFloat(static_cast<Wide>(trace.s) * settings.x1);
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
