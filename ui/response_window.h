#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <QWidget>

#include "engine/core/model.h"
#include "engine/settings/load_settings.h"
#include "engine/step_response.h"

QT_FORWARD_DECLARE_CLASS(QAction)
QT_FORWARD_DECLARE_CLASS(QMenu)

namespace modal::ui {

class BodeChart;
class LineChart;

/// A window of its own with the step response of one run: x(t) and u(t) on a chart that
/// zooms, scrolls and copies as the main one does. Under the chart, lines say how the run
/// ended and whether the settings changed since the sweep, and give the analysis beside the
/// run: its step figures, the sampled loop's spectral radius and margins, and, side by side,
/// the open loop's Bode plot and the loop's poles on plots of their own. A run longer than a
/// history keeps shows its first steps, and says so. Deletes itself when closed.
class ResponseWindow : public QWidget {
    Q_OBJECT

public:
    /// `response` is one that ended. `parent` keeps the window: it goes when the parent does,
    /// and does not keep the program running. `swept`, when given, holds the settings of the
    /// sweep that drew the point: the window names the keys whose values the response's
    /// settings no longer share with it. The window writes its numbers with
    /// `decimal_separator`, and alfa with the decimals that tell the sweep's points apart.
    /// `origin`, when given, names the setting the response was made under in place of the
    /// file's, as "KEY=value" with a point (a design map's row): the title and a line say so.
    ResponseWindow(const StepResponse& response, QWidget* parent,
                   const ModelSettings* swept = nullptr, const std::string& decimal_separator = ".",
                   const std::string& origin = {});

    /// The height of the lines under the chart, and of the Bode plot under them.
    static constexpr int kNotesHeight = 140;
    static constexpr int kBodeHeight = 280;

    /// The window's size when it opens: the chart's, over the lines and the plots.
    static QSize InitialSize();

    LineChart& Chart() const { return *chart_; }

    BodeChart& Bode() const { return *bode_; }

private:
    QWidget* NotesPanel(const StepResponse& response, const ModelSettings* swept,
                        const std::string& decimal_separator, const std::string& origin);
    QWidget* PlotsPanel(const StepResponse& response);
    /// Opens the context menu at `position` of `chart`, whose picture "copy the chart" takes.
    void ContextPopup(QWidget* chart, const QPoint& position);
    void CopyChart();
    void CopyWindow();

    LineChart* chart_;
    BodeChart* bode_ = nullptr;  // owned by the window
    QWidget* copied_chart_;      ///< the chart the context menu was opened on
    QMenu* menu_;
    QAction* copy_chart_;
    QAction* copy_window_;
};

/// Reads the settings file afresh, without logging, with `overrides` in place of the file's
/// values, and makes the step response for `alfa`. Throws FloatingPointError on a fault, and
/// std::runtime_error with the text of the error box for settings under which the run could
/// not end (dt below zero).
StepResponse RecordResponse(const std::filesystem::path& settings_path,
                            const std::string& decimal_separator, float alfa,
                            const std::vector<SettingOverride>& overrides = {});

/// A setting a response is made under in place of the file's: a design map's row.
struct ResponseOrigin {
    SettingOverride setting;  ///< the value's text with the user's decimal separator
    std::string shown;        ///< "KEY=value", with a point, as the window names it
};

/// Records the run for `alfa` and opens its window; throws as RecordResponse does. `swept` as
/// for the window; `origin`, when given, is the setting it is made under.
ResponseWindow* OpenResponseWindow(const std::filesystem::path& settings_path,
                                   const std::string& decimal_separator, float alfa,
                                   QWidget* parent, const ModelSettings* swept = nullptr,
                                   const ResponseOrigin* origin = nullptr);

}  // namespace modal::ui
