#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/json_report.h"
#include "cli/output_file.h"
#include "cli/spool_file.h"
#include "engine/map/map_rows.h"
#include "engine/settings/message_log.h"
#include "picture_api/picture_module.h"

namespace modal::cli {

/// The line standard output shows for a finished row: the value, the optimum, the stability
/// boundary, the margins at the optimum and, when the settings give design requirements, the
/// design chosen under them; or why the row has no optimum.
std::string MapRowLine(const MapAxis& axis, const MapRowStart& row, const MapRowEnd& end);

/// The first line of the map's points file.
std::string MapCsvHeader(const MapAxis& axis);

/// What a map's picture needs of its rows, kept as they come: a few numbers per row, and each
/// row's cells in a file without a name, read back once as the picture is drawn.
class MapPicture {
public:
    MapPicture() = default;

    MapPicture(const MapPicture&) = delete;
    MapPicture& operator=(const MapPicture&) = delete;

    /// Why the cells cannot be kept or read back; empty while they can.
    const std::string& error() const { return cells_.error(); }

    void AddCell(const SweepPoint& point);
    void EndRow(const MapRowStart& row, const MapRowEnd& end);

    /// The map as the picture module takes it; valid while this object lives.
    ModalMapSource Source(const char* key);

    /// The design requirements' marks on the rows, when the settings give requirements; valid
    /// while this object lives.
    std::optional<ModalMapMarks> Marks() const;

private:
    static std::size_t Read(void* context, std::size_t row, std::size_t first, ModalMapCell* buffer,
                            std::size_t capacity);

    SpoolFile cells_;
    std::vector<ModalMapRow> rows_;
    std::vector<ModalMapRowMarks> marks_;    ///< one per row
    std::vector<ModalPictureSpan> failing_;  ///< where the requirements fail, row by row
    bool requirements_ = false;              ///< some row's settings gave requirements
    std::vector<std::uint64_t> row_starts_;  ///< the first cell of each row
    std::uint64_t cell_count_ = 0;
    std::uint64_t row_cells_ = 0;  ///< of the row under way
    double alfa_min_ = 0.0;
    double alfa_max_ = 0.0;
    std::optional<double> alfa_step_;
    std::optional<float> last_alfa_;
};

/// A map's rows handed on to the outputs as they finish: a line each on standard output, the
/// points file's rows, the report's rows and the picture's cells. None of them grows with the
/// map but the picture's few numbers per row.
class MapOutputs final : public MapRowSink {
public:
    /// Any output may be null: it was not asked for.
    MapOutputs(const MapAxis& axis, MessageLog& log, OutputFile* csv, OutputFile* json,
               MapPicture* picture, SweepAnalysis analysis);
    ~MapOutputs();

    MapOutputs(const MapOutputs&) = delete;
    MapOutputs& operator=(const MapOutputs&) = delete;

    SweepView& RowStarted(const MapRowStart& row) override;
    void RowEnded(const MapRowStart& row, const MapRowEnd& end) override;

    /// The outputs are complete: the report's closing brackets.
    void Finish();

private:
    class RowView;

    const MapAxis& axis_;
    MessageLog& log_;
    OutputFile* csv_;
    OutputFile* json_;
    MapPicture* picture_;
    SweepAnalysis analysis_;
    std::unique_ptr<RowView> view_;
    std::optional<SweepJsonPoints> points_;  ///< of the row under way
};

}  // namespace modal::cli
