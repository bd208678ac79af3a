#include "picture_points.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>

#include "cli/output_file.h"

namespace modal::cli {
namespace {

/// One point in its file: x, y and the colour, without padding.
constexpr std::size_t kRecordSize = 2 * sizeof(double) + sizeof(std::uint32_t);

/// Records gathered before a write.
constexpr std::size_t kBufferedRecords = 4096;

ModalPictureSeriesSummary EmptySummary() {
    ModalPictureSeriesSummary summary{};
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
        series.fd = OpenUnnamedFile();
        if (series.fd < 0 && error_.empty()) {
            error_ = UnnamedFileError();
        }
    }
}

PicturePoints::~PicturePoints() {
    for (const Series& series : series_) {
        if (series.fd >= 0) {
            close(series.fd);
        }
    }
}

const ModalPictureSeriesSummary& PicturePoints::Summary(int series) const {
    return series_.at(static_cast<std::size_t>(series)).summary;
}

void PicturePoints::ClearSeries(int series) {
    Series& cleared = series_.at(static_cast<std::size_t>(series));
    cleared.buffer.clear();
    cleared.summary = EmptySummary();
    if (cleared.fd >= 0 && ftruncate(cleared.fd, 0) != 0 && error_.empty()) {
        error_ = std::strerror(errno);
    }
}

void PicturePoints::AddPoint(int series, double x, double y, VclColor color) {
    Series& added = series_.at(static_cast<std::size_t>(series));
    ModalPictureSeriesSummary& summary = added.summary;
    const ModalPicturePoint point{x, y, color};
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
    added.buffer.append(record.data(), record.size());
    if (added.buffer.size() >= kBufferedRecords * kRecordSize) {
        Flush(added);
    }
}

bool PicturePoints::Flush(Series& series) {
    if (!series.buffer.empty() && error_.empty() &&
        (series.fd < 0 || !WriteToDescriptor(series.fd, series.buffer))) {
        error_ = series.fd < 0 ? UnnamedFileError() : std::strerror(errno);
    }
    series.buffer.clear();
    return error_.empty();
}

std::size_t PicturePoints::Read(int series, std::size_t first,
                                std::span<ModalPicturePoint> buffer) {
    Series& read = series_.at(static_cast<std::size_t>(series));
    if (!Flush(read)) {
        return SIZE_MAX;
    }
    const std::size_t count =
        std::min(buffer.size(), read.summary.count - std::min(first, read.summary.count));
    std::string bytes(count * kRecordSize, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = pread(read.fd, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(first * kRecordSize + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                errno = EIO;  // the file is shorter than the points written to it
            }
            error_ = std::strerror(errno);
            return SIZE_MAX;
        }
        done += static_cast<std::size_t>(got);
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
