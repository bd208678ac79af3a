#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "model.h"

namespace modal {

/// A colour as the chart's points carry it: $00BBGGRR.
using VclColor = std::uint32_t;

/// The chart has four series; a sweep draws on the first three, by position, with the colours
/// below for their points.
inline constexpr int kChartSeriesCount = 4;
inline constexpr int kErrorSeries = 0;             ///< (alfa, e) against the left axis
inline constexpr int kPeakSeries = 1;              ///< (alfa, umax) against the right axis
inline constexpr int kLimitSeries = 2;             ///< (alfa, u0) against the right axis
inline constexpr VclColor kErrorColor = 0xFF0000;  // blue
inline constexpr VclColor kPeakColor = 0x008000;   // green
inline constexpr VclColor kLimitColor = 0x0000FF;  // red

/// A sweep stops after drawing a run whose control peak exceeds this.
inline constexpr float kPeakLimit = 1000.0f;

/// The next run of a sweep while it is still being computed elsewhere.
class PendingResult {
public:
    virtual bool Ready() = 0;
    /// Returns true as soon as the result is ready, false once `timeout` has passed without it.
    virtual bool WaitFor(std::chrono::milliseconds timeout) = 0;
    /// Returns once the result is ready.
    virtual void Wait() = 0;

protected:
    ~PendingResult() = default;
};

/// What a sweep draws on: the window's chart, the command line's collector, a test's recorder.
class SweepView {
public:
    virtual ~SweepView() = default;
    virtual void ClearSeries(int series) = 0;
    virtual void AddPoint(int series, double x, double y, VclColor color) = 0;
    /// Lets the window repaint and handle input after each degree of stability.
    virtual void ProcessPendingEvents() = 0;

    /// Called while the sweep waits for its next run; returns once `result` is ready. The
    /// window handles its events meanwhile; other views simply wait.
    virtual void WaitForResult(PendingResult& result) { result.Wait(); }
};

/// How a sweep ended and what it found, for front ends that report more than the log.
struct SweepReport {
    enum class Ending {
        kCompleted,       ///< the optimum was chosen and logged
        kNoRunCompleted,  ///< not one run completed: no optimum
        kRefused,         ///< the settings were refused before anything ran
    };

    Ending ending = Ending::kCompleted;
    std::string refusal;              ///< the log line that refused the settings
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
