/*
 * Writes the step response and the Bode plot to PNG files, each from either of two descriptions of
 * the data. One overload of each pair only converts its input and passes it to the other, which
 * does the drawing, so both inputs give the same picture. The drawing itself is handed over as a
 * callback to the PNG writers, whose error text is returned unchanged.
 */
#include "response_png.h"

#include <vector>

#include "bode_chart.h"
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
    // The response holds pointers into `samples` and `history` rather than copies, so both must
    // stay alive and unresized until the call below returns.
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

std::string WriteBodePng(const BodePlotData& data, const std::filesystem::path& file) {
    return WriteDrawnPng(
        [&] {
            // The chart is a local of the callback: it is built, sized and rendered there, and
            // only the finished picture leaves it. The size is set before rendering, as no layout
            // or window gives the chart one.
            BodeChart chart(data);
            chart.resize(BodeChart::kPictureWidth, BodeChart::kPictureHeight);
            return chart.RenderPicture();
        },
        file);
}

std::string WriteBodePng(const ModalBode& bode, const std::filesystem::path& file) {
    BodePlotData data;
    for (size_t i = 0; i < bode.point_count; ++i) {
        const ModalFrequencyPoint& point = bode.points[i];
        data.points.push_back({point.hz, point.magnitude_db, point.phase_deg});
    }
    data.nyquist_hz = bode.nyquist_hz;
    data.marks.stable = bode.stable != 0;
    // Turns the flags of the plain struct into optionals. An undefined margin gives no mark at
    // all; a defined one of value 6 with crossover_known 0 gives a mark of 6 without a frequency,
    // so the meaningless hz is never passed on.
    const auto margin = [](const ModalBodeMargin& given) -> std::optional<MarginMark> {
        if (given.defined == 0) {
            return std::nullopt;
        }
        return MarginMark{given.value,
                          given.crossover_known != 0 ? std::optional(given.hz) : std::nullopt};
    };
    data.marks.gain_upper = margin(bode.gain_upper);
    data.marks.gain_lower = margin(bode.gain_lower);
    data.marks.phase = margin(bode.phase);
    return WriteBodePng(data, file);
}

}  // namespace modal::ui
