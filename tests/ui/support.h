#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "tests/support/temp_file.h"

namespace modal::testing {

/// The settings of the worked example as the shipped example file has them: the control
/// peak passes u0 = 10 at alfa = 5, and the run for 7.5 diverges.
inline constexpr const char* kExampleSettings =
    "[Data]\nx1=1\nf0=0\nKu=1\nKf=0\npart=0.05\nu0=10\n"
    "[L1P]\na2=0.1\na1=0.5\n"
    "[alfa]\nalfa1=1\nalfa2=10\nalfastep=0.5\n"
    "[Model]\nfactor=10\ntfinite=10\n";

/// What a message box showed.
struct SeenBox {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    qsizetype button_count = 0;
    bool ok_is_default = false;
    bool ok_is_escape = false;
    bool modal = false;
    QPoint centre;  ///< of the box's frame, in screen coordinates
    QPoint screen_centre;
};

/// Answers the modal message boxes that open while it lives: notes what each showed and
/// presses its OK button. An action can run while a box is open, before it is answered.
class BoxAnswerer {
public:
    BoxAnswerer() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(5);
    }

    std::vector<SeenBox> boxes;

private:
    void Poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        SeenBox seen;
        seen.icon = box->icon();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.button_count = box->buttons().size();
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        seen.ok_is_default = ok != nullptr && box->defaultButton() == ok;
        seen.ok_is_escape = ok != nullptr && box->escapeButton() == ok;
        seen.modal = box->isModal();
        seen.centre = box->frameGeometry().center();
        seen.screen_centre = box->screen()->availableGeometry().center();
        boxes.push_back(seen);
        if (ok != nullptr) {
            ok->click();
        } else {
            box->reject();
        }
    }

    QTimer timer_;
};

/// How many pixels of `picture` have exactly `color`.
inline qsizetype CountPixels(const QImage& picture, QColor color) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb wanted = color.rgb();
    qsizetype count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            count += line[x] == wanted ? 1 : 0;
        }
    }
    return count;
}

}  // namespace modal::testing
