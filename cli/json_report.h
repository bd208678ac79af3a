#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/output_file.h"
#include "engine/analysis/sweep_stability.h"
#include "engine/core/model.h"
#include "engine/engine.h"
#include "engine/sweep/chart_series.h"
#include "engine/sweep/recorded_chart.h"
#include "engine/sweep/sweep_report.h"
#include "engine/sweep/sweep_view.h"

namespace modal::cli {

/// JSON whose reals are floats: every number the engine stores is a float, and a float dumps as
/// the shortest decimal that reads back to the same float. Keys keep the order they were set in.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                  std::int64_t, std::uint64_t, float>;

/// How a command ended, as --json reports it.
enum class Ending {
    kCompleted,       ///< the command did all it was asked
    kNoRunCompleted,  ///< a sweep without one completed run: no optimum
    kRefused,         ///< settings refused before anything ran; the text is the log line
    kAlfaStepLost,    ///< a sweep whose alfa stopped growing; the text is the log line
    kFault,           ///< an arithmetic fault; the text is the error box's
    kNotANumber,      ///< the typed degree of stability was no number; the text is the dialog's
};

/// What --json holds, filled in as the command goes: whatever a fault cut short stays null.
class JsonReport {
public:
    explicit JsonReport(std::string_view command);

    void SetEnding(Ending ending, std::string_view text = {});
    void SetSettings(const ModelSettings& settings);
    void SetAlfa(float alfa);
    void SetParameters(const ControllerParameters& parameters);
    /// What the sweep found, when it got as far as its report: the minimum, the crossing of
    /// the limit (with `umax_at_limit`, the peak of the point drawn there, when one was) and the
    /// optimum. The points themselves are written apart (see WriteSweepJson).
    void SetSweep(const SweepReport* report, std::optional<float> umax_at_limit);
    void SetLog(const std::vector<std::string>& lines);
    /// Analysis beside the numbers, in double: written after every other key, in the order set.
    void SetAnalysis(std::string_view key, const nlohmann::ordered_json& value);
    /// The same, with the value's JSON text as it is.
    void SetAnalysisText(std::string_view key, std::string text);

    const Json& json() const { return json_; }

    /// The report as its file holds it: one line.
    std::string Text() const;

    /// Writes the report to `output`, with the bytes of `points` (the elements of an array,
    /// without its brackets) as the value of "points".
    void WriteWithPoints(OutputFile& output, int points) const;

private:
    /// Writes the analysis' keys, each after a comma.
    std::string AnalysisText() const;

    Json json_;
    std::vector<std::pair<std::string, std::string>> analysis_;  ///< key and its value's text
};

/// The points of a sweep's report, kept in a file of no name as they are drawn: the report
/// tells how the sweep ended before its points, and a sweep may draw millions of them.
class SweepJsonPoints {
public:
    /// With `settings` (read by the time the first point comes), each point gets the spectral
    /// radius of its sampled loop, and the report the sweep's stability (see SweepStability).
    explicit SweepJsonPoints(const ModelSettings* settings = nullptr);
    ~SweepJsonPoints();

    SweepJsonPoints(const SweepJsonPoints&) = delete;
    SweepJsonPoints& operator=(const SweepJsonPoints&) = delete;

    /// Why the points cannot be kept (errno's text); empty while they can.
    const std::string& error() const { return error_; }

    void Add(float alfa, float e, float umax, float u0);

    /// The peak of the point drawn at `alfa`, when the first point whose peak exceeded its
    /// limit was drawn there: a sweep's alfa** is the first such degree of stability.
    std::optional<float> UmaxOfCrossingAt(std::optional<float> alfa) const;

    /// The file of the points written so far, as WriteWithPoints takes it.
    int File();

    /// The sweep's stability as JSON text: first_unstable, boundary and best_damped, each null
    /// when it is not known; empty without settings.
    std::string StabilityText() const;

private:
    /// Takes the next point into the stability; its spectral radius, or null.
    nlohmann::json RadiusAt(float alfa);

    int fd_ = -1;
    std::string buffer_;
    bool first_ = true;
    std::optional<float> crossing_alfa_;
    float crossing_umax_ = 0.0f;
    std::string error_;
    const ModelSettings* settings_;
    std::optional<SweepStability> stability_;  ///< begun at the first point
};

/// Writes the report of a sweep to `output`: `report` when the sweep got as far as returning
/// one, `fault` the error box's text when a fault ended it.
void WriteSweepJson(OutputFile& output, const Engine& engine, const std::vector<std::string>& log,
                    SweepJsonPoints& points, const std::optional<SweepReport>& report,
                    std::string_view fault);

/// Writes the report of the calculation for a typed degree of stability.
void WriteParamsJson(OutputFile& output, const Engine& engine, const std::vector<std::string>& log,
                     Ending ending, std::string_view failure);

}  // namespace modal::cli
