#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/json_report.h"
#include "cli/output_file.h"
#include "cli/spool_file.h"
#include "engine/step_response.h"
#include "picture_api/picture_module.h"

namespace modal::cli {

/// The time history of a run as run --json holds it, kept column by column as the run takes
/// its steps: a run of any length costs the same memory.
class HistoryJsonColumns {
public:
    void Add(const StepSample& sample, std::int64_t step, bool updated);

    /// Writes the history's object: `truncated`, the columns and the steps that recomputed u.
    void WriteTo(OutputFile& output, bool truncated);

private:
    static constexpr std::size_t kColumns = 6;  ///< t, x, x_d, x_dd, u, s

    SpoolFile columns_[kColumns];
    SpoolFile update_steps_;
    bool first_ = true;
    bool first_update_ = true;
};

/// What `run` writes as the run goes: the rows of --csv and the history of --json, and what
/// --png draws, kept in 12 bytes a step. Hand it to the step response as its observer.
class RunFileWriter : public RunRecordingObserver {
public:
    /// Either output may be missing; the CSV's header is written at once. `picture`: keep what
    /// the picture draws.
    RunFileWriter(OutputFile* csv, OutputFile* json, bool picture);
    ~RunFileWriter() override;

    RunFileWriter(const RunFileWriter&) = delete;
    RunFileWriter& operator=(const RunFileWriter&) = delete;

    void OnRecordedStep(const StepSample& sample, std::int64_t step, bool updated) override;

    /// Writes the CSV's rows not yet written.
    void FinishCsv();

    /// The history's columns, when --json was asked for.
    HistoryJsonColumns* history() { return history_ ? &*history_ : nullptr; }

    /// What the picture of the run of `alfa` draws, its limits ±`u0`; valid while the writer
    /// lives and takes no more steps.
    ModalResponse Picture(float alfa, float u0) const;

private:
    OutputFile* csv_;
    std::string csv_rows_;
    std::optional<HistoryJsonColumns> history_;
    bool picture_;
    std::vector<ModalResponseSample> picture_samples_;
    std::vector<std::int64_t> picture_updates_;
};

/// The step figures as run --json holds them: each figure, or null where it is unavailable.
nlohmann::ordered_json MetricsJson(const StepFigures& figures);

/// The sampled loop's spectral radius and poles as [re, im] pairs, largest modulus first; null
/// and empty when the loop cannot be analysed.
nlohmann::ordered_json StabilityJson(const std::optional<LoopPoles>& poles);

/// The sampled loop's margins, each figure or null where it is undefined; all null when the
/// loop cannot be analysed.
nlohmann::ordered_json MarginsJson(const std::optional<LoopMargins>& margins);

/// The open loop's frequency response: {hz, magnitude_db, phase_deg} by ascending frequency.
nlohmann::ordered_json FrequencyResponseJson(const std::vector<FrequencyPoint>& points);

/// Writes run's report to `output`: `report` with what the command read (ending, settings,
/// alfa, parameters), then how the run ended and its history from `response` as far as it got,
/// the log, and the analysis.
void WriteRunJson(OutputFile& output, const JsonReport& report, const StepResponse& response,
                  HistoryJsonColumns* history, const std::vector<std::string>& log);

}  // namespace modal::cli
