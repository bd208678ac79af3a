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
/// zooms, scrolls and copies as the main one does. Deletes itself when closed.
class ResponseWindow : public QWidget {
    Q_OBJECT

public:
    /// `parent` keeps the window: it goes when the parent does, and does not keep the program
    /// running.
    ResponseWindow(const RunHistory& history, const ModelSettings& settings, QWidget* parent);

    LineChart& Chart() const { return *chart_; }

private:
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

/// Records the run for `alfa` and opens its window; throws as RecordResponse does.
ResponseWindow* OpenResponseWindow(const std::filesystem::path& settings_path,
                                   const std::string& decimal_separator, float alfa,
                                   QWidget* parent);

}  // namespace modal::ui
