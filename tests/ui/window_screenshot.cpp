// window_screenshot SETTINGS PICTURE: opens the window on the settings, runs the sweep from its
// button, and saves what the X server shows of the window, frame included when a window
// manager draws one, as a PNG. The documentation's picture of the window comes from here.
#include <cstdio>
#include <filesystem>

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "engine/texts.h"
#include "ui/form1.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: window_screenshot SETTINGS PICTURE.png\n", stderr);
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
    const QRect frame = form.frameGeometry();
    const QPixmap picture =
        form.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (!picture.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "window_screenshot: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
