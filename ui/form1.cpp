#include "form1.h"

#include <algorithm>
#include <exception>
#include <malloc.h>
#include <optional>
#include <utility>

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

#include "chart_sweep_view.h"
#include "clipboard.h"
#include "drawn_map.h"
#include "drawn_margins.h"
#include "engine/settings/error_text.h"
#include "engine/settings/message_log.h"
#include "engine/settings/settings_warning_text.h"
#include "engine/settings/texts.h"
#include "engine/sweep/chart_series.h"
#include "engine/sweep/ending_text.h"
#include "engine/sweep/sweep_report.h"
#include "form_texts.h"
#include "info_bar.h"
#include "line_chart.h"
#include "map_texts.h"
#include "map_window.h"
#include "margins_window.h"
#include "memo_log.h"
#include "message_box.h"
#include "regional_numbers.h"
#include "response_window.h"
#include "sweep_chart_look.h"
#include "utf8_text.h"
#include "window_sweep_view.h"

namespace modal::ui {
namespace {

constexpr int kMemoHeight = 223;
/// The row of the buttons and the edit box: its gap below the chart, its height and its gap
/// above what follows.
constexpr int kRowGap = 7;
constexpr int kRowHeight = 25;
constexpr int kRowBottomGap = 8;
constexpr int kSettingsFileLeft = 432;
/// The share of the room beyond the window's first height that the chart takes; the log takes
/// the rest.
constexpr int kChartShareOfGrowth = 3;
constexpr int kShareDenominator = 4;
/// The log always keeps this many pixels, however much the information bar has to say.
constexpr int kLeastMemoHeight = 80;

/// The chart menu's item that shows or hides the unstable region.
constexpr const char* kShowUnstableRegion = "Показывать область неустойчивости";
/// The chart menu's item that opens the window of the margins over alfa.
constexpr const char* kShowMargins = "Показывать запасы устойчивости";

/// Lets Return (and Enter) press a focused push button, as Space does; a button outside a
/// dialog takes only Space by itself.
class ReturnPressesButton : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool is_return = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (is_return && key->modifiers() == Qt::NoModifier) {
                // A held key repeats; a button is pressed once per stroke, as with Space.
                if (!key->isAutoRepeat()) {
                    static_cast<QPushButton*>(watched)->click();
                }
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

/// The values of a sweep's point on the chart: alfa, with `alfa_decimals`, e and the control
/// peak, with a point as the log writes them (the tool tip puts in the user's separator).
QString SweepPointToolTip(const LineChart& chart, double alfa, int alfa_decimals) {
    const auto value_at = [&](int series) -> std::optional<double> {
        for (const QPointF& point : chart.Series(series)->points()) {
            if (point.x() == alfa) {
                return point.y();
            }
        }
        return std::nullopt;
    };
    QStringList lines = {
        QString::fromStdString(FormatLine(texts::kPointToolTipAlfa, alfa_decimals, alfa))};
    if (const std::optional<double> e = value_at(kErrorSeries)) {
        lines.append(QString::fromStdString(FormatLine(texts::kPointToolTipError, *e)));
    }
    if (const std::optional<double> peak = value_at(kPeakSeries)) {
        lines.append(QString::fromStdString(FormatLine(texts::kPointToolTipPeak, *peak)));
    }
    return lines.join('\n');
}

}  // namespace

TForm1::TForm1(std::filesystem::path settings_path, QWidget* parent)
    : QWidget(parent),
      Chart1(new LineChart(SweepChartLook(), this)),
      Button1(new QPushButton(Text(texts::kBuildChart), this)),
      Button2(new QPushButton(Text(texts::kCalculateParameters), this)),
      Edit1(new QLineEdit(this)),
      Memo1(new QPlainTextEdit(this)),
      PopupMenu1(new QMenu(this)),
      N1(PopupMenu1->addAction(Text(texts::kCopyChart))),
      N2(PopupMenu1->addAction(Text(texts::kCopyWindow))),
      N3(PopupMenu1->addAction(Text(kShowUnstableRegion))),
      reset_zoom_(PopupMenu1->addAction(Text(form_texts::kResetZoom))),
      info_bar_(new InfoBar(this)),
      settings_file_(new QLabel(this)),
      open_settings_folder_(new QAction(Text(form_texts::kOpenSettingsFolder), settings_file_)),
      ShowMargins(PopupMenu1->addAction(Text(kShowMargins))),
      BuildMap(PopupMenu1->addAction(Text(map_texts::kBuildMap))),
      settings_path_(std::move(settings_path)),
      chart_view_(std::make_unique<ChartSweepView>(*Chart1)),
      memo_log_(std::make_unique<MemoLog>(*Memo1)),
      engine_(std::make_unique<Engine>(*memo_log_, settings_path_, UserDecimalSeparator())),
      drawn_margins_(std::make_unique<DrawnMargins>()) {
    setObjectName("Form1");
    setWindowTitle(Text(texts::kFormCaption));
    // Where no "MS Sans Serif" is installed the font database picks its nearest match.
    setFont(QFont("MS Sans Serif", 8));

    Chart1->setObjectName("Chart1");
    Chart1->setGeometry(0, 0, LineChart::kInitialWidth, LineChart::kInitialHeight);
    Button1->setObjectName("Button1");
    Button1->setGeometry(8, 344, 137, 25);
    Button2->setObjectName("Button2");
    Button2->setGeometry(152, 344, 145, 25);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(304, 344, 121, 21);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(0, kClientHeight - kMemoHeight, kClientWidth, kMemoHeight);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setTabChangesFocus(true);
    PopupMenu1->setObjectName("PopupMenu1");
    N1->setObjectName("N1");
    N2->setObjectName("N2");
    N3->setObjectName("N3");
    // Remembered for as long as the window lives, not written anywhere.
    N3->setCheckable(true);
    N3->setChecked(true);
    reset_zoom_->setObjectName("ResetZoom");
    Edit1->setPlaceholderText(Text(form_texts::kEdit1Placeholder));

    settings_file_->setObjectName("SettingsFile");
    settings_file_->setToolTip(QFile::decodeName(settings_path_.c_str()) + '\n' +
                               Text(form_texts::kSettingsFileHint));
    settings_file_->setContextMenuPolicy(Qt::ActionsContextMenu);
    settings_file_->addAction(open_settings_folder_);
    open_settings_folder_->setObjectName("OpenSettingsFolder");

    sweep_view_ = std::make_unique<WindowSweepView>(
        *chart_view_, engine_->settings, [this](const SweepProgress& progress) {
            progress_ = QString::fromStdString(
                progress.left ? FormatLine(form_texts::kProgressWithTimeLeft, 100.0 * progress.done,
                                           progress.left->count())
                              : FormatLine(form_texts::kProgress, 100.0 * progress.done));
            UpdateCaption();
        });
    engine_->SetSettingsWarningHandler([this](const SettingsWarning& warning) {
        // The window reads the file beside the program, which it names on its own line.
        const std::string text = SettingsWarningText(
            warning, SettingsSource{settings_path_, false, UserDecimalSeparator()});
        if (!text.empty()) {
            info_bar_->AddLine(QString::fromStdString(text));
        }
    });
    margins_view_ = std::make_unique<MarginsSweepView>(*sweep_view_, *drawn_margins_, *engine_);
    ShowMargins->setObjectName("ShowMargins");
    ShowMargins->setCheckable(true);
    BuildMap->setObjectName("BuildMap");

    setTabOrder(Chart1, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Edit1);
    setTabOrder(Edit1, Memo1);

    auto* return_presses = new ReturnPressesButton(this);
    Button1->installEventFilter(return_presses);
    Button2->installEventFilter(return_presses);
    Chart1->SetToolTipText([this](const ChartHit& hit) {
        QString text = SweepPointToolTip(*Chart1, hit.value.x(), DrawnAlfaDecimals(hit.value.x()));
        const QString radius = SpectralRadiusLine(hit.value.x());
        if (!radius.isEmpty()) {
            text += '\n' + radius;
        }
        // The points carry the sweep's float alfa exactly.
        const std::optional<LoopMargins> margins =
            drawn_margins_->At(static_cast<float>(hit.value.x()));
        text += '\n' + QString::fromStdString(MarginsBriefText(margins));
        return WithDecimalSeparator(text.toStdString(), UserDecimalSeparator());
    });
    Chart1->SetShadeToolTipText([this](double from) {
        return UnstableRegionToolTip(from, DrawnAlfaDecimals(), UserDecimalSeparator());
    });

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Chart1, &LineChart::ContextPopup, this, &TForm1::Chart1ContextPopup);
    connect(Chart1, &LineChart::PointDoubleClicked, this, &TForm1::Chart1DblClick);
    connect(N1, &QAction::triggered, this, &TForm1::N1Click);
    connect(N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(N3, &QAction::toggled, this, &TForm1::N3Click);
    connect(reset_zoom_, &QAction::triggered, Chart1, &LineChart::RestoreAutoScale);
    connect(PopupMenu1, &QMenu::aboutToShow, this,
            [this] { reset_zoom_->setEnabled(!Chart1->IsAutoScaled()); });
    connect(open_settings_folder_, &QAction::triggered, this, &TForm1::OpenSettingsFolder);
    connect(info_bar_, &InfoBar::LinesChanged, this, &TForm1::PlaceChildren);
    connect(ShowMargins, &QAction::toggled, this, &TForm1::ShowMarginsClick);
    connect(BuildMap, &QAction::triggered, this, &TForm1::BuildMapClick);

    // Any lower and the log, which keeps the bottom edge, would cover the buttons and the chart.
    setMinimumSize(kClientWidth, kClientHeight);
    resize(kClientWidth, kClientHeight);
    move(kLeft, kTop);
}

TForm1::~TForm1() = default;

void TForm1::ShowUnstableRegion() {
    const bool shown = !sweeping_ && N3->isChecked();
    Chart1->SetXReach(shown ? unstable_reach_ : std::nullopt);
    Chart1->SetShadedFrom(shown ? unstable_from_ : std::nullopt);
    Chart1->SetFailingSpans(sweeping_ ? std::vector<AlfaSpan>{} : failing_spans_);
}

int TForm1::DrawnAlfaDecimals(std::optional<double> alfa) const {
    const std::optional<ModelSettings>& drawn = engine_->DrawnSettings();
    if (!drawn) {
        return kLogAlfaDecimals;
    }
    // The points carry the sweep's float alfa exactly.
    return alfa ? AlfaDecimals(*drawn, static_cast<float>(*alfa)) : AlfaDecimals(drawn->alfastep);
}

QString TForm1::SpectralRadiusLine(double alfa) const {
    // The points carry the sweep's float alfa exactly.
    const std::optional<PointStability> loop =
        engine_->DrawnPointStability(static_cast<float>(alfa));
    if (!loop) {
        return {};
    }
    std::string line = FormatLine(form_texts::kPointToolTipRadius, loop->spectral_radius);
    if (!loop->stable) {
        line += form_texts::kPointToolTipUnstable;
    }
    return QString::fromStdString(line);
}

void TForm1::RunCommand(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& error) {
        ShowMessageBox(this, QMessageBox::Critical, QString::fromUtf8(ErrorBoxText(error.what())));
    }
}

void TForm1::SetSweeping(bool sweeping) {
    sweeping_ = sweeping;
    Button1->setEnabled(!sweeping);
    Button2->setEnabled(!sweeping);
    progress_.clear();
    UpdateCaption();
}

void TForm1::UpdateCaption() {
    QString caption = Text(texts::kFormCaption) + progress_;
    if (close_requested_) {
        caption += Text(sweeping_ ? form_texts::kClosingAfterSweep : form_texts::kClosingNow);
    }
    setWindowTitle(caption);
}

void TForm1::OpenSettingsFolder() {
    // The desktop's own handler of a folder's address: no command line is built from the path.
    const QFileInfo file(QFile::decodeName(settings_path_.c_str()));
    QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath()));
}

void TForm1::PlaceChildren() {
    const int growth = std::max(0, height() - kClientHeight);
    const int chart_height =
        LineChart::kInitialHeight + growth * kChartShareOfGrowth / kShareDenominator;
    Chart1->setGeometry(0, 0, width(), chart_height);
    const int row = chart_height + kRowGap;
    Button1->move(Button1->x(), row);
    Button2->move(Button2->x(), row);
    Edit1->move(Edit1->x(), row);
    const int file_width = std::max(0, width() - kSettingsFileLeft - kRowBottomGap);
    settings_file_->setGeometry(kSettingsFileLeft, row, file_width, kRowHeight);
    const QString shown =
        Text(form_texts::kSettingsFile) + QFile::decodeName(settings_path_.c_str());
    settings_file_->setText(
        settings_file_->fontMetrics().elidedText(shown, Qt::ElideMiddle, file_width));

    int below_row = row + kRowHeight + kRowBottomGap;
    const int bar_height =
        info_bar_->HeightFor(width(), std::max(0, height() - below_row - kLeastMemoHeight));
    info_bar_->setGeometry(0, below_row, width(), bar_height);
    // Laid out afresh, it shows its first lines whole rather than wherever the resize left it.
    info_bar_->verticalScrollBar()->setValue(0);
    below_row += bar_height;
    // The log shows its newest line, however its room changes, unless the user scrolled away.
    QScrollBar& scroll_bar = *Memo1->verticalScrollBar();
    const bool at_newest = scroll_bar.value() == scroll_bar.maximum();
    Memo1->setGeometry(0, below_row, width(), height() - below_row);
    if (at_newest) {
        scroll_bar.setValue(scroll_bar.maximum());
    }
}

void TForm1::Button1Click() {
    // The sweep lets the window handle input between its points: neither command may start
    // again under it, nor once the window is to close.
    if (sweeping_ || close_requested_) {
        return;
    }
    // Disabled, the buttons hand the keyboard focus on; it comes back when the sweep ends,
    // unless the user has put it somewhere else meanwhile.
    const QPointer<QWidget> had_focus = focusWidget();
    info_bar_->Clear();
    SetSweeping(true);
    // The region of an earlier sweep says nothing about the points this one draws.
    ShowUnstableRegion();
    const QPointer<QWidget> fell_to = focusWidget();
    RunCommand([this] {
        // Every point drawn shows before the report, and before the error box of a fault.
        try {
            engine_->RunSweep(*margins_view_, margins_view_->AnalysisForNextSweep());
        } catch (...) {
            Chart1->FlushPoints();
            throw;
        }
        Chart1->FlushPoints();
    });
    sweep_view_->ResumeDrawing();
    const SweepReport& sweep = engine_->LastSweep();
    // A refused sweep left the chart, and so its region, as they were.
    if (sweep.drew) {
        unstable_from_ = sweep.UnstableRegionStart();
        unstable_reach_ = sweep.UnstableRegionReach();
        failing_spans_ = sweep.requirements ? sweep.requirements->failing : std::vector<AlfaSpan>{};
    }
    if (const std::string ending = SweepEndingText(sweep); !ending.empty()) {
        info_bar_->AddLine(QString::fromStdString(ending));
    }
    SetSweeping(false);
    ShowUnstableRegion();
    // A sweep's buffers (the workers' batches, the chart's drawing at the window's size) are
    // freed by now; the allocator would keep their pages for the process's whole life.
    malloc_trim(0);
    if (had_focus != nullptr && had_focus != fell_to && focusWidget() == fell_to) {
        had_focus->setFocus(Qt::OtherFocusReason);
    }
    if (close_requested_) {
        // The report has just arrived: it stays in view a moment, the commands stay off, and a
        // second close does not wait.
        Button1->setEnabled(false);
        Button2->setEnabled(false);
        UpdateCaption();
        QTimer::singleShot(kReportPause, this, [this] { close(); });
    }
}

void TForm1::Button2Click() {
    if (sweeping_ || close_requested_) {
        return;
    }
    info_bar_->Clear();
    RunCommand([this] {
        const std::string typed = Edit1->text().toStdString();
        if (engine_->CalculateForTypedAlfa(typed) == Ending::kNotANumber) {
            QString text = Text(texts::kAlfaRequired);
            const std::string separator = UserDecimalSeparator();
            if (ReadsWithOtherSeparator(typed, separator)) {
                text += '\n' + QString::fromStdString(
                                   FormatLine(form_texts::kSeparatorHint, separator.c_str()));
            }
            ShowMessageBox(this, QMessageBox::NoIcon, text);
        }
    });
}

void TForm1::Chart1DblClick(QPointF point) {
    // The points carry the sweep's float alfa exactly.
    RunCommand([&] {
        const std::optional<ModelSettings>& drawn = engine_->DrawnSettings();
        OpenResponseWindow(settings_path_, UserDecimalSeparator(), static_cast<float>(point.x()),
                           this, drawn ? &*drawn : nullptr);
    });
}

void TForm1::Chart1ContextPopup(const QPoint& position) {
    PopupMenu1->popup(Chart1->mapToGlobal(position));
}

void TForm1::N1Click() {
    RunCommand([this] { CopyPictureToClipboard(Chart1->RenderPicture()); });
}

void TForm1::N2Click() {
    RunCommand([this] { CopyPictureToClipboard(grab().toImage()); });
}

void TForm1::N3Click() {
    ShowUnstableRegion();
}

void TForm1::ShowMarginsClick(bool checked) {
    if (!checked) {
        if (margins_window_ != nullptr) {
            margins_window_->hide();
        }
        return;
    }
    if (margins_window_ == nullptr) {
        margins_window_ = new MarginsWindow(*drawn_margins_, this);
        connect(margins_window_, &MarginsWindow::Closed, this,
                [this] { ShowMargins->setChecked(false); });
    }
    margins_window_->show();
    margins_window_->raise();
}

QString TForm1::MapWindowProblem(const MapAxis& axis) const {
    const std::optional<MapSweptRange> swept =
        SweptRangeOf(settings_path_, UserDecimalSeparator(), axis);
    if (!swept || swept->count * axis.rows <= kMostWindowMapPoints) {
        return {};
    }
    return QString::fromStdString(FormatLine(map_texts::kTooManyPoints,
                                             static_cast<long long>(axis.rows),
                                             static_cast<long long>(swept->count)));
}

void TForm1::BuildMapClick() {
    // Not modal to the application: a sweep under way goes on while the dialog is open.
    auto* dialog = new MapDialog(
        map_request_, UserDecimalSeparator(),
        [this](const MapAxis& axis) { return MapWindowProblem(axis); }, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        map_request_ = dialog->Request();
        if (result == QDialog::Accepted && dialog->Axis()) {
            RunCommand([&] {
                auto* window =
                    new MapWindow(settings_path_, *dialog->Axis(), UserDecimalSeparator(), this);
                window->show();
            });
        }
    });
    dialog->open();
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (sweeping_) {
        // The sweep runs on to its end and logs its report; the window closes after it, and
        // says so meanwhile.
        close_requested_ = true;
        sweep_view_->StopDrawing();
        UpdateCaption();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TForm1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) {
        engine_->SetDecimalSeparator(UserDecimalSeparator());
    }
    QWidget::changeEvent(event);
}

void TForm1::resizeEvent(QResizeEvent* event) {
    PlaceChildren();
    QWidget::resizeEvent(event);
}

}  // namespace modal::ui
