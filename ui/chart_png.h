#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include "engine/settings/design_requirements.h"
#include "engine/sweep/recorded_chart.h"
#include "streamed_curve.h"

class QImage;

namespace modal::ui {

class LineChart;
struct ChartLook;

/// Writes `picture` to `file` as PNG, whole or not at all as far as a full disk goes. Returns an
/// error text, empty on success.
std::string WritePngFile(const QImage& picture, const std::filesystem::path& file);

/// Runs `draw` with a widget application, one made for the purpose when the process has none,
/// and writes the picture it returns to `file` as PNG. Needs no display. Returns an error text,
/// empty on success.
std::string WriteDrawnPng(const std::function<QImage()>& draw, const std::filesystem::path& file);

/// Draws a chart of `look` off screen, 742 x 337 pixels, with the points `fill` gives it, and
/// writes the picture to `file` as PNG. Needs no display. Returns an error text, empty on
/// success.
std::string WriteChartViewPng(const ChartLook& look, const std::function<void(LineChart&)>& fill,
                              const std::filesystem::path& file);

/// Draws the recorded points the way the window's chart shows them, the plot area shaded from
/// x = `shaded_from` on and over the spans `failing` where the design requirements fail, and
/// writes the picture to `file` as PNG.
std::string WriteChartPng(const RecordedChart& chart, const std::filesystem::path& file,
                          std::optional<double> shaded_from = std::nullopt,
                          const std::vector<AlfaSpan>& failing = {});

/// As WriteChartPng, with the points of each series read back from outside as they are drawn:
/// memory does not grow with their number. The x axis reaches on to `x_reach` beyond the
/// points, as the window's does for an unstable region that starts past the last point.
std::string WriteStreamedChartPng(const std::vector<StreamedCurve>& curves,
                                  const std::filesystem::path& file,
                                  std::optional<double> shaded_from = std::nullopt,
                                  const std::vector<AlfaSpan>& failing = {},
                                  std::optional<double> x_reach = std::nullopt);

}  // namespace modal::ui
