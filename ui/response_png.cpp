#include "response_png.h"

#include "chart_png.h"
#include "response_chart.h"
#include "sweep_chart.h"

namespace modal::ui {

std::string WriteResponsePng(const RunHistory& history, const ModelSettings& settings,
                             const std::filesystem::path& file) {
    return WriteChartViewPng(
        ResponseChartLook(history.alfa),
        [&](SweepChart& view) { ShowHistory(view, history, settings); }, file);
}

}  // namespace modal::ui
