#pragma once

// The fixed texts of the step-response window beyond those the engine shares, in UTF-8. The
// formats take printf conversions.
namespace modal::ui::response_texts {

// Names of the chart's level lines.
inline constexpr const char* kSetPointLabel = "x уст = 1";
inline constexpr const char* kLimitsLabel = "±u0";

}  // namespace modal::ui::response_texts
