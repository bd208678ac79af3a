#pragma once

#include "cli/json_report.h"
#include "cli/output_file.h"
#include "engine/sweep/chart_series.h"
#include "engine/sweep/sweep_view.h"

namespace modal::cli {

/// What a sweep draws, handed on as it comes: a row of the points file and a point of the
/// report for each degree of stability, and every point to the chart when a picture is asked
/// for. All of them take the points as they come, so none grows with the sweep.
class SweepOutputs : public SweepView {
public:
    /// Any of them may be null: that output was not asked for.
    SweepOutputs(OutputFile* csv, SweepJsonPoints* json, SweepView* chart)
        : csv_(csv), json_(json), chart_(chart) {}

    void ClearSeries(int series) override;
    void TakePoint(const SweepPoint& point) override;
    void AddPoint(int series, double x, double y, VclColor color) override;

    void ProcessPendingEvents() override {}

    /// The points file is complete: a sweep that drew nothing still writes its header.
    void FinishCsv();

private:
    void WriteHeaderOnce();

    OutputFile* csv_;
    SweepJsonPoints* json_;
    SweepView* chart_;
    bool header_written_ = false;
};

}  // namespace modal::cli
