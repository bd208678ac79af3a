#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPointF>
#include <QWidget>

#include "engine/engine.h"
#include "map_dialog.h"

QT_FORWARD_DECLARE_CLASS(QAction)
QT_FORWARD_DECLARE_CLASS(QLabel)
QT_FORWARD_DECLARE_CLASS(QLineEdit)
QT_FORWARD_DECLARE_CLASS(QMenu)
QT_FORWARD_DECLARE_CLASS(QPlainTextEdit)
QT_FORWARD_DECLARE_CLASS(QPushButton)

namespace modal::ui {

class ChartSweepView;
class InfoBar;
class DrawnMargins;
class LineChart;
class MarginsSweepView;
class MarginsWindow;
class MemoLog;
class WindowSweepView;

/// The main window: the chart of the sweep, the two command buttons, the edit box for a typed
/// degree of stability, and the message log. Its handlers run the engine's commands; a failure
/// that escapes one is shown in the error box and the window goes on.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 742;
    static constexpr int kClientHeight = 600;
    static constexpr int kLeft = 252;
    static constexpr int kTop = 362;
    /// How long the report of a sweep stays in view before a window closed during the sweep
    /// goes.
    static constexpr std::chrono::milliseconds kReportPause{2000};

    /// The commands read `settings_path` afresh each time.
    explicit TForm1(std::filesystem::path settings_path, QWidget* parent = nullptr);
    ~TForm1() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Button1Click();
    /// Opens the step response of the double-clicked point's alfa in a window of its own.
    void Chart1DblClick(QPointF point);
    void Button2Click();
    void Chart1ContextPopup(const QPoint& position);
    void N1Click();
    void N2Click();
    void N3Click();
    /// Opens or closes the window of the margins over alfa.
    void ShowMarginsClick(bool checked);
    /// Asks which setting a design map runs over, and opens the map's window.
    void BuildMapClick();
    /// Why a map over `axis` cannot be drawn in a window; empty when it can.
    QString MapWindowProblem(const MapAxis& axis) const;

    /// Shades the unstable region of the points the chart shows, unless the user hid it, and
    /// where they fail the design requirements; neither while a sweep is drawing new ones.
    void ShowUnstableRegion();
    /// The decimals of alfa in the tool tips: those that tell the drawn point `alfa` from its
    /// neighbours, or without one, any two points a step apart.
    int DrawnAlfaDecimals(std::optional<double> alfa = std::nullopt) const;
    /// The analysis line of the tool tip: the sampled loop's spectral radius at `alfa`.
    QString SpectralRadiusLine(double alfa) const;

    /// Runs a command; the one place where its failures are caught and shown.
    void RunCommand(const std::function<void()>& command);
    void SetSweeping(bool sweeping);

    /// Puts the children in their places for the window's size: the chart and the log share
    /// what the window has beyond its first size, the information bar takes the room it needs
    /// above the log.
    void PlaceChildren();
    /// The caption: the window's own, how far a running sweep has got, and whether the window
    /// is to close.
    void UpdateCaption();
    /// Opens the folder of the settings file in the desktop's file manager.
    void OpenSettingsFolder();

    LineChart* Chart1;
    QPushButton* Button1;
    QPushButton* Button2;
    QLineEdit* Edit1;
    QPlainTextEdit* Memo1;
    QMenu* PopupMenu1;
    QAction* N1;
    QAction* N2;
    QAction* N3;
    QAction* reset_zoom_;            // the chart menu's "Исходный масштаб"
    InfoBar* info_bar_;              // what the log does not say, above it
    QLabel* settings_file_;          // which settings file the commands read
    QAction* open_settings_folder_;  // the context menu of settings_file_
    QAction* ShowMargins;
    QAction* BuildMap;

    std::filesystem::path settings_path_;
    std::unique_ptr<ChartSweepView> chart_view_;   // the sweep's view of Chart1
    std::unique_ptr<WindowSweepView> sweep_view_;  // chart_view_ with the sweep's progress
    std::unique_ptr<MemoLog> memo_log_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<DrawnMargins> drawn_margins_;     // of the points Chart1 shows
    std::unique_ptr<MarginsSweepView> margins_view_;  // sweep_view_, noting them
    MarginsWindow* margins_window_ = nullptr;         // made when first asked for
    /// What the map dialog held when it last closed, for the next time it opens.
    MapRequest map_request_;
    bool sweeping_ = false;
    bool close_requested_ = false;
    /// How far the running sweep has got, as the caption says it; empty when it says nothing.
    QString progress_;

    /// Where the unstable region of the points the chart shows starts; empty when none is.
    std::optional<double> unstable_from_;
    /// Where the region ends when it starts past the last point: at the run that failed there.
    std::optional<double> unstable_reach_;
    /// Where the points the chart shows fail the settings' design requirements.
    std::vector<AlfaSpan> failing_spans_;
};

}  // namespace modal::ui
