#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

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

/// Reads KEY=FROM:TO:STEP, the numbers as the settings file's reals are read (with the user's
/// `decimal_separator`). KEY is any key of the settings file but the range of alfa. Returns the
/// axis, or the reason it is refused, one line.
std::variant<MapAxis, std::string> ParseMapAxis(std::string_view text,
                                                std::string_view decimal_separator);

}  // namespace modal
