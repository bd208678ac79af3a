/*
 * Turns the finished and running rows of a map into text, CSV, JSON and picture data. MapOutputs
 * writes the opening of the CSV and JSON when built; RowStarted then hands the sweep a view that
 * fans each point out to the outputs asked for. RowEnded prints the row's line, completes its JSON
 * object and closes its run of cells in MapPicture. Finish must follow the last row, or the JSON
 * stays unclosed.
 */
#include "map_outputs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "cli/csv_output.h"
#include "engine/settings/c_locale.h"
#include "engine/sweep/ending_text.h"

namespace modal::cli {
namespace {

// Stands for "no value" in the picture's rows and marks, whose fields are plain doubles; 0.0 would
// read as a real alfa.
constexpr double kNoAlfa = std::numeric_limits<double>::quiet_NaN();

/// A figure of the analysis, in double, as ",value" that reads back to the very double; just
/// the comma where there is none.
std::string AnalysisCell(std::optional<double> value) {
    if (!value) {
        return ",";
    }
    // The decimal separator of printf formats follows the locale, and a decimal comma here would
    // split one figure into two columns.
    const CLocaleScope c_locale;
    return FormatLine(",%.17g", *value);
}

/// A margin in dB or degrees to `decimals` places, or a dash where it is undefined.
std::string Figure(std::optional<double> value, int decimals) {
    return value ? FormatLine("%.*f", decimals, *value) : std::string("-");
}

}  // namespace

std::string MapCsvHeader(const MapAxis& axis) {
    // The order must match what RowView::TakePoint writes: the value, the four figures of
    // SweepCsvRow, rho, five margins, then the plant error.
    return axis.key +
           ",alfa,e,umax,u0,rho,gain_upper_db,gain_lower_db,phase_deg,crossover_hz,delay_s,"
           "plant_error_percent\n";
}

std::string MapRowLine(const MapAxis& axis, const MapRowStart& row, const MapRowEnd& end) {
    std::string line = axis.key + "=" + row.text;
    const SweepReport& report = end.report;
    // How the row's sweep ended, as the window says it, where its reason does not say so
    // already: a fault, a refusal and a lost step are their own sentence.
    const std::string ending =
        report.ending == Ending::kCompleted || report.ending == Ending::kNoRunCompleted
            ? "; " + SweepEndingText(report)
            : std::string();
    // Returns before any figure is formatted, so the optimum is not read where none was chosen.
    if (!report.ChoseOptimum()) {
        return line + ": " + end.failure + ending;
    }
    line += FormatLine(" alfa=%.3f e=%.5f", AsDouble(report.optimum), AsDouble(report.e_optimum));
    if (report.stability) {
        const std::optional<double> boundary = report.stability->RegionStart();
        // A dash means stability was analysed but gave no boundary; without the analysis the field
        // is left out altogether.
        line += boundary ? FormatLine(" boundary=%.3f", *boundary) : std::string(" boundary=-");
    }
    if (end.margins) {
        line += " gain_db=" + Figure(end.margins->gain_upper_db, 2);
        line += " phase_deg=" + Figure(end.margins->phase_deg, 1);
    }
    // The design the settings' requirements choose, as the sweep's report adds it.
    if (report.requirements) {
        const std::optional<RequirementsChoice>& choice = report.requirements->choice;
        line += choice ? FormatLine(" choice_alfa=%.3f choice_e=%.5f", AsDouble(choice->alfa),
                                    AsDouble(choice->e))
                       : std::string(" choice_alfa=-");
    }
    if (!end.failure.empty()) {
        line += ": " + end.failure;
    }
    return line + ending;
}

void MapPicture::AddCell(const SweepPoint& point) {
    const ModalMapCell cell{AsDouble(point.alfa), AsDouble(point.e)};
    cells_.Append(std::string_view(reinterpret_cast<const char*>(&cell), sizeof cell));
    if (cell_count_ == 0) {
        // The first cell seeds both ends, so the initial 0.0 does not stretch the range.
        alfa_min_ = alfa_max_ = cell.alfa;
    }
    alfa_min_ = std::min(alfa_min_, cell.alfa);
    alfa_max_ = std::max(alfa_max_, cell.alfa);
    // The cells are as wide as the sweep's step, which its first two points show.
    if (last_alfa_ && !alfa_step_ && point.alfa > *last_alfa_) {
        // Set once for the whole map: points at 0.5 and 0.75 give 0.25. EndRow clears last_alfa_,
        // so the difference is not taken between two rows, and a row of one point leaves the step
        // to a later row.
        alfa_step_ = AsDouble(point.alfa) - AsDouble(*last_alfa_);
    }
    last_alfa_ = point.alfa;
    ++cell_count_;
    ++row_cells_;
}

void MapPicture::EndRow(const MapRowStart& row, const MapRowEnd& end) {
    const MapRowFigures figures = FiguresOf(end);
    ModalMapRow kept{};
    kept.value = row.value;
    kept.cell_count = static_cast<std::size_t>(row_cells_);
    kept.failed = figures.chose ? 0 : 1;
    kept.boundary = figures.boundary.value_or(kNoAlfa);
    kept.limit = figures.limit.value_or(kNoAlfa);
    kept.optimum = figures.optimum.value_or(kNoAlfa);
    rows_.push_back(kept);
    // Marks refer to failing_ by index because the vector may move as it grows. With 3 spans
    // already held and 2 added by this row, failing_first is 3 and failing_count becomes 2.
    ModalMapRowMarks marks{figures.choice.value_or(kNoAlfa), failing_.size(), 0};
    requirements_ = requirements_ || figures.requirements;
    for (const AlfaSpan& span : figures.failing) {
        failing_.push_back({span.from, span.to});
    }
    marks.failing_count = failing_.size() - marks.failing_first;
    marks_.push_back(marks);
    // cell_count_ already includes this row: after rows of 4 and 3 cells the second starts at 7 -
    // 3 = 4. So this must come before row_cells_ is cleared.
    row_starts_.push_back(cell_count_ - row_cells_);
    row_cells_ = 0;
    last_alfa_.reset();
}

ModalMapSource MapPicture::Source(const char* key) {
    // Points into rows_, so take it after the last EndRow, which may reallocate the vector. The
    // step is 0.0 if no row had two rising points.
    return {key,   rows_.data(), rows_.size(), alfa_min_, alfa_max_, alfa_step_.value_or(0.0),
            &Read, this};
}

std::optional<ModalMapMarks> MapPicture::Marks() const {
    if (!requirements_) {
        // Once a single row has requirements, marks are returned for all rows, those without them
        // included, so marks_ stays parallel to rows_.
        return std::nullopt;
    }
    return ModalMapMarks{marks_.data(), failing_.data(), failing_.size()};
}

// Called back by the reader of the picture's source, with the MapPicture as `context`. Returns the
// cells copied, 0 past the row's end, and SIZE_MAX for an unknown row or a failed read.
std::size_t MapPicture::Read(void* context, std::size_t row, std::size_t first,
                             ModalMapCell* buffer, std::size_t capacity) {
    auto& self = *static_cast<MapPicture*>(context);
    if (row >= self.rows_.size()) {
        return SIZE_MAX;
    }
    // Comparing first keeps the unsigned subtraction from wrapping. For a row of 10 cells, first =
    // 8 and capacity = 5 give 2.
    const std::size_t count = first >= self.rows_[row].cell_count
                                  ? 0
                                  : std::min(capacity, self.rows_[row].cell_count - first);
    if (count == 0) {
        return 0;
    }
    std::vector<char> bytes(count * sizeof(ModalMapCell));
    // Cells of all rows lie back to back, so a row starting at cell 4 with first = 2 is read from
    // cell 6, scaled to bytes.
    const std::uint64_t offset = (self.row_starts_[row] + first) * sizeof(ModalMapCell);
    if (!self.cells_.Read(offset, bytes)) {
        return SIZE_MAX;
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    return count;
}

/// Takes one row's points for every output.
class MapOutputs::RowView final : public SweepView {
public:
    RowView(MapOutputs& outputs, std::string value_text)
        : outputs_(outputs), value_text_(std::move(value_text)) {}

    void ClearSeries(int /*series*/) override {}

    void TakePoint(const SweepPoint& point) override {
        if (outputs_.csv_ != nullptr) {
            std::string row =
                value_text_ + "," + SweepCsvRow(point.alfa, point.e, point.umax, point.u0);
            row.pop_back();  // its line break
            row += AnalysisCell(point.rho);
            // Stands in for missing margins so that the row still writes all its columns.
            const LoopMargins none;
            const LoopMargins& m = point.margins ? *point.margins : none;
            for (const std::optional<double>& figure :
                 {m.gain_upper_db, m.gain_lower_db, m.phase_deg, m.crossover_hz, m.delay_s}) {
                row += AnalysisCell(figure);
            }
            // Left empty explicitly when the point has no margins, rather than written from the
            // default in `none`.
            row +=
                AnalysisCell(point.margins ? std::optional(m.plant_error_percent) : std::nullopt);
            row += '\n';
            outputs_.csv_->Write(row);
        }
        if (outputs_.points_) {
            outputs_.points_->Add(point);
        }
        if (outputs_.picture_ != nullptr) {
            outputs_.picture_->AddCell(point);
        }
    }

    void AddPoint(int /*series*/, double /*x*/, double /*y*/, VclColor /*color*/) override {}

    void ProcessPendingEvents() override {}

private:
    MapOutputs& outputs_;
    std::string value_text_;
};

// The axis and log are kept by reference and the outputs by pointer, so they must outlive this
// object.
MapOutputs::MapOutputs(const MapAxis& axis, MessageLog& log, OutputFile* csv, OutputFile* json,
                       MapPicture* picture, SweepAnalysis analysis)
    : axis_(axis), log_(log), csv_(csv), json_(json), picture_(picture), analysis_(analysis) {
    if (csv_ != nullptr) {
        csv_->Write(MapCsvHeader(axis_));
    }
    if (json_ != nullptr) {
        json_->Write(R"({"command":"map","over":{"key":)" + Json(axis_.key).dump() + R"(,"from":)" +
                     ShortestDoubleText(axis_.from) + R"(,"to":)" + ShortestDoubleText(axis_.to) +
                     R"(,"step":)" + ShortestDoubleText(axis_.step) + R"(,"rows":)" +
                     std::to_string(axis_.rows) + R"(},"rows":[)");
    }
}

// Defined here because destroying view_ needs the complete RowView, which the header only
// declares.
MapOutputs::~MapOutputs() = default;

SweepView& MapOutputs::RowStarted(const MapRowStart& row) {
    if (json_ != nullptr) {
        points_.emplace(analysis_);
        if (!points_->error().empty()) {
            // OutputFile keeps the first failure and ignores later writes, so the sweep can go on
            // for the other outputs.
            json_->Fail(points_->error());
        }
    }
    // Replaces the previous row's view, so a returned reference is good only until the next
    // RowStarted.
    view_ = std::make_unique<RowView>(*this, row.text);
    return *view_;
}

void MapOutputs::RowEnded(const MapRowStart& row, const MapRowEnd& end) {
    log_.AppendLine(MapRowLine(axis_, row, end));
    if (json_ != nullptr) {
        // Only index 0 goes without a leading comma, so rows must arrive in order from 0 for the
        // array to be valid JSON.
        json_->Write((row.index == 0 ? R"({"value":)" : R"(,{"value":)") + row.text +
                     R"(,"sweep":)");
        // Needs the points_ that RowStarted made for this same row; they are dropped right after
        // being written.
        WriteSweepJsonObject(*json_, end.report, end.log, *points_);
        json_->Write("}");
        points_.reset();
    }
    if (picture_ != nullptr) {
        picture_->EndRow(row, end);
    }
}

void MapOutputs::Finish() {
    if (json_ != nullptr) {
        json_->Write("]}\n");
    }
}

}  // namespace modal::cli
