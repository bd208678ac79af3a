// window_screenshot SETTINGS PICTURE [RESPONSE]: opens the window on the settings, runs the
// sweep from its button, and saves what the X server shows of the window, frame included when
// a window manager draws one, as a PNG. With RESPONSE it then double-clicks the optimum's point
// on the chart and saves the step-response window that opens as well. The documentation's
// pictures come from here.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include <QApplication>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include "engine/settings/texts.h"
#include "ui/form1.h"
#include "ui/line_chart.h"
#include "ui/response_window.h"

namespace {

bool SaveWindow(QWidget& window, const char* file) {
    const QRect frame = window.frameGeometry();
    const QPixmap picture =
        window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (!picture.save(QString::fromLocal8Bit(file), "PNG")) {
        std::fprintf(stderr, "window_screenshot: cannot write %s\n", file);
        return false;
    }
    return true;
}

/// The optimum the sweep reported in the log's last line.
double ReportedOptimum(const QPlainTextEdit& log) {
    static const QRegularExpression optimum(QString::fromUtf8("alfaопт=([0-9.]+)"));
    const QRegularExpressionMatch match = optimum.match(log.toPlainText().split('\n').back());
    return match.hasMatch() ? match.captured(1).toDouble() : std::nan("");
}

/// Double-clicks the e(alfa) point nearest to `alfa` and returns the window that opens.
modal::ui::ResponseWindow* OpenResponse(modal::ui::TForm1& form, double alfa) {
    auto* chart = form.findChild<modal::ui::LineChart*>("Chart1");
    const QList<QPointF> points = chart->Series(0)->points();
    QPointF nearest(std::numeric_limits<double>::infinity(), 0.0);
    for (const QPointF& point : points) {
        if (std::abs(point.x() - alfa) < std::abs(nearest.x() - alfa)) {
            nearest = point;
        }
    }
    if (!std::isfinite(nearest.x())) {
        return nullptr;
    }
    QTest::mouseDClick(chart->viewport(), Qt::LeftButton, {},
                       chart->PointPosition(0, nearest).toPoint());
    return form.findChild<modal::ui::ResponseWindow*>();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fputs("usage: window_screenshot SETTINGS PICTURE.png [RESPONSE.png]\n", stderr);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(modal::texts::kApplicationTitle));
    modal::ui::TForm1 form(std::filesystem::path{argv[1]});
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fputs("window_screenshot: the window did not appear\n", stderr);
        return 1;
    }
    // Let the window manager settle the frame before the sweep draws.
    QTest::qWait(500);
    form.findChild<QPushButton*>("Button1")->click();
    QTest::qWait(500);
    if (!SaveWindow(form, argv[2])) {
        return 1;
    }
    if (argc == 3) {
        return 0;
    }

    const double optimum = ReportedOptimum(*form.findChild<QPlainTextEdit*>("Memo1"));
    modal::ui::ResponseWindow* response = OpenResponse(form, optimum);
    if (response == nullptr) {
        std::fputs("window_screenshot: no step-response window opened\n", stderr);
        return 1;
    }
    // Clear of the main window's position on the screen, wherever it opened.
    response->move(16, 16);
    if (!QTest::qWaitForWindowExposed(response)) {
        std::fputs("window_screenshot: the step-response window did not appear\n", stderr);
        return 1;
    }
    QTest::qWait(500);
    return SaveWindow(*response, argv[3]) ? 0 : 1;
}
