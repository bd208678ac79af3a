#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "engine/sweep/chart_series.h"
#include "engine/sweep/sweep_view.h"

namespace modal {

struct ChartPoint {
    double x = 0.0;
    double y = 0.0;
    VclColor color = 0;
};

/// A SweepView that keeps what was drawn: the command line writes it out, tests read it.
class RecordedChart : public SweepView {
public:
    void ClearSeries(int series) override { points.at(Index(series)).clear(); }

    void AddPoint(int series, double x, double y, VclColor color) override {
        points.at(Index(series)).push_back({x, y, color});
    }

    void ProcessPendingEvents() override {}

    std::array<std::vector<ChartPoint>, kChartSeriesCount> points;

private:
    static std::size_t Index(int series) { return static_cast<std::size_t>(series); }
};

}  // namespace modal
