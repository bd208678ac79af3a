#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>

#include "cli/spool_file.h"
#include "engine/sweep/chart_series.h"
#include "engine/sweep/sweep_view.h"
#include "picture_api/picture_module.h"

namespace modal::cli {

/// What a sweep draws, kept for its picture in files without a name, one per series, as the
/// points come: the picture's layout needs only each series' count, ends and bounds, and its
/// drawing reads the points back once. Memory does not grow with the number of points.
class PicturePoints : public SweepView {
public:
    PicturePoints();

    PicturePoints(const PicturePoints&) = delete;
    PicturePoints& operator=(const PicturePoints&) = delete;

    /// Why the points cannot be kept or read back (errno's text, the temporary folder named);
    /// empty while they can.
    const std::string& error() const;

    void ClearSeries(int series) override;
    void AddPoint(int series, double x, double y, VclColor color) override;

    void ProcessPendingEvents() override {}

    const ModalPictureSeriesSummary& Summary(int series) const;

    /// Reads the points of `series` from index `first` on into `buffer`; returns how many, fewer
    /// only at the end, or SIZE_MAX when they cannot be read.
    std::size_t Read(int series, std::size_t first, std::span<ModalPicturePoint> buffer);

private:
    struct Series {
        SpoolFile file;
        ModalPictureSeriesSummary summary{};
    };

    std::array<Series, kChartSeriesCount> series_;
};

}  // namespace modal::cli
