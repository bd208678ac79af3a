#include "response_window.h"

#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "clipboard.h"
#include "engine/analysis/sampled_loop.h"
#include "engine/analysis/step_figures.h"
#include "engine/core/float_faults.h"
#include "engine/engine.h"
#include "engine/settings/error_text.h"
#include "engine/settings/message_log.h"
#include "engine/settings/texts.h"
#include "line_chart.h"
#include "message_box.h"
#include "pole_plot.h"
#include "response_chart.h"
#include "response_notes.h"

namespace modal::ui {
namespace {

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

/// The response is a look, not a command: the main window's log gets none of its lines.
class DiscardingLog : public MessageLog {
public:
    void AppendLine(std::string_view) override {}
};

}  // namespace

ResponseWindow::ResponseWindow(const RunHistory& history, const ModelSettings& settings,
                               QWidget* parent, const ModelSettings* swept)
    : QWidget(parent, Qt::Window),
      chart_(new LineChart(ResponseChartLook(history.alfa), this)),
      menu_(new QMenu(this)),
      copy_chart_(menu_->addAction(Text(texts::kCopyChart))),
      copy_window_(menu_->addAction(Text(texts::kCopyWindow))) {
    setObjectName("ResponseWindow");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(ResponseTitle(history.alfa));
    chart_->setObjectName("ResponseChart");
    menu_->setObjectName("ResponsePopupMenu");
    copy_chart_->setObjectName("CopyChart");
    copy_window_->setObjectName("CopyWindow");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(chart_, 1);
    layout->addWidget(NotesPanel(history, settings, swept));

    connect(chart_, &LineChart::ContextPopup, this, &ResponseWindow::ChartContextPopup);
    connect(copy_chart_, &QAction::triggered, this, &ResponseWindow::CopyChart);
    connect(copy_window_, &QAction::triggered, this, &ResponseWindow::CopyWindow);

    resize(InitialSize());
    ShowHistory(*chart_, history, settings);
}

QSize ResponseWindow::InitialSize() {
    return {LineChart::kInitialWidth, LineChart::kInitialHeight + PolePlot::kSide};
}

QWidget* ResponseWindow::NotesPanel(const RunHistory& history, const ModelSettings& settings,
                                    const ModelSettings* swept) {
    auto* panel = new QWidget(this);
    panel->setFixedHeight(PolePlot::kSide);
    auto* lines = new QVBoxLayout;
    const auto add_line = [&](const char* name, const std::string& text) {
        auto* label = new QLabel(QString::fromStdString(text), panel);
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(label);
        return label;
    };
    add_line("RunEnding", RunEndingLine(history, settings));
    const std::vector<std::string> changed =
        swept != nullptr ? ChangedSettingKeys(*swept, settings) : std::vector<std::string>{};
    if (!changed.empty()) {
        add_line("SettingsChanged", SettingsChangedLine(changed))
            ->setStyleSheet(QStringLiteral("color: red"));
    }
    const std::optional<LoopPoles> poles = AnalyseSampledLoop(settings, history.parameters);
    add_line("StepFigures", FiguresLine(ComputeStepFigures(history)));
    add_line("Stability", StabilityLine(poles));
    lines->addStretch(1);

    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(6, 0, 0, 0);
    row->addLayout(lines, 1);
    row->addWidget(new PolePlot(poles, panel), 0, Qt::AlignTop);
    return panel;
}

void ResponseWindow::ChartContextPopup(const QPoint& position) {
    menu_->popup(chart_->mapToGlobal(position));
}

void ResponseWindow::CopyChart() {
    try {
        CopyPictureToClipboard(chart_->RenderPicture());
    } catch (const std::exception& error) {
        ShowMessageBox(this, QMessageBox::Critical, QString::fromUtf8(ErrorBoxText(error.what())));
    }
}

void ResponseWindow::CopyWindow() {
    try {
        CopyPictureToClipboard(grab().toImage());
    } catch (const std::exception& error) {
        ShowMessageBox(this, QMessageBox::Critical, QString::fromUtf8(ErrorBoxText(error.what())));
    }
}

RunHistory RecordResponse(const std::filesystem::path& settings_path,
                          const std::string& decimal_separator, float alfa,
                          ModelSettings& settings) {
    DiscardingLog log;
    Engine engine(log, settings_path, decimal_separator);
    engine.LoadSettings();
    settings = engine.settings;
    // Settings the sweep refuses are refused here too: the run would never end.
    if (std::optional<std::string> refusal = engine.StepResponseRefusal()) {
        throw std::runtime_error(*refusal);
    }
    // Nor is a history shown that would not fit in memory, its estimate rounded up as the loop
    // counts its steps: rounded to the nearest it could read as the limit itself and contradict
    // the refusal. Without a step (part 0) the run faults at its first update, as the sweep's
    // own run does.
    if (settings.dt > 0.0f) {
        const double steps =
            std::ceil(static_cast<double>(settings.tfinite) / static_cast<double>(settings.dt));
        if (steps > kMaxResponseSteps) {
            throw std::runtime_error(FormatLine(texts::kResponseTooLong, steps, kMaxResponseSteps));
        }
    }
    RunHistory history;
    engine.RecordStepResponse(alfa, history);
    CheckFloatFaults();
    return history;
}

ResponseWindow* OpenResponseWindow(const std::filesystem::path& settings_path,
                                   const std::string& decimal_separator, float alfa,
                                   QWidget* parent, const ModelSettings* swept) {
    ModelSettings settings;
    const RunHistory history = RecordResponse(settings_path, decimal_separator, alfa, settings);
    auto* window = new ResponseWindow(history, settings, parent, swept);
    window->show();
    return window;
}

}  // namespace modal::ui
