#include "run_outputs.h"

#include <cmath>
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
    return "";
}

/// How the run ended; e only when it completed.
Json RunJson(const StepResponse& response) {
    const RunTrace& trace = response.history.trace;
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

void WriteKey(OutputFile& output, std::string_view key) {
    output.Write(",");
    output.Write(Json(key).dump());
    output.Write(":");
}

}  // namespace

void HistoryJsonColumns::Add(const StepSample& sample, std::int64_t step, bool updated) {
    const float values[kColumns] = {sample.t,    sample.x, sample.x_d,
                                    sample.x_dd, sample.u, sample.s};
    for (std::size_t i = 0; i < kColumns; ++i) {
        if (!first_) {
            columns_[i].Append(",");
        }
        // A float dumps as the shortest decimal that reads back to it, as every other real of
        // the report does.
        columns_[i].Append(Json(values[i]).dump());
    }
    first_ = false;
    if (updated) {
        if (!first_update_) {
            update_steps_.Append(",");
        }
        first_update_ = false;
        update_steps_.Append(std::to_string(step));
    }
}

void HistoryJsonColumns::WriteTo(OutputFile& output, bool truncated) {
    // Columns rather than rows: each reads straight into an array.
    static constexpr const char* kNames[kColumns] = {"t", "x", "x_d", "x_dd", "u", "s"};
    output.Write(truncated ? R"({"truncated":true)" : R"({"truncated":false)");
    for (std::size_t i = 0; i < kColumns; ++i) {
        WriteKey(output, kNames[i]);
        output.Write("[");
        output.WriteSpooled(columns_[i]);
        output.Write("]");
    }
    WriteKey(output, "update_steps");
    output.Write("[");
    output.WriteSpooled(update_steps_);
    output.Write("]}");
}

RunFileWriter::RunFileWriter(OutputFile* csv, OutputFile* json, bool picture)
    : csv_(csv), picture_(picture) {
    if (csv_ != nullptr) {
        csv_rows_ = kHistoryCsvHeader;
    }
    if (json != nullptr) {
        history_.emplace();
    }
}

RunFileWriter::~RunFileWriter() = default;

void RunFileWriter::OnRecordedStep(const StepSample& sample, std::int64_t step, bool updated) {
    if (csv_ != nullptr) {
        AppendHistoryCsvRow(csv_rows_, sample);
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

ModalResponse RunFileWriter::Picture(float alfa, float u0) const {
    return {alfa,
            u0,
            picture_samples_.data(),
            picture_samples_.size(),
            picture_updates_.data(),
            picture_updates_.size()};
}

void RunFileWriter::FinishCsv() {
    if (csv_ != nullptr) {
        csv_->Write(csv_rows_);
    }
    csv_rows_.clear();
}

nlohmann::ordered_json MetricsJson(const StepFigures& figures) {
    const auto figure = [](const std::optional<double>& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    return {{"overshoot_percent", figure(figures.overshoot_percent)},
            {"peak_time", figure(figures.peak_time)},
            {"rise_time", figure(figures.rise_time)},
            {"settling_time", figure(figures.settling_time)},
            {"steady_state_error", figure(figures.steady_state_error)},
            {"umax", figure(figures.umax)},
            {"umax_time", figure(figures.umax_time)}};
}

nlohmann::ordered_json StabilityJson(const std::optional<LoopPoles>& poles) {
    nlohmann::ordered_json stability = {{"rho", nullptr},
                                        {"poles", nlohmann::ordered_json::array()}};
    if (poles) {
        stability["rho"] = poles->spectral_radius;
        for (const std::complex<double>& pole : poles->poles) {
            stability["poles"].push_back({pole.real(), pole.imag()});
        }
    }
    return stability;
}

nlohmann::ordered_json MarginsJson(const std::optional<LoopMargins>& margins) {
    const auto figure = [](const std::optional<double>& value) {
        return value && std::isfinite(*value) ? nlohmann::ordered_json(*value)
                                              : nlohmann::ordered_json(nullptr);
    };
    const LoopMargins none;
    const LoopMargins& m = margins ? *margins : none;
    nlohmann::ordered_json worst = nullptr;
    if (m.worst_plant) {
        worst = {{"a2", figure(m.worst_plant->a2)},
                 {"a1", figure(m.worst_plant->a1)},
                 {"Ku", figure(m.worst_plant->Ku)}};
    }
    return {{"gain_upper_db", figure(m.gain_upper_db)},
            {"gain_lower_db", figure(m.gain_lower_db)},
            {"phase_deg", figure(m.phase_deg)},
            {"crossover_hz", figure(m.crossover_hz)},
            {"delay_s", figure(m.delay_s)},
            // Unknown, not 0, when the loop cannot be analysed.
            {"plant_error_percent",
             margins ? figure(m.plant_error_percent) : nlohmann::ordered_json(nullptr)},
            {"worst_plant", worst}};
}

nlohmann::ordered_json FrequencyResponseJson(const std::vector<FrequencyPoint>& points) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const FrequencyPoint& point : points) {
        list.push_back({{"hz", point.hz},
                        {"magnitude_db", point.magnitude_db},
                        {"phase_deg", point.phase_deg}});
    }
    return list;
}

void WriteRunJson(OutputFile& output, const JsonReport& report, const StepResponse& response,
                  HistoryJsonColumns* history, const std::vector<std::string>& log) {
    // The object as dump() would write it, key by key, with the history's columns read back in
    // their place. No infinity or NaN gets here: a fault ends the command before one is
    // stored, and a faulted run keeps only the steps before its fault.
    output.Write("{");
    bool first = true;
    for (const auto& [key, value] : report.json().items()) {
        if (first) {
            output.Write(Json(key).dump() + ":");
        } else {
            WriteKey(output, key);
        }
        first = false;
        output.Write(value.dump());
    }
    if (response.ended) {
        WriteKey(output, "run");
        output.Write(RunJson(response).dump());
    }
    if (response.began && history != nullptr) {
        WriteKey(output, "history");
        history->WriteTo(output, response.history.truncated);
    }
    WriteKey(output, "log");
    output.Write(Json(log).dump());
    // The analysis, in double, comes last.
    const StepFigures figures = response.ended ? response.figures : StepFigures{};
    WriteKey(output, "metrics");
    output.Write(MetricsJson(figures).dump());
    WriteKey(output, "stability");
    output.Write(StabilityJson(response.ended ? response.poles : std::nullopt).dump());
    WriteKey(output, "margins");
    output.Write(MarginsJson(response.ended ? response.margins : std::nullopt).dump());
    WriteKey(output, "frequency_response");
    output.Write(FrequencyResponseJson(response.ended ? response.frequency_response
                                                      : std::vector<FrequencyPoint>{})
                     .dump());
    output.Write("}\n");
}

}  // namespace modal::cli
