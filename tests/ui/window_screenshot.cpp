// window_screenshot SETTINGS PICTURE [RESPONSE [MAP [MARGINS]]]: opens the window on the
// settings, runs the sweep from its button, and saves what the X server shows of the window,
// frame included when a window manager draws one, as a PNG. With RESPONSE it then double-clicks
// the optimum's point on the chart and saves the step-response window that opens as well. With
// MAP it then builds the design map of the settings' plant from the chart menu, part 0.005 to
// 0.1 by 0.001 with alfa from 0.5 by 0.01, and saves its window with a cell's tool tip. With
// MARGINS it sweeps the plant with alfa from 1 by 0.02, opens the margins window from the chart
// menu and saves it once every point's margins are drawn. The documentation's pictures come
// from here.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include "engine/settings/texts.h"
#include "map_typing.h"
#include "ui/drawn_map.h"
#include "ui/form1.h"
#include "ui/line_chart.h"
#include "ui/map_dialog.h"
#include "ui/map_view.h"
#include "ui/map_window.h"
#include "ui/margins_window.h"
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

/// `settings` with alfa swept from `first` by `step`.
QByteArray DenseAlfa(const char* settings, const char* first, const char* step) {
    QFile file(QString::fromLocal8Bit(settings));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QRegularExpression("(?m)^alfa1=.*$"), QString("alfa1=") + first);
    text.replace(QRegularExpression("(?m)^alfastep=.*$"), QString("alfastep=") + step);
    return text.toUtf8();
}

/// Writes `text` as the settings file of a folder `name` of its own in `folder`: each window
/// reads the file beside it.
std::optional<std::filesystem::path> WriteSettings(const QTemporaryDir& folder, const char* name,
                                                   const QByteArray& text) {
    const std::filesystem::path path =
        std::filesystem::path(folder.path().toStdString()) / name / "modal-synth.txt";
    std::filesystem::create_directories(path.parent_path());
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) <= 0) {
        std::fprintf(stderr, "window_screenshot: cannot write %s\n", path.c_str());
        return std::nullopt;
    }
    return path;
}

/// Sweeps the settings of `form`, opens the margins window from the chart menu and saves it once
/// it shows every drawn point's margins.
bool SaveMargins(modal::ui::TForm1& form, const char* file) {
    auto* button = form.findChild<QPushButton*>("Button1");
    button->click();
    auto* chart = form.findChild<modal::ui::LineChart*>("Chart1");
    if (!QTest::qWaitFor([&] { return button->isEnabled(); }, 600'000)) {
        std::fputs("window_screenshot: the sweep did not end\n", stderr);
        return false;
    }
    form.findChild<QAction*>("ShowMargins")->trigger();
    auto* margins = form.findChild<modal::ui::MarginsWindow*>("MarginsWindow");
    if (margins == nullptr) {
        std::fputs("window_screenshot: no margins window opened\n", stderr);
        return false;
    }
    margins->move(16, 16);
    const auto drawn = chart->Series(0)->count();
    if (!QTest::qWaitForWindowExposed(margins) ||
        !QTest::qWaitFor([&] { return margins->Chart().Series(0)->count() >= drawn; }, 600'000)) {
        std::fputs("window_screenshot: the margins window did not fill\n", stderr);
        return false;
    }
    QTest::qWait(500);
    return SaveWindow(*margins, file);
}

/// Builds the map over part from the main window's chart menu, as a user types it, and saves its
/// window once filled, with the tool tip of the optimum of the row `row`.
bool SaveMap(modal::ui::TForm1& form, std::size_t row, const char* file) {
    form.findChild<QAction*>("BuildMap")->trigger();
    auto* dialog = form.findChild<modal::ui::MapDialog*>("MapDialog");
    if (dialog == nullptr) {
        std::fputs("window_screenshot: no map dialog opened\n", stderr);
        return false;
    }
    modal::testing::Type(*dialog, modal::testing::PartMapRequest());
    dialog->accept();
    auto* map = form.findChild<modal::ui::MapWindow*>("MapWindow");
    if (map == nullptr) {
        std::fputs("window_screenshot: no map window opened\n", stderr);
        return false;
    }
    map->move(16, 16);
    if (!QTest::qWaitForWindowExposed(map) ||
        !QTest::qWaitFor([&] { return map->Filled(); }, 600'000)) {
        std::fputs("window_screenshot: the map window did not fill\n", stderr);
        return false;
    }
    QTest::qWait(500);
    modal::ui::MapView& view = map->View();
    const modal::ui::DrawnMap& drawn = map->Map();
    const modal::ui::MapWindowRow* kept = drawn.Row(row);
    if (kept != nullptr && kept->figures.optimum) {
        const modal::ui::MapPlane plane = view.Plane();
        const auto index = static_cast<std::int64_t>(row);
        QPoint at =
            QPointF(plane.X(*kept->figures.optimum), plane.Y(drawn.Axis().Value(index))).toPoint();
        // A pixel is as wide as more than one cell: the one whose cell is the optimum's.
        for (const int dx : {0, -1, 1, -2, 2}) {
            const std::optional<modal::ui::MapHit> hit = view.HitAt(at + QPoint(dx, 0));
            if (hit && hit->cell && kept->cells[*hit->cell].alfa == *kept->figures.optimum) {
                at += QPoint(dx, 0);
                break;
            }
        }
        QToolTip::showText(view.mapToGlobal(at), view.ToolTipAt(at), &view);
        QTest::qWait(700);
    }
    return SaveWindow(*map, file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 6) {
        std::fputs(
            "usage: window_screenshot SETTINGS PICTURE.png [RESPONSE.png [MAP.png "
            "[MARGINS.png]]]\n",
            stderr);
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
    if (!SaveWindow(*response, argv[3])) {
        return 1;
    }
    if (argc == 4) {
        return 0;
    }
    response->close();

    // The map runs over the same plant, with alfa swept densely.
    const QTemporaryDir folder;
    const std::optional<std::filesystem::path> dense =
        WriteSettings(folder, "map", DenseAlfa(argv[1], "0.5", "0.01"));
    if (!dense) {
        return 1;
    }
    form.hide();
    modal::ui::TForm1 map_form(*dense);
    map_form.show();
    if (!QTest::qWaitForWindowExposed(&map_form)) {
        return 1;
    }
    // part = 0.03: the tool tip stands clear of the lines.
    if (!SaveMap(map_form, 25, argv[4])) {
        return 1;
    }
    if (argc == 5) {
        return 0;
    }
    map_form.hide();

    // The margins over the example's range of alfa, densely enough to read as curves.
    const std::optional<std::filesystem::path> margins_settings =
        WriteSettings(folder, "margins", DenseAlfa(argv[1], "1", "0.02"));
    if (!margins_settings) {
        return 1;
    }
    modal::ui::TForm1 margins_form(*margins_settings);
    margins_form.show();
    if (!QTest::qWaitForWindowExposed(&margins_form)) {
        return 1;
    }
    return SaveMargins(margins_form, argv[5]) ? 0 : 1;
}
