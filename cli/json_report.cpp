/*
 * Turns the outcome of a sweep, or of the calculation for one typed degree of stability, into a
 * single JSON object sent to an `OutputFile`. Small records are built whole as `Json` values,
 * while `JsonWriter` emits the structure around them and keeps track of the commas. Points go
 * through a writer of their own into a spool file as `Add` receives them. The report is written
 * once the ending is known, and copies that spool between the brackets of its "points" array. Keys
 * come out in the order the code sets them, so moving a statement changes the output.
 */
#include "json_report.h"

#include <optional>

#include "engine/settings/error_text.h"

namespace modal::cli {
namespace {

// These texts are values in the written report, so changing one changes the output format. The
// switch has no default, and the empty text after it serves only a value outside the listed ones.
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

const char* StopName(SweepStop stop) {
    switch (stop) {
        case SweepStop::kReachedAlfa2:
            return "alfa2";
        case SweepStop::kDiverged:
            return "diverged";
        case SweepStop::kClockStalled:
            return "clock_stalled";
        case SweepStop::kPeakAboveLimit:
            return "peak_above_limit";
        case SweepStop::kAlfaStepLost:
            return "alfa_step_lost";
    }
    return "";
}

/// How a sweep ended: the kind, and where its walk over alfa stopped and why, as its ending
/// sentence says; a fault says where it cut the walk short. A sweep that never walked (refused,
/// or faulted before it drew) has only the kind and its line or message.
Json SweepEndingJson(const SweepReport& report) {
    // `EndingJson` files a fault's text under "message", since only a refusal or a lost step gets
    // "line".
    Json out = EndingJson(
        report.ending, report.ending == Ending::kFault ? ErrorBoxText(report.fault) : report.line);
    if (!report.drew) {
        return out;
    }
    // A fault cut the walk short, so `report.stop` is not given as the reason; "alfa" below still
    // tells where.
    if (report.ending != Ending::kFault) {
        out["stop"] = StopName(report.stop);
    }
    out["alfa"] = report.stop_alfa;
    // The peak is told only when it is what ended the walk: the object then holds kind, stop, alfa
    // and umax, and for any other stop it has no "umax" key.
    if (report.ending != Ending::kFault && report.stop == SweepStop::kPeakAboveLimit) {
        out["umax"] = report.stop_umax;
    }
    return out;
}

}  // namespace

Json ParametersJson(const ControllerParameters& parameters) {
    // nlohmann makes an object of a braced list only when each element is a pair starting with a
    // string; one element of another shape would turn the whole into an array.
    return {{"Ke", parameters.Ke}, {"b2", parameters.b2}, {"b1", parameters.b1}};
}

Json EndingJson(Ending ending, std::string_view text) {
    Json out = Json::object();
    out["kind"] = EndingName(ending);
    // "line" is written even when the text is empty, "message" only when there is one:
    // `kCompleted` with no text gives just {"kind":"completed"}.
    if (ending == Ending::kRefused || ending == Ending::kAlfaStepLost) {
        out["line"] = text;
    } else if (!text.empty()) {
        out["message"] = text;
    }
    return out;
}

Json SettingsJson(const ModelSettings& settings) {
    return {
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

Json RequirementsJson(const RequirementsSummary& summary) {
    // A default-constructed `Json` is null, so a requirement that was not given keeps its key with
    // a null value.
    const auto given = [](const std::optional<float>& value) {
        return value ? Json(*value) : Json();
    };
    const std::optional<RequirementsChoice>& choice = summary.choice;
    return {
        {"gain_db", given(summary.requirements.gain_db)},
        {"phase_deg", given(summary.requirements.phase_deg)},
        {"plant_error", given(summary.requirements.plant_error)},
        {"choice", choice ? Json{{"alfa", choice->alfa},
                                 {"e", choice->e},
                                 {"Ke", choice->parameters.Ke},
                                 {"b2", choice->parameters.b2},
                                 {"b1", choice->parameters.b1}}
                          : Json()},
    };
}

JsonWriter JsonWriter::ArrayElements(Sink sink) {
    JsonWriter writer(std::move(sink));
    // Opens a container level without writing its bracket: the first element gets no comma and
    // each later one does. This level is never closed, as whoever copies the elements writes the
    // brackets.
    writer.started_.push_back(false);
    return writer;
}

void JsonWriter::BeforeValue() {
    // The comma, if one was due, went out before the key, so the value after it takes none. For
    // {"a":1,"b":2}, `Key("a")` finds the level unstarted and marks it, `Value(1)` only clears
    // `keyed_`, and `Key("b")` finds the level started and writes the comma.
    if (keyed_) {
        keyed_ = false;
        return;
    }
    if (!started_.empty()) {
        if (started_.back()) {
            sink_(",");
        }
        started_.back() = true;
    }
}

void JsonWriter::Open(std::string_view bracket) {
    // Must run before the push: the new container is itself a value of its parent, so the comma
    // and the mark belong to the parent's level.
    BeforeValue();
    sink_(bracket);
    started_.push_back(false);
}

void JsonWriter::Close(std::string_view bracket) {
    // Needs a matching `Open`, as popping an empty vector is undefined. The parent was already
    // marked when this container opened.
    started_.pop_back();
    sink_(bracket);
}

JsonWriter& JsonWriter::Key(std::string_view key) {
    BeforeValue();
    // Dumping the key as a JSON string adds the quotes and escapes what needs it.
    sink_(Json(key).dump());
    sink_(":");
    keyed_ = true;
    return *this;
}

void JsonWriter::Value(const Json& value) {
    BeforeValue();
    // No infinity or NaN gets here: a fault ends the command before one is stored.
    sink_(value.dump());
}

void JsonWriter::Double(std::optional<double> value) {
    BeforeValue();
    // Uses nlohmann's default type, whose reals are doubles; `Json` would narrow the figure to a
    // float first.
    sink_(value ? nlohmann::json(*value).dump() : "null");
}

void WriteMargins(JsonWriter& json, const std::optional<LoopMargins>& margins) {
    // Stands in when there are no margins, so that the same lines write every key either way.
    const LoopMargins none;
    const LoopMargins& m = margins ? *margins : none;
    json.BeginObject();
    json.Key("gain_upper_db").Double(m.gain_upper_db);
    json.Key("gain_lower_db").Double(m.gain_lower_db);
    json.Key("phase_deg").Double(m.phase_deg);
    json.Key("crossover_hz").Double(m.crossover_hz);
    json.Key("delay_s").Double(m.delay_s);
    // This figure is a plain number with a default, so it is the presence of `margins` that
    // decides between it and null.
    json.Key("plant_error_percent")
        .Double(margins ? std::optional(m.plant_error_percent) : std::nullopt);
    // Either branch must write exactly one value, or `keyed_` would stay set and the next key
    // would lose its comma.
    json.Key("worst_plant");
    if (m.worst_plant) {
        json.BeginObject();
        json.Key("a2").Double(m.worst_plant->a2);
        json.Key("a1").Double(m.worst_plant->a1);
        json.Key("Ku").Double(m.worst_plant->Ku);
        json.EndObject();
    } else {
        json.Value(nullptr);
    }
    json.EndObject();
}

// The sink holds `this`, which is why the object cannot be copied: a copy's writer would go on
// appending to the first object's spool.
SweepJsonPoints::SweepJsonPoints(SweepAnalysis analysis)
    : writer_(JsonWriter::ArrayElements([this](std::string_view bytes) { points_.Append(bytes); })),
      with_rho_(analysis == SweepAnalysis::kEveryPoint || analysis == SweepAnalysis::kWithMargins),
      with_margins_(analysis == SweepAnalysis::kWithMargins) {}

void SweepJsonPoints::Add(const SweepPoint& point) {
    writer_.BeginObject();
    writer_.Key("alfa").Value(point.alfa);
    writer_.Key("e").Value(point.e);
    writer_.Key("umax").Value(point.umax);
    writer_.Key("u0").Value(point.u0);
    if (with_rho_) {
        writer_.Key("rho").Double(point.rho);
    }
    if (with_margins_) {
        writer_.Key("margins");
        WriteMargins(writer_, point.margins);
    }
    // The key is left out, not null, when the point carries no verdict.
    if (point.meets_requirements) {
        writer_.Key("meets_requirements").Value(*point.meets_requirements);
    }
    writer_.EndObject();
}

void SweepJsonPoints::CopyTo(OutputFile& output) {
    // The spooled text already has the commas between points; with no points added the array comes
    // out as [].
    output.WriteSpooled(points_);
}

void WriteSweepJson(OutputFile& output, const SweepReport& report,
                    const std::vector<std::string>& log, SweepJsonPoints& points) {
    WriteSweepJsonObject(output, report, log, points);
    output.Write("\n");
}

void WriteSweepJsonObject(OutputFile& output, const SweepReport& report,
                          const std::vector<std::string>& log, SweepJsonPoints& points) {
    JsonWriter json([&](std::string_view bytes) { output.Write(bytes); });
    json.BeginObject();
    json.Key("command").Value("sweep");
    json.Key("ending").Value(SweepEndingJson(report));
    json.Key("settings").Value(report.settings ? SettingsJson(*report.settings) : Json());
    json.Key("points");
    json.BeginArray();
    // These bytes bypass `json`, which still takes the array for empty: an element written through
    // it here would follow the points without a comma.
    points.CopyTo(output);  // the array's elements
    json.EndArray();
    // Guards the dereference of `alfa_best` below. Without an optimum, "minimum", "limit_crossing"
    // and "optimum" stay in the report as null, whereas "stability" and "requirements" are left
    // out when absent.
    const bool chose = report.ChoseOptimum();
    json.Key("minimum").Value(chose ? Json{{"alfa", *report.alfa_best}, {"e", report.emin}}
                                    : Json());
    // Null as well when an optimum was chosen but no crossing of the limit was recorded.
    json.Key("limit_crossing")
        .Value(chose && report.alfa_limit ? Json{{"alfa", *report.alfa_limit},
                                                 {"e", report.e_limit},
                                                 {"umax", report.umax_limit}}
                                          : Json());
    json.Key("optimum").Value(chose ? Json{{"alfa", report.optimum},
                                           {"e", report.e_optimum},
                                           {"Ke", report.parameters.Ke},
                                           {"b2", report.parameters.b2},
                                           {"b1", report.parameters.b1}}
                                    : Json());
    json.Key("log").Value(log);
    // The analysis, in double beside the floats, comes after every number of the sweep's own.
    if (report.stability) {
        json.Key("stability");
        json.BeginObject();
        json.Key("first_unstable")
            .Value(report.stability->first_unstable ? Json(*report.stability->first_unstable)
                                                    : Json());
        json.Key("boundary").Double(report.stability->boundary);
        json.Key("best_damped")
            .Value(report.stability->best_damped ? Json(*report.stability->best_damped) : Json());
        // No key at all means margins were not asked for; null means they were, but no most robust
        // point is recorded.
        if (points.with_margins()) {
            json.Key("most_robust")
                .Value(report.stability->most_robust ? Json(*report.stability->most_robust)
                                                     : Json());
        }
        // The failed run that ended the walk drew no point: its radius is told here.
        json.Key("stop_rho").Double(report.stop_radius);
        json.EndObject();
    }
    if (report.requirements) {
        json.Key("requirements").Value(RequirementsJson(*report.requirements));
    }
    json.EndObject();
}

void WriteParamsJson(OutputFile& output, const ParamsReport& report,
                     const std::vector<std::string>& log) {
    JsonWriter json([&](std::string_view bytes) { output.Write(bytes); });
    json.BeginObject();
    json.Key("command").Value("params");
    json.Key("ending").Value(EndingJson(report.ending, report.message));
    json.Key("settings").Value(report.settings ? SettingsJson(*report.settings) : Json());
    // Both keys depend on `alfa`, since without it `parameters` holds no calculated coefficients.
    if (report.alfa) {
        json.Key("alfa").Value(*report.alfa);
        json.Key("parameters").Value(ParametersJson(report.parameters));
    }
    json.Key("log").Value(log);
    json.EndObject();
    output.Write("\n");
}

}  // namespace modal::cli
