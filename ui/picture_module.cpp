// modal-synth-png.so: the chart pictures of the command line, drawn by the window's own chart
// code. Loaded at run time, so that a run without a picture never loads the toolkit.
#include "picture_api/picture_module.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "chart_png.h"
#include "chart_sweep_view.h"
#include "engine/core/run_history.h"
#include "engine/sweep/recorded_chart.h"
#include "map_png.h"
#include "response_png.h"

namespace {

// Copies at most capacity - 1 bytes and always ends them with a zero: with a capacity of 4,
// "Cannot" arrives as "Can". A null buffer or a capacity of 0 means that the caller wants no text,
// and nothing is written.
void CopyError(const std::string& text, char* error, size_t capacity) {
    if (error == nullptr || capacity == 0) {
        return;
    }
    const size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(error, text.data(), length);
    error[length] = '\0';
}

/// Runs `draw`, which returns an error text, and turns its outcome into the C interface's: 0,
/// or nonzero with the text in `error`. No exception may cross that interface.
template <class Draw>
int Reported(Draw draw, char* error, size_t capacity) {
    try {
        const std::string failure = draw();
        // An empty text stands for success, so a draw function must never return one for a
        // failure. The caller's buffer is left untouched in this case.
        if (failure.empty()) {
            return 0;
        }
        CopyError(failure, error, capacity);
    } catch (const std::exception& failure) {
        CopyError(failure.what(), error, capacity);
    }
    // Both kinds of failure, a returned text and a caught exception, end here with their text
    // already copied.
    return 1;
}

int WriteShadedSweepChartPng(const ModalPictureSeries* series, size_t series_count,
                             const double* shaded_from, const char* path, char* error,
                             size_t error_capacity) {
    return Reported(
        [&]() -> std::string {
            // A null series array is accepted only with a count of 0, which draws a chart without
            // points. The upper limit matters because the index of each series becomes its number
            // in the chart.
            if (path == nullptr || (series == nullptr && series_count != 0) ||
                series_count > static_cast<size_t>(modal::kChartSeriesCount)) {
                return "The chart picture was asked for with bad arguments";
            }
            modal::RecordedChart chart;
            for (size_t i = 0; i < series_count; ++i) {
                for (size_t k = 0; k < series[i].count; ++k) {
                    const ModalPicturePoint& point = series[i].points[k];
                    // The points are copied into a chart of this module's own, so memory grows
                    // with their number; WriteReachingSweepChartPng reads them in pieces instead.
                    chart.AddPoint(static_cast<int>(i), point.x, point.y, point.color);
                }
            }
            std::optional<double> from;
            // The C interface has no optional, so a null pointer stands for "no value" and 0.0
            // remains a real position.
            if (shaded_from != nullptr) {
                from = *shaded_from;
            }
            return modal::ui::WriteChartPng(chart, path, from);
        },
        error, error_capacity);
}

modal::ui::CurvePoint FromC(const ModalPicturePoint& point) {
    return {point.x, point.y, modal::ui::ChartColor(point.color)};
}

// Draws curves whose points stay with the caller: each curve carries a summary and a function that
// fetches points by position when the drawing asks for them. The other streamed entry points end
// up here with the parts they lack left null or empty.
int WriteReachingSweepChartPng(const ModalPictureSource* source, const double* shaded_from,
                               const double* x_reach, const ModalPictureSpan* failing,
                               size_t failing_count, const char* path, char* error,
                               size_t error_capacity) {
    return Reported(
        [&]() -> std::string {
            if (path == nullptr || source == nullptr || source->read == nullptr ||
                (source->series == nullptr && source->series_count != 0) ||
                source->series_count > static_cast<size_t>(modal::kChartSeriesCount) ||
                (failing == nullptr && failing_count != 0)) {
                return "The chart picture was asked for with bad arguments";
            }
            // The drawing goes on past a failed read, which no exception may cross; it is told
            // once the picture is done.
            bool unreadable = false;
            std::vector<modal::ui::StreamedCurve> curves;
            for (size_t i = 0; i < source->series_count; ++i) {
                const ModalPictureSeriesSummary& summary = source->series[i];
                // The fields are filled by position, so their order must follow StreamedCurve's.
                // The count, end points and ranges come from the caller's summary and are not
                // checked against the points read later; the empty last field is the reader, set
                // next.
                modal::ui::StreamedCurve curve{
                    summary.count, FromC(summary.first), FromC(summary.last), summary.x_min,
                    summary.x_max, summary.y_min,        summary.y_max,       {}};
                // The index is captured by value because the reader runs after the loop has moved
                // on. The flag is captured by reference, and it is declared before the curves so
                // that it outlives the readers.
                curve.read = [source, i, &unreadable](size_t first,
                                                      std::span<modal::ui::CurvePoint> buffer) {
                    // The caller fills its own point type, which differs from the drawing's, so
                    // each read goes through a temporary array as long as the buffer asked for.
                    std::vector<ModalPicturePoint> points(buffer.size());
                    const size_t count =
                        source->read(source->context, i, first, points.data(), points.size());
                    // SIZE_MAX is the caller's sign of a failed read. A count above the room
                    // offered, say 300 for a buffer of 256, is treated alike, since the copy below
                    // would run past both arrays. Returning 0 hands the drawing no points.
                    if (count == SIZE_MAX || count > points.size()) {
                        unreadable = true;
                        return size_t{0};
                    }
                    for (size_t k = 0; k < count; ++k) {
                        buffer[k] = FromC(points[k]);
                    }
                    return count;
                };
                curves.push_back(std::move(curve));
            }
            std::optional<double> from;
            if (shaded_from != nullptr) {
                from = *shaded_from;
            }
            std::optional<double> reach;
            if (x_reach != nullptr) {
                reach = *x_reach;
            }
            std::vector<modal::AlfaSpan> spans;
            spans.reserve(failing_count);
            for (size_t i = 0; i < failing_count; ++i) {
                spans.push_back({failing[i].from, failing[i].to});
            }
            // Kept rather than returned at once, because the outcome of the reads is known only
            // after the drawing has finished.
            std::string failure =
                modal::ui::WriteStreamedChartPng(curves, path, from, spans, reach);
            // A failed read wins over the writer's own text and turns even a finished drawing into
            // a failure, so a nonzero result does not mean that nothing was written at the path.
            // If the writer throws, this check is skipped and Reported passes on the exception's
            // text.
            if (unreadable) {
                return "Cannot read the chart's points back";
            }
            return failure;
        },
        error, error_capacity);
}

int WriteMarkedSweepChartPng(const ModalPictureSource* source, const double* shaded_from,
                             const ModalPictureSpan* failing, size_t failing_count,
                             const char* path, char* error, size_t error_capacity) {
    // The null is x_reach, which leaves the chart without a given reach. Arguments are not checked
    // here, as the function called checks them.
    return WriteReachingSweepChartPng(source, shaded_from, nullptr, failing, failing_count, path,
                                      error, error_capacity);
}

int WriteStreamedSweepChartPng(const ModalPictureSource* source, const double* shaded_from,
                               const char* path, char* error, size_t error_capacity) {
    // No failing spans: a null array with a count of 0 passes the check further down.
    return WriteMarkedSweepChartPng(source, shaded_from, nullptr, 0, path, error, error_capacity);
}

int WriteSweepChartPng(const ModalPictureSeries* series, size_t series_count, const char* path,
                       char* error, size_t error_capacity) {
    // The null stands for shaded_from, so the chart gets no shaded part.
    return WriteShadedSweepChartPng(series, series_count, nullptr, path, error, error_capacity);
}

int WriteResponsePng(const ModalResponse* response, const char* path, char* error,
                     size_t error_capacity) {
    return Reported(
        [&]() -> std::string {
            // Either array may be null as long as its count is 0, so a response without samples or
            // update steps still reaches the writer.
            if (response == nullptr || path == nullptr ||
                (response->samples == nullptr && response->sample_count != 0) ||
                (response->update_steps == nullptr && response->update_count != 0)) {
                return "The response picture was asked for with bad arguments";
            }
            return modal::ui::WriteResponsePng(*response, path);
        },
        error, error_capacity);
}

int WriteBodePng(const ModalBode* bode, const char* path, char* error, size_t error_capacity) {
    return Reported(
        [&]() -> std::string {
            // Stricter than the response's check: a plot without points is refused here, whether
            // the array is null or the count is 0.
            if (bode == nullptr || path == nullptr || bode->points == nullptr ||
                bode->point_count == 0) {
                return "The Bode plot was asked for with bad arguments";
            }
            return modal::ui::WriteBodePng(*bode, path);
        },
        error, error_capacity);
}

int WriteMapPng(const ModalMapSource* source, int width, int height, const char* path, char* error,
                size_t error_capacity) {
    return Reported(
        [&]() -> std::string {
            // The reader has to be there even for a map without rows, while the row array may then
            // be null.
            if (source == nullptr || path == nullptr || source->read == nullptr ||
                (source->rows == nullptr && source->row_count != 0)) {
                return "The map picture was asked for with bad arguments";
            }
            return modal::ui::WriteMapPng(*source, width, height, path);
        },
        error, error_capacity);
}

int WriteMarkedMapPng(const ModalMapSource* source, const ModalMapMarks* marks, int width,
                      int height, const char* path, char* error, size_t error_capacity) {
    return Reported(
        [&]() -> std::string {
            // The marks are required here; a caller without them uses WriteMapPng. marks->rows has
            // no count of its own and is indexed by source->row_count, so it must hold one entry
            // for each row of the source.
            if (source == nullptr || marks == nullptr || path == nullptr ||
                source->read == nullptr || (source->rows == nullptr && source->row_count != 0) ||
                (marks->rows == nullptr && source->row_count != 0) ||
                (marks->failing == nullptr && marks->failing_count != 0)) {
                return "The map picture was asked for with bad arguments";
            }
            for (size_t i = 0; i < source->row_count; ++i) {
                const ModalMapRowMarks& row = marks->rows[i];
                // Each row names a slice of the shared failing array, which must lie inside it.
                // With 10 entries, first 8 and count 3 are refused because 3 > 10 - 8, while first
                // 10 and count 0 pass as an empty slice. Comparing with the difference avoids a
                // sum that could wrap round, and the first test keeps that difference from going
                // below zero.
                if (row.failing_first > marks->failing_count ||
                    row.failing_count > marks->failing_count - row.failing_first) {
                    return "The map picture was asked for with bad arguments";
                }
            }
            return modal::ui::WriteMapPng(*source, width, height, path, marks);
        },
        error, error_capacity);
}

// The entries are matched by position, so their order has to follow ModalPictureApi's members, not
// the order of the functions above. A new function is reachable from outside only once it is
// entered here.
constexpr ModalPictureApi kApi = {kModalPictureApiVersion,
                                  sizeof(ModalPictureApi),
                                  &WriteSweepChartPng,
                                  &WriteResponsePng,
                                  &WriteShadedSweepChartPng,
                                  &WriteStreamedSweepChartPng,
                                  &WriteBodePng,
                                  &WriteMapPng,
                                  &WriteMarkedSweepChartPng,
                                  &WriteMarkedMapPng,
                                  &WriteReachingSweepChartPng};

}  // namespace

// The one function exported by name: C linkage keeps the name unmangled, so a loader can look it
// up as written. The table is static and belongs to the module, so the pointer and the functions
// in it hold only while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const ModalPictureApi* modal_picture_api() {
    return &kApi;
}
