#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
    HistoryJsonColumns();

    HistoryJsonColumns(const HistoryJsonColumns&) = delete;
    HistoryJsonColumns& operator=(const HistoryJsonColumns&) = delete;

    void Add(const StepSample& sample, std::int64_t step, bool updated);

    /// Writes the history's object through `json`: `truncated`, the columns and the steps that
    /// recomputed u, each column's elements read back from its file into `output`.
    void WriteTo(JsonWriter& json, OutputFile& output, bool truncated);

private:
    /// t, x, x_d, x_dd, u, s, then the steps that recomputed u.
    static constexpr std::size_t kColumns = 7;

    std::array<SpoolFile, kColumns> files_;
    std::vector<JsonWriter> elements_;  ///< one a column, each writing into its file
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

/// Writes run's report to `output`: how the command ended (`ending`, with the message the
/// user was shown), what it read, how the run ended and its history from `response` as far as
/// it got, the log, and the analysis.
void WriteRunJson(OutputFile& output, Ending ending, std::string_view message,
                  const StepResponse& response, HistoryJsonColumns* history,
                  const std::vector<std::string>& log);

}  // namespace modal::cli
