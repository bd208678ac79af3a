#include "form1.h"

#include <exception>
#include <optional>
#include <utility>

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLineSeries>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "chart_sweep_view.h"
#include "clipboard.h"
#include "drawn_margins.h"
#include "engine/settings/error_text.h"
#include "engine/settings/message_log.h"
#include "engine/settings/texts.h"
#include "engine/sweep/chart_series.h"
#include "engine/sweep/sweep_report.h"
#include "form_texts.h"
#include "line_chart.h"
#include "margins_window.h"
#include "memo_log.h"
#include "message_box.h"
#include "response_window.h"
#include "sweep_chart_look.h"
#include "utf8_text.h"

namespace modal::ui {
namespace {

constexpr int kMemoHeight = 223;

/// The chart menu's item that shows or hides the unstable region.
constexpr const char* kShowUnstableRegion = "Показывать область неустойчивости";
/// The chart menu's item that opens the window of the margins over alfa.
constexpr const char* kShowMargins = "Показывать запасы устойчивости";

/// The tool tip's analysis line: the sampled loop's spectral radius, and the verdict where the
/// loop does not settle.
constexpr const char* kPointToolTipRadius = "ρ=%.4f";
constexpr const char* kPointToolTipUnstable = " (неустойчива)";

/// The decimal separator of the user's regional settings.
std::string UserDecimalSeparator() {
    return QLocale::system().decimalPoint().toStdString();
}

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

/// The values of a sweep's point on the chart: alfa, e and the control peak, with a point as
/// the log writes them.
QString SweepPointToolTip(const LineChart& chart, double alfa) {
    const auto value_at = [&](int series) -> std::optional<double> {
        for (const QPointF& point : chart.Series(series)->points()) {
            if (point.x() == alfa) {
                return point.y();
            }
        }
        return std::nullopt;
    };
    QStringList lines = {QString::fromStdString(FormatLine(texts::kPointToolTipAlfa, alfa))};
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
      ShowMargins(PopupMenu1->addAction(Text(kShowMargins))),
      settings_path_(std::move(settings_path)),
      chart_view_(std::make_unique<ChartSweepView>(*Chart1)),
      memo_log_(std::make_unique<MemoLog>(*Memo1)),
      engine_(std::make_unique<Engine>(*memo_log_, settings_path_, UserDecimalSeparator())),
      drawn_margins_(std::make_unique<DrawnMargins>()),
      sweep_view_(std::make_unique<MarginsSweepView>(*chart_view_, *drawn_margins_, *engine_)) {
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
    ShowMargins->setObjectName("ShowMargins");
    ShowMargins->setCheckable(true);

    setTabOrder(Chart1, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Edit1);
    setTabOrder(Edit1, Memo1);

    auto* return_presses = new ReturnPressesButton(this);
    Button1->installEventFilter(return_presses);
    Button2->installEventFilter(return_presses);
    Chart1->SetToolTipText([this](const ChartHit& hit) {
        QString text = SweepPointToolTip(*Chart1, hit.value.x());
        const QString radius = SpectralRadiusLine(hit.value.x());
        if (!radius.isEmpty()) {
            text += '\n' + radius;
        }
        // The points carry the sweep's float alfa exactly.
        const std::optional<LoopMargins> margins =
            drawn_margins_->At(static_cast<float>(hit.value.x()));
        return text + '\n' + QString::fromStdString(MarginsBriefText(margins));
    });

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Chart1, &LineChart::ContextPopup, this, &TForm1::Chart1ContextPopup);
    connect(Chart1, &LineChart::PointDoubleClicked, this, &TForm1::Chart1DblClick);
    connect(N1, &QAction::triggered, this, &TForm1::N1Click);
    connect(N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(N3, &QAction::toggled, this, &TForm1::N3Click);
    connect(ShowMargins, &QAction::toggled, this, &TForm1::ShowMarginsClick);

    // Any lower and the log, which keeps the bottom edge, would cover the buttons and the chart.
    setMinimumSize(kClientWidth, kClientHeight);
    resize(kClientWidth, kClientHeight);
    move(kLeft, kTop);
}

TForm1::~TForm1() = default;

void TForm1::ShowUnstableRegion() {
    Chart1->SetShadedFrom(!sweeping_ && N3->isChecked() ? unstable_from_ : std::nullopt);
}

QString TForm1::SpectralRadiusLine(double alfa) const {
    // The points carry the sweep's float alfa exactly.
    const std::optional<PointStability> loop =
        engine_->DrawnPointStability(static_cast<float>(alfa));
    if (!loop) {
        return {};
    }
    std::string line = FormatLine(kPointToolTipRadius, loop->spectral_radius);
    if (!loop->stable) {
        line += kPointToolTipUnstable;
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
    SetSweeping(true);
    // The region of an earlier sweep says nothing about the points this one draws.
    ShowUnstableRegion();
    const QPointer<QWidget> fell_to = focusWidget();
    RunCommand([this] {
        // Every point drawn shows before the report, and before the error box of a fault.
        try {
            engine_->RunSweep(*sweep_view_, sweep_view_->AnalysisForNextSweep());
        } catch (...) {
            Chart1->FlushPoints();
            throw;
        }
        Chart1->FlushPoints();
    });
    // A refused sweep left the chart, and so its region, as they were.
    if (const SweepReport& sweep = engine_->LastSweep(); sweep.drew) {
        unstable_from_ = sweep.stability ? sweep.stability->RegionStart() : std::nullopt;
    }
    SetSweeping(false);
    ShowUnstableRegion();
    if (had_focus != nullptr && had_focus != fell_to && focusWidget() == fell_to) {
        had_focus->setFocus(Qt::OtherFocusReason);
    }
    if (close_requested_) {
        // The report has just arrived: it stays in view a moment, the commands stay off, and a
        // second close does not wait.
        Button1->setEnabled(false);
        Button2->setEnabled(false);
        setWindowTitle(Text(texts::kFormCaption) + Text(form_texts::kClosingNow));
        QTimer::singleShot(kReportPause, this, [this] { close(); });
    }
}

void TForm1::Button2Click() {
    if (sweeping_ || close_requested_) {
        return;
    }
    RunCommand([this] {
        if (engine_->CalculateForTypedAlfa(Edit1->text().toStdString()) == Ending::kNotANumber) {
            ShowMessageBox(this, QMessageBox::NoIcon, Text(texts::kAlfaRequired));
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

void TForm1::closeEvent(QCloseEvent* event) {
    if (sweeping_) {
        // The sweep runs on to its end and logs its report; the window closes after it, and
        // says so meanwhile.
        close_requested_ = true;
        setWindowTitle(Text(texts::kFormCaption) + Text(form_texts::kClosingAfterSweep));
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
    // The chart keeps the top edge and the log the bottom edge, both the full width; the
    // buttons and the edit box stay where they are.
    Chart1->setGeometry(0, 0, width(), Chart1->height());
    Memo1->setGeometry(0, height() - kMemoHeight, width(), kMemoHeight);
    QWidget::resizeEvent(event);
}

}  // namespace modal::ui
