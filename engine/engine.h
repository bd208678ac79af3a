#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/model.h"
#include "engine/core/run_history.h"
#include "engine/settings/load_settings.h"
#include "engine/settings/message_log.h"
#include "engine/step_response.h"
#include "engine/sweep/run_schedule.h"
#include "engine/sweep/sweep_report.h"

namespace modal {

class SweepView;

/// The state every command shares, and the commands themselves. The front end creates one for
/// the whole process; every command reads the settings file afresh.
class Engine {
public:
    /// `log` must outlive the engine. The separator is the user's decimal separator.
    Engine(MessageLog& log, std::filesystem::path settings_path, std::string decimal_separator);

    /// The front end follows changes of the user's regional settings.
    void SetDecimalSeparator(std::string decimal_separator) {
        decimal_separator_ = std::move(decimal_separator);
    }

    /// How many worker threads compute a sweep's runs ahead of it; 0 is one per hardware
    /// thread. The log and the points are the same for any number.
    void SetJobs(unsigned jobs) { schedule_.jobs = jobs; }

    /// The whole schedule of a sweep's runs: workers, batch size and how far ahead they run.
    void SetSchedule(RunSchedule schedule) { schedule_ = schedule; }

    /// Values that every later LoadSettings reads in place of the file's, as if the file said
    /// so (see SettingOverride); the last of one key wins.
    void SetOverrides(std::vector<SettingOverride> overrides) { overrides_ = std::move(overrides); }

    /// Reads the settings file into `settings`, derives dt and echoes the data to the log.
    /// What it lets pass silently goes to the warning handler, when there is one.
    void LoadSettings();

    /// Whether the last LoadSettings stored every value: one that faulted left `settings` part
    /// old, part new.
    bool SettingsLoaded() const { return settings_loaded_; }

    /// Hands every later LoadSettings' warnings, as they arise, to `handler` (none: nobody).
    void SetSettingsWarningHandler(std::function<void(const SettingsWarning&)> handler) {
        settings_warning_ = std::move(handler);
    }

    /// Places the three closed-loop poles at -alfa: writes `parameters`.
    void ComputeParameters(float alfa_value);

    /// Simulates the step response for `alfa_value`. Fills `result` and returns true when the
    /// run reaches tfinite; returns false, leaving `result` as it was, when it diverged or its
    /// clock stalled (the latter logged).
    bool SimulateRun(float alfa_value, RunResult& result);

    /// Sweeps alfa from alfa1 towards alfa2, drawing through `view`, and reports the optimum
    /// in the log; returns what the log says, for front ends that report more, with the
    /// sampled loop's stability as far as `analysis` asks. When the settings give design
    /// requirements, every drawn point's margins are judged against them and the report gains
    /// one line, the design chosen under them. A fault throws FloatingPointError; LastSweep()
    /// then says what the sweep got to.
    const SweepReport& RunSweep(SweepView& view, SweepAnalysis analysis = SweepAnalysis::kNone);

    /// The report of the last sweep, as far as it got: one under way, or one a fault ended.
    const SweepReport& LastSweep() const { return sweep_; }

    /// The settings of the last sweep that drew (see SweepReport::drew), whose points its view
    /// shows; empty before any sweep drew.
    const std::optional<ModelSettings>& DrawnSettings() const {
        return sweep_.drew ? sweep_.settings : earlier_drawn_settings_;
    }

    /// The sampled loop's stability at a point the last sweep that drew drew at `alfa`; empty
    /// before any sweep drew, or when the loop cannot be analysed.
    std::optional<PointStability> DrawnPointStability(float alfa) const;

    /// The sampled loop's margins at a point a sweep of `settings` drew at `alfa`, with the
    /// controller its run had; empty when the loop cannot be analysed. Reads no engine's state,
    /// so that any thread may ask while the engine's own thread sweeps.
    static std::optional<LoopMargins> PointMargins(const ModelSettings& settings, float alfa);

    /// The same for a point of the sweep whose settings `analysis` was made for: what the
    /// margins of its points share is worked out once, for all of them.
    static std::optional<LoopMargins> PointMargins(const MarginsAnalysis& analysis, float alfa);

    /// Reads the settings file, then the degree of stability typed as `text` as
    /// CalculateForTypedAlfa does, and makes its step response into `response` (see
    /// StepResponseFor); nothing runs when the text is not a number.
    Ending StepResponseForTypedAlfa(std::string_view text, StepResponse& response,
                                    const StepResponseOptions& options = {});

    /// Reads the settings file and makes the step response of `alfa_value` into `response`:
    /// the sweep's own run, its e, its history, its figures and its sampled loop's poles.
    /// Settings the sweep refuses are refused alike, the line logged; `alfa` and `parameters`
    /// are the run's afterwards. A floating-point fault throws FloatingPointError once the run
    /// is over, `response` holding what came before it.
    void StepResponseFor(float alfa_value, StepResponse& response,
                         const StepResponseOptions& options = {});

    /// Computes and logs the coefficients for a degree of stability typed as `text`: kCompleted,
    /// or kNotANumber, for which the front end shows texts::kAlfaRequired.
    Ending CalculateForTypedAlfa(std::string_view text);

    ModelSettings settings;
    /// What the settings ask of a design's margins; read with `settings`.
    DesignRequirements requirements;
    ControllerParameters parameters;
    float alfa = 0.0f;  ///< the current degree of stability, written by both commands

private:
    /// The degree of stability typed as `text`, by the user's decimal separator; throws
    /// FloatingPointError for a number beyond single precision.
    std::optional<float> ReadTypedAlfa(std::string_view text) const;
    /// StepResponseFor once the settings are read.
    void MakeStepResponse(float alfa_value, StepResponse& response,
                          const StepResponseOptions& options);

    MessageLog& log_;
    std::filesystem::path settings_path_;
    std::string decimal_separator_;
    RunSchedule schedule_;
    std::function<void(const SettingsWarning&)> settings_warning_;
    std::vector<SettingOverride> overrides_;
    bool settings_loaded_ = false;
    SweepReport sweep_;
    /// The settings of the last sweep that drew before sweep_.
    std::optional<ModelSettings> earlier_drawn_settings_;
};

}  // namespace modal
