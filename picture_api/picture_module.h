#pragma once

// The C interface of the picture module (modal-synth-png.so), which the command line loads only
// when it is asked for a picture: the toolkit that draws the chart is large and slow to load,
// and a plain sweep never needs it. Plain C types, so the module and the program need not agree
// on a compiler or a standard library.
#include <stddef.h>
#include <stdint.h>

extern "C" {

/// One point of a chart series: x, y and its colour as $00BBGGRR.
struct ModalPicturePoint {
    double x;
    double y;
    uint32_t color;
};

struct ModalPictureSeries {
    const ModalPicturePoint* points;
    size_t count;
};

/// Draws `series_count` series as the window's chart shows them and writes the picture as PNG
/// to `path` (UTF-8 or the file system's bytes). Returns 0 on success; otherwise writes a
/// NUL-terminated error text, cut to fit, into `error` and returns nonzero.
using ModalWriteChartPng = int (*)(const ModalPictureSeries* series, size_t series_count,
                                   const char* path, char* error, size_t error_capacity);

/// As ModalWriteChartPng, with the plot area shaded from x = `*shaded_from` to its right edge,
/// as the window shows a sweep's unstable region; a null `shaded_from` shades nothing.
using ModalWriteShadedChartPng = int (*)(const ModalPictureSeries* series, size_t series_count,
                                         const double* shaded_from, const char* path, char* error,
                                         size_t error_capacity);

/// What a step-response picture shows of one sample of the run.
struct ModalResponseSample {
    float t;  ///< model time at the end of the step
    float x;
    float u;  ///< control value held after the step
};

/// The time history of one run, as the picture needs it.
struct ModalResponse {
    float alfa;
    float u0;
    const ModalResponseSample* samples;  ///< one per step taken, in order
    size_t sample_count;
    const int64_t* update_steps;  ///< the steps (1 for the first) that recomputed u
    size_t update_count;
};

/// Draws the step response as its window shows it and writes the picture as PNG to `path`;
/// returns as ModalWriteChartPng does.
using ModalWriteResponsePng = int (*)(const ModalResponse* response, const char* path, char* error,
                                      size_t error_capacity);

/// What is known of a series before its points are read back: all that the axes need.
struct ModalPictureSeriesSummary {
    size_t count;
    ModalPicturePoint first;  ///< meaningful when count > 0
    ModalPicturePoint last;
    double x_min;  ///< of the finite x: +inf when there is none
    double x_max;  ///< -inf when there is none
    double y_min;
    double y_max;
};

/// Reads the points of series `series` from point `first` on into `buffer`; returns how many,
/// fewer than `capacity` only at the series' end, or SIZE_MAX when they cannot be read. The
/// module takes a count above `capacity` as a failure, and fewer points than the summary
/// promised as the series' end: it draws only the points it was given.
using ModalPictureRead = size_t (*)(void* context, size_t series, size_t first,
                                    ModalPicturePoint* buffer, size_t capacity);

/// Series whose points the module reads back when it draws them, so that neither side holds
/// them all: `read` is called with `context`.
struct ModalPictureSource {
    const ModalPictureSeriesSummary* series;
    size_t series_count;
    ModalPictureRead read;
    void* context;
};

/// As ModalWriteShadedChartPng, with the points read from `source` as they are drawn.
using ModalWriteStreamedChartPng = int (*)(const ModalPictureSource* source,
                                           const double* shaded_from, const char* path, char* error,
                                           size_t error_capacity);

/// One frequency of an open loop's response.
struct ModalFrequencyPoint {
    double hz;
    double magnitude_db;
    double phase_deg;  ///< unwrapped along the list
};

/// A margin as the Bode plot marks it.
struct ModalBodeMargin {
    int32_t defined;          ///< nonzero when the loop has this margin
    int32_t crossover_known;  ///< nonzero when `hz` holds the crossover it lies at
    double value;             ///< dB for a gain margin, degrees for the phase margin
    double hz;
};

/// What the Bode plot of a loop shows.
struct ModalBode {
    const ModalFrequencyPoint* points;  ///< ascending; at least one
    size_t point_count;
    double nyquist_hz;
    int32_t stable;  ///< nonzero when the loop is stable at its own gain, and so has margins
    ModalBodeMargin gain_upper;  ///< at its phase crossover
    ModalBodeMargin gain_lower;
    ModalBodeMargin phase;  ///< at its gain crossover
};

/// Draws the open loop's Bode plot as the step-response window shows it and writes the picture
/// as PNG to `path`; returns as ModalWriteChartPng does.
using ModalWriteBodePng = int (*)(const ModalBode* bode, const char* path, char* error,
                                  size_t error_capacity);

/// One row of a design map: the value of the map's setting it swept under and what its sweep
/// found. An alfa that is not there is NaN.
struct ModalMapRow {
    double value;
    size_t cell_count;  ///< the points the row's sweep drew, read back through ModalMapRead
    int failed;         ///< nonzero: the sweep chose no optimum (refused, faulted, no run)
    double boundary;    ///< where the sampled loop's ρ crosses 1
    double limit;       ///< the first alfa whose max|u| exceeded u0
    double optimum;     ///< the chosen alfa
};

/// One drawn point of a map row.
struct ModalMapCell {
    double alfa;
    double e;
};

/// Reads the cells of row `row` from cell `first` on into `buffer`; returns how many, or
/// SIZE_MAX when they cannot be read.
using ModalMapRead = size_t (*)(void* context, size_t row, size_t first, ModalMapCell* buffer,
                                size_t capacity);

/// A design map as the module draws it: rows in the order of their values, alfa across.
struct ModalMapSource {
    const char* key;  ///< the setting's name, UTF-8, for the axis title
    const ModalMapRow* rows;
    size_t row_count;
    double alfa_min;  ///< of every cell
    double alfa_max;
    double alfa_step;  ///< the sweep's step, for a cell's width
    ModalMapRead read;
    void* context;
};

/// Draws the map `source` describes at `width` x `height` pixels and writes it as PNG to `path`;
/// returns as ModalWriteChartPng does.
using ModalWriteMapPng = int (*)(const ModalMapSource* source, int width, int height,
                                 const char* path, char* error, size_t error_capacity);

/// A span of x on a chart: an infinite end reaches the plot area's edge.
struct ModalPictureSpan {
    double from;
    double to;
};

/// As ModalWriteStreamedChartPng, with the plot area also shaded, in a colour of their own
/// behind the unstable region's, over the `failing_count` spans `failing`: where a sweep's
/// design requirements fail.
using ModalWriteMarkedChartPng = int (*)(const ModalPictureSource* source,
                                         const double* shaded_from, const ModalPictureSpan* failing,
                                         size_t failing_count, const char* path, char* error,
                                         size_t error_capacity);

/// What a map's design requirements mark on one of its rows.
struct ModalMapRowMarks {
    double choice;         ///< the alfa the requirements chose; NaN where none qualifies
    size_t failing_first;  ///< the row's spans where they fail, in ModalMapMarks::failing
    size_t failing_count;
};

/// The design requirements' marks on a map: one entry per row of its source, and where the
/// requirements fail, ascending within each row (an infinite end reaches past the row's cells).
struct ModalMapMarks {
    const ModalMapRowMarks* rows;
    const ModalPictureSpan* failing;
    size_t failing_count;
};

/// As ModalWriteMapPng, with the requirements' choice of each row joined as a path and the
/// cells where they fail veiled.
using ModalWriteMarkedMapPng = int (*)(const ModalMapSource* source, const ModalMapMarks* marks,
                                       int width, int height, const char* path, char* error,
                                       size_t error_capacity);

/// As ModalWriteMarkedChartPng, with the x axis reaching on to x = `*x_reach` beyond the points
/// when it lies past them, as the window's chart reaches on to the failed run that ended a sweep
/// inside an unstable region it drew no point of; a null `x_reach` reaches no further.
using ModalWriteReachingChartPng = int (*)(const ModalPictureSource* source,
                                           const double* shaded_from, const double* x_reach,
                                           const ModalPictureSpan* failing, size_t failing_count,
                                           const char* path, char* error, size_t error_capacity);

/// The module's entry points. Later versions only append members and raise `size`, so a
/// program reads a member only when `size` covers it (see ModalPictureHas).
struct ModalPictureApi {
    uint32_t version;  ///< kModalPictureApiVersion of the module
    uint32_t size;     ///< sizeof(ModalPictureApi) of the module
    ModalWriteChartPng write_sweep_chart_png;
    ModalWriteResponsePng write_response_png;                   ///< from version 2 on
    ModalWriteShadedChartPng write_shaded_sweep_chart_png;      ///< from version 3 on
    ModalWriteStreamedChartPng write_streamed_sweep_chart_png;  ///< from version 4 on
    ModalWriteBodePng write_bode_png;                           ///< from version 5 on
    ModalWriteMapPng write_map_png;                             ///< from version 6 on
    ModalWriteMarkedChartPng write_marked_sweep_chart_png;      ///< from version 7 on
    ModalWriteMarkedMapPng write_marked_map_png;                ///< from version 8 on
    ModalWriteReachingChartPng write_reaching_sweep_chart_png;  ///< from version 9 on
};

/// The one symbol the program looks up; returns the module's table, which lives as long as
/// the module stays loaded.
using ModalPictureApiGetter = const ModalPictureApi* (*)();
}

inline constexpr uint32_t kModalPictureApiVersion = 9;
/// The size of a map's picture.
inline constexpr int kMapPictureWidth = 900;
inline constexpr int kMapPictureHeight = 600;
inline constexpr const char* kModalPictureApiSymbol = "modal_picture_api";
inline constexpr const char* kModalPictureModuleName = "modal-synth-png.so";

/// Whether the table `api` has the member at `offset` of `member_size` bytes.
inline bool ModalPictureHas(const ModalPictureApi& api, size_t offset, size_t member_size) {
    return api.size >= offset + member_size;
}
