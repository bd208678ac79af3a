#include "response_window.h"

#include <cmath>
#include <exception>
#include <stdexcept>

#include <QAction>
#include <QMenu>
#include <QVBoxLayout>

#include "clipboard.h"
#include "engine/engine.h"
#include "engine/error_text.h"
#include "engine/float_faults.h"
#include "engine/message_log.h"
#include "engine/texts.h"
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
    // Settings the sweep refuses are refused here too: the run would never end, or its history
    // would not fit in memory.
    if (!(settings.dt > 0.0f)) {
        throw std::runtime_error(
            FormatLine(texts::kStepNotPositive, static_cast<double>(settings.dt)));
    }
    // Rounded up, as the loop counts its steps: an estimate rounded to the nearest could read as
    // the limit itself and contradict the refusal.
    const double steps =
        std::ceil(static_cast<double>(settings.tfinite) / static_cast<double>(settings.dt));
    if (steps > kMaxResponseSteps) {
        throw std::runtime_error(FormatLine(texts::kResponseTooLong, steps, kMaxResponseSteps));
    }
    ClearFloatFaults();
    RunHistory history = RecordRun(settings, alfa);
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
