#pragma once

#include <filesystem>
#include <string>

#include "engine/recorded_chart.h"

namespace modal::ui {

/// Draws the recorded points the way the window's chart shows them, 742 x 337 pixels, and
/// writes the picture to `file` as PNG. Needs no display. Returns an error text, empty on
/// success.
std::string WriteChartPng(const RecordedChart& chart, const std::filesystem::path& file);

}  // namespace modal::ui
