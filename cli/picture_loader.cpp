#include "picture_loader.h"

#include <array>
#include <cstddef>
#include <dlfcn.h>
#include <vector>

#include "cli/executable_path.h"
#include "picture_api/picture_module.h"

namespace modal {
namespace {

/// The module's table, loaded once; the module stays loaded until the process ends, because
/// the toolkit it brings keeps state that outlives any one picture.
const ModalPictureApi* LoadApi(std::string& failure) {
    const std::filesystem::path path = cli::BesideExecutable(kModalPictureModuleName, ".");
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        failure =
            std::string("Cannot draw the chart: ") + (reason != nullptr ? reason : "unknown error");
        return nullptr;
    }
    auto* getter = reinterpret_cast<ModalPictureApiGetter>(dlsym(module, kModalPictureApiSymbol));
    const ModalPictureApi* api = getter != nullptr ? getter() : nullptr;
    if (api == nullptr || api->version < 1 ||
        !ModalPictureHas(*api, offsetof(ModalPictureApi, write_sweep_chart_png),
                         sizeof(api->write_sweep_chart_png)) ||
        api->write_sweep_chart_png == nullptr) {
        failure =
            "Cannot draw the chart: " + path.string() + " is no picture module of this program";
        return nullptr;
    }
    return api;
}

}  // namespace

std::string WriteChartPngThroughModule(const RecordedChart& chart,
                                       const std::filesystem::path& file,
                                       std::optional<double> shaded_from) {
    std::string failure;
    const ModalPictureApi* api = LoadApi(failure);
    if (api == nullptr) {
        return failure;
    }
    std::array<ModalPictureSeries, kChartSeriesCount> series{};
    std::vector<std::vector<ModalPicturePoint>> points(kChartSeriesCount);
    for (std::size_t i = 0; i < series.size(); ++i) {
        for (const ChartPoint& point : chart.points[i]) {
            points[i].push_back({point.x, point.y, point.color});
        }
        series[i] = {points[i].data(), points[i].size()};
    }
    std::array<char, 1024> error{};
    int status = 0;
    if (!shaded_from) {
        status = api->write_sweep_chart_png(series.data(), series.size(), file.c_str(),
                                            error.data(), error.size());
    } else if (ModalPictureHas(*api, offsetof(ModalPictureApi, write_shaded_sweep_chart_png),
                               sizeof(api->write_shaded_sweep_chart_png)) &&
               api->write_shaded_sweep_chart_png != nullptr) {
        status = api->write_shaded_sweep_chart_png(series.data(), series.size(), &*shaded_from,
                                                   file.c_str(), error.data(), error.size());
    } else {
        return "Cannot draw the chart's unstable region: the picture module is too old";
    }
    if (status != 0) {
        return error.data();
    }
    return {};
}

std::string WriteResponsePngThroughModule(const RunHistory& history, const ModelSettings& settings,
                                          const std::filesystem::path& file) {
    std::string failure;
    const ModalPictureApi* api = LoadApi(failure);
    if (api == nullptr) {
        return failure;
    }
    if (!ModalPictureHas(*api, offsetof(ModalPictureApi, write_response_png),
                         sizeof(api->write_response_png)) ||
        api->write_response_png == nullptr) {
        return "Cannot draw the step response: the picture module is too old";
    }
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
    std::array<char, 1024> error{};
    if (api->write_response_png(&response, file.c_str(), error.data(), error.size()) != 0) {
        return error.data();
    }
    return {};
}

}  // namespace modal
