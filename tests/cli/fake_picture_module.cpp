// A picture module that draws nothing: it writes, in place of the picture, which entry point
// the program called and the points it was given, so that a test can see how they came.
// Built as the current module (MODAL_FAKE_API_VERSION 4) and as one of version 3.
#include <cstdio>
#include <vector>

#include "picture_api/picture_module.h"

namespace {

/// Writes `entry`, then each series' points as "series,x,y" lines.
int Write(const char* path, const char* entry,
          const std::vector<std::vector<ModalPicturePoint>>& series) {
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) {
        return 1;
    }
    std::fprintf(file, "%s\n", entry);
    for (size_t i = 0; i < series.size(); ++i) {
        for (const ModalPicturePoint& point : series[i]) {
            std::fprintf(file, "%zu,%.9g,%.9g\n", i, point.x, point.y);
        }
    }
    return std::fclose(file) == 0 ? 0 : 1;
}

int WriteShaded(const ModalPictureSeries* series, size_t series_count, const double*,
                const char* path, char*, size_t) {
    std::vector<std::vector<ModalPicturePoint>> points(series_count);
    for (size_t i = 0; i < series_count; ++i) {
        points[i].assign(series[i].points, series[i].points + series[i].count);
    }
    return Write(path, "in memory", points);
}

int WritePlain(const ModalPictureSeries* series, size_t series_count, const char* path, char* error,
               size_t capacity) {
    return WriteShaded(series, series_count, nullptr, path, error, capacity);
}

[[maybe_unused]] int WriteStreamed(const ModalPictureSource* source, const double*,
                                   const char* path, char*, size_t) {
    std::vector<std::vector<ModalPicturePoint>> points(source->series_count);
    for (size_t i = 0; i < source->series_count; ++i) {
        // In small pieces, as the chart reads them.
        constexpr size_t kPiece = 5;
        for (size_t first = 0;;) {
            ModalPicturePoint piece[kPiece];
            const size_t count = source->read(source->context, i, first, piece, kPiece);
            if (count == SIZE_MAX) {
                return 1;
            }
            points[i].insert(points[i].end(), piece, piece + count);
            first += count;
            if (count < kPiece) {
                break;
            }
        }
        if (points[i].size() != source->series[i].count) {
            return 1;
        }
    }
    return Write(path, "streamed", points);
}

#if MODAL_FAKE_API_VERSION >= 4
constexpr ModalPictureApi kApi = {4,
                                  offsetof(ModalPictureApi, write_marked_sweep_chart_png),
                                  &WritePlain,
                                  nullptr,
                                  &WriteShaded,
                                  &WriteStreamed,
                                  nullptr};
#else
constexpr ModalPictureApi kApi = {3,
                                  offsetof(ModalPictureApi, write_streamed_sweep_chart_png),
                                  &WritePlain,
                                  nullptr,
                                  &WriteShaded,
                                  nullptr,
                                  nullptr};
#endif

}  // namespace

extern "C" __attribute__((visibility("default"))) const ModalPictureApi* modal_picture_api() {
    return &kApi;
}
