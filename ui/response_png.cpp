#include "response_png.h"

#include "chart_png.h"
#include "line_chart.h"
#include "response_chart.h"

namespace modal::ui {

std::string WriteResponsePng(const RunHistory& history, const ModelSettings& settings,
                             const std::filesystem::path& file) {
    return WriteChartViewPng(
        ResponseChartLook(history.alfa),
        [&](LineChart& view) { ShowHistory(view, history, settings); }, file);
}

}  // namespace modal::ui
