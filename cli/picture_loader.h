#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/map_outputs.h"
#include "cli/picture_points.h"
#include "engine/core/model.h"
#include "engine/settings/design_requirements.h"
#include "picture_api/picture_module.h"

namespace modal {

/// Writes the chart of `points` to `file` as PNG through the picture module beside this
/// program, loading it (and with it the toolkit) only now, the plot area shaded from
/// x = `shaded_from` on and over the spans `failing` where the design requirements fail, the x
/// axis reaching on to `x_reach` beyond the points. The module reads the points back as it
/// draws them; one too old for that is handed them all at once. Returns an error text, empty on
/// success.
std::string WriteChartPngThroughModule(cli::PicturePoints& points,
                                       const std::filesystem::path& file,
                                       std::optional<double> shaded_from = std::nullopt,
                                       const std::vector<AlfaSpan>& failing = {},
                                       std::optional<double> x_reach = std::nullopt);

/// Writes the design map `picture` holds, over the setting `key`, to `file` as PNG through the
/// same module, 900 x 600 pixels.
std::string WriteMapPngThroughModule(cli::MapPicture& picture, const std::string& key,
                                     const std::filesystem::path& file);

/// Writes the step response `response` describes to `file` as PNG through the same module.
std::string WriteResponsePngThroughModule(const ModalResponse& response,
                                          const std::filesystem::path& file);

/// Writes the open loop's Bode plot `bode` describes to `file` as PNG through the same module.
std::string WriteBodePngThroughModule(const ModalBode& bode, const std::filesystem::path& file);

}  // namespace modal
