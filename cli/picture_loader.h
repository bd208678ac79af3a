#pragma once

#include <filesystem>
#include <string>

#include "engine/recorded_chart.h"

namespace modal {

/// Writes the chart of `chart` to `file` as PNG through the picture module beside this
/// program, loading it (and with it the toolkit) only now. Returns an error text, empty on
/// success.
std::string WriteChartPngThroughModule(const RecordedChart& chart,
                                       const std::filesystem::path& file);

}  // namespace modal
