/*
 * Records a step response and shows it in a window of its own, with the chart above a panel of
 * notes and the pole plot. OpenResponseWindow first calls RecordResponse, which runs a fresh
 * engine on the settings file and throws if the run is refused, and then builds the window from
 * the result. The constructor fills the chart and the notes once; after that the window reacts
 * only through the context menu, whose two actions copy the chart or the whole window to the
 * clipboard.
 */
#include "response_window.h"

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
#include "engine/engine.h"
#include "engine/settings/error_text.h"
#include "engine/settings/texts.h"
#include "line_chart.h"
#include "message_box.h"
#include "pole_plot.h"
#include "regional_numbers.h"
#include "response_chart.h"
#include "response_notes.h"
#include "utf8_text.h"

namespace modal::ui {
namespace {

/// The response is a look, not a command: the main window's log gets none of its lines.
class DiscardingLog : public MessageLog {
public:
    void AppendLine(std::string_view) override {}
};

/// The title of the response to one point of the sweep that drew it (or, without one, of a
/// sweep of the response's own settings).
QString TitleOf(const StepResponse& response, const ModelSettings* swept,
                const std::string& decimal_separator) {
    // The sweep's settings decide the number of decimals, so the title writes alfa as precisely as
    // the sweep's points need, even if the file's step has changed since.
    const ModelSettings& sweep = swept != nullptr ? *swept : *response.settings;
    return ResponseTitle(response.history.alfa, AlfaDecimals(sweep, response.history.alfa),
                         decimal_separator);
}

}  // namespace

// `swept` is read only during construction and is not stored, so the caller's settings need not
// outlive the call. The actions are created from menu_, which therefore has to stay declared
// before them in the class.
ResponseWindow::ResponseWindow(const StepResponse& response, QWidget* parent,
                               const ModelSettings* swept, const std::string& decimal_separator)
    : QWidget(parent, Qt::Window),
      chart_(new LineChart(ResponseChartLook(TitleOf(response, swept, decimal_separator)), this)),
      menu_(new QMenu(this)),
      copy_chart_(menu_->addAction(Text(texts::kCopyChart))),
      copy_window_(menu_->addAction(Text(texts::kCopyWindow))) {
    setObjectName("ResponseWindow");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(TitleOf(response, swept, decimal_separator));
    chart_->setObjectName("ResponseChart");
    menu_->setObjectName("ResponsePopupMenu");
    copy_chart_->setObjectName("CopyChart");
    copy_window_->setObjectName("CopyWindow");

    auto* layout = new QVBoxLayout(this);
    // Without margins and spacing the chart and the panel fill the window exactly, which
    // InitialSize counts on.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Only the chart stretches; the panel below has a fixed height, so extra height goes to the
    // chart.
    layout->addWidget(chart_, 1);
    layout->addWidget(NotesPanel(response, swept, decimal_separator));

    connect(chart_, &LineChart::ContextPopup, this, &ResponseWindow::ChartContextPopup);
    connect(copy_chart_, &QAction::triggered, this, &ResponseWindow::CopyChart);
    connect(copy_window_, &QAction::triggered, this, &ResponseWindow::CopyWindow);

    resize(InitialSize());
    ShowHistory(*chart_, response.history, *response.settings);
}

// The second term is the fixed height of the notes panel, so the chart opens at its own initial
// height.
QSize ResponseWindow::InitialSize() {
    return {LineChart::kInitialWidth, LineChart::kInitialHeight + PolePlot::kSide};
}

// Builds the text lines on the left and the pole plot on the right. The panel is a child of the
// window and the labels are children of the panel, so Qt deletes them all with the window.
QWidget* ResponseWindow::NotesPanel(const StepResponse& response, const ModelSettings* swept,
                                    const std::string& decimal_separator) {
    auto* panel = new QWidget(this);
    panel->setFixedHeight(PolePlot::kSide);
    auto* lines = new QVBoxLayout;
    const auto add_line = [&](const char* name, const std::string& text) {
        // The lines arrive with a decimal point; the regional separator is put in here, in one
        // place for all of them.
        auto* label = new QLabel(WithDecimalSeparator(text, decimal_separator), panel);
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(label);
        return label;
    };
    add_line("RunEnding", RunEndingLine(response));
    // Without a sweep to compare with, the list stays empty and the warning line is left out
    // altogether.
    const std::vector<std::string> changed = swept != nullptr
                                                 ? ChangedSettingKeys(*swept, *response.settings)
                                                 : std::vector<std::string>{};
    if (!changed.empty()) {
        add_line("SettingsChanged", SettingsChangedLine(changed))
            ->setStyleSheet(QStringLiteral("color: red"));
    }
    add_line("StepFigures", FiguresLine(response.figures));
    add_line("Stability", StabilityLine(response.poles));
    add_line("Margins", MarginsLine(response.margins));
    // Takes up the spare height below the labels, which keeps them together at the top.
    lines->addStretch(1);

    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(6, 0, 0, 0);
    row->addLayout(lines, 1);
    row->addWidget(new PolePlot(response.poles, panel), 0, Qt::AlignTop);
    return panel;
}

void ResponseWindow::ChartContextPopup(const QPoint& position) {
    // The chart reports the position in its own coordinates, while a popup menu is placed in
    // screen coordinates.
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
        // Grabbing the widget renders its children too, so the picture holds the chart, the notes
        // and the pole plot.
        CopyPictureToClipboard(grab().toImage());
    } catch (const std::exception& error) {
        ShowMessageBox(this, QMessageBox::Critical, QString::fromUtf8(ErrorBoxText(error.what())));
    }
}

StepResponse RecordResponse(const std::filesystem::path& settings_path,
                            const std::string& decimal_separator, float alfa) {
    // The engine is given the log at construction, so the log is declared first and destroyed
    // last.
    DiscardingLog log;
    Engine engine(log, settings_path, decimal_separator);
    StepResponse response;
    engine.StepResponseFor(alfa, response);
    // A refused run has no response to show; throwing here keeps such a result from reaching the
    // window, which dereferences the settings unchecked.
    if (response.refusal) {
        throw std::runtime_error(*response.refusal);
    }
    return response;
}

ResponseWindow* OpenResponseWindow(const std::filesystem::path& settings_path,
                                   const std::string& decimal_separator, float alfa,
                                   QWidget* parent, const ModelSettings* swept) {
    // If recording throws, no window is created. The response is a temporary that ends with this
    // statement, so nothing in the window may keep a reference to it.
    auto* window = new ResponseWindow(RecordResponse(settings_path, decimal_separator, alfa),
                                      parent, swept, decimal_separator);
    window->show();
    // The window deletes itself when closed or with its parent, so the caller must not delete it
    // after that or use the pointer once it is gone.
    return window;
}

}  // namespace modal::ui
