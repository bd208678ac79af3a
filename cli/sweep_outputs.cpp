#include "sweep_outputs.h"

#include "cli/csv_output.h"

namespace modal::cli {
namespace {

/// The chart keeps its coordinates as doubles, widened from the floats the sweep stored:
/// narrowing them again is exact.
float Stored(double value) {
    return static_cast<float>(value);
}

}  // namespace

void SweepOutputs::ClearSeries(int series) {
    if (chart_ != nullptr) {
        chart_->ClearSeries(series);
    }
    if (series >= 0 && series < static_cast<int>(waiting_.size())) {
        waiting_[static_cast<std::size_t>(series)].clear();
    }
}

void SweepOutputs::AddPoint(int series, double x, double y, VclColor color) {
    if (chart_ != nullptr) {
        chart_->AddPoint(series, x, y, color);
    }
    if (series < 0 || series >= static_cast<int>(waiting_.size())) {
        return;
    }
    waiting_[static_cast<std::size_t>(series)].push_back({x, y, color});
    for (const auto& points : waiting_) {
        if (points.empty()) {
            return;
        }
    }
    const ChartPoint& e = waiting_[kErrorSeries].front();
    const ChartPoint& umax = waiting_[kPeakSeries].front();
    const ChartPoint& u0 = waiting_[kLimitSeries].front();
    if (csv_ != nullptr) {
        WriteHeaderOnce();
        csv_->Write(SweepCsvRow(Stored(e.x), Stored(e.y), Stored(umax.y), Stored(u0.y)));
    }
    if (json_ != nullptr) {
        json_->Add(Stored(e.x), Stored(e.y), Stored(umax.y), Stored(u0.y));
    }
    for (auto& points : waiting_) {
        points.pop_front();
    }
}

void SweepOutputs::FinishCsv() {
    if (csv_ != nullptr) {
        WriteHeaderOnce();
    }
}

void SweepOutputs::WriteHeaderOnce() {
    if (!header_written_) {
        csv_->Write(kSweepCsvHeader);
        header_written_ = true;
    }
}

}  // namespace modal::cli
