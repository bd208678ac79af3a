#include "message_box.h"

#include <QScreen>

#include "engine/settings/texts.h"

namespace modal::ui {
namespace {

/// A message box placed in the middle of its screen rather than over its parent.
class CenteredMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        // The box takes its final size here, before it is mapped.
        QMessageBox::showEvent(event);
        if (const QScreen* screen = this->screen()) {
            move(screen->availableGeometry().center() - rect().center());
        }
    }
};

}  // namespace

void ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    CenteredMessageBox box(icon, QString::fromUtf8(texts::kApplicationTitle), text, QMessageBox::Ok,
                           parent);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

}  // namespace modal::ui
