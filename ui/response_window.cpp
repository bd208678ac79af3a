#include "response_window.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include <QAction>
#include <QMenu>
#include <QVBoxLayout>

#include "clipboard.h"
#include "engine/core/float_faults.h"
#include "engine/engine.h"
#include "engine/settings/error_text.h"
#include "engine/settings/message_log.h"
#include "engine/settings/texts.h"
#include "line_chart.h"
#include "message_box.h"
#include "response_chart.h"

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
                               QWidget* parent)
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
    layout->addWidget(chart_);

    connect(chart_, &LineChart::ContextPopup, this, &ResponseWindow::ChartContextPopup);
    connect(copy_chart_, &QAction::triggered, this, &ResponseWindow::CopyChart);
    connect(copy_window_, &QAction::triggered, this, &ResponseWindow::CopyWindow);

    resize(LineChart::kInitialWidth, LineChart::kInitialHeight);
    ShowHistory(*chart_, history, settings);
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
    // Nor is a history shown that would not fit in memory. Without a step (part 0) the run
    // faults at its first update, as the sweep's own run does.
    if (settings.dt > 0.0f) {
        const double steps =
            static_cast<double>(settings.tfinite) / static_cast<double>(settings.dt);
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
                                   QWidget* parent) {
    ModelSettings settings;
    const RunHistory history = RecordResponse(settings_path, decimal_separator, alfa, settings);
    auto* window = new ResponseWindow(history, settings, parent);
    window->show();
    return window;
}

}  // namespace modal::ui
