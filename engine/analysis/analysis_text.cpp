/*
 * Turns analysis results that are already worked out (step figures, loop poles, loop margins) into
 * one-line Russian texts. Each builder first settles the cases with nothing to report or no
 * verdict to give, then formats the figures one by one and joins them. A missing optional becomes
 * a dash in its own place, so the rest of the line keeps its order. Signs left on rounded zeros
 * are removed from the finished text, since only there is the rounding visible. No state is kept
 * between calls.
 */
#include "engine/analysis/analysis_text.h"

#include <cctype>

#include "engine/settings/message_log.h"

namespace modal {
namespace {

namespace text = analysis_texts;

/// "name —" for a figure the run does not define.
std::string Missing(const char* name) {
    return std::string(name) + " " + text::kUnavailable;
}

/// `value` as `format` writes it (a literal, so that the arguments are checked), or "name —".
template <class Format>
std::string Figure(const std::optional<double>& value, Format format, const char* name) {
    // `format` runs only when there is a value. A steady-state error of -0.000001 comes out of
    // "%.5f" as "-0.00000" and leaves here as "0.00000".
    return value ? WithoutSignedZeros(format(*value)) : Missing(name);
}

/// A gain margin in decibels, or "—".
std::string GainMarginText(const std::optional<double>& db) {
    // The dash stands without a name because it fills one side of the "%s / %s" pair, whose format
    // already names the figure.
    return db ? WithoutSignedZeros(FormatLine(text::kGainMargin, *db))
              : std::string(text::kUnavailable);
}

}  // namespace

std::string WithoutSignedZeros(std::string text) {
    // The bound check lets callers ask about the position past the end. The cast is needed because
    // UTF-8 bytes may be negative as char, which isdigit does not accept.
    const auto digit = [&](std::size_t i) {
        return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A sign counts only directly before a digit and not after an exponent's e, so
        // "1.0000e+00" stays whole.
        if ((text[i] != '-' && text[i] != '+') || !digit(i + 1) ||
            (i > 0 && (text[i - 1] == 'e' || text[i - 1] == 'E'))) {
            continue;
        }
        std::size_t end = i + 1;
        bool zero = true;
        // "+0.0" keeps `zero` true, while the 5 of "-0.05" clears it. Only a point continues the
        // number: with a decimal comma, "-0,5" would stop at the comma and lose its minus.
        while (digit(end) || (end < text.size() && text[end] == '.')) {
            zero = zero && (text[end] == '0' || text[end] == '.');
            ++end;
        }
        if (zero) {
            // The first digit moves into position i and the loop steps over it, which misses
            // nothing, as a digit is no sign.
            text.erase(i, 1);
        }
    }
    return text;
}

std::string ResponseFiguresText(const StepFigures& figures) {
    using Settling = StepFigures::Settling;
    const bool settles = figures.settling == Settling::kSettles;
    const std::string overshoot =
        settles
            ? Figure(
                  figures.overshoot_percent,
                  [](double v) { return FormatLine(text::kOvershoot, v); }, text::kOvershootName)
            : Figure(
                  figures.overshoot_percent,
                  [](double v) { return FormatLine(text::kOvershootOverRun, v); },
                  text::kOvershootOverRunName);
    const std::string rise = Figure(
        figures.rise_time, [](double v) { return FormatLine(text::kRiseTime, v); },
        text::kRiseTimeName);
    const std::string settling = Figure(
        figures.settling_time, [](double v) { return FormatLine(text::kSettlingTime, v); },
        text::kSettlingTimeName);
    const std::string error = Figure(
        figures.steady_state_error, [](double v) { return FormatLine(text::kSteadyStateError, v); },
        text::kSteadyStateErrorName);
    // Any state other than the two tested gets the "never settles" wording, so a new enumerator
    // would need its own branch here.
    const char* verdict = settles                                       ? ""
                          : figures.settling == Settling::kMayNotSettle ? text::kMayNotSettle
                                                                        : text::kNeverSettles;
    return verdict + overshoot + ", " + rise + ", " + settling + ", " + error;
}

std::string UmaxText(const StepFigures& figures) {
    // The pair is tested first, or the time would never be shown. A time without a peak counts as
    // no figure.
    if (figures.umax && figures.umax_time) {
        return WithoutSignedZeros(FormatLine(text::kUmaxAt, *figures.umax, *figures.umax_time));
    }
    if (figures.umax) {
        return WithoutSignedZeros(FormatLine(text::kUmax, *figures.umax));
    }
    return Missing(text::kUmaxName);
}

std::string RadiusText(double radius) {
    // 12345.678 is written "1.2346e+04". A NaN fails the comparison and so takes the exponent
    // format too.
    return radius < text::kLargeRadius ? FormatLine(text::kRadius, radius)
                                       : FormatLine(text::kLargeRadiusFormat, radius);
}

std::string StabilityText(const std::optional<LoopPoles>& poles) {
    if (!poles) {
        return text::kStabilityUnknown;
    }
    const std::string radius = RadiusText(poles->spectral_radius);
    // Asked before Stable(), so that an undecided radius gets the "≈" wording and no verdict.
    if (!poles->Decided()) {
        return FormatLine(text::kStabilityUndecided, radius.c_str());
    }
    return poles->Stable() ? FormatLine(text::kStable, radius.c_str())
                           : FormatLine(text::kUnstable, radius.c_str());
}

std::string MarginsText(const std::optional<LoopMargins>& margins) {
    if (!margins) {
        return text::kMarginsUnknown;
    }
    if (!margins->stable) {
        return text::kMarginsUnstable;
    }
    // One format prints both numbers, so a phase margin without its crossover frequency is shown
    // as a dash.
    const std::string phase =
        margins->phase_deg && margins->crossover_hz
            ? WithoutSignedZeros(
                  FormatLine(text::kPhaseMargin, *margins->phase_deg, *margins->crossover_hz))
            : Missing(text::kPhaseMarginName);
    const std::string delay = Figure(
        margins->delay_s, [](double v) { return FormatLine(text::kDelayMargin, v); },
        text::kDelayMarginName);
    // The temporary strings behind c_str() live until the whole expression ends, so the pointers
    // stay valid while FormatLine reads them.
    return text::kMarginsPrefix +
           FormatLine(text::kGainMargins, GainMarginText(margins->gain_upper_db).c_str(),
                      GainMarginText(margins->gain_lower_db).c_str()) +
           ", " + phase + ", " + delay + ", " +
           FormatLine(text::kPlantError, margins->plant_error_percent);
}

std::string MarginsBriefText(const std::optional<LoopMargins>& margins) {
    if (!margins) {
        return text::kMarginsBriefUnknown;
    }
    if (!margins->stable) {
        return text::kMarginsBriefUnstable;
    }
    // The frequency is not printed here, so the phase alone is enough: this text can show a phase
    // margin where MarginsText shows a dash.
    const std::string phase = Figure(
        margins->phase_deg, [](double v) { return FormatLine(text::kBriefPhaseMargin, v); },
        text::kBriefPhaseMarginName);
    return text::kMarginsBriefPrefix +
           FormatLine(text::kBriefGainMargins, GainMarginText(margins->gain_upper_db).c_str(),
                      GainMarginText(margins->gain_lower_db).c_str()) +
           ", " + phase + ", " + FormatLine(text::kBriefPlantError, margins->plant_error_percent);
}

}  // namespace modal
