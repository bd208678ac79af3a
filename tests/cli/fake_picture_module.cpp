// A picture module that draws nothing: it writes, in place of the picture, which entry point
// the program called and the points it was given, so that a test can see how they came.
// Built as the current module (MODAL_FAKE_API_VERSION 5) and as one of version 3.
#include <cstdio>
#include <utility>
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

/// Writes what the Bode plot was handed: whether the loop is stable, each margin as
/// "name,value,hz" ("-" for what is not known), then the points as "hz,dB,degrees".
[[maybe_unused]] int WriteBode(const ModalBode* bode, const char* path, char*, size_t) {
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) {
        return 1;
    }
    std::fprintf(file, "bode\nstable,%d\n", bode->stable);
    for (const auto& [name, margin] :
         {std::pair{"gain_upper", &bode->gain_upper}, std::pair{"gain_lower", &bode->gain_lower},
          std::pair{"phase", &bode->phase}}) {
        if (margin->defined == 0) {
            std::fprintf(file, "%s,-,-\n", name);
        } else if (margin->crossover_known == 0) {
            std::fprintf(file, "%s,%.17g,-\n", name, margin->value);
        } else {
            std::fprintf(file, "%s,%.17g,%.17g\n", name, margin->value, margin->hz);
        }
    }
    std::fprintf(file, "nyquist,%.17g\n", bode->nyquist_hz);
    for (size_t i = 0; i < bode->point_count; ++i) {
        const ModalFrequencyPoint& point = bode->points[i];
        std::fprintf(file, "%.17g,%.17g,%.17g\n", point.hz, point.magnitude_db, point.phase_deg);
    }
    return std::fclose(file) == 0 ? 0 : 1;
}

#if MODAL_FAKE_API_VERSION >= 5
// No map: a program that asks for one hears that the module is too old.
constexpr ModalPictureApi kApi = {5,
                                  offsetof(ModalPictureApi, write_map_png),
                                  &WritePlain,
                                  nullptr,
                                  &WriteShaded,
                                  &WriteStreamed,
                                  &WriteBode,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr};
#else
constexpr ModalPictureApi kApi = {3,
                                  offsetof(ModalPictureApi, write_streamed_sweep_chart_png),
                                  &WritePlain,
                                  nullptr,
                                  &WriteShaded,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr};
#endif

}  // namespace

extern "C" __attribute__((visibility("default"))) const ModalPictureApi* modal_picture_api() {
    return &kApi;
}
