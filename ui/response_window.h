#pragma once

#include <filesystem>
#include <string>

#include <QWidget>

#include "engine/core/model.h"
#include "engine/core/run_history.h"

QT_FORWARD_DECLARE_CLASS(QAction)
QT_FORWARD_DECLARE_CLASS(QMenu)

namespace modal::ui {

class LineChart;

/// The longest run a response window shows: its history is kept step by step.
inline constexpr int kMaxResponseSteps = 1'000'000;

/// A window of its own with the step response of one run: x(t) and u(t) on a chart that
/// zooms, scrolls and copies as the main one does. Under the chart, lines say how the run
/// ended and whether the settings changed since the sweep, and give the analysis beside the
/// run: its step figures, the sampled loop's spectral radius, and its poles on a plot of their
/// own. Deletes itself when closed.
class ResponseWindow : public QWidget {
    Q_OBJECT

public:
    /// `parent` keeps the window: it goes when the parent does, and does not keep the program
    /// running. `swept`, when given, holds the settings of the sweep that drew the point: the
    /// window names the keys whose values `settings` no longer share with it.
    ResponseWindow(const RunHistory& history, const ModelSettings& settings, QWidget* parent,
                   const ModelSettings* swept = nullptr);

    /// The window's size when it opens: the chart's, over the lines and the poles' plot.
    static QSize InitialSize();

    LineChart& Chart() const { return *chart_; }

private:
    QWidget* NotesPanel(const RunHistory& history, const ModelSettings& settings,
                        const ModelSettings* swept);
    void ChartContextPopup(const QPoint& position);
    void CopyChart();
    void CopyWindow();

    LineChart* chart_;
    QMenu* menu_;
    QAction* copy_chart_;
    QAction* copy_window_;
};

/// Reads the settings file afresh, without logging, and records the run for `alfa`. Throws
/// FloatingPointError on a fault, and std::runtime_error with the text of the error box for
/// settings under which the run could not be shown (dt not above zero, too many steps).
RunHistory RecordResponse(const std::filesystem::path& settings_path,
                          const std::string& decimal_separator, float alfa,
                          ModelSettings& settings);

/// Records the run for `alfa` and opens its window; throws as RecordResponse does. `swept` as
/// for the window.
ResponseWindow* OpenResponseWindow(const std::filesystem::path& settings_path,
                                   const std::string& decimal_separator, float alfa,
                                   QWidget* parent, const ModelSettings* swept = nullptr);

}  // namespace modal::ui
