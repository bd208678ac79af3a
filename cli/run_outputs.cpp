/*
 * Streams a run's samples out as the steps arrive and builds the JSON report when the run is over.
 * RunFileWriter passes each recorded step to the CSV row buffer, the history columns and the
 * picture vectors, whichever were asked for. The columns wait in spool files until WriteRunJson
 * writes the report, which copies them into the same output that its JsonWriter feeds. FinishCsv
 * has to be called after the last step, because the destructor writes no rows.
 */
#include "run_outputs.h"

#include <complex>

#include "cli/csv_output.h"

namespace modal::cli {
namespace {

/// Bytes of CSV rows gathered before they go to the output.
constexpr std::size_t kWriteBuffer = 1 << 16;

const char* RunStatusName(RunStatus status) {
    switch (status) {
        case RunStatus::kCompleted:
            return "completed";
        case RunStatus::kDiverged:
            return "diverged";
        case RunStatus::kClockStalled:
            return "clock_stalled";
        case RunStatus::kCancelled:
            return "cancelled";
    }
    // The switch has no default label, so a compiler that checks enumerations can point at a
    // status without a case. A value that matches none gives an empty name.
    return "";
}

/// How the run ended; e only when it completed.
Json RunJson(const StepResponse& response) {
    const RunTrace& trace = response.history.trace;
    // The key e starts as null, so the object has the same keys however the run ended; a value
    // replaces it below when the response holds one.
    Json run = {{"status", RunStatusName(trace.status)},
                {"steps", trace.steps},
                {"updates", trace.updates},
                {"e", nullptr},
                {"umax", trace.umax},
                {"t", response.t_end}};
    if (response.e) {
        run["e"] = *response.e;
    }
    return run;
}

/// A figure of the analysis, null where it is unavailable.
void WriteFigures(JsonWriter& json, const StepFigures& figures) {
    json.BeginObject();
    json.Key("overshoot_percent").Double(figures.overshoot_percent);
    json.Key("peak_time").Double(figures.peak_time);
    json.Key("rise_time").Double(figures.rise_time);
    json.Key("settling_time").Double(figures.settling_time);
    json.Key("steady_state_error").Double(figures.steady_state_error);
    json.Key("umax").Double(figures.umax);
    json.Key("umax_time").Double(figures.umax_time);
    json.EndObject();
}

/// The sampled loop's spectral radius and poles as [re, im] pairs, largest modulus first; null
/// and empty when the loop cannot be analysed.
void WriteStability(JsonWriter& json, const std::optional<LoopPoles>& poles) {
    json.BeginObject();
    // Both branches have to be optionals for the conditional to have one type. Without poles the
    // key is still written, from an empty optional.
    json.Key("rho").Double(poles ? std::optional(poles->spectral_radius) : std::nullopt);
    json.Key("poles");
    // The array opens and closes outside the test, so a loop without poles gives [] and a reader
    // can iterate without checking for null.
    json.BeginArray();
    if (poles) {
        for (const std::complex<double>& pole : poles->poles) {
            json.BeginArray();
            json.Double(pole.real());
            json.Double(pole.imag());
            json.EndArray();
        }
    }
    json.EndArray();
    json.EndObject();
}

/// The open loop's frequency response: {hz, magnitude_db, phase_deg} by ascending frequency.
void WriteFrequencyResponse(JsonWriter& json, const std::vector<FrequencyPoint>& points) {
    json.BeginArray();
    for (const FrequencyPoint& point : points) {
        json.BeginObject();
        json.Key("hz").Double(point.hz);
        json.Key("magnitude_db").Double(point.magnitude_db);
        json.Key("phase_deg").Double(point.phase_deg);
        json.EndObject();
    }
    json.EndArray();
}

}  // namespace

HistoryJsonColumns::HistoryJsonColumns() {
    elements_.reserve(kColumns);
    // Each writer holds a reference to its own entry of files_, so the array must not move. The
    // deleted copy operations also rule out moves, and files_, declared before elements_, outlives
    // the writers. Writer i feeds file i, which Add and WriteTo rely on.
    for (SpoolFile& file : files_) {
        elements_.push_back(
            JsonWriter::ArrayElements([&file](std::string_view bytes) { file.Append(bytes); }));
    }
}

void HistoryJsonColumns::Add(const StepSample& sample, std::int64_t step, bool updated) {
    // A float dumps as the shortest decimal that reads back to it, as every other real of the
    // report does.
    const float values[] = {sample.t, sample.x, sample.x_d, sample.x_dd, sample.u, sample.s};
    // Position alone decides the column: values[2] is x_d, goes to files_[2] and is labelled
    // kNames[2] in WriteTo. A new column needs the same place in both lists and a larger kColumns.
    for (std::size_t i = 0; i < std::size(values); ++i) {
        elements_[i].Value(values[i]);
    }
    if (updated) {
        // This column is usually shorter than the other six: five steps with updates at 0 and 4
        // leave five elements in each of those and two here.
        elements_.back().Value(step);
    }
}

void HistoryJsonColumns::WriteTo(JsonWriter& json, OutputFile& output, bool truncated) {
    // Columns rather than rows: each reads straight into an array.
    static constexpr const char* kNames[kColumns] = {"t", "x", "x_d",         "x_dd",
                                                     "u", "s", "update_steps"};
    json.BeginObject();
    json.Key("truncated").Value(truncated);
    for (std::size_t i = 0; i < kColumns; ++i) {
        json.Key(kNames[i]);
        json.BeginArray();
        // The elements go to the output directly, past `json`, so `json` must be writing to this
        // same output or they would land outside their brackets.
        output.WriteSpooled(files_[i]);
        json.EndArray();
    }
    json.EndObject();
}

RunFileWriter::RunFileWriter(OutputFile* csv, OutputFile* json, bool picture)
    : csv_(csv), picture_(picture) {
    if (csv_ != nullptr) {
        // The header waits in the row buffer and leaves with the first batch, or alone if
        // FinishCsv is called after a run without steps.
        csv_rows_ = kHistoryCsvHeader;
    }
    // The pointer only tells whether the columns are wanted and is not kept; WriteRunJson gets its
    // output as an argument.
    if (json != nullptr) {
        history_.emplace();
    }
}

RunFileWriter::~RunFileWriter() = default;

void RunFileWriter::OnRecordedStep(const StepSample& sample, std::int64_t step, bool updated) {
    if (csv_ != nullptr) {
        AppendHistoryCsvRow(csv_rows_, sample);
        // The size is tested after a whole row is added, so a batch may exceed 65536 bytes but no
        // row is split between two writes.
        if (csv_rows_.size() >= kWriteBuffer) {
            FinishCsv();
        }
    }
    if (history_) {
        history_->Add(sample, step, updated);
    }
    if (picture_) {
        picture_samples_.push_back({sample.t, sample.x, sample.u});
        if (updated) {
            picture_updates_.push_back(step);
        }
    }
}

// Hands out pointers into the vectors instead of copies: a later push_back may reallocate them and
// leave those pointers dangling.
ModalResponse RunFileWriter::Picture(float alfa, float u0) const {
    return {alfa,
            u0,
            picture_samples_.data(),
            picture_samples_.size(),
            picture_updates_.data(),
            picture_updates_.size()};
}

// Serves both as the flush of a full buffer during the run and as the final one. The buffer is
// emptied afterwards, so another call repeats no rows.
void RunFileWriter::FinishCsv() {
    if (csv_ != nullptr) {
        csv_->Write(csv_rows_);
    }
    csv_rows_.clear();
}

void WriteRunJson(OutputFile& output, Ending ending, std::string_view message,
                  const StepResponse& response, HistoryJsonColumns* history,
                  const std::vector<std::string>& log) {
    JsonWriter json([&](std::string_view bytes) { output.Write(bytes); });
    json.BeginObject();
    json.Key("command").Value("run");
    json.Key("ending").Value(EndingJson(ending, message));
    json.Key("settings").Value(response.settings ? SettingsJson(*response.settings) : Json());
    // Parts the run never reached are left out here, not written as null: a command that failed
    // before the run began has no parameters, run or history key.
    if (response.alfa) {
        json.Key("alfa").Value(*response.alfa);
    }
    if (response.began) {
        json.Key("parameters").Value(ParametersJson(response.history.parameters));
    }
    if (response.ended) {
        json.Key("run").Value(RunJson(response));
    }
    // Tests `began`, not `ended`, so a run that broke off still reports the steps it had recorded.
    if (response.began && history != nullptr) {
        json.Key("history");
        history->WriteTo(json, output, response.history.truncated);
    }
    json.Key("log").Value(log);
    // The analysis, in double, comes last.
    json.Key("metrics");
    // From here on the keys are always written. Until the run has ended, empty values take the
    // place of the response's own, so no analysis of a partial run is shown.
    WriteFigures(json, response.ended ? response.figures : StepFigures{});
    json.Key("stability");
    WriteStability(json, response.ended ? response.poles : std::nullopt);
    json.Key("margins");
    WriteMargins(json, response.ended ? response.margins : std::nullopt);
    json.Key("frequency_response");
    WriteFrequencyResponse(
        json, response.ended ? response.frequency_response : std::vector<FrequencyPoint>{});
    json.EndObject();
    output.Write("\n");
}

}  // namespace modal::cli
