#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/output_file.h"
#include "engine/core/model.h"
#include "engine/sweep/ending.h"
#include "engine/sweep/sweep_report.h"
#include "engine/sweep/sweep_view.h"

namespace modal::cli {

/// JSON whose reals are floats: every number the engine stores is a float, and a float dumps as
/// the shortest decimal that reads back to the same float. Keys keep the order they were set in.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                  std::int64_t, std::uint64_t, float>;

/// How a command ended, as its report says: the kind, with the log line of a refusal or of a
/// lost step, or else the message the user was shown, when there is one.
Json EndingJson(Ending ending, std::string_view text);

/// The settings as the report holds them, in the file's order, with dt.
Json SettingsJson(const ModelSettings& settings);

/// Writes JSON piece by piece through `sink`, so that an array of any length passes through
/// without being held: values as nlohmann writes them (reals as floats), the structure between
/// them as it does, on one line.
class JsonWriter {
public:
    using Sink = std::function<void(std::string_view bytes)>;

    explicit JsonWriter(Sink sink) : sink_(std::move(sink)) {}

    /// A writer of an array's elements alone, for elements kept apart until they are written
    /// between their array's brackets.
    static JsonWriter ArrayElements(Sink sink);

    void BeginObject() { Open("{"); }

    void EndObject() { Close("}"); }

    void BeginArray() { Open("["); }

    void EndArray() { Close("]"); }

    /// Names the next value of the object under way.
    JsonWriter& Key(std::string_view key);
    void Value(const Json& value);
    /// A real of the analysis, in double beside the floats; null when there is none.
    void Double(std::optional<double> value);

private:
    /// The comma before any but the first value of a container, unless a key went first.
    void BeforeValue();
    void Open(std::string_view bracket);
    void Close(std::string_view bracket);

    Sink sink_;
    std::vector<bool> started_;  ///< per container under way: whether it has a value yet
    bool keyed_ = false;
};

/// What --json holds, filled in as the command goes: whatever a fault cut short stays null.
class JsonReport {
public:
    explicit JsonReport(std::string_view command);

    void SetEnding(Ending ending, std::string_view text = {});
    void SetSettings(const ModelSettings& settings);
    void SetAlfa(float alfa);
    void SetParameters(const ControllerParameters& parameters);
    void SetLog(const std::vector<std::string>& lines);
    /// Analysis beside the numbers, in double: written after every other key, in the order set.
    void SetAnalysis(std::string_view key, const nlohmann::ordered_json& value);
    /// The same, with the value's JSON text as it is.
    void SetAnalysisText(std::string_view key, std::string text);

    const Json& json() const { return json_; }

    /// The report as its file holds it: one line.
    std::string Text() const;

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
    /// With SweepAnalysis::kEveryPoint, each point has its spectral radius, "rho".
    explicit SweepJsonPoints(SweepAnalysis analysis);

    SweepJsonPoints(const SweepJsonPoints&) = delete;
    SweepJsonPoints& operator=(const SweepJsonPoints&) = delete;

    /// Why the points cannot be kept (errno's text, the temporary folder named); empty while
    /// they can.
    const std::string& error() const { return points_.error(); }

    void Add(const SweepPoint& point);

    /// Writes every point added, as the elements of an array, to `output`; a failure to keep
    /// or read them fails it.
    void CopyTo(OutputFile& output);

private:
    SpoolFile points_;
    JsonWriter writer_;
    bool with_rho_;
};

/// Writes the report of a sweep to `output`: how it ended and what it found (`report`), its
/// points and its log.
void WriteSweepJson(OutputFile& output, const SweepReport& report,
                    const std::vector<std::string>& log, SweepJsonPoints& points);

/// What the report of the calculation for a typed degree of stability holds.
struct ParamsReport {
    Ending ending = Ending::kCompleted;
    std::string message;                    ///< the error box's or the dialog's text
    std::optional<ModelSettings> settings;  ///< as read; empty when reading them faulted
    /// The degree of stability and its coefficients, when they were calculated.
    std::optional<float> alfa;
    ControllerParameters parameters;
};

/// Writes the report of the calculation for a typed degree of stability.
void WriteParamsJson(OutputFile& output, const ParamsReport& report,
                     const std::vector<std::string>& log);

}  // namespace modal::cli
