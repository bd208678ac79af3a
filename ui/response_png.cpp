#include "response_png.h"

#include <vector>

#include "chart_png.h"
#include "line_chart.h"
#include "response_chart.h"

namespace modal::ui {

std::string WriteResponsePng(const RunHistory& history, const ModelSettings& settings,
                             const std::filesystem::path& file) {
    std::vector<ModalResponseSample> samples;
    samples.reserve(history.samples.size());
    for (const StepSample& sample : history.samples) {
        samples.push_back({sample.t, sample.x, sample.u});
    }
    const ModalResponse response = {history.alfa,
                                    settings.u0,
                                    samples.data(),
                                    samples.size(),
                                    history.update_steps.data(),
                                    history.update_steps.size()};
    return WriteResponsePng(response, file);
}

std::string WriteResponsePng(const ModalResponse& response, const std::filesystem::path& file) {
    return WriteChartViewPng(
        ResponseChartLook(response.alfa),
        [&](LineChart& view) { ShowResponseSamples(view, response); }, file);
}

}  // namespace modal::ui
