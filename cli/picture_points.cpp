/*
 * Appends each point of a series to that series' spool file as a fixed-size record and updates a
 * running summary of count, ends and bounds. Read turns a point's index into a byte offset by
 * multiplication, so AddPoint and Read must agree on the record's layout. ClearSeries resets
 * summary and file together, which keeps the indices in step with the records.
 */
#include "picture_points.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace modal::cli {
namespace {

/// One point in its file: x, y and the colour, without padding.
constexpr std::size_t kRecordSize = 2 * sizeof(double) + sizeof(std::uint32_t);

ModalPictureSeriesSummary EmptySummary() {
    ModalPictureSeriesSummary summary{};
    // Inverted bounds let the first finite value set both: after x = 3 alone, x_min and x_max are
    // 3. Without finite values they stay inverted.
    summary.x_min = summary.y_min = std::numeric_limits<double>::infinity();
    summary.x_max = summary.y_max = -std::numeric_limits<double>::infinity();
    return summary;
}

/// The chart's axes fit the finite values only.
void Widen(double value, double& min, double& max) {
    if (std::isfinite(value)) {
        min = std::min(min, value);
        max = std::max(max, value);
    }
}

}  // namespace

PicturePoints::PicturePoints() {
    for (Series& series : series_) {
        series.summary = EmptySummary();
    }
}

// The first failed series in index order speaks for them all.
const std::string& PicturePoints::error() const {
    for (const Series& series : series_) {
        if (!series.file.error().empty()) {
            return series.file.error();
        }
    }
    // Static, because the caller gets a reference that must outlive this call.
    static const std::string kNone;
    return kNone;
}

const ModalPictureSeriesSummary& PicturePoints::Summary(int series) const {
    // A negative index becomes a huge one in the cast, so at() throws for it too.
    return series_.at(static_cast<std::size_t>(series)).summary;
}

void PicturePoints::ClearSeries(int series) {
    Series& cleared = series_.at(static_cast<std::size_t>(series));
    cleared.summary = EmptySummary();
    cleared.file.Clear();
}

void PicturePoints::AddPoint(int series, double x, double y, VclColor color) {
    Series& added = series_.at(static_cast<std::size_t>(series));
    ModalPictureSeriesSummary& summary = added.summary;
    const ModalPicturePoint point{x, y, color};
    // The ends are kept even when not finite, unlike the bounds.
    if (summary.count == 0) {
        summary.first = point;
    }
    summary.last = point;
    ++summary.count;
    Widen(x, summary.x_min, summary.x_max);
    Widen(y, summary.y_min, summary.y_max);
    std::array<char, kRecordSize> record{};
    std::memcpy(record.data(), &x, sizeof x);
    std::memcpy(record.data() + sizeof x, &y, sizeof y);
    std::memcpy(record.data() + 2 * sizeof x, &color, sizeof color);
    added.file.Append(std::string_view(record.data(), record.size()));
}

std::size_t PicturePoints::Read(int series, std::size_t first,
                                std::span<ModalPicturePoint> buffer) {
    Series& read = series_.at(static_cast<std::size_t>(series));
    // The inner min keeps the unsigned subtraction from wrapping: of 10 points, first = 8 with
    // room for 5 gives 2, and first = 12 gives 0.
    const std::size_t count =
        std::min(buffer.size(), read.summary.count - std::min(first, read.summary.count));
    std::vector<char> bytes(count * kRecordSize);
    // Widened before multiplying, so the offset is computed in 64 bits. On failure `buffer` is
    // left untouched.
    if (!read.file.Read(std::uint64_t{first} * kRecordSize, bytes)) {
        return SIZE_MAX;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const char* record = bytes.data() + i * kRecordSize;
        ModalPicturePoint& point = buffer[i];
        std::memcpy(&point.x, record, sizeof point.x);
        std::memcpy(&point.y, record + sizeof point.x, sizeof point.y);
        std::memcpy(&point.color, record + 2 * sizeof point.x, sizeof point.color);
    }
    return count;
}

}  // namespace modal::cli
