/*
 * Renders charts off screen and stores them as PNG files. The two functions for recorded and
 * streamed points only supply a callback that fills the chart; WriteChartViewPng turns it into one
 * that draws a LineChart, WriteDrawnPng runs that under a widget application, and WritePngFile
 * encodes and stores the picture. The callbacks run before the outermost call returns, so they may
 * capture its arguments by reference. An error text from any step is returned to the caller
 * unchanged.
 */
#include "chart_png.h"

#include <optional>

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include "chart_sweep_view.h"
#include "line_chart.h"
#include "offscreen_application.h"
#include "sweep_chart_look.h"

namespace modal::ui {

std::string WritePngFile(const QImage& picture, const std::filesystem::path& file) {
    // Encoded in memory first: an image writer that writes the file itself does not notice
    // when the disk fills part-way, and would report a cut picture as written.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(picture)) {
        return "Cannot write " + file.string() + ": " + writer.errorString().toStdString();
    }
    QFile out(QFile::decodeName(file.c_str()));
    // A short write counts as a failure, hence the comparison with the full size; the flush brings
    // out errors that would otherwise wait in QFile's own buffer.
    const bool written = out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         out.write(bytes) == bytes.size() && out.flush();
    // Closing can fail too, so the error is read after it, while `written` keeps the outcome of
    // the steps before.
    out.close();
    if (!written || out.error() != QFileDevice::NoError) {
        return "Cannot write " + file.string() + ": " + out.errorString().toStdString();
    }
    return {};
}

std::string WriteDrawnPng(const std::function<QImage()>& draw, const std::filesystem::path& file) {
    std::optional<OffscreenApplication> own_application;
    // Widgets need a QApplication, and a process may hold only one application object: a missing
    // one is made here and lives until the picture is written, but one of another kind cannot be
    // replaced.
    if (QCoreApplication::instance() == nullptr) {
        own_application.emplace();
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return "Cannot draw the chart without a widget application";
    }
    return WritePngFile(draw(), file);
}

std::string WriteChartViewPng(const ChartLook& look, const std::function<void(LineChart&)>& fill,
                              const std::filesystem::path& file) {
    return WriteDrawnPng(
        [&] {
            // The view is local to the callback, so it is gone before an application made for the
            // purpose is.
            LineChart view(look);
            view.resize(LineChart::kInitialWidth, LineChart::kInitialHeight);
            // Laid out as a shown window is, or the labels would be placed for a plot area of
            // the chart's default size; nothing appears on any screen.
            view.setAttribute(Qt::WA_DontShowOnScreen);
            view.show();
            fill(view);
            return view.RenderPicture();
        },
        file);
}

std::string WriteChartPng(const RecordedChart& chart, const std::filesystem::path& file,
                          std::optional<double> shaded_from, const std::vector<AlfaSpan>& failing) {
    return WriteChartViewPng(
        SweepChartLook(),
        [&](LineChart& view) {
            for (int series = 0; series < kChartSeriesCount; ++series) {
                for (const ChartPoint& point : chart.points[static_cast<std::size_t>(series)]) {
                    // The red byte is the lowest in the recorded colour: 0x000000FF becomes pure
                    // red.
                    view.AddPoint(series, point.x, point.y, ChartColor(point.color));
                }
            }
            view.SetShadedFrom(shaded_from);
            view.SetFailingSpans(failing);
        },
        file);
}

std::string WriteStreamedChartPng(const std::vector<StreamedCurve>& curves,
                                  const std::filesystem::path& file,
                                  std::optional<double> shaded_from,
                                  const std::vector<AlfaSpan>& failing,
                                  std::optional<double> x_reach) {
    return WriteChartViewPng(
        SweepChartLook(),
        [&](LineChart& view) {
            // A curve's place in the vector is its series number.
            for (std::size_t series = 0; series < curves.size(); ++series) {
                view.SetStreamedSeries(static_cast<int>(series), curves[series]);
            }
            view.SetXReach(x_reach);
            view.SetShadedFrom(shaded_from);
            view.SetFailingSpans(failing);
        },
        file);
}

}  // namespace modal::ui
