/*
 * Fans each sweep callback out to whichever sinks were given, skipping null ones; points go
 * straight through, and the only state kept is whether the CSV header is out.
 */
#include "sweep_outputs.h"

#include "cli/csv_output.h"

namespace modal::cli {

void SweepOutputs::ClearSeries(int series) {
    if (chart_ != nullptr) {
        chart_->ClearSeries(series);
    }
}

void SweepOutputs::TakePoint(const SweepPoint& point) {
    if (csv_ != nullptr) {
        WriteHeaderOnce();
        csv_->Write(SweepCsvRow(point.alfa, point.e, point.umax, point.u0));
    }
    if (json_ != nullptr) {
        json_->Add(point);
    }
    if (chart_ != nullptr) {
        chart_->TakePoint(point);
    }
}

void SweepOutputs::AddPoint(int series, double x, double y, VclColor color) {
    if (chart_ != nullptr) {
        chart_->AddPoint(series, x, y, color);
    }
}

void SweepOutputs::FinishCsv() {
    if (csv_ != nullptr) {
        WriteHeaderOnce();
    }
}

// Uses csv_ unchecked, so callers test it first. TakePoint calls this before each row, which keeps
// the header on top.
void SweepOutputs::WriteHeaderOnce() {
    if (!header_written_) {
        csv_->Write(kSweepCsvHeader);
        header_written_ = true;
    }
}

}  // namespace modal::cli
