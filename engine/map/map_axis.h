#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace modal {

/// The most rows a map may have.
inline constexpr std::int64_t kMaxMapRows = 100000;

/// The values of one setting that a map sweeps alfa under, one row each: FROM, FROM + STEP, ...
/// up to TO, TO itself included when the steps reach it to within half a step. Every value is
/// worked out in double, FROM + i * STEP, so that a script of another language can name the
/// same rows (see MapAxis::Text).
struct MapAxis {
    std::string key;       ///< the settings file's spelling
    bool integer = false;  ///< the key takes a whole number (factor, tfinite)
    double from = 0.0;
    double to = 0.0;
    double step = 0.0;
    std::int64_t rows = 0;

    double Value(std::int64_t row) const { return from + static_cast<double>(row) * step; }

    /// The value of `row` as the outputs write it and as --set is given it (with a point): a
    /// whole number for an integer key, otherwise the shortest text that reads back to the
    /// double, laid out as Python's repr lays it out.
    std::string Text(std::int64_t row) const;
};

/// The shortest decimal text that reads back to `value`, laid out as Python's repr of a float
/// lays it out: fixed from 1e-4 up to 1e16, "1e-05" and "1.5e+16" beyond; "5.0" for a whole
/// number.
std::string ShortestDoubleText(double value);

/// The keys a map may run over, in the settings file's order: every key but alfa's range.
std::vector<std::string> MapKeys();

/// What is wrong with an axis a map is asked to run over.
enum class MapAxisFault {
    kShape,         ///< not KEY=FROM:TO:STEP
    kUnknownKey,    ///< no key of the settings file
    kRangeKey,      ///< alfa1, alfa2 or alfastep, which every row sweeps
    kNotANumber,    ///< `number` is no number, or beyond double
    kNotWhole,      ///< `number` of an integer key is not a whole number
    kZeroStep,      ///< STEP is 0
    kStepAway,      ///< STEP leads away from TO
    kTooManyRows,   ///< more than kMaxMapRows rows
    kBeyond32Bits,  ///< a value of an integer key does not fit its 32 bits
};

/// An axis refused: what is wrong, which of FROM, TO and STEP (0, 1, 2) is at fault where one
/// is, and the line the command line writes.
struct MapAxisRefusal {
    MapAxisFault fault = MapAxisFault::kShape;
    int number = -1;
    std::string line;
};

/// The axis of KEY with FROM, TO and STEP given apart, as a dialog takes them; read as
/// ParseMapAxis reads KEY=FROM:TO:STEP.
std::variant<MapAxis, MapAxisRefusal> MakeMapAxis(std::string_view key, std::string_view from,
                                                  std::string_view to, std::string_view step,
                                                  std::string_view decimal_separator);

/// Reads KEY=FROM:TO:STEP, the numbers as the settings file's reals are read (with the user's
/// `decimal_separator`). KEY is any key of the settings file but the range of alfa. Returns the
/// axis, or the reason it is refused, one line.
std::variant<MapAxis, std::string> ParseMapAxis(std::string_view text,
                                                std::string_view decimal_separator);

}  // namespace modal
