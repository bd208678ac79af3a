/*
 * Fills a window with a map whose rows a separate computation works out while the window stays
 * responsive. The constructor builds the widgets, starts the computation and then a timer; on each
 * tick TakeRows moves the finished rows into the one DrawnMap that the view, the caption, the
 * status line and the tool tips share. A row can be absent until it has been taken, so lookups by
 * row have to cope with null. Closing stops the computation and the timer, and the destructor then
 * takes things down in a fixed order: computation, view, map.
 */
#include "map_window.h"

#include <chrono>
#include <exception>
#include <utility>

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "clipboard.h"
#include "drawn_map.h"
#include "engine/map/map_rows.h"
#include "engine/settings/error_text.h"
#include "engine/settings/message_log.h"
#include "engine/settings/settings_warning_text.h"
#include "engine/settings/texts.h"
#include "engine/sweep_analysis.h"
#include "form_texts.h"
#include "map_texts.h"
#include "map_view.h"
#include "message_box.h"
#include "regional_numbers.h"
#include "response_window.h"
#include "utf8_text.h"

namespace modal::ui {
namespace {

/// How often the window takes the rows that ended: well within a frame.
constexpr std::chrono::milliseconds kPollInterval{10};

/// The map's picture in the window is the command line's, 900 x 600.
constexpr int kViewWidth = kMapPictureWidth;
constexpr int kViewHeight = kMapPictureHeight;

}  // namespace

// The initialisers run in the order the members are declared, and several lean on earlier ones:
// the range is read with decimal_separator_ because the parameter has already been moved from, the
// view needs the map, and the actions need the menu. Keep the declarations in that order.
MapWindow::MapWindow(const std::filesystem::path& settings_path, MapAxis axis,
                     std::string decimal_separator, QWidget* parent)
    : QWidget(parent, Qt::Window),
      settings_path_(settings_path),
      decimal_separator_(std::move(decimal_separator)),
      map_(std::make_unique<DrawnMap>(axis, SweptRangeOf(settings_path, decimal_separator_, axis))),
      view_(new MapView(*map_, decimal_separator_, this)),
      status_(new QLabel(this)),
      menu_(new QMenu(this)),
      copy_map_(menu_->addAction(Text(map_texts::kCopyMap))),
      copy_window_(menu_->addAction(Text(texts::kCopyWindow))),
      reset_zoom_(menu_->addAction(Text(form_texts::kResetZoom))) {
    setObjectName("MapWindow");
    setAttribute(Qt::WA_DeleteOnClose);
    view_->setObjectName("MapView");
    status_->setObjectName("MapStatus");
    status_->setWordWrap(true);
    status_->setContentsMargins(6, 2, 6, 4);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    menu_->setObjectName("MapPopupMenu");
    copy_map_->setObjectName("CopyMap");
    copy_window_->setObjectName("CopyMapWindow");
    reset_zoom_->setObjectName("MapResetZoom");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view_, 1);
    layout->addWidget(status_);
    // The view can shrink to half the picture's size each way, 450 x 300 for 900 x 600. Its
    // stretch of 1 gives it the extra height, while the status line keeps to what its text needs.
    view_->setMinimumSize(kViewWidth / 2, kViewHeight / 2);

    view_->SetToolTipText([this](const MapHit& hit) { return ToolTip(hit); });
    connect(view_, &MapView::ContextPopup, this, &MapWindow::ContextPopup);
    connect(view_, &MapView::CellDoubleClicked, this, &MapWindow::OpenResponse);
    connect(copy_map_, &QAction::triggered, this, [this] { Copy(view_->RenderPicture()); });
    connect(copy_window_, &QAction::triggered, this, [this] { Copy(grab().toImage()); });
    connect(reset_zoom_, &QAction::triggered, view_, &MapView::RestoreAutoScale);
    // The zoom can change between two openings of the menu, so the action's state is worked out
    // afresh each time the menu is about to show.
    connect(menu_, &QMenu::aboutToShow, this,
            [this] { reset_zoom_->setEnabled(!view_->IsAutoScaled()); });

    UpdateCaption();
    // The label needs its text before the resize below, since the height of a word-wrapped label
    // depends on what it holds.
    UpdateStatus();
    // The map at the size of the command line's picture, the line under it as wide as it.
    resize(kViewWidth, kViewHeight + status_->heightForWidth(kViewWidth));

    MapRun run;
    run.settings_path = settings_path_;
    run.decimal_separator = decimal_separator_;
    run.axis = std::move(axis);
    // The stability boundary each row draws, as `map` works it out for its picture.
    run.analysis = SweepAnalysis::kRegion;
    view_->SetCoresBusy(true);
    poll_.setInterval(kPollInterval);
    connect(&poll_, &QTimer::timeout, this, &MapWindow::TakeRows);
    // The computation must exist before the timer starts, as TakeRows uses it without a null
    // check. The axis moved into the run is the parameter, so nothing below may read it; the
    // window's other methods ask the map for its axis.
    computation_ = std::make_unique<MapComputation>(std::move(run));
    poll_.start();
}

// No tick may find the computation gone, so the timer stops first. Deleting the view here also
// takes it off the window's list of children, so QWidget's destructor does not delete it again.
MapWindow::~MapWindow() {
    poll_.stop();
    computation_.reset();
    // The view, a child, would otherwise outlive the rows it draws.
    delete view_;
}

// Runs on the window's thread at each tick of poll_, the only place where rows enter the map, so
// drawing and tool tips need no lock on it.
void MapWindow::TakeRows() {
    MapComputation::Taken taken = computation_->Take();
    for (auto& [index, row] : taken.rows) {
        map_->AddRow(index, std::move(row));
    }
    const SettingsSource source{settings_path_, false, decimal_separator_};
    for (const SettingsWarning& warning : taken.warnings) {
        // A warning whose text comes out empty is dropped, which keeps blank lines out of the
        // status.
        if (const std::string text = SettingsWarningText(warning, source); !text.empty()) {
            warnings_.append(QString::fromStdString(text));
        }
    }
    // An error stays once it is set: a later take without one does not clear it.
    if (!taken.error.empty()) {
        error_ = QString::fromStdString(taken.error);
    }
    // Most ticks may bring nothing, and at one every 10 ms the labels would be rebuilt up to 100
    // times a second for no change. Moving the rows out above emptied the elements, not the
    // container, so empty() still tells whether some came.
    if (!taken.rows.empty() || !taken.warnings.empty() || taken.over) {
        UpdateCaption();
        UpdateStatus();
    }
    if (!taken.over) {
        if (!taken.rows.empty()) {
            view_->MapChanged();
        }
        return;
    }
    poll_.stop();
    view_->SetCoresBusy(false);
    // The last batch skips MapChanged and goes to the view through this call, which comes before
    // the signal because MapFilled promises that the rows show.
    view_->FlushRows();
    // Set ahead of the signal, so that a slot asking Filled() gets true. This point is reached
    // after an error too, so MapFilled does not mean success; error_ tells the difference.
    filled_ = true;
    emit MapFilled();
}

void MapWindow::UpdateCaption() {
    QString caption =
        QString::fromStdString(FormatLine(map_texts::kWindowTitle, map_->Axis().key.c_str()));
    if (!filled_ && poll_.isActive()) {
        // The share is a fraction, scaled to percent below: 45 rows of 180 give 0.25, shown as 25.
        // The lower bound of 1 keeps an axis without rows from dividing by zero.
        const double done = static_cast<double>(map_->RowsDone()) /
                            static_cast<double>(std::max<std::int64_t>(map_->Axis().rows, 1));
        caption += QString::fromStdString(FormatLine(form_texts::kProgress, 100.0 * done));
    }
    setWindowTitle(caption);
}

void MapWindow::UpdateStatus() {
    const std::int64_t done = map_->RowsDone();
    const auto count = static_cast<long long>(done);
    QString text;
    // An error outranks the count, so a map that stopped early reads as stopped, with the rows it
    // reached, rather than as still running.
    if (!error_.isEmpty()) {
        text = QString::fromStdString(
            FormatLine(map_texts::kMapStopped, error_.toStdString().c_str()));
        text += "; " + QString::fromStdString(FormatLine(
                           map_texts::kRowsDone, count, static_cast<long long>(map_->Axis().rows)));
    } else if (done < map_->Axis().rows) {
        text = QString::fromStdString(
            FormatLine(map_texts::kRowsDone, count, static_cast<long long>(map_->Axis().rows)));
    } else {
        text = QString::fromStdString(FormatLine(map_texts::kMapDone, count));
    }
    if (map_->RowsFailed() > 0) {
        text += QString::fromStdString(
            FormatLine(map_texts::kRowsFailed, static_cast<long long>(map_->RowsFailed())));
    }
    for (const QString& warning : warnings_) {
        text += '\n' + warning;
    }
    status_->setText(text);
    // The empty style sheet takes the label back to its normal colour.
    status_->setStyleSheet(error_.isEmpty() ? QString() : QStringLiteral("color: red"));
}

QString MapWindow::StatusText() const {
    return status_->text();
}

// The first line names the row's value; what follows depends on how far the row got: not taken
// yet, a cell with values, a failure, an ending, or none of these. A failure is preferred to an
// ending when a row has both.
QString MapWindow::ToolTip(const MapHit& hit) const {
    const MapAxis& axis = map_->Axis();
    const auto index = static_cast<std::int64_t>(hit.row);
    QStringList lines = {QString::fromStdString(axis.key + "=" + RowValueText(axis, index))};
    const MapWindowRow* row = map_->Row(hit.row);
    if (row == nullptr) {
        lines.append(Text(map_texts::kRowPending));
    } else if (hit.cell && row->settings) {
        // The same index serves cells and umax, so the two have to run in parallel; at() throws if
        // either is too short.
        const ModalMapCell& cell = row->cells.at(*hit.cell);
        // The cells carry the sweep's float alfa exactly.
        const auto alfa = static_cast<float>(cell.alfa);
        lines.append(QString::fromStdString(
            FormatLine(texts::kPointToolTipAlfa, AlfaDecimals(*row->settings, alfa), cell.alfa)));
        lines.append(QString::fromStdString(FormatLine(texts::kPointToolTipError, cell.e)));
        lines.append(QString::fromStdString(
            FormatLine(texts::kPointToolTipPeak, AsDouble(row->umax.at(*hit.cell)))));
        // Without a stability result the tool tip leaves the radius line out instead of showing a
        // made-up number.
        if (const std::optional<PointStability> loop = LoopStabilityAt(*row->settings, alfa)) {
            std::string radius = FormatLine(form_texts::kPointToolTipRadius, loop->spectral_radius);
            if (!loop->stable) {
                radius += form_texts::kPointToolTipUnstable;
            }
            lines.append(QString::fromStdString(radius));
        }
        if (const ModalMapMarks* marks = map_->Marks();
            marks != nullptr && MapRequirementsFail(*marks, hit.row, cell.alfa)) {
            lines.append(Text(map_texts::kRequirementsFail));
        }
    } else if (!row->failure.empty()) {
        lines.append(QString::fromStdString(row->failure));
    } else if (!row->ending.empty()) {
        lines.append(QString::fromStdString(row->ending));
    } else {
        lines.append(Text(map_texts::kNotRunHere));
    }
    // The separator is applied once to the joined text, so the lines above are formatted without
    // regard to it.
    return WithDecimalSeparator(lines.join('\n').toStdString(), decimal_separator_);
}

void MapWindow::OpenResponse(std::size_t row_index, std::size_t cell) {
    const MapWindowRow* row = map_->Row(row_index);
    // A double click can land on a row that has not arrived, or beyond the cells of a row that
    // ended early; both are ignored.
    if (row == nullptr || cell >= row->cells.size()) {
        return;
    }
    const MapAxis& axis = map_->Axis();
    const auto index = static_cast<std::int64_t>(row_index);
    // The run takes the row's very text; the window names the value it reads as.
    const ResponseOrigin origin{RowOverride(axis, index, decimal_separator_),
                                axis.key + "=" + RowValueText(axis, index)};
    // An exception must not travel from a slot into Qt's event loop, so failures end in a message
    // box. The response window goes to this window's parent when there is one, because this window
    // deletes itself on closing and would take its children along.
    try {
        // The cells carry the sweep's float alfa exactly.
        OpenResponseWindow(settings_path_, decimal_separator_,
                           static_cast<float>(row->cells[cell].alfa),
                           parentWidget() != nullptr ? parentWidget() : this,
                           row->settings ? &*row->settings : nullptr, &origin);
    } catch (const std::exception& error) {
        ShowMessageBox(this, QMessageBox::Critical, QString::fromUtf8(ErrorBoxText(error.what())));
    }
}

void MapWindow::ContextPopup(const QPoint& position) {
    // popup() returns at once, unlike exec(), so the timer's ticks and the drawing go on while the
    // menu is open.
    menu_->popup(view_->mapToGlobal(position));
}

void MapWindow::Copy(const QImage& picture) {
    try {
        CopyPictureToClipboard(picture);
    } catch (const std::exception& error) {
        ShowMessageBox(this, QMessageBox::Critical, QString::fromUtf8(ErrorBoxText(error.what())));
    }
}

void MapWindow::closeEvent(QCloseEvent* event) {
    // No row starts from here on, and the rows under way stop at their next point.
    computation_->Stop();
    // With the timer stopped TakeRows no longer runs, so a map closed before its end never emits
    // MapFilled.
    poll_.stop();
    QWidget::closeEvent(event);
}

}  // namespace modal::ui
