#include "json_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

#include "engine/analysis/float_environment.h"
#include "engine/core/float_faults.h"
#include "engine/core/synthesis.h"

namespace modal::cli {
namespace {

const char* EndingName(Ending ending) {
    switch (ending) {
        case Ending::kCompleted:
            return "completed";
        case Ending::kNoRunCompleted:
            return "no_run_completed";
        case Ending::kRefused:
            return "refused";
        case Ending::kAlfaStepLost:
            return "alfa_step_lost";
        case Ending::kFault:
            return "fault";
        case Ending::kNotANumber:
            return "not_a_number";
    }
    return "";
}

/// The settings file echoes its data only once every field is stored: a command whose log is
/// still empty ended in the middle of reading it.
bool SettingsWereRead(const std::vector<std::string>& log) {
    return !log.empty();
}

/// Points gathered before they go to their file.
constexpr std::size_t kSpoolBuffer = 1 << 16;

}  // namespace

JsonReport::JsonReport(std::string_view command) {
    json_["command"] = command;
    json_["ending"] = nullptr;
    json_["settings"] = nullptr;
}

void JsonReport::SetEnding(Ending ending, std::string_view text) {
    Json& out = json_["ending"];
    out = Json::object();
    out["kind"] = EndingName(ending);
    if (ending == Ending::kRefused || ending == Ending::kAlfaStepLost) {
        out["line"] = text;
    } else if (!text.empty()) {
        out["message"] = text;
    }
}

void JsonReport::SetSettings(const ModelSettings& settings) {
    json_["settings"] = {
        {"x1", settings.x1},
        {"f0", settings.f0},
        {"Ku", settings.Ku},
        {"Kf", settings.Kf},
        {"part", settings.part},
        {"u0", settings.u0},
        {"a2", settings.a2},
        {"a1", settings.a1},
        {"alfa1", settings.alfa1},
        {"alfa2", settings.alfa2},
        {"alfastep", settings.alfastep},
        {"factor", settings.factor},
        {"tfinite", settings.tfinite},
        {"dt", settings.dt},
    };
}

void JsonReport::SetAlfa(float alfa) {
    json_["alfa"] = alfa;
}

void JsonReport::SetParameters(const ControllerParameters& parameters) {
    json_["parameters"] = {{"Ke", parameters.Ke}, {"b2", parameters.b2}, {"b1", parameters.b1}};
}

void JsonReport::SetSweep(const SweepReport* report, std::optional<float> umax_at_limit) {
    json_["points"] = Json::array();
    json_["minimum"] = nullptr;
    json_["limit_crossing"] = nullptr;
    json_["optimum"] = nullptr;
    if (report == nullptr || report->ending != SweepReport::Ending::kCompleted ||
        !report->alfa_best) {
        return;
    }
    json_["minimum"] = {{"alfa", *report->alfa_best}, {"e", report->emin}};
    if (report->alfa_limit) {
        Json crossing = {{"alfa", *report->alfa_limit}, {"e", report->e_limit}};
        if (umax_at_limit) {
            crossing["umax"] = *umax_at_limit;
        }
        json_["limit_crossing"] = std::move(crossing);
    }
    json_["optimum"] = {{"alfa", report->optimum},
                        {"e", report->e_optimum},
                        {"Ke", report->parameters.Ke},
                        {"b2", report->parameters.b2},
                        {"b1", report->parameters.b1}};
}

void JsonReport::SetLog(const std::vector<std::string>& lines) {
    json_["log"] = lines;
}

void JsonReport::SetAnalysis(std::string_view key, const nlohmann::ordered_json& value) {
    SetAnalysisText(key, value.dump());
}

void JsonReport::SetAnalysisText(std::string_view key, std::string text) {
    analysis_.emplace_back(std::string(key), std::move(text));
}

std::string JsonReport::AnalysisText() const {
    std::string text;
    for (const auto& [key, value] : analysis_) {
        text += ',' + Json(key).dump() + ':' + value;
    }
    return text;
}

std::string JsonReport::Text() const {
    // No infinity or NaN gets here: a fault ends the command before one is stored, and a
    // faulted run keeps only the steps before its fault.
    std::string text = json_.dump();
    text.insert(text.size() - 1, AnalysisText());  // before the closing brace
    return text + '\n';
}

void JsonReport::WriteWithPoints(OutputFile& output, int points) const {
    // The object as dump() writes it, key by key, with the points' bytes in their place.
    output.Write("{");
    bool first = true;
    for (const auto& [key, value] : json_.items()) {
        if (!first) {
            output.Write(",");
        }
        first = false;
        output.Write(Json(key).dump());
        output.Write(":");
        if (key == "points") {
            output.Write("[");
            if (!CopyUnnamedFile(points, output)) {
                output.Fail(std::strerror(errno));
            }
            output.Write("]");
        } else {
            output.Write(value.dump());
        }
    }
    output.Write(AnalysisText());
    output.Write("}\n");
}

SweepJsonPoints::SweepJsonPoints(const ModelSettings* settings)
    : fd_(OpenUnnamedFile()), settings_(settings) {
    if (fd_ < 0) {
        error_ = UnnamedFileError();
    }
}

SweepJsonPoints::~SweepJsonPoints() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void SweepJsonPoints::Add(float alfa, float e, float umax, float u0) {
    if (!first_) {
        buffer_ += ',';
    }
    first_ = false;
    buffer_ += Json{{"alfa", alfa}, {"e", e}, {"umax", umax}, {"u0", u0}}.dump();
    if (settings_ != nullptr) {
        // The point's radius goes in as its point is written, so that the analysis, like the
        // points, costs the same memory at any length of sweep.
        buffer_.pop_back();
        buffer_ += ",\"rho\":" + nlohmann::json(RadiusAt(alfa)).dump() + '}';
    }
    if (umax > u0 && !crossing_alfa_) {
        crossing_alfa_ = alfa;
        crossing_umax_ = umax;
    }
    if (buffer_.size() >= kSpoolBuffer) {
        File();
    }
}

std::optional<float> SweepJsonPoints::UmaxOfCrossingAt(std::optional<float> alfa) const {
    if (alfa && crossing_alfa_ == alfa) {
        return crossing_umax_;
    }
    return std::nullopt;
}

nlohmann::json SweepJsonPoints::RadiusAt(float alfa) {
    if (!stability_) {
        stability_.emplace(*settings_);
    }
    // The controller the point's run used, synthesised again: the same floats. Whatever the
    // analysis does to the status flags stays inside it.
    const FloatEnvironmentGuard guard;
    ControllerParameters parameters;
    try {
        ComputeParametersInto(*settings_, alfa, parameters);
    } catch (const FloatingPointError&) {
        return nullptr;  // not for a point that was drawn: its run had these coefficients
    }
    const std::optional<double> radius = stability_->Add(alfa, parameters);
    return radius ? nlohmann::json(*radius) : nlohmann::json(nullptr);
}

std::string SweepJsonPoints::StabilityText() const {
    if (settings_ == nullptr) {
        return {};
    }
    const auto alfa = [](const std::optional<float>& value) {
        return value ? Json(*value).dump() : std::string("null");
    };
    const std::optional<double> boundary = stability_ ? stability_->boundary() : std::nullopt;
    return "{\"first_unstable\":" + alfa(stability_ ? stability_->first_unstable() : std::nullopt) +
           ",\"boundary\":" + (boundary ? nlohmann::json(*boundary).dump() : std::string("null")) +
           ",\"best_damped\":" + alfa(stability_ ? stability_->best_damped() : std::nullopt) + '}';
}

int SweepJsonPoints::File() {
    if (!buffer_.empty() && error_.empty() && !WriteToDescriptor(fd_, buffer_)) {
        error_ = std::strerror(errno);
    }
    buffer_.clear();
    return fd_;
}

void WriteSweepJson(OutputFile& output, const Engine& engine, const std::vector<std::string>& log,
                    SweepJsonPoints& points, const std::optional<SweepReport>& report,
                    std::string_view fault) {
    JsonReport json("sweep");
    if (!fault.empty()) {
        json.SetEnding(Ending::kFault, fault);
    } else if (report->ending == SweepReport::Ending::kRefused) {
        json.SetEnding(Ending::kRefused, report->refusal);
    } else if (report->ending == SweepReport::Ending::kNoRunCompleted) {
        json.SetEnding(Ending::kNoRunCompleted);
    } else if (!report->alfa_step_lost.empty()) {
        json.SetEnding(Ending::kAlfaStepLost, report->alfa_step_lost);
    } else {
        json.SetEnding(Ending::kCompleted);
    }
    if (SettingsWereRead(log)) {
        json.SetSettings(engine.settings);
    }
    json.SetSweep(report ? &*report : nullptr,
                  points.UmaxOfCrossingAt(report ? report->alfa_limit : std::nullopt));
    json.SetLog(log);
    if (std::string stability = points.StabilityText(); !stability.empty()) {
        json.SetAnalysisText("stability", std::move(stability));
    }
    const int file = points.File();
    if (!points.error().empty()) {
        output.Fail(points.error());
    }
    json.WriteWithPoints(output, file);
}

void WriteParamsJson(OutputFile& output, const Engine& engine, const std::vector<std::string>& log,
                     Ending ending, std::string_view failure) {
    JsonReport json("params");
    json.SetEnding(ending, failure);
    if (SettingsWereRead(log)) {
        json.SetSettings(engine.settings);
    }
    if (ending == Ending::kCompleted) {
        json.SetAlfa(engine.alfa);
        json.SetParameters(engine.parameters);
    }
    json.SetLog(log);
    output.Write(json.Text());
}

}  // namespace modal::cli
