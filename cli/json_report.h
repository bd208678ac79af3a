#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/model.h"
#include "engine/core/run_history.h"
#include "engine/engine.h"
#include "engine/sweep/recorded_chart.h"
#include "engine/sweep/sweep_report.h"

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
    /// The points drawn, and what the sweep reported when it got as far as its report.
    void SetSweep(const RecordedChart& chart, const SweepReport* report);
    /// How the run ended; e only when it completed.
    void SetRun(const RunHistory& history, const float* e);
    /// The steps the run kept.
    void SetHistory(const RunHistory& history);
    void SetLog(const std::vector<std::string>& lines);

    const Json& json() const { return json_; }

    /// Writes the report to `file`; returns the error to show, or nothing.
    std::string Write(const std::filesystem::path& file) const;

private:
    Json json_;
};

/// Writes the report of a sweep: `report` when the sweep got as far as returning one, `fault`
/// the error box's text when a fault ended it. Returns the error to show, or nothing.
std::string WriteSweepJson(const std::filesystem::path& file, const Engine& engine,
                           const std::vector<std::string>& log, const RecordedChart& chart,
                           const std::optional<SweepReport>& report, std::string_view fault);

/// Writes the report of the calculation for a typed degree of stability.
std::string WriteParamsJson(const std::filesystem::path& file, const Engine& engine,
                            const std::vector<std::string>& log, Ending ending,
                            std::string_view failure);

}  // namespace modal::cli
