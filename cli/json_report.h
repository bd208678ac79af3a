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
#include "engine/core/loop_margins.h"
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

/// A controller's coefficients as the report holds them.
Json ParametersJson(const ControllerParameters& parameters);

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

/// A loop's margins, each figure null where it is undefined; all null when the loop cannot be
/// analysed (its plant error too, which is unknown rather than 0). The run's report and the
/// sweep's points write them alike.
void WriteMargins(JsonWriter& json, const std::optional<LoopMargins>& margins);

/// The points of a sweep's report, kept in a file of no name as they are drawn: the report
/// tells how the sweep ended before its points, and a sweep may draw millions of them.
class SweepJsonPoints {
public:
    /// With SweepAnalysis::kEveryPoint, each point has its spectral radius, "rho"; with
    /// kWithMargins its "margins" too, and the report the most robust point.
    explicit SweepJsonPoints(SweepAnalysis analysis);

    SweepJsonPoints(const SweepJsonPoints&) = delete;
    SweepJsonPoints& operator=(const SweepJsonPoints&) = delete;

    /// Why the points cannot be kept (errno's text, the temporary folder named); empty while
    /// they can.
    const std::string& error() const { return points_.error(); }

    void Add(const SweepPoint& point);

    bool with_margins() const { return with_margins_; }

    /// Writes every point added, as the elements of an array, to `output`; a failure to keep
    /// or read them fails it.
    void CopyTo(OutputFile& output);

private:
    SpoolFile points_;
    JsonWriter writer_;
    bool with_rho_;
    bool with_margins_;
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
