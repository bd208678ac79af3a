/*
 * Records one run's step response and shows it in a window with a chart on top, lines of notes
 * under it and the analysis plots at the bottom. OpenResponseWindow takes the response from
 * RecordResponse, which runs an engine of its own, and hands it to the window. The constructor
 * builds the panels, wires both charts to one shared context menu and draws the history last.
 * Texts from the notes functions carry a decimal point and are converted to the user's separator
 * as they are placed.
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
#include <QScrollArea>
#include <QVBoxLayout>

#include "bode_chart.h"
#include "clipboard.h"
#include "engine/engine.h"
#include "engine/settings/error_text.h"
#include "engine/settings/message_log.h"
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

/// The title of the response to one point of the sweep that drew it (or, without one, of a
/// sweep of the response's own settings), with the setting it was made under when it names
/// one.
QString TitleOf(const StepResponse& response, const ModelSettings* swept,
                const std::string& decimal_separator, const std::string& origin) {
    // Without a sweep the response's own settings supply the step that decides the decimals: an
    // alfastep of 0.0005 needs at least four, since 0.001 is wider than the step and 0.0001 is
    // not.
    const ModelSettings& sweep = swept != nullptr ? *swept : *response.settings;
    QString title = ResponseTitle(response.history.alfa, AlfaDecimals(sweep, response.history.alfa),
                                  decimal_separator);
    if (!origin.empty()) {
        // ResponseTitle has already put in the separator, so only the origin is converted here:
        // with a comma, "=0.5" becomes "=0,5".
        title += ", " + WithDecimalSeparator(origin, decimal_separator);
    }
    return title;
}

/// The line that names the setting a map's row made the response under.
constexpr const char* kOriginLine = "Строка карты: %s, остальные настройки из файла";

}  // namespace

// The initialisers lean on the order in which the members are declared: chart_ comes before
// copied_chart_, and menu_ before the two actions it creates. Starting copied_chart_ at chart_
// gives CopyChart a target before any menu has been opened.
ResponseWindow::ResponseWindow(const StepResponse& response, QWidget* parent,
                               const ModelSettings* swept, const std::string& decimal_separator,
                               const std::string& origin)
    : QWidget(parent, Qt::Window),
      chart_(new LineChart(ResponseChartLook(TitleOf(response, swept, decimal_separator, origin)),
                           this)),
      copied_chart_(chart_),
      menu_(new QMenu(this)),
      copy_chart_(menu_->addAction(Text(texts::kCopyChart))),
      copy_window_(menu_->addAction(Text(texts::kCopyWindow))) {
    setObjectName("ResponseWindow");
    // Closing frees the window, so a pointer kept by the caller of OpenResponseWindow dangles from
    // then on.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(TitleOf(response, swept, decimal_separator, origin));
    chart_->setObjectName("ResponseChart");
    menu_->setObjectName("ResponsePopupMenu");
    copy_chart_->setObjectName("CopyChart");
    copy_window_->setObjectName("CopyWindow");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The only stretch goes to the chart: the two panels below have fixed heights, so extra height
    // goes to the curves.
    layout->addWidget(chart_, 1);
    layout->addWidget(NotesPanel(response, swept, decimal_separator, origin));
    layout->addWidget(PlotsPanel(response));

    connect(chart_, &LineChart::ContextPopup, this,
            [this](const QPoint& position) { ContextPopup(chart_, position); });
    // PlotsPanel above is what sets bode_; connected any earlier, it would still be null.
    connect(bode_, &BodeChart::ContextPopup, this,
            [this](const QPoint& position) { ContextPopup(bode_, position); });
    connect(copy_chart_, &QAction::triggered, this, &ResponseWindow::CopyChart);
    connect(copy_window_, &QAction::triggered, this, &ResponseWindow::CopyWindow);

    resize(InitialSize());
    // ShowHistory adds the points to the chart one by one, so the curves do not read the response
    // again after construction. The response's settings must be present, as they are dereferenced
    // here.
    ShowHistory(*chart_, response.history, *response.settings);
}

QSize ResponseWindow::InitialSize() {
    return {LineChart::kInitialWidth, LineChart::kInitialHeight + kNotesHeight + kBodeHeight};
}

QWidget* ResponseWindow::NotesPanel(const StepResponse& response, const ModelSettings* swept,
                                    const std::string& decimal_separator,
                                    const std::string& origin) {
    // Lines longer than usual (a run whose settling is undecided, settings changed as well)
    // scroll rather than squeeze one another.
    auto* room = new QScrollArea(this);
    room->setObjectName("Notes");
    room->setFixedHeight(kNotesHeight);
    room->setFrameShape(QFrame::NoFrame);
    // Lines wrap to the panel's width, which follows the scroll area's, so only vertical scrolling
    // is needed.
    room->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    room->setWidgetResizable(true);
    auto* panel = new QWidget(room);
    auto* lines = new QVBoxLayout(panel);
    lines->setContentsMargins(6, 2, 6, 2);
    lines->setSpacing(2);
    // The label is returned so that a caller can style its line, as the settings warning does.
    const auto add_line = [&](const char* name, const std::string& text) {
        auto* label = new QLabel(WithDecimalSeparator(text, decimal_separator), panel);
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(label);
        return label;
    };
    if (!origin.empty()) {
        add_line("MapOrigin", FormatLine(kOriginLine, origin.c_str()));
    }
    add_line("RunEnding", RunEndingLine(response));
    // With no sweep to compare against, the list stays empty and the warning line is left out.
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
    // When the lines do not fill the panel, the stretch takes the spare height and keeps them
    // together at the top.
    lines->addStretch(1);
    room->setWidget(panel);
    return room;
}

// Also sets bode_, which the constructor and the copy command rely on. The Bode plot takes the
// width that the pole plot leaves.
QWidget* ResponseWindow::PlotsPanel(const StepResponse& response) {
    auto* panel = new QWidget(this);
    panel->setFixedHeight(kBodeHeight);
    bode_ = new BodeChart(BodePlotOf(response), panel);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(bode_, 1);
    row->addWidget(new PolePlot(response.poles, panel), 0, Qt::AlignTop);
    return panel;
}

// The position is in the chart's own coordinates, while a menu opens at global ones. popup()
// returns at once, so the chart is remembered for CopyChart, which runs later.
void ResponseWindow::ContextPopup(QWidget* chart, const QPoint& position) {
    copied_chart_ = chart;
    menu_->popup(chart->mapToGlobal(position));
}

void ResponseWindow::CopyChart() {
    // Qt does not carry exceptions out of a slot, so a failed copy is reported here in a message
    // box.
    try {
        CopyPictureToClipboard(copied_chart_ == bode_ ? bode_->RenderPicture()
                                                      : chart_->RenderPicture());
    } catch (const std::exception& error) {
        ShowMessageBox(this, QMessageBox::Critical, QString::fromUtf8(ErrorBoxText(error.what())));
    }
}

void ResponseWindow::CopyWindow() {
    try {
        // Takes the window at its current size, with the notes as they are scrolled at that
        // moment.
        CopyPictureToClipboard(grab().toImage());
    } catch (const std::exception& error) {
        ShowMessageBox(this, QMessageBox::Critical, QString::fromUtf8(ErrorBoxText(error.what())));
    }
}

StepResponse RecordResponse(const std::filesystem::path& settings_path,
                            const std::string& decimal_separator, float alfa,
                            const std::vector<SettingOverride>& overrides) {
    DiscardingLog log;
    Engine engine(log, settings_path, decimal_separator);
    engine.SetOverrides(overrides);
    StepResponse response;
    engine.StepResponseFor(alfa, response);
    // A refusal becomes an exception, so OpenResponseWindow never builds a window from a refused
    // response.
    if (response.refusal) {
        throw std::runtime_error(*response.refusal);
    }
    return response;
}

ResponseWindow* OpenResponseWindow(const std::filesystem::path& settings_path,
                                   const std::string& decimal_separator, float alfa,
                                   QWidget* parent, const ModelSettings* swept,
                                   const ResponseOrigin* origin) {
    // The two halves of an origin differ in form: with a comma as separator, the setting passed to
    // the engine reads "0,5", while the shown text keeps "0.5" until the window converts it.
    const std::vector<SettingOverride> overrides =
        origin != nullptr ? std::vector<SettingOverride>{origin->setting}
                          : std::vector<SettingOverride>{};
    // The recorded response is a temporary that lasts only until this statement ends, so the
    // window must take what it needs while it is constructed. If recording throws, no window is
    // shown.
    auto* window = new ResponseWindow(
        RecordResponse(settings_path, decimal_separator, alfa, overrides), parent, swept,
        decimal_separator, origin != nullptr ? origin->shown : std::string());
    window->show();
    return window;
}

}  // namespace modal::ui
