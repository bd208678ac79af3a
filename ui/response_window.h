#pragma once

#include <filesystem>
#include <string>

#include <QWidget>

#include "engine/core/model.h"
#include "engine/step_response.h"

QT_FORWARD_DECLARE_CLASS(QAction)
QT_FORWARD_DECLARE_CLASS(QMenu)

namespace modal::ui {

class LineChart;

/// A window of its own with the step response of one run: x(t) and u(t) on a chart that
/// zooms, scrolls and copies as the main one does. Under the chart, lines say how the run
/// ended and whether the settings changed since the sweep, and give the analysis beside the
/// run: its step figures, the sampled loop's spectral radius, and its poles on a plot of their
/// own. A run longer than a history keeps shows its first steps, and says so. Deletes itself
/// when closed.
class ResponseWindow : public QWidget {
    Q_OBJECT

public:
    /// `response` is one that ended. `parent` keeps the window: it goes when the parent does,
    /// and does not keep the program running. `swept`, when given, holds the settings of the
    /// sweep that drew the point: the window names the keys whose values the response's
    /// settings no longer share with it. The window writes its numbers with
    /// `decimal_separator`, and alfa with the decimals that tell the sweep's points apart.
    ResponseWindow(const StepResponse& response, QWidget* parent,
                   const ModelSettings* swept = nullptr,
                   const std::string& decimal_separator = ".");

    /// The window's size when it opens: the chart's, over the lines and the poles' plot.
    static QSize InitialSize();

    LineChart& Chart() const { return *chart_; }

private:
    QWidget* NotesPanel(const StepResponse& response, const ModelSettings* swept,
                        const std::string& decimal_separator);
    void ChartContextPopup(const QPoint& position);
    void CopyChart();
    void CopyWindow();

    LineChart* chart_;
    QMenu* menu_;
    QAction* copy_chart_;
    QAction* copy_window_;
};

/// Reads the settings file afresh, without logging, and makes the step response for `alfa`.
/// Throws FloatingPointError on a fault, and std::runtime_error with the text of the error box
/// for settings under which the run could not end (dt below zero).
StepResponse RecordResponse(const std::filesystem::path& settings_path,
                            const std::string& decimal_separator, float alfa);

/// Records the run for `alfa` and opens its window; throws as RecordResponse does. `swept` as
/// for the window.
ResponseWindow* OpenResponseWindow(const std::filesystem::path& settings_path,
                                   const std::string& decimal_separator, float alfa,
                                   QWidget* parent, const ModelSettings* swept = nullptr);

}  // namespace modal::ui
